/*
 * Checks where a starting plug-in gets its monitor settings: the user's Monitors.ini if there is
 * one, else the copy in the program folder, else built-in defaults. Each Plugin loads them on
 * construction, so a test puts the files in place first and then creates one. Edits go to the
 * user's file, which begins as a copy of the program folder's seed.
 */
#include "job/monitor_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "job/plugin_instance.h"
#include "job/private_folders.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so ReadText can be compared with the seed exactly.
void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string ReadText(const fs::path& p) {
  std::string s;
  ReadWholeFile(p.string(), s);
  return s;
}

TEST(MonitorStore, WithoutAnyFileTheDefaultsAreInForce) {
  const fs::path dir = test::UsePrivateJobFolders("kr-monitors-");
  Plugin p;
  EXPECT_EQ(p.MonitorsIniPath, (dir / "Monitors.ini").string());
  EXPECT_EQ(p.CurrentMonitor, MonitorSettings{});
  EXPECT_EQ(p.MonitorPaletteColours, 1500);
  EXPECT_EQ(p.Colour.Monitor.RgbGamma.X, 2.2);
  EXPECT_EQ(p.Colour.Monitor.AdaptingLuminance, 80.0);
  EXPECT_TRUE(p.LastError.empty());
  EXPECT_FALSE(fs::exists(dir / "Monitors.ini"));  // nothing is written at start-up
}

TEST(MonitorStore, TheProgramFoldersCopySeedsTheUsersList) {
  const fs::path dir = test::UsePrivateJobFolders("kr-monitors-");
  const std::string seed = "[MON_0]\nDESC=Current\nRG=1.8\nPALETTELEVEL=300\n[MON_1]\nDESC=Studio\n";
  WriteText(dir / "host" / "Monitors.ini", seed);
  {
    Plugin p;
    EXPECT_EQ(p.CurrentMonitor.Desc, "Current");
    EXPECT_EQ(p.CurrentMonitor.RedGamma, 1.8);
    EXPECT_EQ(p.Colour.Monitor.RgbGamma.X, 1.8);
    // The 300 in the file comes out as 500, not as written and not as the default 1500.
    EXPECT_EQ(p.MonitorPaletteColours, 500);
  }
  // Writing goes to the user's file, which starts as the seed.
  IniFile ini = OpenMonitorsIni(UserMonitorsIniPath());
  EXPECT_EQ(ListMonitors(ini).size(), 2u);
  MonitorSettings m;
  m.Desc = "Mine";
  WriteMonitorSettings(ini, "MON_2", m);
  ini.Save();
  EXPECT_EQ(ReadText(dir / "host" / "Monitors.ini"), seed);
  EXPECT_EQ(ListMonitors(IniFile(UserMonitorsIniPath())).size(), 3u);
  // Once the user has a file the seed is not read any more.
  WriteText(dir / "Monitors.ini", "[MON_0]\nDESC=Own\nGG=2.5\n");
  Plugin q;
  EXPECT_EQ(q.CurrentMonitor.Desc, "Own");
  // The user's file has no RG, so the default 2.2 applies and not the seed's 1.8: the two files
  // are not merged.
  EXPECT_EQ(q.CurrentMonitor.RedGamma, 2.2);
  EXPECT_EQ(q.CurrentMonitor.GreenGamma, 2.5);
  // Seeding an existing file leaves it alone; a missing one becomes the seed.
  SeedMonitorsIni(UserMonitorsIniPath());
  EXPECT_EQ(ReadText(dir / "Monitors.ini"), "[MON_0]\nDESC=Own\nGG=2.5\n");
  fs::remove(dir / "Monitors.ini");
  SeedMonitorsIni(UserMonitorsIniPath());
  EXPECT_EQ(ReadText(dir / "Monitors.ini"), seed);
}

TEST(MonitorStore, AMonitorTheModelRefusesLeavesTheDefaults) {
  const fs::path dir = test::UsePrivateJobFolders("kr-monitors-");
  // One refused value drops the whole monitor: the second text has a valid RG=1.5, yet red gamma
  // stays 2.2. The third shows that even a tiny negative number is refused.
  for (const char* text : {"[MON_0]\nDESC=Bad\nRG=0\n", "[MON_0]\nFB=-3\nRG=1.5\n", "[MON_0]\nBG=-1e-300\n"}) {
    WriteText(dir / "Monitors.ini", text);
    Plugin p;
    EXPECT_EQ(p.CurrentMonitor, MonitorSettings{}) << text;
    EXPECT_EQ(p.Colour.Monitor.RgbGamma.X, 2.2) << text;
    EXPECT_NE(p.LastError.find("Monitors.ini"), std::string::npos) << text;
  }
  // A damaged file: binary junk and a truncated section header.
  WriteText(dir / "Monitors.ini", std::string("\x00\xff\xfe[MON_0\nRG=3\n[MON_0]\nDESC=Survivor\nRG=1.7", 43));
  Plugin p;
  EXPECT_EQ(p.CurrentMonitor.Desc, "Survivor");
  // The RG=3 under the unclosed header does not count, and the last line is read although no
  // newline ends it.
  EXPECT_EQ(p.CurrentMonitor.RedGamma, 1.7);
}

}  // namespace
}  // namespace kr
