/*
 * Checks the colour chart from the hue names and the position of a single patch up to the drawn
 * image, its list of Lab values and the list's file. A chart is 20 rows of 16 patches: lightness
 * rises with the row and chroma with the column, scaled by the cusp of the loaded gamut. The list
 * written with a print chart is parsed again and compared with the pixels, so drawing, writing and
 * reading must agree. The later tests cover chart names, saving and damaged lists.
 */
#include "graphics/colour_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "graphics/canvas.h"
#include "profile_fixture.h"

namespace kr {
namespace {

TEST(ColourChart, NearestNameUsesCircularDistance) {
  struct Case {
    double Degrees;
    const char* Name;
  } cases[] = {
      {0, "Maroon"},   {350, "Magenta"}, {360, "Maroon"}, {6.97, "Maroon"}, {17.0, "Maroon"},  // 10.03 vs 10.1
      {17.1, "Red"},   {102, "Yellow"},  {200, "Cyan"},   {270, "Blue"},    {330, "Magenta"},
  };
  // NearestChartHue returns an index into kChartHues. Distance runs round the circle: 360 degrees
  // is 6.97 away from Maroon at 6.97, not 353.03.
  for (const auto& c : cases) EXPECT_STREQ(kChartHues[NearestChartHue(c.Degrees)].Name, c.Name) << c.Degrees;
}

TEST(ColourChart, PatchA1AndT16) {
  const double hue = 1.0, cusp = 60.0;
  // Both corners fit J = 5 * (row + 0.5) and a chroma of cusp * (column + 0.5) / 15. With a cusp
  // of 60 the chroma runs from 2 to 62, so the last column goes a little beyond the cusp.
  const Jab a1 = ChartPatchJab(0, 0, hue, cusp);
  EXPECT_DOUBLE_EQ(a1.J, 2.5);
  EXPECT_NEAR(std::hypot(a1.A, a1.B), cusp / 30, 1e-12);
  EXPECT_NEAR(std::atan2(a1.B, a1.A), hue, 1e-12);
  const Jab t16 = ChartPatchJab(19, 15, hue, cusp);
  EXPECT_DOUBLE_EQ(t16.J, 97.5);
  EXPECT_NEAR(std::hypot(t16.A, t16.B), cusp * 15.5 / 15, 1e-12);
  EXPECT_EQ(ChartPatchName(0, 0), "A1");
  EXPECT_EQ(ChartPatchName(19, 15), "T16");
}

// Gamut is constructed from Colour, and members are initialised in declaration order, so Colour
// has to stay first.
struct ChartFixture : ::testing::Test {
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
};

TEST_F(ChartFixture, NoGamutGivesCusp100) {
  EXPECT_DOUBLE_EQ(ChartCusp(Gamut, 0.5), 100.0);
  const Jab t16 = ChartPatchJab(19, 15, 0.5, ChartCusp(Gamut, 0.5));
  EXPECT_NEAR(std::hypot(t16.A, t16.B), 100.0 * 15.5 / 15, 1e-9);
}

TEST_F(ChartFixture, ListHas320ColourLinesWithPointDecimals) {
  // Whatever the process locale, the list is written with '.'.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The text setlocale returns may be overwritten by a later call, so it is copied before the
  // locale changes.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  fixture::ScratchFolder scratch("chart");
  const std::string profile = fixture::WriteProfile(scratch.Profiles);
  GmaState gma;
  // The gamut has to be loaded before drawing, or the cusp would stay at the default of 100 that
  // the check below rules out.
  Gamut.LoadProfileGamut(profile, Colour, gma);
  const double hue = 40.0 * kPi / 180;
  const ColourChart chart = DrawColourChart(
      Colour, Gamut, {.Width = kPrintChartWidth, .Height = kPrintChartHeight, .Name = "Test", .LabEncoded = true,
                      .WithList = true, .Hue = hue});
  // Restored ahead of the assertions, because a failing ASSERT leaves the test at once and would
  // carry the German locale into later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());

  EXPECT_NE(chart.Cusp, 100.0);
  EXPECT_GT(chart.Cusp, 5.0);
  ASSERT_EQ(chart.List.size(), 3u + kChartPatches);
  EXPECT_EQ(chart.List[0], "[ColorChart Info]");
  EXPECT_EQ(chart.List[1], "ChartName=Test");
  EXPECT_EQ(chart.List[2], "[Colors]");
  EXPECT_EQ(chart.List[3].rfind("A1=", 0), 0u);
  // The letter is the row and the number the column, so B1 comes 16 entries after A1.
  EXPECT_EQ(chart.List[3 + 16].rfind("B1=", 0), 0u);
  EXPECT_EQ(chart.List.back().rfind("T16=", 0), 0u);
  for (std::size_t i = 3; i < chart.List.size(); ++i) {
    const std::string& l = chart.List[i];
    const std::string values = l.substr(l.find('=') + 1);
    // Three values need two separating commas. Decimal commas would raise the count to five and
    // leave no points.
    EXPECT_EQ(std::count(values.begin(), values.end(), ','), 2) << l;
    EXPECT_EQ(std::count(values.begin(), values.end(), '.'), 3) << l;
  }

  // The list's values are the patch colours, encoded; rows go up in lightness.
  const int b = kPrintChartWidth / 17;
  const ChartList parsed = ParseChartList([&] {
    std::string t;
    for (const auto& l : chart.List) t += l + "\n";
    return t;
  }(), "chart.ini");
  ASSERT_EQ(parsed.Colours.size(), static_cast<std::size_t>(kChartPatches));
  for (const auto& [r, c] : {std::pair{0, 0}, {19, 15}, {7, 3}}) {
    // The list runs row by row: row 7, column 3 is entry 115, named H4.
    const Lab lab = parsed.Colours[static_cast<std::size_t>(r * 16 + c)].Value;
    // Patches are b pixels square, with a margin of one b on the left and two above. The extra 2
    // moves the probe inside the patch, away from its edge.
    const QRgb px = GetPixel(chart.Image, b + b * c + 2, 2 * b + b * r + 2);
    // Two decimals in the list, whole numbers in the pixels (limited to 0..255).
    auto enc = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    // Lightness is stored in blue, a in green and b in red. Lab white (100, 0, 0) therefore
    // becomes 255, 128 and 128, the colour checked at the end of this test.
    EXPECT_NEAR(qBlue(px), enc(lab.L * 2.55), 1) << r << "," << c;
    EXPECT_NEAR(qGreen(px), enc(lab.A + 128), 1) << r << "," << c;
    EXPECT_NEAR(qRed(px), enc(lab.B + 128), 1) << r << "," << c;
  }
  EXPECT_LT(parsed.Colours[0].Value.L, 10.0);
  EXPECT_GT(parsed.Colours.back().Value.L, 90.0);
  // Lab white between the patches and in the margin.
  EXPECT_EQ(GetPixel(chart.Image, kPrintChartWidth - 2, kPrintChartHeight - 2), qRgb(128, 128, 255));
}

TEST_F(ChartFixture, ScreenChartShowsRgbPatches) {
  const ColourChart chart =
      DrawColourChart(Colour, Gamut, {.Width = 303, .Height = 383, .Name = "Red (27)", .Hue = 27.1 * kPi / 180});
  // WithList was not set, so the chart comes back without a list.
  EXPECT_TRUE(chart.List.empty());
  const int b = 303 / 17;
  // With b = 17 the patches end at x = 289 and y = 374, so this pixel lies in the margin, which is
  // plain white on a screen chart.
  EXPECT_EQ(GetPixel(chart.Image, 300, 380), qRgb(255, 255, 255));
  const Rgb8 dark = Colour.JabToRgb(ChartPatchJab(0, 0, 27.1 * kPi / 180, 100));
  EXPECT_EQ(GetPixel(chart.Image, b + 1, 2 * b + 1), qRgb(dark.R, dark.G, dark.B));
  // At this width 16 / 17 is 0, which leaves no size for a patch.
  EXPECT_THROW(DrawColourChart(Colour, Gamut, {.Width = 16, .Height = 10, .Name = ""}), Error);
}

TEST(ColourChartName, SanitisedOrRefused) {
  // The name becomes part of a file path, so separators, leading dots, wildcards, control
  // characters and blank names are refused, not repaired.
  for (const char* bad : {"../x", "..", ".", ".hidden", "a/b", "a\\b", "", "   ", "x:y", "a*b", "tab\tname"})
    EXPECT_THROW(SanitiseChartName(bad), Error) << bad;
  // Blanks around a name are trimmed, while underscores and brackets are kept.
  EXPECT_EQ(SanitiseChartName("  Fixture_Red_(27) "), "Fixture_Red_(27)");
  EXPECT_THROW(SanitiseChartName(std::string(121, 'a')), Error);
  // The folder may be given with or without its final slash; the path has a single one in both
  // cases.
  EXPECT_EQ(ChartListPath("/p/Profiles/", "My Chart"), "/p/Profiles/ColorCharts/My Chart.ini");
  EXPECT_EQ(ChartListPath("/p/Profiles", "c"), "/p/Profiles/ColorCharts/c.ini");
  // The path function applies the name check itself, so a caller cannot skip it.
  EXPECT_THROW(ChartListPath("/p/", "../x"), Error);
}

TEST(ColourChartList, SaveCreatesFolderAndReadsBack) {
  fixture::ScratchFolder scratch("chartlist");
  const std::string path = ChartListPath(scratch.Profiles, "One");
  SaveChartList(path, {"[ColorChart Info]", "ChartName=One", "[Colors]", "A1=2.50,-1.25,3.00"});
  const ChartList l = ReadChartList(path);
  EXPECT_EQ(l.ChartName, "One");
  ASSERT_EQ(l.Colours.size(), 1u);
  EXPECT_EQ(l.Colours[0].Name, "A1");
  EXPECT_DOUBLE_EQ(l.Colours[0].Value.A, -1.25);
  // A save into a folder that cannot be made fails and leaves nothing behind.
  std::ofstream(scratch.Root + "file") << "x";
  // A regular file of that name was just written, so no folder can be created beneath it.
  EXPECT_THROW(SaveChartList(scratch.Root + "file/ColorCharts/x.ini", {"a"}), IoError);
}

TEST(ColourChartList, DamagedFilesAreRefusedWhole) {
  const char* damaged[] = {
      "",                                                          // nothing
      "[Colors]\nA1=1,2,3\n",                                      // no info section
      "[ColorChart Info]\n[Colors]\nA1=1.0,2.0,3.0\n",             // no name
      "[ColorChart Info]\nChartName=x\n[Colors]\n",                // no colours
      "[ColorChart Info]\nChartName=x\n[Colors]\nA1=1.0,2.0\n",    // two values
      "[ColorChart Info]\nChartName=x\n[Colors]\nA1=1.0,2.0,3.0\nA2=1.0,x,3.0\n",  // not a number
      "[ColorChart Info]\nChartName=x\n[Colors]\nA1=1.0,2.0,3.0,4.0\n",            // four values
      "[ColorChart Info]\nChartName=x\n[Colors]\nA1 1.0 2.0 3.0\n",                // no '='
      "[ColorChart Info\nChartName=x\n",                                            // broken header
  };
  // One bad line rejects the whole list: the text with a valid A1 and a broken A2 throws and does
  // not return A1 alone.
  for (const char* text : damaged) EXPECT_THROW(ParseChartList(text, "c.ini"), Error) << text;
  EXPECT_THROW(ReadChartList("/nonexistent/c.ini"), IoError);
  // Windows line ends and whole numbers without a decimal point are accepted.
  const ChartList ok = ParseChartList("[ColorChart Info]\r\nChartName=x\r\n[Colors]\r\nA1=1.5,-2,3\r\n", "c.ini");
  EXPECT_EQ(ok.Colours.size(), 1u);
}

}  // namespace
}  // namespace kr
