// kestrane: a command-line host for the driver plug-in. It loads the library with
// dlopen and drives it through its exports exactly as a RIP host does.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "kr_build_info.h"
#include "tool_cli.h"
#include "plugin_api.h"
#include "gui_host.h"
#include "platform/registry.h"
#include "calibrate_command.h"
#include "print_command.h"
#include "profiles_command.h"
#include "proof_command.h"
#include "records/setting_codes.h"
#include "settings_command.h"
#include "records/settings_block.h"

namespace {

using kestrane::FromShort;
using kestrane::Json;
using kestrane::PluginApi;
using kestrane::ShortArg;

// Finds the library from the running program's own path, so the result does not depend on the
// current folder. When /proc/self/exe cannot be read, the bare file name is returned and dlopen
// looks for it along the dynamic linker's search path. The installed path is returned without a
// check that it exists; a missing library then shows up as the load error of PluginApi::Load.
std::string DefaultPluginPath() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libRoland_CJ70.so";
  // The build tree's bin/../lib/, else the installed tree's library folder.
  const auto built = (exe.parent_path() / ".." / "lib" / "libRoland_CJ70.so").lexically_normal();
  // The build tree is tried first, so a program run from a build folder uses the library built
  // beside it rather than an installed one. For a program in /work/bin the candidate normalises
  // from /work/bin/../lib to /work/lib.
  if (std::filesystem::exists(built)) return built.string();
  return (exe.parent_path() / KR_REL_BIN_TO_LIB / "libRoland_CJ70.so").lexically_normal().string();
}

// The driver's own name tables.
using kr::InkSetName;

std::string Short(const uint8_t* s) { return FromShort(s); }

// Uses the classic locale, so the decimal mark is a point whatever global locale the process has
// set. The stream's default precision keeps six significant digits: 1371.6 stays 1371.6, and
// 1234.5678 becomes 1234.57.
std::string Fmt(double v) {
  std::ostringstream o;
  o.imbue(std::locale::classic());
  o << v;
  return o.str();
}

// The record is zeroed before the call, so a field the plug-in leaves alone reads as 0 or as an
// empty short string. Query_Printer can be called without Need because PluginApi::Load refuses a
// library that lacks it.
int Query(PluginApi& api, bool json) {
  KRPrinterInfo info{};
  api.Query_Printer(&info);
  if (json) {
    Json j;
    j.Begin()
        .Field("version", info.Version)
        .Field("driver_name", Short(info.DriverName))
        .Field("description", Short(info.Description))
        .Field("short_name", Short(info.ShortName))
        .Field("device_id", Short(info.DeviceId))
        .Field("value_5", static_cast<int>(info.Value5))
        .Field("value_215", static_cast<int>(info.Value215))
        .Field("media_width_mm", info.MediaWidth)
        .Field("media_length_mm", info.MediaLength)
        .Field("x_resolution", info.XResolution)
        .Field("y_resolution", info.YResolution)
        .Field("settings_size", info.SettingsSize)
        .End();
    std::cout << j.Text() << "\n";
    return 0;
  }
  // A media length of 0 means a roll without a length limit. CheckMedia reads it the same way when
  // it leaves out the length test.
  std::cout << "Version:          " << info.Version << "\n"
            << "Driver name:      " << Short(info.DriverName) << "\n"
            << "Description:      " << Short(info.Description) << "\n"
            << "Short name:       " << Short(info.ShortName) << "\n"
            << "Device id:        " << Short(info.DeviceId) << "\n"
            << "Host values:      " << info.Value5 << ", " << info.Value215 << "\n"
            << "Media width:      " << Fmt(info.MediaWidth) << " mm\n"
            << "Media length:     " << (info.MediaLength == 0 ? std::string("unlimited (roll)") : Fmt(info.MediaLength) + " mm") << "\n"
            << "Resolution:       " << info.XResolution << " x " << info.YResolution << " dpi\n"
            << "Settings size:    " << info.SettingsSize << " bytes\n";
  return 0;
}

