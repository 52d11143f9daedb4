// Where the monitor list lives: "Monitors.ini" in the user's configuration
// folder (beside the registry file), seeded from the copy in the host program
// folder the first time the user has none, so a shared installation is never
// written to and every user keeps their own monitors.
#pragma once

#include <string>

#include "base/ini_file.h"
#include "colour/monitor_settings.h"

namespace kr {

// The user's "Monitors.ini".
std::string UserMonitorsIniPath();
// The program folder's "Monitors.ini" (the seed).
std::string ProgramMonitorsIniPath();

// The list to read and write: the user's file when it exists, else the seed's
// text under the user's path (saving then creates the user's file).
IniFile OpenMonitorsIni(const std::string& userPath);
// Writes the user's file from the seed (or empty) when it does not exist yet,
// creating its folder. Throws IoError when it cannot be written.
void SeedMonitorsIni(const std::string& userPath);

// Start-up: defaults, then "MON_0" of the list over them. A section that the
// monitor model refuses (a gamma or field brightness that is not positive)
// leaves the defaults in `record` and returns the reason; empty otherwise.
std::string ReadStartupMonitor(const std::string& userPath, const ColourSpaceState& colour, MonitorSettings& record);

}  // namespace kr
