/*
 * Finds, seeds and reads the monitor list, with the user's file taking precedence over the program
 * folder's copy. Opening builds the list in memory only, while seeding writes it to disk.
 */
#include "job/monitor_store.h"

#include <sys/stat.h>

#include <exception>

#include "colour/colour_spaces.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace kr {

namespace {

// Any entry that stat can reach counts, a folder too; a path it cannot examine counts as missing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string UserMonitorsIniPath() { return PrivateProfilePath(kMonitorsIniName); }

std::string ProgramMonitorsIniPath() { return HostProgramFolder() + kMonitorsIniName; }

IniFile OpenMonitorsIni(const std::string& userPath) {
  if (FileExists(userPath)) return IniFile(userPath);
  std::string seed;
  // An unreadable seed is no error: the list then starts from empty text.
  if (!ReadRegularFile(ProgramMonitorsIniPath(), seed)) seed.clear();
  return IniFile::FromText(seed, userPath);
}

void SeedMonitorsIni(const std::string& userPath) {
  if (FileExists(userPath)) return;
  ForceDirectories(userPath.substr(0, userPath.rfind('/')));
  std::string seed;
  if (!ReadRegularFile(ProgramMonitorsIniPath(), seed)) seed.clear();
  WriteFileAtomically(userPath, seed);
}

std::string ReadStartupMonitor(const std::string& userPath, const ColourSpaceState& colour, MonitorSettings& record) {
  SetDefaultMonitorSettings(record);
  MonitorSettings read = record;
  ReadMonitorSettings(OpenMonitorsIni(userPath), "MON_0", read);
  // Try the model on a copy of the state: only settings it accepts are taken.
  ColourSpaceState trial = colour;
  try {
    ApplyMonitorSettings(trial, read);
  } catch (const std::exception& e) {
    // The caller's record still holds the defaults here, because the section was read into a
    // separate copy.
    return std::string("The monitor in \"") + kMonitorsIniName + "\" is not used: " + e.what();
  }
  record = read;
  return {};
}

}  // namespace kr