// Shows what the plug-in derives from its current settings block, which main has by then replaced
// with the host's stored copy if there is one. The call also resets the plug-in's job status
// record, which does not matter here because no job is open.
int JobValues(PluginApi& api, bool json) {
  KRJobStatus j{};
  api.Get_Plugin_Settings(&j);
  if (json) {
    Json o;
    o.Begin()
        .Field("status", j.Status).Field("job_name", Short(j.JobName)).Field("status_text", Short(j.StatusText))
        .Field("x_resolution", j.XResolution).Field("y_resolution", j.YResolution)
        .Field("x_res_times_210", j.XResTimes210).Field("y_res_times_297", j.YResTimes297)
        .Field("source_width", j.SourceWidth).Field("source_height", j.SourceHeight)
        .Field("output_width", j.OutputWidth).Field("output_height", j.OutputHeight)
        .Field("ink_set", j.InkSet).Field("plane_count", j.PlaneCount).Field("colour_mode", j.ColourMode)
        .Field("dot_style", j.DotStyle).Field("bits_per_dot", j.BitsPerDot)
        .Field("error_diffusion", j.ErrorDiffusion != 0).Field("noise_level", j.NoiseLevel)
        .Field("dither_type", j.DitherType).Field("copies", j.Copies).Field("printer_index", j.PrinterIndex)
        .Field("output_file", Short(j.OutputFile));
    // The array has eight entries whatever plane_count says, so a reader of the JSON has to use
    // plane_count to tell which angles belong to the job.
    o.BeginArray("screen_angles");
    for (int i = 0; i < 8; ++i) o.Item(static_cast<double>(j.ScreenAngles[i]));
    o.EndArray().End();
    std::cout << o.Text() << "\n";
    return 0;
  }
  std::cout << "Status:           " << j.Status << " (" << Short(j.StatusText) << ")\n"
            << "Resolution:       " << j.XResolution << " x " << j.YResolution << " dpi\n"
            << "Page in dots:     " << j.XResTimes210 << " x " << j.YResTimes297 << "\n"
            << "Ink set:          " << j.InkSet << " (" << InkSetName(j.InkSet) << ")\n"
            << "Planes:           " << j.PlaneCount << "\n"
            << "Dot style:        " << j.DotStyle << ", " << j.BitsPerDot << " bit(s) per dot\n"
            << "Halftone:         " << (j.ErrorDiffusion ? "error diffusion" : "screen") << ", dither type "
            << j.DitherType << ", noise " << j.NoiseLevel << "\n"
            << "Colour mode:      " << j.ColourMode << "\n"
            << "Copies:           " << j.Copies << "\n"
            << "Printer index:    " << j.PrinterIndex << "\n"
            << "Output file:      " << Short(j.OutputFile) << "\n";
  return 0;
}

}  // namespace

