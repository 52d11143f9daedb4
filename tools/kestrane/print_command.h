// kestrane print / spool / queues: jobs driven through the plug-in's exports as a
// RIP host drives them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugin_api.h"

namespace kestrane {

// A command line that cannot be carried out as given: exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
};

// The output size in printer pixels for an image of w × h pixels: from the
// sizes in millimetres (one alone keeps the aspect), else from the image's
// pixels per inch (dpi, else the file's own, else 72).
std::pair<int, int> OutputSize(int w, int h, double fileXDpi, double fileYDpi, const PrintOptions& o, int xres,
                               int yres);

int RunPrint(PluginApi& api, const PrintOptions& o);
int RunSpool(PluginApi& api, const std::string& file, const std::string& queue, bool json);
int RunQueues(bool json);

// The CUPS destinations in the order the plug-in indexes them.
std::vector<std::string> QueueNames();

// The host's own copy of the settings block (kept beside the driver's store).
void LoadHostSettings(PluginApi& api);
void SaveHostSettings(PluginApi& api);

}  // namespace kestrane
