/*
 * Checks the monitor settings from their defaults through slider conversion and INI storage to
 * their use in the colour model. Reading overlays what a section holds on the settings passed in,
 * so earlier values survive where a key is absent or unusable. Applying them hands gamma and field
 * brightness to the model and returns the palette level actually used. The section list is what
 * the search for a free section number works on.
 */
#include "colour/monitor_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"

namespace kr {
namespace {

TEST(MonitorSettings, DefaultsAreTheStartupMonitor) {
  MonitorSettings m;
  // Changed first, to show that the defaults overwrite what was there.
  m.RedGamma = 1.0;
  m.Desc = "x";
  SetDefaultMonitorSettings(m);
  EXPECT_EQ(m.Desc, "Default Monitor");
  EXPECT_EQ(m.RedGamma, 2.2);
  EXPECT_EQ(m.GreenGamma, 2.2);
  EXPECT_EQ(m.BlueGamma, 2.2);
  EXPECT_EQ(m.Red.X, 0.4124);
  EXPECT_EQ(m.Blue.Z, 0.9505);
  EXPECT_EQ(m.White.Z, 1.089);
  EXPECT_EQ(m.FlareWhite.X, 0.95);
  EXPECT_EQ(m.FieldBrightness, 80.0);
  EXPECT_EQ(m.FlareRatio, 0.01);
  EXPECT_EQ(m.PaletteLevel, 1500);
}

TEST(MonitorSettings, SliderArithmetic) {
  // Gamma slider and back (the end of a scroll writes ln 0.5 / ln(v / 255)).
  struct GammaCase {
    double Gamma;
    int Position;
  };
  // The position is 255 * 0.5^(1 / gamma), rounded and held to 1 to 254: gamma 1 gives 127.5 and
  // so 128, while gamma -1 gives 510 and so 254.
  for (const GammaCase c : {GammaCase{2.2, 186}, {1.0, 128}, {0.0, 1}, {-1.0, 254}, {1000.0, 254}, {0.01, 1}})
    EXPECT_EQ(GammaSliderPosition(c.Gamma), c.Position) << c.Gamma;
  // Whole slider steps lose precision: 2.2 goes to 186 and comes back as 2.19686.
  EXPECT_EQ(FormatFixed(GammaOfSliderLevel(186), 5), "2.19686");
  EXPECT_EQ(FormatFixed(GammaOfSliderLevel(128), 5), "1.00568");
  // Field brightness: 80 -> 44 -> "81".
  struct FbCase {
    double Fb;
    int Position;
  };
  for (const FbCase c : {FbCase{80, 44}, {1, 1}, {0, 1}, {-5, 1}, {1e9, 99}, {0.5, 1}})
    EXPECT_EQ(FieldBrightnessSliderPosition(c.Fb), c.Position) << c.Fb;
  EXPECT_EQ(FormatFixed(FieldBrightnessOfSlider(44), 0), "81");
  // Flare ratio slider.
  struct FrCase {
    double Fr;
    int Position;
  };
  // The position is the ratio times 1000, held to 0 to 50. 12.5 becomes 12, and infinity goes to
  // 0, not to the upper end.
  for (const FrCase c : {FrCase{0.01, 10}, {0.0125, 12}, {0.2, 50}, {-1, 0}, {std::numeric_limits<double>::infinity(), 0}})
    EXPECT_EQ(FlareRatioSliderPosition(c.Fr), c.Position) << c.Fr;
}

TEST(MonitorSettings, WriteThenReadRoundTripsInKeyOrder) {
  IniFile ini = IniFile::FromText("");
  MonitorSettings m;
  m.Desc = "A monitor with a rather long name";
  m.RedGamma = 1.8;
  m.Green = {0.3, 0.6, 0.1};
  m.FieldBrightness = 120.5;
  m.PaletteLevel = 2500;
  WriteMonitorSettings(ini, "MON_3", m);
  EXPECT_EQ(ini.Keys("MON_3"), (std::vector<std::string>{"DESC", "RX", "RY", "RZ", "RG", "GX", "GY", "GZ",
                                                          "GG", "BX", "BY", "BZ", "BG", "WX", "WY", "WZ",
                                                          "FX", "FY", "FZ", "FB", "FR", "PALETTELEVEL"}));
  EXPECT_EQ(ini.ReadString("MON_3", "DESC", ""), "A monitor with a rat");
  EXPECT_EQ(ini.ReadString("MON_3", "RG", ""), "1.8");
  EXPECT_EQ(ini.ReadString("MON_3", "FB", ""), "120.5");
  EXPECT_EQ(ini.ReadString("MON_3", "PALETTELEVEL", ""), "2500");
  MonitorSettings back;
  ReadMonitorSettings(ini, "MON_3", back);
  // Writing cut the name to 20 characters, so the expected name must be cut too before the
  // comparison.
  m.Desc.resize(kMonitorDescMax);
  EXPECT_EQ(back, m);
}

TEST(MonitorSettings, ReadKeepsFieldsThatAreMissingOrNoNumber) {
  const IniFile ini = IniFile::FromText(
      "[MON_1]\nDESC=Only gamma\nRG=1.5\n"
      "[MON_2]\nDESC=Damaged\nRX=abc\nGG=\nBG=nan\nFB=1e999\nPALETTELEVEL=12.5\nWY=0.9\n\x01\xff garbage\n");
  // The same object is read into three times, so each step also shows what is kept from the one
  // before.
  MonitorSettings m;
  m.Desc = "Before";
  ReadMonitorSettings(ini, "MON_1", m);
  MonitorSettings expected;
  expected.Desc = "Only gamma";
  expected.RedGamma = 1.5;
  EXPECT_EQ(m, expected);
  ReadMonitorSettings(ini, "MON_2", m);
  expected.Desc = "Damaged";
  // WY is the only usable number in MON_2: text, an empty value, nan, an overflowing 1e999 and a
  // fractional palette level are all passed over. The red gamma 1.5 stays from MON_1.
  expected.White.Y = 0.9;
  EXPECT_EQ(m, expected);
  // A missing section changes nothing.
  ReadMonitorSettings(ini, "MON_9", m);
  EXPECT_EQ(m, expected);
}

TEST(MonitorSettings, ApplySetsTheModelAndLimitsThePaletteLevel) {
  ColourSpaceState cs;
  MonitorSettings m;
  // Levels outside 500 to 2000 are moved to the nearer limit.
  for (const auto& [level, used] : {std::pair{1500, 1500}, {100, 500}, {5000, 2000}, {-7, 500}}) {
    m.PaletteLevel = level;
    EXPECT_EQ(ApplyMonitorSettings(cs, m), used);
  }
  m.RedGamma = 1.0;
  m.FieldBrightness = 200;
  ApplyMonitorSettings(cs, m);
  EXPECT_EQ(cs.Monitor.RgbGamma.X, 1.0);
  EXPECT_EQ(cs.Monitor.AdaptingLuminance, 200);
  // Settings the model cannot use are refused and the model stays.
  for (auto bad : {+[](MonitorSettings& s) { s.GreenGamma = 0; }, +[](MonitorSettings& s) { s.BlueGamma = -2; },
                   +[](MonitorSettings& s) { s.FieldBrightness = 0; }}) {
    // A fresh copy each time, so exactly one field is bad. Had a zero green gamma or brightness
    // reached the model before the refusal, the checks below would see it.
    MonitorSettings b = m;
    bad(b);
    EXPECT_THROW(ApplyMonitorSettings(cs, b), Error);
    EXPECT_EQ(cs.Monitor.RgbGamma.X, 1.0);
    EXPECT_EQ(cs.Monitor.RgbGamma.Y, 2.2);
    EXPECT_EQ(cs.Monitor.AdaptingLuminance, 200);
  }
}

TEST(MonitorSettings, ListTracksSectionNumbers) {
  // A gap (no MON_1), an empty name, a section past the 21, a look-alike name.
  const IniFile ini = IniFile::FromText(
      "[MON_0]\nDESC=Current\n[MON_2]\nDESC=Second\n[MON_3]\nDESC=\n[MON_21]\nDESC=Late\n"
      "[MON_02]\nDESC=Zero\n[MON_X]\nDESC=X\n[mon_5]\nDESC=Lower\n");
  const std::vector<MonitorEntry> list = ListMonitors(ini);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Section, 0);
  EXPECT_EQ(list[1].Section, 2);
  EXPECT_EQ(list[1].Desc, "Second");
  // [mon_5] stands last in the text but comes before 21: the list is ordered by section number and
  // the prefix matches in any case. MON_3, MON_02 and MON_X are left out.
  EXPECT_EQ(list[2].Section, 5);
  EXPECT_EQ(list[3].Section, 21);
  EXPECT_EQ(list[3].Desc, "Late");
  EXPECT_EQ(FirstFreeMonitorSection(list), 1);
  std::vector<MonitorEntry> full;
  for (int n = 0; n < kMonitorSections; ++n) full.push_back({n, "m"});
  // With sections 0 to kMonitorSections - 1 taken there is no free number, which -1 reports.
  EXPECT_EQ(FirstFreeMonitorSection(full), -1);
  EXPECT_EQ(FirstFreeMonitorSection({}), 0);
}

}  // namespace
}  // namespace kr