// Parses the command line, answers profiles and queues without the plug-in, and for the other
// commands loads the library, initialises it, hands it the host's settings and runs the one chosen
// command. The order in between matters: environment variables come before the windows and the
// library, and the host's settings come after Initialize_Plugin so that they have the last word.
// The command's own status is returned; exceptions become 2 for wrong use and 1 for other
// failures.
int main(int argc, char** argv) {
  CLI::App app{"kestrane - a command-line host for the Roland CJ70 driver plug-in", "kestrane"};
  app.require_subcommand(0, 1);  // one, checked after parsing so that unknown words are named first
  kr::tool::AddManners(app);  // --version, the exit codes in --help
  app.set_help_all_flag("--help-all", "Show the options of every subcommand");
  std::string pluginPath = DefaultPluginPath();
  bool json = false;
  // The default is described, not shown: it is this build's own path, which must not end up in the man page.
  app.add_option("--plugin", pluginPath,
                 "Path of the driver plug-in (default: ../lib/ beside the program, else the installed library folder)");
  app.add_flag("--json", json, "Machine-readable output");

  auto* query = app.add_subcommand("query", "Show the printer description (Query_Printer)");
  auto* settings = app.add_subcommand("settings", "Show, read or change the driver settings");
  settings->require_subcommand(1);
  auto* show = settings->add_subcommand("show", "Show every field of the settings block");
  // CLI11 keeps references to these variables and fills them while parsing, so this and the other
  // option targets must stay alive and in place until Parse has run.
  std::string getKey, setKey, setValue;
  auto* get = settings->add_subcommand("get", "Read one setting by name or code (Get_Plugin_Datatype)");
  get->add_option("SETTING", getKey, "Setting name or code, e.g. resolution, page-width or 19 ('settings show' lists them)")->required();
  auto* set = settings->add_subcommand("set", "Change one setting by name or code (Set_Plugin_Datatype)");
  set->add_option("SETTING", setKey, "Setting name or code ('settings show' lists them)")->required();
  set->add_option("VALUE", setValue, "New value as text")->required();
  auto* jobValues = app.add_subcommand("job-values", "Show the job values that follow from the settings (Get_Plugin_Settings)");

  // InkSet, DotStyle, Dither, Noise and the size options stay empty unless given. ApplyJobSettings
  // relies on that to tell an option left out from an explicit 0, as in --ink-set 0.
  kestrane::PrintOptions po;
  auto* print = app.add_subcommand("print", "Print image files (PNG, JPEG, TIFF) through the plug-in");
  print->add_option("INPUT", po.Inputs, "Image files to print, one job each")->required();
  print->add_option("-o,--output", po.OutputFile, "Write the print stream to this file (a folder for several inputs)");
  print->add_option("--queue", po.Queue, "Print to this CUPS queue (see kestrane queues)");
  print->add_option("--dpi", po.Dpi, "Pixels per inch of the image (default: the file's own, else 72)")->check(CLI::PositiveNumber);
  print->add_option("--width-mm", po.WidthMm, "Printed width in millimetres")->check(CLI::PositiveNumber);
  print->add_option("--height-mm", po.HeightMm, "Printed height in millimetres")->check(CLI::PositiveNumber);
  print->add_option("--profile", po.Profile, "Printer profile (.icc) for this run");
  print->add_option("--ink-set", po.InkSet,
                    "Ink set: 0 CMYK, 1 CMYK_OrGr, 2 CMYK_LCLM, 3 CMYK_OrGr_LCLM, 4 CMYK_LCLM_MCMM, "
                    "5 CMYK_OrGrRB (separates four planes: its fifth to eighth planes print nothing)")
      ->check(CLI::Range(0, 5));
  print->add_option("--dot-style", po.DotStyle, "Dot style: 0 N, 1 K4, 2 K5, 3 V1, 4 V2, 5 V3 (3..5 variable dots)")
      ->check(CLI::Range(0, 5));
  print->add_option("--dither", po.Dither, "Halftone: 0 error diffusion, 1..5 screens")->check(CLI::Range(0, 5));
  print->add_option("--noise", po.Noise, "Jitter before quantising, 0..128")->check(CLI::Range(0, 128));
  std::string resolution;
  print->add_option("--resolution", resolution, "Printer resolution XxY in dpi, e.g. 360x360");
  print->add_flag("--no-gma", po.NoGma, "Switch gamut mapping off for this run");
  print->add_flag("--save-settings", po.SaveSettings, "Keep this run's settings as the host's settings");
  print->add_option("--cut", po.CutFile, "Contour to cut after the image (text: 'M x y' moves, 'L x y' cuts, mm)")
      ->check(CLI::ExistingFile);
  print->add_flag("--quiet", po.Quiet, "No progress and no summary lines");
  // 0 means that the option was not given; the range check refuses an explicit 0. The variable
  // serves both print and gui, which cannot be chosen together.
  int threads = 0;
  print->add_option("--threads", threads,
                    "Threads the job's rows run on (default: KESTRANE_THREADS, else every core; 1: none besides this one)")
      ->check(CLI::Range(1, 64));
  print->add_option("--source-profile", po.SourceProfile,
                    "ICC profile of the image's colours, instead of the one embedded in the file");
  print->add_flag("--ignore-embedded", po.IgnoreEmbedded,
                  "Do not use the image's embedded ICC profile (CMYK then uses the bundled FOGRA39 characterisation)");
  // The layout options from here to --overlap-mm have no range checks of their own. Their limits
  // depend on each other, so CheckLayoutOptions tests them together once RunPrint has them all.
  print->add_option("--rotate", po.Rotate, "Turn the image clockwise by 90, 180 or 270 degrees");
  print->add_flag("--fit-width", po.FitWidth, "Scale the image to the media's width (less --offset-mm)");
  print->add_option("--offset-mm", po.OffsetMm, "White margin on the left in millimetres");
  print->add_option("--copies", po.Copies, "Copies one after another along the roll, in one job");
  print->add_option("--tile-width-mm", po.TileWidthMm,
                    "Print a poster wider than the media as panels of this width, one job each");
  print->add_option("--overlap-mm", po.OverlapMm, "How much neighbouring panels overlap, in millimetres");
  print->add_flag("--wait", po.Wait, "With --queue: wait until each job has printed or failed");
  print->add_option("--wait-timeout", po.WaitSeconds, "Longest wait for --wait in seconds (then exit status 75)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  std::string spoolFile, spoolQueue;
  auto* spool = app.add_subcommand("spool", "Send an existing print file to a queue (Plugin_SpoolPrintJob)");
  spool->add_option("FILE", spoolFile, "Print file")->required()->check(CLI::ExistingFile);
  spool->add_option("--queue", spoolQueue, "CUPS queue (default: the one in the settings)");
  bool spoolWait = false;
  double spoolWaitSeconds = 3600;
  spool->add_flag("--wait", spoolWait, "Wait until the job has printed or failed");
  spool->add_option("--wait-timeout", spoolWaitSeconds, "Longest wait for --wait in seconds (then exit status 75)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  auto* queues = app.add_subcommand("queues", "List the CUPS queues with the indices the plug-in uses");
  bool withWindows = false;
  print->add_flag("--gui", withWindows, "Show the plug-in's windows (status, progress) while printing");
  spool->add_flag("--gui", withWindows, "Show the plug-in's spooling window while sending");
  std::string guiImage;
  auto* gui = app.add_subcommand("gui", "The desktop host: open, view and print images with the plug-in's windows");
  gui->add_option("IMAGE", guiImage, "Image to open at start");
  gui->add_option("--threads", threads,
                  "Threads the jobs' rows run on (default: KESTRANE_THREADS, else every core; 1: none besides this one)")
      ->check(CLI::Range(1, 64));
  auto* profiles = app.add_subcommand("profiles", "List the printer profiles of the profile folder");
  kestrane::CalibrateOptions calibrateOptions;
  auto* calibrate = kestrane::AddCalibrateCommand(app, calibrateOptions);
  // The constructor receives the app to add its subcommand, so it has to run before Parse. Whether
  // the command was chosen is asked afterwards through Chosen.
  const kestrane::ProofCommand proof(app);
  // These flags write to the same variable as the global one, so "kestrane --json query" and
  // "kestrane query --json" do the same.
  for (auto* sub : {query, show, get, set, jobValues, print, spool, queues, profiles}) sub->add_flag("--json", json, "Machine-readable output");

  // Usage errors: "kestrane: message", a "did you mean" for a typo, exit 2.
  if (const auto code = kr::tool::Parse(app, argc, argv)) return *code;
  if (app.get_subcommands().empty()) {
    std::cerr << "kestrane: a command is required (query, settings, job-values, print, spool, queues, profiles, calibrate)\n"
                 "Run with --help for more information.\n";
    return kr::tool::kExitUsage;
  }
  if (*print && !resolution.empty()) {
    int x = 0, y = 0;
    char sep = 0, extra = 0;
    // Exactly three conversions are wanted: 360x360 gives 3, a lone 360 gives 1, and 360x360dpi
    // gives 4 because the last %c takes the d. Here each number is only held to 1..10000; RunPrint
    // checks later that the printer has the resolution.
    if (std::sscanf(resolution.c_str(), "%d%c%d%c", &x, &sep, &y, &extra) != 3 || (sep != 'x' && sep != 'X') ||
        x <= 0 || y <= 0 || x > 10000 || y > 10000) {
      std::cerr << "kestrane: --resolution must look like 360x360\n";
      return 2;
    }
    po.Resolution = std::make_pair(x, y);
  }
  po.Json = json;
  // This command and queues are answered before the library is loaded, so they work even where the
  // plug-in is not installed. Being outside the main try block, they need handlers of their own.
  if (*profiles) {
    try {
      return kestrane::RunProfiles(json);
    } catch (const std::exception& e) {
      std::cerr << "kestrane: " << e.what() << "\n";
      return 1;
    }
  }
  if (*queues) {
    try {
      return kestrane::RunQueues(json);
    } catch (const std::exception& e) {
      std::cerr << "kestrane: " << e.what() << "\n";
      return 1;
    }
  }

  // The plug-in's own progress displays stay silent with --quiet.
  if (*print && po.Quiet) ::setenv("KESTRANE_QUIET", "1", 1);
  // The plug-in reads the job's thread count from the environment.
  if ((*print || *gui) && threads > 0) ::setenv("KESTRANE_THREADS", std::to_string(threads).c_str(), 1);
  // The windows' application outlives the plug-in, which is unloaded first.
  kestrane::GuiSessionPtr guiSession;
  // Comes after the setenv calls because the environment must not be changed while other threads
  // may be reading it. If no session can be started, print and spool carry on without windows and
  // only gui gives up.
  if (*gui || withWindows) {
    guiSession = kestrane::StartGuiSession(argc, argv);
    if (!guiSession && *gui) return 1;
  }
  // Locals are destroyed in reverse order, so declaring the session above api and unloader is what
  // makes it outlive the plug-in. Moved below them, it would be torn down while the library is
  // still loaded.
  PluginApi api;
  // Unloaded on every way out, errors included: the host's unloading sequence.
  struct Unloader {
    PluginApi& Api;
    // After a normal run this is the second call. Unload clears Handle the first time and returns
    // at once when it is null, so the unloading sequence is not repeated.
    ~Unloader() { Api.Unload(); }
  } unloader{api};
  try {
    api.Load(pluginPath);
    // Host start-up: hand over the window (none here), then initialise.
    api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(kr::setting_code::HostWindow, ShortArg("0").get());
    api.Need(api.Initialize_Plugin, "Initialize_Plugin")();
    // A message left by the initialisation is shown but does not end the run; the chosen command
    // still gets its chance and reports its own result.
    if (const std::string err = api.LastError(); !err.empty()) std::cerr << "kestrane: " << err << "\n";
    kestrane::LoadHostSettings(api);
    int rc = 0;
    // At most one subcommand is accepted, so at most one branch runs. The tests use the conversion
    // of a CLI11 subcommand to bool, which is true when it was parsed.
    if (*query) rc = Query(api, json);
    else if (*show) rc = kestrane::SettingsShow(api, json);
    else if (*get) rc = kestrane::SettingsGet(api, getKey, json);
    else if (*set) {
      // Read, change and write the host's copy under the registry's lock, so
      // that parallel changes never overwrite each other.
      kr::RegistryLock lock;
      // The copy loaded above may be out of date, because another process can save between that
      // load and the taking of the lock. Without this second load SettingsSet would write the old
      // values back over the other change. The lock is held to the end of the branch, and so over
      // the save in the callback.
      kestrane::LoadHostSettings(api);
      rc = kestrane::SettingsSet(api, setKey, setValue, json, [&] { kestrane::SaveHostSettings(api); });
    } else if (*jobValues) rc = JobValues(api, json);
    else if (*print) rc = kestrane::RunPrint(api, po);
    else if (*spool) rc = kestrane::RunSpool(api, spoolFile, spoolQueue, json, spoolWait, spoolWaitSeconds);
    else if (*gui) rc = kestrane::RunGui(api, guiImage);
    else if (*calibrate) rc = kestrane::RunCalibrate(api, calibrateOptions);
    else if (proof.Chosen()) rc = proof.Run(api);
    api.Unload();
    return rc;
  } catch (const kestrane::UsageError& e) {
    // Wrong use that shows only after parsing ends with the same status as a usage error found by
    // Parse, so scripts can tell it from a failed run.
    std::cerr << "kestrane: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "kestrane: " << e.what() << "\n";
    return 1;
  }
}
