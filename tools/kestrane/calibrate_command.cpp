/*
 * Turns the calibrate subcommand into a single call of the plug-in's Plugin_Calibrate.
 * AddCalibrateCommand binds the command line to a CalibrateOptions, which parsing fills and
 * RunCalibrate reads afterwards. RunCalibrate first checks the options and packs them into
 * key=value lines, then sends the output target as plug-in settings, and makes the call last. A
 * usage error is therefore thrown before any setting is changed. One table of operations feeds
 * both the help text and the check of the operation's name.
 */
#include "calibrate_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <vector>

#include "print_command.h"

namespace kestrane {
namespace {

// The operations (names as the plug-in knows them) and what each asks.
struct OperationHelp {
  const char* Name;
  const char* Caption;
  const char* Uses;
};
// A row here makes an operation known to Find and listed in the help. The name is also what the
// plug-in receives, so it must be spelt as the plug-in expects; options an operation cannot do
// without are enforced separately in RunCalibrate.
constexpr OperationHelp kOperations[] = {
    {"test-page", "Test Page", "four ink ramps at scale 2, gamma 0.45"},
    {"linear-curve-test", "Linear Curve Test", "four ink ramps at scale 6, gamma 0"},
    {"single-ramp", "Single Ramp", "one black ramp"},
    {"color-patches", "Color Patches", "[--profile | --gamma] [--ink]"},
    {"color-patches-5x5x5", "Color Patches (5x5x5)", "[--profile | --gamma] [--ink]"},
    {"color-patches-6x6x6", "Color Patches (6x6x6)", "[--profile | --gamma] [--ink]"},
    {"primary-cmyk", "Primary Combinations > CMYK", "[--entry]"},
    {"primary-cmykorgr", "Primary Combinations > CMYKOrGr", "[--entry]"},
    {"primary-cmykorgrrdbl", "Primary Combinations > CMYKOrGrRdBl", "[--entry] [--listing]"},
    {"print-profile", "Print Profile", "--request business=.. --request email=.. [--profile] [--ti2]"},
    {"custom-profile-1", "Custom Profile (Part 1.)", "--request business=.. --request email=.."},
    {"custom-profile-2", "Custom Profile (Part 2.)", "--result [--bin] [--mail]"},
    {"print-swatches", "Print Swatches", "--profile"},
    {"print-saved-patches", "Print Saved Patches", "--ink-file"},
    {"calc-ink-mixture", "Calc Ink Mixture", "--ink-code (prints nothing; shows the inks)"},
};

constexpr const char* kRequestFields =
    "business, contact, street, city, country, phone, fax, email, printer-model, ink-type, media-type, ink-maker, "
    "ink-brand, ink-code, media-maker, media-description, media-brand, media-code";

std::string Footer() {
  std::string s = "Operations:\n";
  for (const OperationHelp& o : kOperations) {
    std::string name = o.Name;
    // Pads the names to one column. resize also cuts, so a name must stay under 22 characters; the
    // longest now has 20.
    name.resize(22, ' ');
    s += "  " + name + o.Caption + ": " + o.Uses + "\n";
  }
  s += "\nEvery confirmation is answered yes; a print error stops the job (no retry).\n"
       "Without -o or --queue the sheet goes where the settings say.\n"
       "--request fields: " + std::string(kRequestFields) + "\n";
  return s;
}

// Exact, case-sensitive match. The result points into the static table and is null for an unknown
// name.
const OperationHelp* Find(const std::string& name) {
  for (const OperationHelp& o : kOperations)
    if (name == o.Name) return &o;
  return nullptr;
}

void SetText(PluginApi& api, int code, const std::string& value) {
  // A zero return means the plug-in refused the value and is turned into an exception, so a job
  // cannot go on with the old target.
  if (!api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(code, ShortArg(value).get()))
    throw std::runtime_error("the plug-in refused setting " + std::to_string(code) + " = \"" + value + "\"");
}

// The plug-in setting takes a position, not a name, so this gives the zero-based place of the
// queue in QueueNames(). An unknown name throws rather than falling back to another queue.
int QueueIndexOf(const std::string& queue) {
  const auto names = QueueNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == queue) return static_cast<int>(i);
  throw std::runtime_error("no print queue named \"" + queue + "\" (see kestrane queues)");
}

std::string Absolute(const std::string& path) {
  // An empty path stays empty so that it still counts as not given. Others are resolved against
  // the current folder by text alone: in /work, "out/../a.INK" becomes "/work/a.INK", whether or
  // not the file exists.
  return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

// The options are bound by reference, so o must outlive the parsing of app.
CLI::App* AddCalibrateCommand(CLI::App& app, CalibrateOptions& o) {
  auto* c = app.add_subcommand("calibrate", "Print a calibration or test sheet (the settings dialog's Advanced menu)");
  c->add_option("OPERATION", o.Operation, "The operation (listed below)")->required();
  c->add_option("-o,--output", o.OutputFile, "Write the print stream to this file");
  c->add_option("--queue", o.Queue, "Print to this CUPS queue (see kestrane queues)");
  c->add_option("--profile", o.Profile,
                "Profile file of the operation's profile dialog (color patches: none asks --gamma instead)");
  c->add_option("--result", o.Result, "custom-profile-2: the result file returned for the Part 1 sheet");
  c->add_option("--ink-file", o.InkFile, "print-saved-patches: the saved patch file (.INK)");
  c->add_option("--gamma", o.Gamma, "Gamma when no --profile is given: 0, or above 0 up to 10 (default 0.45)");
  c->add_option("--ink", o.Ink, "Ink combination A..F or an ink code 0..255 (default A)");
  c->add_option("--entry", o.Entry, "Primary combinations: the one entry every patch shows (default 0: all entries)");
  c->add_option("--ink-code", o.InkCode, "calc-ink-mixture: \"ix iy iz im gamma\" (commas or blanks)");
  c->add_option("--bin", o.Bin, "custom-profile-2: where to write the .BIN (default: ProfileInfo_<data file>.BIN in CacheDir)");
  c->add_option("--listing", o.Listing, "primary-cmykorgrrdbl: where to write the listing (default: 1.txt in CacheDir)");
  c->add_flag("--mail", o.Mail, "custom-profile-2: hand the .BIN to the mail program (default: only say where it is)");
  c->add_option("--request", o.Request, "A field of the profile request, FIELD=TEXT (repeat; fields below)");
  c->add_option("--save-sheet", o.SaveSheet, "Also save the printed ink-code sheet as a saved patch file (.INK)");
  c->add_option("--ti2", o.Ti2, "print-profile: also write the sheet's patches as a CGATS .ti2 chart for measuring");
  c->footer(Footer());
  return c;
}

int RunCalibrate(PluginApi& api, const CalibrateOptions& o) {
  const OperationHelp* op = Find(o.Operation);
  if (!op) throw UsageError("no calibration operation named \"" + o.Operation + "\" (see kestrane calibrate --help)");
  if (!o.OutputFile.empty() && !o.Queue.empty()) throw UsageError("give either -o or --queue, not both");
  const std::string name = o.Operation;
  // Takes the test's result and the option's name for the message; the operation's name is added
  // from the enclosing function.
  auto need = [&](bool given, const char* option) {
    if (!given) throw UsageError(name + " needs " + option);
  };
  if (name == "print-swatches") need(!o.Profile.empty(), "--profile");
  if (name == "custom-profile-2") need(!o.Result.empty(), "--result");
  if (name == "print-saved-patches") need(!o.InkFile.empty(), "--ink-file");
  if (name == "calc-ink-mixture") need(!o.InkCode.empty(), "--ink-code");
  std::string answers;
  // Appends one "key=value" line, so a gamma of 0.45 becomes "gamma=0.45". An empty value adds no
  // line, which leaves the key out altogether. Line breaks are refused because the rest of the
  // value would be read as another answer.
  auto answer = [&](const std::string& key, const std::string& value) {
    if (value.empty()) return;
    if (value.find('\n') != std::string::npos || value.find('\r') != std::string::npos)
      throw UsageError("--" + key + " must be one line");
    answers += key + "=" + value + "\n";
  };
  // Three options share the one key "open", and the operation decides which of them fills it. The
  // two operations named here ignore --profile.
  const std::string open = name == "custom-profile-2" ? o.Result : name == "print-saved-patches" ? o.InkFile : o.Profile;
  answer("open", Absolute(open));
  answer("gamma", o.Gamma);
  answer("ink", o.Ink);
  answer("entry", o.Entry);
  answer("ink-code", o.InkCode);
  answer("bin", Absolute(o.Bin));
  answer("listing", Absolute(o.Listing));
  answer("sheet", Absolute(o.SaveSheet));
  answer("ti2", Absolute(o.Ti2));
  if (o.Mail) answers += "mail=yes\n";
  bool business = false, email = false;
  for (const std::string& r : o.Request) {
    // Splits at the first equals sign only, so "business=A=B" gives the field business and the
    // text "A=B". Without a sign the whole text counts as the field and is refused below, before
    // the part after the sign is taken.
    const std::size_t eq = r.find('=');
    const std::string field = eq == std::string::npos ? r : r.substr(0, eq);
    if (eq == std::string::npos || std::string(kRequestFields).find(field) == std::string::npos || field.empty())
      throw UsageError("--request takes FIELD=TEXT with FIELD one of: " + std::string(kRequestFields));
    answer("request." + field, r.substr(eq + 1));
    // Counts the field as given only when text follows the sign; "business=" alone does not
    // satisfy the check after the loop.
    business |= field == "business" && eq + 1 < r.size();
    email |= field == "email" && eq + 1 < r.size();
  }
  // Can only be tested once all --request options have been read, since the two fields may come in
  // any order.
  if (name == "print-profile" || name == "custom-profile-1")
    need(business && email, "--request business=NAME and --request email=ADDRESS");

  if (!o.OutputFile.empty()) SetText(api, 14, Absolute(o.OutputFile));
  // Chooses the queue and then empties the setting that -o fills, so that no file path from the
  // stored settings stays in force beside it. The lookup comes first, so an unknown queue changes
  // neither setting.
  if (!o.Queue.empty()) {
    SetText(api, 15, std::to_string(QueueIndexOf(o.Queue)));
    SetText(api, 14, "");
  }
  // 65536 bytes, all zero at the start, so a report the plug-in never writes reads as an empty
  // text. The size goes along with the pointer as the limit.
  std::vector<char> report(1 << 16);
  const int code = api.Need(api.Plugin_Calibrate, "Plugin_Calibrate")(name.c_str(), answers.c_str(), report.data(),
                                                                      static_cast<int32_t>(report.size()));
  // Copies up to the first zero byte, so the report has to be zero-terminated within the buffer.
  const std::string text = report.data();
  // Fetched straight after the call, before any other use of the plug-in.
  const std::string err = api.LastError();
  // Zero alone is success. Any other code sends the report to stderr and returns 1; code 1 also
  // adds the line that nothing was printed.
  if (code == 0) {
    std::cout << text;
    return 0;
  }
  std::cerr << text;
  if (!err.empty()) std::cerr << "kestrane: " << err << "\n";
  if (code == 1) std::cerr << "kestrane: " << name << ": nothing was printed\n";
  return 1;
}

}  // namespace kestrane
