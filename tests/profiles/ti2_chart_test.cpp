/*
 * Checks the CGATS text made from a list of ink patches by parsing it back and comparing keywords,
 * fields and rows. Patches fill passes of 18, passes fill sheets of 432, and the locations count
 * on across sheets. The helpers supply repeatable patches and unwrap the single table each chart
 * must hold.
 */
#include "profiles/ti2_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/ini_file.h"
#include "cgats.h"

namespace kr {
namespace {

// The amounts follow a fixed formula, so two calls with the same count give equal patches. The
// file test relies on this.
std::vector<PatchInks> Patches(int n) {
  std::vector<PatchInks> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((i * 37 + k * 51) % 256);
  return v;
}

// A failed EXPECT does not stop the test, so an empty list must yield an empty table: calling
// front() on it would be undefined.
orvane::CgatsTable Only(const std::vector<orvane::CgatsTable>& t) {
  EXPECT_EQ(t.size(), 1u);
  return t.empty() ? orvane::CgatsTable{} : t.front();
}

// The letters come from index / 18 and the number from index % 18 + 1. 431 is 23 * 18 + 17, giving
// X18. After Z the letters go to AA, since 468 is 26 * 18.
TEST(Ti2Chart, LocationsFollowTheSheetRowsAndRunOnOverSheets) {
  struct Case {
    int index;
    const char* location;
  } cases[] = {{0, "A1"}, {17, "A18"}, {18, "B1"}, {431, "X18"}, {432, "Y1"}, {467, "Z18"}, {468, "AA1"}, {486, "AB1"}};
  for (const auto& c : cases) EXPECT_EQ(PatchLocation(c.index), c.location) << c.index;
}

TEST(Ti2Chart, CmykChartHoldsTheSheetsPatchesInOrderWithTheirInksInPercent) {
  // Bytes are scaled by 100 / 255: 0x0F is 15, giving 5.8824, and 0x60 is 96, giving 37.6471.
  std::vector<PatchInks> p = {{0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0}, {0, 0x0F, 0x60, 0xFF, 0x99, 0x66}};
  const std::string text = Ti2Chart(p, {.Descriptor = "Profile (x.icc)", .Created = "Fri Dec 25 06:00:00 2026"});
  const orvane::CgatsTable t = Only(orvane::ParseCgats(text));
  EXPECT_EQ(t.FileType, "CTI2");
  EXPECT_EQ(t.Keywords.at("COLOR_REP"), "CMYK");
  EXPECT_EQ(t.Keywords.at("TARGET_INSTRUMENT"), "X-Rite i1 Pro");
  EXPECT_EQ(t.Keywords.at("STEPS_IN_PASS"), "18");
  EXPECT_EQ(t.Keywords.at("PASSES_IN_STRIPS2"), "1");
  EXPECT_EQ(t.Keywords.at("DESCRIPTOR"), "Profile (x.icc)");
  EXPECT_EQ(t.Keywords.at("PATCH_LENGTH"), "9.144");  // 36 pixels at 100 per inch
  // 8 pixels at 100 per inch: 0.08 * 25.4 = 2.032 mm.
  EXPECT_EQ(t.Keywords.at("GAP_LENGTH"), "2.032");
  EXPECT_EQ(t.Fields, (std::vector<std::string>{"SAMPLE_ID", "SAMPLE_LOC", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}));
  ASSERT_EQ(t.Rows.size(), 3u);
  EXPECT_EQ(t.Rows[0], (std::vector<std::string>{"1", "A1", "0.0000", "0.0000", "0.0000", "0.0000"}));
  EXPECT_EQ(t.Rows[1], (std::vector<std::string>{"2", "A2", "0.0000", "0.0000", "0.0000", "100.0000"}));
  // C, M, Y, K from K, C, M, Y amounts; no Or or Gr on a four-ink chart.
  EXPECT_EQ(t.Rows[2], (std::vector<std::string>{"3", "A3", "5.8824", "37.6471", "100.0000", "0.0000"}));
  EXPECT_EQ(t.Keywords.count("TOTAL_INK_LIMIT"), 0u);
}

TEST(Ti2Chart, SixInkChartNamesOrangeAndGreen) {
  // Black comes first in the patch but fourth in the row: 0x10 is 16 / 255, or 6.2745 percent.
  // Orange and green stay last, with 0x99 giving 60 and 0x66 giving 40.
  std::vector<PatchInks> p = {{0x10, 0x20, 0x30, 0x40, 0x99, 0x66}};
  const orvane::CgatsTable t = Only(orvane::ParseCgats(Ti2Chart(p, {.Inks = ChartInks::Cmykog, .TotalInkLimit = 300})));
  EXPECT_EQ(t.Keywords.at("COLOR_REP"), "CMYKOG");
  EXPECT_EQ(t.Keywords.at("TOTAL_INK_LIMIT"), "300.0");
  EXPECT_EQ(t.Fields, (std::vector<std::string>{"SAMPLE_ID", "SAMPLE_LOC", "CMYKOG_C", "CMYKOG_M", "CMYKOG_Y",
                                                "CMYKOG_K", "CMYKOG_O", "CMYKOG_G"}));
  EXPECT_EQ(t.Rows[0], (std::vector<std::string>{"1", "A1", "12.5490", "18.8235", "25.0980", "6.2745", "60.0000", "40.0000"}));
}

// Each sheet lists its own number of passes, with a partly filled pass counted as one. 900 patches
// are 432 + 432 + 36, hence "24,24,2"; 334 / 18 is rounded up to 19.
TEST(Ti2Chart, SheetsAndTheirRowsMakeThePasses) {
  struct Case {
    int patches;
    const char* passes;
  } cases[] = {{1, "1"}, {18, "1"}, {19, "2"}, {334, "19"}, {432, "24"}, {433, "24,1"}, {900, "24,24,2"}};
  for (const auto& c : cases) {
    const auto p = Patches(c.patches);
    const orvane::CgatsTable t = Only(orvane::ParseCgats(Ti2Chart(p)));
    EXPECT_EQ(t.Keywords.at("PASSES_IN_STRIPS2"), c.passes) << c.patches;
    ASSERT_EQ(static_cast<int>(t.Rows.size()), c.patches);
    EXPECT_EQ(t.Rows.back()[1], PatchLocation(c.patches - 1));
  }
}

TEST(Ti2Chart, TextFieldsStayOneQuotedLine) {
  const std::string text = Ti2Chart(Patches(2), {.Descriptor = "Profile (\"odd\nname\".icc)"});
  const orvane::CgatsTable t = Only(orvane::ParseCgats(text));
  // Double quotes become single ones and the line break a space, because either would end the
  // quoted value early.
  EXPECT_EQ(t.Keywords.at("DESCRIPTOR"), "Profile ('odd name'.icc)");
  EXPECT_EQ(t.Rows.size(), 2u);
  EXPECT_NE(t.Keywords.at("CREATED").find("20"), std::string::npos);  // a real date by default
}

TEST(Ti2Chart, RefusesNothingToMeasureAndBadLayouts) {
  EXPECT_THROW(Ti2Chart({}), Error);
  EXPECT_THROW(Ti2Chart(Patches(3), {.Layout = {.Columns = 0}}), Error);
  // 100 patches per sheet do not divide into whole passes of 18.
  EXPECT_THROW(Ti2Chart(Patches(3), {.Layout = {.Columns = 18, .PerSheet = 100}}), Error);
  EXPECT_THROW(Ti2Chart(Patches(3), {.Identifier = "CTI3"}), Error);
  const orvane::CgatsTable t = Only(orvane::ParseCgats(Ti2Chart(Patches(3), {.Identifier = "CTI1"})));
  EXPECT_EQ(t.FileType, "CTI1");
}

TEST(Ti2Chart, FileIsWrittenWholeAndReadable) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ti2-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "sheet.ti2").string();
  WriteTi2File(path, Patches(20));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  // The creation time is taken from the file itself, so the comparison does not depend on the
  // clock moving between the two calls.
  EXPECT_EQ(text, Ti2Chart(Patches(20), {.Created = Only(orvane::ParseCgats(text)).Keywords.at("CREATED")}));
  // Missing parent folders are not created; the write fails instead.
  EXPECT_THROW(WriteTi2File((dir / "no" / "such" / "x.ti2").string(), Patches(2)), IoError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr
