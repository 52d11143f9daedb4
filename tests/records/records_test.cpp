/*
 * Checks the fixed-layout records shared with callers of the public header, and the functions that
 * reset and fill them. Blocks are copied to the public structures and back as raw bytes, so field
 * offsets have to agree exactly. The reset tests start from values that differ from the defaults,
 * which shows both what a reset writes and what it leaves alone. Job status and printer info are
 * then derived from a settings block, so ResetDeviceSettings runs before them. The last test walks
 * the setting code tables and looks each entry up again by code and name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string_view>

#include "records/job_status.h"
#include "records/printer_info.h"
#include "records/setting_codes.h"
#include "records/settings_block.h"
#include "roland_cj70.h"

using namespace kr;

namespace {

// A block whose every byte differs from its neighbours, to see that nothing is
// reordered or dropped on the way in and out.
SettingsBlock PatternBlock() {
  std::uint8_t bytes[kSettingsBlockSize];
  // 7 is odd, so the pattern repeats only after 256 bytes, and a shift by any smaller distance is
  // noticed.
  for (int i = 0; i < kSettingsBlockSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  SettingsBlock s;
  s.CopyFrom(bytes, sizeof bytes);
  return s;
}

}  // namespace

TEST(RecordsLayout, InternalBlocksMatchThePublicHeaderByteForByte) {
  SettingsBlock s = PatternBlock();
  s.GcrSettings.MaxInk = 765;
  // 0.25 and -0.5 have exact binary forms, so the plain equality tests below are valid for them.
  s.GmaData.Params[3] = 0.25;
  s.GmaData.Hues[11].Values[9] = -0.5;
  s.GmaData.Disabled = 1;
  s.ScreenAngles[7] = 45.0;
  s.PrinterIndex = -1;
  s.PageHeight = 841.0f;
  KRSettingsBlock pub;
  static_assert(sizeof pub == sizeof s);
  // Copies into the public type and reads the fields by their public names; a field at another
  // offset in either structure would show a wrong value.
  s.CopyTo(reinterpret_cast<std::uint8_t*>(&pub));
  EXPECT_EQ(pub.GcrSettings.MaxInk, 765);
  EXPECT_EQ(pub.GmaData.Params[3], 0.25);
  EXPECT_EQ(pub.GmaData.Hues[11].Values[9], -0.5);
  EXPECT_EQ(pub.GmaData.Disabled, 1);
  // Pins the absolute offset as well, since two structures that moved together would still agree
  // with each other.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&pub)[1872], 1);  // Disabled within the block
  EXPECT_EQ(pub.ScreenAngles[7], 45.0);
  EXPECT_EQ(pub.PrinterIndex, -1);
  EXPECT_EQ(pub.PageHeight, 841.0f);
  SettingsBlock back;
  back.CopyFrom(reinterpret_cast<const std::uint8_t*>(&pub), sizeof pub);
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);

  JobStatus j;
  j.PlaneCount = 6;
  j.ScreenAngles[2] = 15;
  j.OutputFile.Assign("out.prn");
  KRJobStatus pj;
  j.CopyTo(reinterpret_cast<std::uint8_t*>(&pj));
  EXPECT_EQ(pj.PlaneCount, 6);
  EXPECT_EQ(pj.ScreenAngles[2], 15);
  // Texts are stored with their length in the first byte: out.prn has 7 characters.
  EXPECT_EQ(pj.OutputFile[0], 7);
}

TEST(RecordsSettings, ResetSetsDefaultsAndKeepsAnglesAndUnusedBytes) {
  // Starts from the pattern and not from zeros, so that a field the reset forgets cannot pass by
  // already holding its default.
  SettingsBlock s = PatternBlock();
  const SettingsBlock before = s;
  GcrRecord working = StartupWorkingGcr();
  // A limit set by hand before the reset; it must still be 700 afterwards, both in the working
  // record and in the block.
  working.MaxInk = 700;
  int selected = -1;
  // The reset leaves the GMA part to its caller through this callback, passing the record and the
  // rendering intent. selected starts at -1 to prove that the call took place.
  ResetSettings(s, working, [&](GmaRecord& r, int intent) {
    selected = intent;
    ResetGma(r);
  });
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(s.RecordSize, 2240);
  EXPECT_TRUE(HasDriverName(s));
  EXPECT_EQ(s.ProfileName.Length(), 0u);
  EXPECT_EQ(s.RollMedia, 1);
  EXPECT_EQ(s.Model42Inch, 0);
  EXPECT_EQ(s.XResolution, 360);
  EXPECT_EQ(s.YResolution, 360);
  EXPECT_EQ(s.Passes, 4);
  EXPECT_EQ(s.PrinterIndex, -1);
  EXPECT_EQ(s.PageWidth, 1257.0f);
  EXPECT_EQ(s.PageHeight, 0.0f);
  EXPECT_EQ(s.DitherType, 0);
  EXPECT_EQ(s.NoiseLevel, 5);
  // The GCR reset keeps the working ink limit and lands in the block.
  EXPECT_EQ(working.X1, 0);
  EXPECT_EQ(working.Y1, 0);
  EXPECT_EQ(working.X2, 1);
  EXPECT_EQ(working.Y2, 1);
  EXPECT_EQ(working.Mode, 1);
  EXPECT_EQ(working.MaxInk, 700);
  EXPECT_EQ(std::memcmp(&s.GcrSettings, &working, sizeof working), 0);
  EXPECT_EQ(std::memcmp(s.ScreenAngles, before.ScreenAngles, sizeof s.ScreenAngles), 0);
  EXPECT_EQ(std::memcmp(s.Unused, before.Unused, sizeof s.Unused), 0);
  // Only the length byte of the output file is cleared.
  EXPECT_EQ(s.OutputFileName.Bytes[0], 0);
  // The old characters stay behind the cleared length, so readers must go by the length byte and
  // not look for a terminator.
  EXPECT_EQ(s.OutputFileName.Bytes[1], before.OutputFileName.Bytes[1]);
}

TEST(RecordsSettings, DriverNameMustBeExactlyThisDriver) {
  SettingsBlock s{};
  ResetDeviceSettings(s);
  EXPECT_TRUE(HasDriverName(s));
  // One character short, then different case, then one character long: a prefix match or a
  // comparison without case would accept one of these.
  s.DriverName.Assign("Roland_CJ7");
  EXPECT_FALSE(HasDriverName(s));
  s.DriverName.Assign("roland_cj70");
  EXPECT_FALSE(HasDriverName(s));
  s.DriverName.Assign("Roland_CJ70x");
  EXPECT_FALSE(HasDriverName(s));
  EXPECT_STREQ(InkSetName(11), "RGB");
  EXPECT_STREQ(InkSetName(13), "?");
  EXPECT_STREQ(InkSetName(-1), "?");
}

// Ink sets 1 and 3 use six planes, the others tried use four. Dot styles 3 to 5 take two bits per
// dot, the others one. Error diffusion is on only for dither type 0. Unknown values such as 99 and
// -1 fall back to four planes and one bit.
TEST(RecordsJobStatus, ResetDerivesTheJobValues) {
  struct Case {
    int InkSet, DotStyle, DitherType, Planes, Bits, Diffusion;
  };
  const Case cases[] = {{3, 4, 0, 6, 2, 1}, {2, 0, 1, 4, 1, 0}, {1, 5, 5, 6, 2, 0}, {5, 3, 0, 4, 2, 1},
                        {0, 2, 3, 4, 1, 0}, {99, -1, 0, 4, 1, 1}};
  for (const Case& c : cases) {
    SettingsBlock s{};
    ResetDeviceSettings(s);
    s.InkSet = c.InkSet;
    s.DotStyle = c.DotStyle;
    s.DitherType = c.DitherType;
    JobStatus j;
    ResetJobStatus(j, s, 1234);
    EXPECT_EQ(j.PlaneCount, c.Planes) << c.InkSet;
    EXPECT_EQ(j.BitsPerDot, c.Bits) << c.DotStyle;
    EXPECT_EQ(j.ErrorDiffusion, c.Diffusion) << c.DitherType;
  }
  SettingsBlock s{};
  ResetDeviceSettings(s);
  s.XResolution = 360;
  s.YResolution = 180;
  s.ScreenAngles[1] = 75;
  s.OutputFileName.Assign("/tmp/out.prn");
  JobStatus j;
  // These four fields are filled before the reset to tell the two groups apart: job name and page
  // count survive it, status and source width are cleared.
  j.JobName.Assign("keep");
  j.PagesStarted = 3;
  j.Status = 1;
  j.SourceWidth = 99;
  ResetJobStatus(j, s, 4242);
  // 360 x 210 = 75600, and below 180 x 297 = 53460; unequal resolutions show that the two axes are
  // not swapped.
  EXPECT_EQ(j.XResTimes210, 75600);
  EXPECT_EQ(j.YResTimes297, 53460);
  EXPECT_EQ(j.JobName.Str(), "keep");
  EXPECT_EQ(j.PagesStarted, 3);
  EXPECT_EQ(j.Status, 0);
  EXPECT_EQ(j.SourceWidth, 0);
  EXPECT_EQ(j.StartTime, 4242u);
  EXPECT_EQ(j.ColourMode, 1);
  EXPECT_EQ(j.Reserved568, 1);
  EXPECT_EQ(j.Reserved588, 4);
  EXPECT_EQ(j.Copies, 1);
  EXPECT_EQ(j.PrinterIndex, -1);
  EXPECT_EQ(j.ScreenAngles[1], 75);
  EXPECT_EQ(j.OutputFile.Str(), "/tmp/out.prn");
  EXPECT_EQ(j.StatusText.Str(), "Initializing Printjob...");
}

TEST(RecordsGma, ResetWritesTheDefaultDefinition) {
  GmaRecord r;
  r.Params[0] = 9;
  r.Disabled = 1;
  r.Hues[4].Values[3] = 0.7;
  ResetGma(r);
  EXPECT_EQ(r.Desc.Str(), "UNTITLED");
  EXPECT_EQ(r.Params[0], 9);  // untouched
  EXPECT_EQ(r.Disabled, 1);   // untouched
  const double params[] = {0.85, 0.44, 0.5, 0.5, 0.38};
  // The five defaults go to Params[1] to Params[5]; index 0 is skipped and keeps its old value.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.Params[i + 1], params[i]);
  EXPECT_EQ(r.Hues[4].Values[3], 0);
  EXPECT_EQ(r.Hues[0].Name.Str(), "Maroon");
  EXPECT_EQ(r.Hues[11].Name.Str(), "Magenta");
  // Angles are given in degrees but stored in radians: 27.1 degrees is about 0.473.
  EXPECT_DOUBLE_EQ(r.Hues[1].Angle, 27.1 * std::numbers::pi / 180);
  EXPECT_EQ(r.Hues[2].Colour, 0x000080FF);  // orange: red 255, green 128
  // The hues must stand in strictly rising order of angle, with no two equal.
  for (int k = 1; k < 12; ++k) EXPECT_LT(r.Hues[k - 1].Angle, r.Hues[k].Angle);
  EXPECT_STREQ(RenderingIntentName(3), "Photo");
  EXPECT_STREQ(RenderingIntentName(6), "");
}

TEST(RecordsPrinterInfo, ReportsTheMediaOfTheSettings) {
  SettingsBlock s{};
  ResetDeviceSettings(s);
  KRPrinterInfo info;
  // Fills the record with a marker byte, so that bytes the function does not write can be
  // recognised afterwards.
  std::memset(&info, 0xEE, sizeof info);
  FillPrinterInfo(reinterpret_cast<std::uint8_t*>(&info), s);
  EXPECT_EQ(info.Version, 100);
  EXPECT_EQ(info.DriverName[0], 11);
  // Byte 0 holds the length 11 and bytes 1 to 11 the name, so byte 12 is the first one beyond it.
  // Callers get no terminator and no cleared rest.
  EXPECT_EQ(info.DriverName[12], 0xEE);  // past the characters: the caller's bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.Description + 1), info.Description[0]),
            "Roland CJ70 Series Driver");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.DeviceId + 1), info.DeviceId[0]), "ROLAND_CJ70");
  EXPECT_EQ(info.Value5, 5);
  EXPECT_EQ(info.Value215, 215);
  // Roll media report a fixed width, chosen by Model42Inch, and length 0. With RollMedia off, the
  // page's own width and height are reported instead, even though Model42Inch is still set.
  EXPECT_EQ(info.MediaWidth, 1320.0);
  EXPECT_EQ(info.MediaLength, 0.0);
  EXPECT_EQ(info.SettingsSize, 2240);
  s.Model42Inch = 1;
  FillPrinterInfo(reinterpret_cast<std::uint8_t*>(&info), s);
  EXPECT_EQ(info.MediaWidth, 1066.0);
  s.RollMedia = 0;
  s.PageWidth = 600;
  s.PageHeight = 841;
  FillPrinterInfo(reinterpret_cast<std::uint8_t*>(&info), s);
  EXPECT_EQ(info.MediaWidth, 600.0);
  EXPECT_EQ(info.MediaLength, 841.0);
}

TEST(RecordsSettingCodes, EachCodeAndNameOnceAndFoundBothWays) {
  std::set<std::int32_t> codes;
  std::set<std::string_view> names;
  for (const SettingCode& c : kSettingCodes) {
    EXPECT_TRUE(codes.insert(c.Code).second) << c.Code;
    EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    // Compares addresses: the lookup has to return the table's own entry, which also fails if an
    // earlier entry hides this one.
    EXPECT_EQ(FindSettingCode(c.Code), &c);
    EXPECT_EQ(FindSettingName(c.Name), &c);
    // Table names keep to lower case letters and hyphens, the form that a typed name with capitals
    // or underscores is matched against.
    for (char ch : c.Name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '-') << c.Name;
  }
  for (const SettingPair& p : kSettingPairs) {
    // Pairs go into the same set as the single names, so a name can never mean both a pair and one
    // code.
    EXPECT_TRUE(names.insert(p.Name).second) << p.Name;
    ASSERT_NE(FindSettingCode(p.First), nullptr);
    ASSERT_NE(FindSettingCode(p.Second), nullptr);
    // A pair has one unit for both values, so each half must carry that same unit.
    EXPECT_EQ(FindSettingCode(p.First)->Unit, p.Unit);
    EXPECT_EQ(FindSettingCode(p.Second)->Unit, p.Unit);
    EXPECT_EQ(FindSettingPair(p.Name), &p);
  }
  // Codes the plug-in ignores are not in the table; names match without case or '_'.
  for (std::int32_t ignored : {0, 11, 12, 13, 16, 22, 24, 99}) EXPECT_EQ(FindSettingCode(ignored), nullptr) << ignored;
  EXPECT_EQ(FindSettingName("Page_Width")->Code, setting_code::PageWidth);
  // Leaving off the last letter must fail: names match in full and not by prefix.
  EXPECT_EQ(FindSettingName("page-widt"), nullptr);
  EXPECT_EQ(FindSettingName("resolution"), nullptr);  // a pair, not one code
}
