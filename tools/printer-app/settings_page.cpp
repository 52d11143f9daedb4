// The printer's "Driver Settings" page: the defaults of the driver's own job
// attributes (profile, dither, ink set, noise) and the profiles on offer.
// Anyone who may see the printer's pages may look; changes need PAPPL's
// administrative access (local only unless an authentication service is set).
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "driver_host.h"
#include "printer_app.h"

namespace kestrane {

namespace {

// Looks up `name` with "-default" appended, so "roland-cj70-noise" is read from
// "roland-cj70-noise-default". An attribute that is not there gives an empty string, because the
// buffer starts out empty.
std::string DefaultValue(pappl_printer_t* printer, const char* name) {
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  const std::string def = std::string(name) + "-default";
  char value[1024] = "";
  if (ipp_attribute_t* a = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO))
    ippAttributeString(a, value, sizeof value);
  // The attribute set belongs to this function and is freed here; the text was already copied into
  // `value`.
  ippDelete(attrs);
  return value;
}

// The match with `current` is exact. When no option matches, none is marked selected and a browser
// shows the first one, so the order of the calls matters. Both strings are escaped because profile
// file names end up in them.
void Option(pappl_client_t* client, const std::string& value, const std::string& label, const std::string& current) {
  papplClientHTMLPuts(client, "<option value=\"");
  papplClientHTMLEscape(client, value.c_str(), 0);
  papplClientHTMLPuts(client, value == current ? "\" selected>" : "\">");
  papplClientHTMLEscape(client, label.c_str(), 0);
  papplClientHTMLPuts(client, "</option>");
}

std::vector<std::string> Profiles(DriverHost& host) { return FilesInFolder(host.ProfileFolder(), {".icc", ".icm"}); }

// Applies a submitted form; "" when it was taken, else why not.
std::string Apply(pappl_client_t* client, pappl_printer_t* printer, int numForm, cups_option_t* form) {
  // Checked before any field is used. The Host() call below relies on SettingsPage having loaded
  // the plug-in already.
  if (!papplClientIsValidForm(client, numForm, form)) return "The form has expired; reload the page and try again.";
  DriverHost& host = Host();
  cups_option_t* vendor = nullptr;
  int numVendor = 0;
  std::string error;
  // Each value is tried on a throwaway JobChoices, only to check it. The first refusal ends the
  // loop, and `error` is the only record of it, so a refusal has to fill it: left empty, the
  // values collected so far would be saved. The cut file is not among the names, so this page sets
  // no default for it.
  for (const char* name : {kDitherAttr, kInkSetAttr, kNoiseAttr, kProfileAttr}) {
    const char* value = cupsGetOption(name, numForm, form);
    if (!value) continue;
    JobChoices scratch;
    if (!ApplyVendorValue(scratch, name, value, host.ProfileFolder(), host.CutFolder(), error)) break;
    // cupsAddOption may move the array, so both the count and the pointer are taken back from it.
    numVendor = cupsAddOption(name, value, numVendor, &vendor);
  }
  if (error.empty()) {
    // The driver data is read and handed back unchanged, because the call that stores the vendor
    // defaults takes both together.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    if (!papplPrinterSetDriverDefaults(printer, &data, numVendor, vendor)) error = "The defaults could not be saved.";
  }
  cupsFreeOptions(numVendor, vendor);
  return error;
}

// `data` is the printer registered in AddSettingsPage. A POST is applied first and then falls
// through to the same page as a GET, so the form shows the defaults as they stand after the
// change.
bool SettingsPage(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  std::string status, host_error;
  // Stays null when loading throws; the reason is then shown on the page instead of the exception
  // passing into PAPPL's C code.
  DriverHost* host = nullptr;
  try {
    host = &Host();
  } catch (const std::exception& e) {
    host_error = e.what();
  }
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    // Changes: the administrator's access first (it answers the client itself when refused).
    if (!papplClientHTMLAuthorize(client)) return true;
    // HTTP_STATUS_CONTINUE means access is granted; any other code becomes the whole response, and
    // the form is never read.
    const http_status_t code = papplClientIsAuthorized(client);
    if (code != HTTP_STATUS_CONTINUE) return papplClientRespond(client, code, nullptr, nullptr, 0, 0);
    cups_option_t* form = nullptr;
    const int numForm = papplClientGetForm(client, &form);
    status = host ? Apply(client, printer, numForm, form) : host_error;
    if (status.empty()) status = "Changes saved.";
    cupsFreeOptions(numForm, form);
  }
  // (The printer header sends the response's own header.)
  papplClientHTMLPrinterHeader(client, printer, "Driver Settings", 0, nullptr, nullptr);
  if (!status.empty()) {
    papplClientHTMLPuts(client, "<div class=\"banner\">");
    papplClientHTMLEscape(client, status.c_str(), 0);
    papplClientHTMLPuts(client, "</div>\n");
  }
  if (!host) {
    papplClientHTMLPuts(client, "<p>The driver could not be loaded: ");
    papplClientHTMLEscape(client, host_error.c_str(), 0);
    papplClientHTMLPuts(client, "</p>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
  }
  char path[256];
  // Must be the same "driver" path that AddSettingsPage registers, since the form posts back to
  // it.
  papplPrinterGetPath(printer, "driver", path, sizeof path);
  papplClientHTMLStartForm(client, path, false);
  // The field names in the markup are literals, while Apply looks them up through the attribute
  // constants, so the two must stay equal.
  papplClientHTMLPuts(client, "<table class=\"form\">\n<tr><th><label for=\"profile\">Profile:</label></th><td>"
                              "<select id=\"profile\" name=\"roland-cj70-profile\">");
  const std::string profile = DefaultValue(printer, kProfileAttr);
  const std::vector<std::string> profiles = Profiles(*host);
  // Comes first, so it is also what a browser shows when the saved profile is no longer in the
  // folder.
  Option(client, "none", "The driver's own setting", profile);
  for (const auto& p : profiles) Option(client, p, p, profile);
  papplClientHTMLPuts(client, "</select></td></tr>\n<tr><th><label for=\"dither\">Dither:</label></th><td>"
                              "<select id=\"dither\" name=\"roland-cj70-dither\">");
  const std::string dither = DefaultValue(printer, kDitherAttr);
  for (const auto& d : DitherKeywords())
    Option(client, d.Keyword, d.Value == 0 ? "Error diffusion" : "Screen " + std::to_string(d.Value), dither);
  papplClientHTMLPuts(client, "</select></td></tr>\n<tr><th><label for=\"inkset\">Ink set:</label></th><td>"
                              "<select id=\"inkset\" name=\"roland-cj70-ink-set\">");
  const std::string ink = DefaultValue(printer, kInkSetAttr);
  // Indexed by the keyword's Value without a range check, so Values must stay within 0 to 5 and a
  // new ink set needs its name added here. Value 2, for example, shows "CMYK_LCLM".
  const char* inkNames[] = {"CMYK", "CMYK_OrGr", "CMYK_LCLM", "CMYK_OrGr_LCLM", "CMYK_LCLM_MCMM", "CMYK_OrGrRB"};
  for (const auto& k : InkSetKeywords()) Option(client, k.Keyword, inkNames[k.Value], ink);
  const std::string noise = DefaultValue(printer, kNoiseAttr);
  // The 0 to 128 limits bind only the browser; Apply checks the submitted value again. The field
  // shows 5 when NoiseFromText gets no number from the saved default.
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n<tr><th><label for=\"noise\">Noise:</label></th><td>"
                        "<input type=\"number\" id=\"noise\" name=\"roland-cj70-noise\" min=\"0\" max=\"128\" "
                        "value=\"%d\"></td></tr>\n"
                        "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n</table></form>\n",
                        NoiseFromText(noise).value_or(5));
  papplClientHTMLPuts(client, "<h2 class=\"title\">Profiles</h2>\n<p>Folder: ");
  papplClientHTMLEscape(client, host->ProfileFolder().c_str(), 0);
  papplClientHTMLPuts(client, "</p>\n<table class=\"list\" id=\"profiles\"><thead><tr><th>Name</th><th>Size</th>"
                              "<th>Modified</th></tr></thead><tbody>\n");
  for (const auto& p : profiles) {
    // Zeroed so that a file that vanished after the listing still gets a row, with 0 bytes and no
    // date.
    struct stat st {};
    // Joined without a separator, so the folder string has to end in one.
    const std::string full = host->ProfileFolder() + p;
    char when[64] = "";
    if (::stat(full.c_str(), &st) == 0) {
      std::tm tm{};
      ::gmtime_r(&st.st_mtime, &tm);
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &tm);
    }
    papplClientHTMLPuts(client, "<tr><td>");
    papplClientHTMLEscape(client, p.c_str(), 0);
    // The cast matches %lld whatever the width of st_size on the platform.
    papplClientHTMLPrintf(client, "</td><td>%lld bytes</td><td>%s</td></tr>\n", static_cast<long long>(st.st_size),
                          when);
  }
  if (profiles.empty()) papplClientHTMLPuts(client, "<tr><td colspan=\"3\">No profiles in this folder.</td></tr>\n");
  papplClientHTMLPuts(client, "</tbody></table>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

// SettingsPage gets the bare `printer` pointer on each request, so the printer must outlive this
// registration.
void AddSettingsPage(pappl_system_t* system, pappl_printer_t* printer) {
  char path[256];
  papplPrinterGetPath(printer, "driver", path, sizeof path);
  papplSystemAddResourceCallback(system, path, "text/html", SettingsPage, printer);
  // Combining the two flags yields an integer, which C++ does not convert back to the enum without
  // the cast.
  papplPrinterAddLink(printer, "Driver Settings", path,
                      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_CONFIGURATION));
}

}  // namespace kestrane
