// kestrane calibrate: the driver's calibration and test prints, run through
// the plug-in's Plugin_Calibrate export with every question answered by an
// option or its default.
#pragma once

#include <string>
#include <vector>

#include "plugin_api.h"

namespace CLI {
class App;
}

namespace kestrane {

struct CalibrateOptions {
  std::string Operation;
  std::string OutputFile, Queue;
  std::string Profile, Result, InkFile, Gamma, Ink, Entry, InkCode, Bin, Listing, SaveSheet, Ti2;
  bool Mail = false;
  std::vector<std::string> Request;  // FIELD=TEXT
};

// Adds the subcommand and its options; its help lists the operations.
CLI::App* AddCalibrateCommand(CLI::App& app, CalibrateOptions& o);

// Exit status: 0 printed (or, for calc-ink-mixture, computed), 1 failed or
// nothing printed, 2 bad usage.
int RunCalibrate(PluginApi& api, const CalibrateOptions& o);

}  // namespace kestrane
