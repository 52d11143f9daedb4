// The driver: capabilities, the raster callbacks and the image filter.
#include <cups/raster.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../kestrane/colour_input.h"
#include "../kestrane/image_source.h"
#include "platform/folders.h"
#include "driver_host.h"
#include "pappl_hooks.h"
#include "printer_app.h"

namespace kestrane {

namespace {

// Per job: the choices and the page being printed.
struct JobContext {
  // Filled by CollectChoices before the first page starts, and read when StartPage builds the
  // PageJob.
  JobChoices Choices;
  // Set from a successful StartPage until EndPage; null means that no page is open.
  std::unique_ptr<PageJob> Page;
  // One row of samples per channel, sized to the source width by StartPage and reused for every
  // row of the page.
  std::vector<std::uint8_t> Blue, Green, Red;
  std::string Error;
  // Once set it stays set: the raster callbacks refuse further pages and rows, and the job ends as
  // failed.
  bool Failed = false;
};

// The first failure of a job wins: later calls with the same context return before they log or
// replace the message, so a follow-on error cannot hide the cause. PAPPL_JREASON_NONE is zero, so
// passing it leaves the job's reasons as they are.
void FailJob(pappl_job_t* job, JobContext* ctx, const std::string& why, pappl_jreason_t reason) {
  if (ctx) {
    if (ctx->Failed) return;
    ctx->Failed = true;
    ctx->Error = why;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  if (reason) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

// Device errors reach the printer's state: a device that reports no media or
// is gone makes the printer say so until a job gets through again. The device
// is asked only after a failure (over the network that is an SNMP query that
// can take seconds when nothing answers).
void NoteDeviceState(pappl_job_t* job, pappl_device_t* device, bool failed) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const pappl_preason_t watched = PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_MEDIA_JAM |
                                  PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OTHER;
  pappl_preason_t now = PAPPL_PREASON_NONE;
  if (device && failed) now = papplDeviceGetStatus(device) & watched;
  // A failure that the device does not explain, or one without a device to ask, is shown as
  // offline.
  if (failed && !(now & watched)) now |= PAPPL_PREASON_OFFLINE;
  // The second argument is added and the third removed. If the device reports only media-empty,
  // that reason is set and the other four are cleared; after a success all five are cleared.
  // Reasons outside the watched set stay untouched.
  papplPrinterSetReasons(printer, now, watched & ~now);
}

// The sink keeps the bare device pointer, so the device has to stay open for as long as the
// PageJob that holds the sink.
StreamPump::Sink DeviceSink(pappl_device_t* device) {
  return [device](const std::uint8_t* data, std::size_t n, std::string& error) {
    if (papplDeviceWrite(device, data, n) < 0) {
      // EndPage searches the page's error for the word "printer" to decide on the printer's state,
      // so rewording this text can change what the printer reports.
      error = "the printer stopped taking data";
      return false;
    }
    return true;
  };
}

// The job's choices from its attributes and the printer's defaults.
// The printer's defaults first (PAPPL 1.3 looks for them among the job's own
// attributes only, so they would never arrive), then what the job asked for.
bool CollectChoices(pappl_job_t* job, pappl_pr_options_t* options, JobContext& ctx) {
  DriverHost& host = Host();
  auto apply = [&](const char* name, const char* value) {
    std::string error;
    if (ApplyVendorValue(ctx.Choices, name, value, host.ProfileFolder(), host.CutFolder(), error)) return true;
    FailJob(job, &ctx, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  };
  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  bool ok = true;
  for (const char* name : {kDitherAttr, kInkSetAttr, kNoiseAttr, kProfileAttr, kCutFileAttr}) {
    // A value given with the job replaces the default altogether: the default is not even applied,
    // so a default that is no longer valid cannot fail such a job.
    if (cupsGetOption(name, options->num_vendor, options->vendor)) continue;
    const std::string def = std::string(name) + "-default";
    if (ipp_attribute_t* a = ippFindAttribute(defaults, def.c_str(), IPP_TAG_ZERO)) {
      char value[1024];
      ippAttributeString(a, value, sizeof value);
      // Leaves the loop rather than the function, so that the attributes, a copy owned by this
      // function, are still freed below.
      if (!(ok = apply(name, value))) break;
    }
  }
  ippDelete(defaults);
  // Stops at the first refused value; apply has already failed the job with the reason.
  for (int i = 0; ok && i < options->num_vendor; ++i) ok = apply(options->vendor[i].name, options->vendor[i].value);
  return ok;
}

JobContext* Context(pappl_job_t* job) { return static_cast<JobContext*>(papplJobGetData(job)); }

// Only the two square modes that DriverCallback announces are accepted; the two places have to
// change together.
bool SupportedResolution(int x, int y) { return x == y && (x == kDraftDpi || x == kHiresDpi); }

// Asked before anything is sent. When the device cannot be reached, both the job and the printer's
// state say so, and the caller only has to return false.
bool DeviceReachable(pappl_job_t* job, JobContext& ctx, pappl_device_t* device) {
  const std::string why = UnreachableReason(device);
  if (why.empty()) return true;
  FailJob(job, &ctx, why, PAPPL_JREASON_NONE);
  NoteDeviceState(job, device, true);
  return false;
}

// Shared by the raster callbacks and FilterImage. On success ctx.Page is set and the caller has to
// finish it through EndPage; on failure the job is already marked as failed and no new page is
// open.
bool StartPage(pappl_job_t* job, JobContext& ctx, pappl_device_t* device, const PageSpec& page) {
  if (!DeviceReachable(job, ctx, device)) return false;
  if (!SupportedResolution(page.XResolution, page.YResolution)) {
    FailJob(job, &ctx,
            "the printer has no resolution " + std::to_string(page.XResolution) + " x " +
                std::to_string(page.YResolution) + " dpi",
            PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  try {
    ctx.Page = std::make_unique<PageJob>(Host(), ctx.Choices, page, DeviceSink(device));
  } catch (const std::exception& e) {
    FailJob(job, &ctx, e.what(), PAPPL_JREASON_NONE);
    // Passing false means the device is not queried, and its watched reasons are cleared: it
    // answered the check above.
    NoteDeviceState(job, device, false);
    return false;
  }
  ctx.Blue.assign(static_cast<std::size_t>(page.SourceWidth), 255);
  ctx.Green = ctx.Blue;
  ctx.Red = ctx.Blue;
  return true;
}

// Finishes the open page, passes the outcome to the job and the printer, and releases the page.
// Returns true only if the page finished well and nothing failed earlier in the job.
bool EndPage(pappl_job_t* job, JobContext& ctx, pappl_device_t* device) {
  // No page is open when StartPage failed or the page was already ended, so a second call does no
  // harm and just repeats the job's verdict.
  if (!ctx.Page) return !ctx.Failed;
  const bool stopped = papplJobIsCanceled(job) || ctx.Failed;
  const bool ok = ctx.Page->Finish(stopped);
  papplDeviceFlush(device);
  // A page that failed before a single byte was delivered is put down to the device, whatever its
  // error text says.
  const bool deviceFailed = !ok && ctx.Page->BytesDelivered() == 0;
  // If a row failed earlier, FailJob keeps that first message and ignores this one.
  if (!ok) FailJob(job, &ctx, ctx.Page->Error(), PAPPL_JREASON_NONE);
  NoteDeviceState(job, device, !ok && (deviceFailed || ctx.Page->Error().find("printer") != std::string::npos));
  // Released last, because the lines above still read its error and byte count.
  ctx.Page.reset();
  return ok && !ctx.Failed;
}

// ---- raster callbacks ----

bool RStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  auto* ctx = new JobContext;
  // Handed to the job before the first check, so that REndJob can find and delete it even if this
  // callback fails.
  papplJobSetData(job, ctx);
  if (!DeviceReachable(job, *ctx, device)) return false;
  // Host() is called here only for its exceptions: CollectChoices uses it without a handler, so a
  // host that cannot be set up has to show itself now.
  try {
    (void)Host();
  } catch (const std::exception& e) {
    FailJob(job, ctx, e.what(), PAPPL_JREASON_NONE);
    return false;
  }
  return CollectChoices(job, options, *ctx);
}

bool RStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned) {
  JobContext* ctx = Context(job);
  if (!ctx || ctx->Failed) return false;
  const cups_page_header2_t& h = options->header;
  const bool rgb = h.cupsNumColors == 3 && (h.cupsColorSpace == CUPS_CSPACE_SRGB ||
                                            h.cupsColorSpace == CUPS_CSPACE_RGB ||
                                            h.cupsColorSpace == CUPS_CSPACE_ADOBERGB);
  const bool grey = h.cupsNumColors == 1 && (h.cupsColorSpace == CUPS_CSPACE_SW || h.cupsColorSpace == CUPS_CSPACE_W ||
                                             h.cupsColorSpace == CUPS_CSPACE_K);
  // Rows must be tightly packed 8-bit samples: 1000 RGB pixels make exactly 3000 bytes. RWriteLine
  // relies on this when it indexes the line by pixel and colour.
  if (h.cupsBitsPerColor != 8 || (!rgb && !grey) || h.cupsBytesPerLine != h.cupsWidth * h.cupsNumColors) {
    FailJob(job, ctx, "unsupported raster: " + std::to_string(h.cupsBitsPerPixel) + " bits per pixel",
            PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  PageSpec page;
  // The raster already has the printer's resolution, so source and output sizes are equal; only
  // FilterImage sets them apart.
  page.SourceWidth = page.OutputWidth = static_cast<int>(h.cupsWidth);
  page.SourceHeight = page.OutputHeight = static_cast<int>(h.cupsHeight);
  page.XResolution = static_cast<int>(h.HWResolution[0]);
  page.YResolution = static_cast<int>(h.HWResolution[1]);
  page.Name = papplJobGetName(job) ? papplJobGetName(job) : "Untitled";
  return StartPage(job, *ctx, device, page);
}

bool RWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned, const unsigned char* line) {
  JobContext* ctx = Context(job);
  if (!ctx || ctx->Failed || !ctx->Page) return false;
  if (papplJobIsCanceled(job)) return true;  // the page ends with what was printed
  const cups_page_header2_t& h = options->header;
  const std::size_t w = h.cupsWidth;
  if (h.cupsNumColors == 3) {
    for (std::size_t x = 0; x < w; ++x) {
      ctx->Red[x] = line[3 * x];
      ctx->Green[x] = line[3 * x + 1];
      ctx->Blue[x] = line[3 * x + 2];
    }
  } else {
    // In the K colour space the value is an amount of ink, so it is turned into lightness: 0
    // becomes 255 (white) and 200 becomes 55. The other grey spaces already hold lightness.
    const bool ink = h.cupsColorSpace == CUPS_CSPACE_K;
    // Grey goes out as three equal channels, since the page takes blue, green and red for both
    // kinds of raster.
    for (std::size_t x = 0; x < w; ++x) ctx->Red[x] = ctx->Green[x] = ctx->Blue[x] = ink ? 255 - line[x] : line[x];
  }
  if (!ctx->Page->Row(ctx->Blue.data(), ctx->Green.data(), ctx->Red.data())) {
    FailJob(job, ctx, ctx->Page->Error(), PAPPL_JREASON_NONE);
    return false;
  }
  return true;
}

bool REndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned) {
  JobContext* ctx = Context(job);
  if (!ctx) return false;
  const bool ok = EndPage(job, *ctx, device);
  // EndPage fails the job without a job reason. An error that speaks of rows is blamed on the
  // document, so the format reason is added here.
  if (!ok && ctx->Error.find("rows") != std::string::npos)
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  return ok;
}

bool REndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  JobContext* ctx = Context(job);
  if (!ctx) return false;
  // The page is still open if the job stopped before its end-of-page callback; it has to be
  // finished while the context exists.
  if (ctx->Page) EndPage(job, *ctx, device);
  // Read before the context is deleted.
  const bool ok = !ctx->Failed;
  delete ctx;
  // Clears the dangling pointer, so a later callback finds no context and returns false.
  papplJobSetData(job, nullptr);
  return ok;
}

// ---- PNG and JPEG ----

// Printed at the image's own size (its pixels per inch, else 72), made
// narrower to fit the requested media or the widest roll.
bool FilterImage(pappl_job_t* job, pappl_device_t* device, void*) {
  // The whole job runs within this one call, so the context lives on the stack and is not attached
  // to the job as in RStartJob.
  JobContext ctx;
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
  // Frees the print options on every way out, of which there are many below.
  struct OptionsFree {
    pappl_pr_options_t* o;
    ~OptionsFree() { papplJobDeletePrintOptions(o); }
  } freeOptions{options};
  if (!DeviceReachable(job, ctx, device)) return false;
  std::unique_ptr<ImageSource> img;
  const std::string spoolFile = papplJobGetFilename(job);
  // Reasons name the document, not the spool file it was kept in.
  auto reason = [&](std::string what) {
    for (std::size_t at; (at = what.find(spoolFile)) != std::string::npos;) what.replace(at, spoolFile.size(), "the document");
    return what;
  };
  try {
    (void)Host();
    img = OpenImage(spoolFile);
  } catch (const std::exception& e) {
    FailJob(job, &ctx, reason(e.what()), PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    return false;
  }
  // Colour-managed like kestrane print: an embedded profile converts the image
  // to L*a*b*; CMYK without one goes through the bundled characterisation.
  std::unique_ptr<ColourInput> colour;
  try {
    std::string cmyk = kr::HostProgramFolder() + "ColourSpaces/FOGRA39L.icc";
    // With the error code overload a path that cannot be examined counts as missing instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(cmyk, ec)) cmyk.clear();
    colour = std::make_unique<ColourInput>(*img, spoolFile, ColourOptions{"", false, cmyk});
  } catch (const std::exception& e) {
    FailJob(job, &ctx, reason(e.what()), PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  if (!CollectChoices(job, options, ctx)) return false;
  papplJobSetImpressions(job, 1);

  PageSpec page;
  page.XResolution = options->printer_resolution[0];
  page.YResolution = options->printer_resolution[1];
  page.SourceWidth = img->Width();
  page.SourceHeight = img->Height();
  // The vertical resolution falls back to the horizontal one before 72, which keeps pixels square
  // when only one is known. 3000 pixels at 300 dpi are 10 inches wide.
  double dx = img->XDpi() > 0 ? img->XDpi() : 72, dy = img->YDpi() > 0 ? img->YDpi() : dx;
  double wIn = img->Width() / dx, hIn = img->Height() / dy;
  int mediaWidth = options->media.size_width > 0 ? std::min(options->media.size_width, kMaxMediaWidth) : kMaxMediaWidth;
  // A roll's named width limits the print; a sheet-sized request only when smaller than the roll.
  const double maxIn = mediaWidth / 2540.0;
  if (wIn > maxIn) {
    // The height is scaled first, while wIn still holds the old width. An image of 40 x 20 inches
    // on 33.1 inches becomes 33.1 x 16.6. Smaller images are not enlarged, and the length has no
    // limit here.
    hIn = hIn * maxIn / wIn;
    wIn = maxIn;
  }
  page.OutputWidth = static_cast<int>(std::round(wIn * page.XResolution));
  page.OutputHeight = static_cast<int>(std::round(hIn * page.YResolution));
  page.Name = papplJobGetName(job) ? papplJobGetName(job) : "Untitled";
  page.ColourMode = colour->ColourMode();
  // Rounding gives 0 for a side shorter than half a printer pixel, as can happen to a very thin
  // image.
  if (page.OutputWidth < 1 || page.OutputHeight < 1) {
    FailJob(job, &ctx, "the image is too small to print", PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  // From here on a page is open, so the code below leaves the loop with break instead of
  // returning, and EndPage always runs.
  if (!StartPage(job, ctx, device, page)) return false;
  papplJobSetImpressionsCompleted(job, 1);
  // Counts source rows, not output rows. On cancellation the loop just ends, and EndPage finishes
  // the page as stopped.
  for (int y = 0; y < page.SourceHeight && !papplJobIsCanceled(job); ++y) {
    try {
      colour->Convert(img->ReadSamples(), ctx.Blue.data(), ctx.Green.data(), ctx.Red.data());
    } catch (const std::exception& e) {
      FailJob(job, &ctx, reason(e.what()), PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
      break;
    }
    if (!ctx.Page->Row(ctx.Blue.data(), ctx.Green.data(), ctx.Red.data())) {
      FailJob(job, &ctx, ctx.Page->Error(), PAPPL_JREASON_NONE);
      break;
    }
  }
  return EndPage(job, ctx, device);
}

}  // namespace

// Offers this driver for a device whose ID contains the model name in either spelling; a null
// result means no driver is suggested.
const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
  if (!deviceId) return nullptr;
  const std::string id = deviceId;
  return id.find("CJ70") != std::string::npos || id.find("CJ-70") != std::string::npos ? kDriverName : nullptr;
}

// Describes the printer to PAPPL and installs the raster callbacks. A driver name other than the
// one known here is refused before data is touched.
bool DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* data,
                    ipp_t** attrs, void*) {
  if (!driverName || std::strcmp(driverName, kDriverName) != 0) return false;
  data->rstartjob_cb = RStartJob;
  data->rstartpage_cb = RStartPage;
  data->rwriteline_cb = RWriteLine;
  data->rendpage_cb = REndPage;
  data->rendjob_cb = REndJob;
  data->format = kRawFormat;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kDriverDescription);
  data->ppm = 1;
  data->ppm_color = 1;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO | PAPPL_KIND_LARGE_FORMAT | PAPPL_KIND_ROLL;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_COLOR;
  // RStartPage accepts 8-bit samples only; a further raster type needs support there and in
  // RWriteLine as well.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  // The print modes: DRAFT and HIRES (draft, normal/high quality).
  data->num_resolution = 2;
  data->x_resolution[0] = data->y_resolution[0] = kDraftDpi;
  data->x_resolution[1] = data->y_resolution[1] = kHiresDpi;
  data->x_default = data->y_default = kHiresDpi;
  data->borderless = true;
  data->left_right = 0;
  data->bottom_top = 0;
  // The roll_max and roll_min names are limits, not sheets: they allow custom sizes from 100 x 100
  // mm up to 1320 mm wide and 50 m long. The driver data keeps these pointers, so the strings must
  // live as long as the program.
  static const char* const media[] = {"roll_max_1320x50000mm", "roll_min_100x100mm", "iso_a0_841x1189mm",
                                      "iso_a1_594x841mm",      "iso_a2_420x594mm",   "na_arch-e_36x48in",
                                      "na_arch-d_24x36in"};
  data->num_media = static_cast<int>(std::size(media));
  for (int i = 0; i < data->num_media; ++i) data->media[i] = media[i];
  data->num_source = 1;
  data->source[0] = "main-roll";
  std::memset(&data->media_default, 0, sizeof data->media_default);
  std::snprintf(data->media_default.size_name, sizeof data->media_default.size_name, "iso_a0_841x1189mm");
  data->media_default.size_width = 84100;
  data->media_default.size_length = 118900;
  std::snprintf(data->media_default.source, sizeof data->media_default.source, "main-roll");
  std::snprintf(data->media_default.type, sizeof data->media_default.type, "auto");
  // Copied only after the default is complete; later changes to media_default would not reach it.
  data->media_ready[0] = data->media_default;
  data->num_type = 1;
  data->type[0] = "auto";
  data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;

  // Must equal the number of vendor entries filled in below.
  data->num_vendor = 5;
  data->vendor[0] = kDitherAttr;
  data->vendor[1] = kInkSetAttr;
  data->vendor[2] = kNoiseAttr;
  data->vendor[3] = kProfileAttr;
  data->vendor[4] = kCutFileAttr;

  *attrs = ippNew();
  // The vectors only gather the keyword pointers; ippAddStrings copies the text into the
  // attributes, so they may go out of scope afterwards.
  std::vector<const char*> dithers, inks;
  for (const auto& d : DitherKeywords()) dithers.push_back(d.Keyword);
  for (const auto& k : InkSetKeywords()) inks.push_back(k.Keyword);
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "roland-cj70-dither-supported",
                static_cast<int>(dithers.size()), nullptr, dithers.data());
  // CollectChoices looks defaults up as the option name plus "-default", so the names spelled out
  // here have to match the attribute constants.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "roland-cj70-dither-default", nullptr, "error-diffusion");
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "roland-cj70-ink-set-supported",
                static_cast<int>(inks.size()), nullptr, inks.data());
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "roland-cj70-ink-set-default", nullptr, "cmyk");
  ippAddRange(*attrs, IPP_TAG_PRINTER, "roland-cj70-noise-supported", 0, 128);
  ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "roland-cj70-noise-default", 5);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "roland-cj70-profile-default", nullptr, "none");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "roland-cj70-cut-file-default", nullptr, "none");
  return true;
}

// PNG and JPEG share one filter, which opens, converts and prints the image itself and does not
// pass through the raster callbacks.
void SetUpImageFilters(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "image/png", kRawFormat, FilterImage, nullptr);
  papplSystemAddMIMEFilter(system, "image/jpeg", kRawFormat, FilterImage, nullptr);
}

}  // namespace kestrane
