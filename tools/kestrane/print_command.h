// kestrane print / spool / queues: jobs driven through the plug-in's exports as a
// RIP host drives them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugin_api.h"
#include "tool_cli.h"

namespace kestrane {

// A command line that cannot be carried out as given: exit status 2.
using UsageError = kr::tool::UsageError;

// The resolutions (x, y dpi) the printer has: its print modes' and its own.
std::vector<std::pair<int, int>> PrinterResolutions(PluginApi& api);

struct PrintOptions {
  std::vector<std::string> Inputs;
  std::string OutputFile;   // -o: a file (one input) or a folder (several)
  std::string Queue;        // --queue: a CUPS destination name
  std::optional<double> Dpi;
  std::optional<double> WidthMm, HeightMm;
  std::optional<std::string> Profile;
  std::optional<int> InkSet, DotStyle, Dither, Noise;
  std::optional<std::pair<int, int>> Resolution;
  bool NoGma = false;
  bool SaveSettings = false;
  std::string CutFile;
  bool Json = false;
  bool Quiet = false;
  // Colour-managed input.
  std::string SourceProfile;
  bool IgnoreEmbedded = false;
  // Layout on roll media.
  int Rotate = 0;  // degrees clockwise: 0, 90, 180, 270
  bool FitWidth = false;
  double OffsetMm = 0;
  int Copies = 1;  // stacked along the roll in one job
  std::optional<double> TileWidthMm;
  double OverlapMm = 0;
  // --wait: follow a queue job until it completes or fails, at most WaitSeconds.
  bool Wait = false;
  double WaitSeconds = 3600;
};

// Exit status of print and spool: 0 every job went out (completed, or queued
// when not waiting), 1 a job failed (including one the print server cancelled
// or aborted), 2 bad usage or no plug-in, 75 --wait reached its time limit with
// a job still queued, 130 stopped by the user (Ctrl-C or the status window's Abort).
inline constexpr int kExitJobFailed = 1;
inline constexpr int kExitWaitTimedOut = 75;
inline constexpr int kExitInterrupted = 130;

// The output size in printer pixels for an image of w × h pixels: from the
// sizes in millimetres (one alone keeps the aspect), else from the image's
// pixels per inch (dpi, else the file's own, else 72).
std::pair<int, int> OutputSize(int w, int h, double fileXDpi, double fileYDpi, const PrintOptions& o, int xres,
                               int yres);

int RunPrint(PluginApi& api, const PrintOptions& o);
int RunSpool(PluginApi& api, const std::string& file, const std::string& queue, bool json, bool wait = false,
             double waitSeconds = 3600);
int RunQueues(bool json);

// The CUPS destinations in the order the plug-in indexes them.
std::vector<std::string> QueueNames();

// The host's own copy of the settings block (kept beside the driver's store).
void LoadHostSettings(PluginApi& api);
void SaveHostSettings(PluginApi& api);

}  // namespace kestrane
