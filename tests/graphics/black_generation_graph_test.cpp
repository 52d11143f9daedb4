/*
 * Draws the black generation graphs and the grey ramp in memory and checks single pixels whose
 * colour can be worked out by hand. The tests start from identity ink tables, so the expected rows
 * follow from plain arithmetic; one test bends two tables to show that the curves follow them. The
 * graphs are y-down images, so an ink amount is turned into a row by subtracting it from the
 * height or from 255.
 */
#include "graphics/black_generation_graph.h"

#include <gtest/gtest.h>

#include "base/numeric.h"
#include "graphics/canvas.h"

namespace kr {
namespace {

constexpr QRgb kCyanInk = qRgb(0, 128, 255), kBlack = qRgb(0, 0, 0);

// Marks the tables as loaded by hand, since no profile is read here. With identity curves an
// amount leaves a table as it entered.
InkCurves IdentityTables() {
  InkCurves c;
  c.Loaded = true;
  for (auto& t : c.Output) t = IdentityCurve();
  for (auto& t : c.BlackGeneration) t = IdentityCurve();
  return c;
}

TEST(BlackGenerationGraph, NoSizeGivesAnEmptyBitmap) {
  const InkCurves c = IdentityTables();
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-3, 10}, {10, -1}, {0, 0}})
    EXPECT_TRUE(DrawBlackGenerationGraph(GcrStandard, c, w, h).isNull()) << w << " x " << h;
  // One pixel is the smallest size that must still give a bitmap.
  const QImage one = DrawBlackGenerationGraph(GcrStandard, c, 1, 1);
  EXPECT_EQ(one.size(), QSize(1, 1));
}

TEST(BlackGenerationGraph, GroundFrameAndGrid) {
  const QImage g = DrawBlackGenerationGraph(GcrNoBg, IdentityTables(), 100, 80);
  ASSERT_EQ(g.size(), QSize(100, 80));
  // At column 99 the black curve is down at the bottom edge (k = 3, and 80 * 3 / 255 = 0), so
  // black at row 37 can come from the frame alone.
  EXPECT_EQ(GetPixel(g, 99, 37), kBlack) << "frame";
  EXPECT_EQ(GetPixel(g, 45, 79), kBlack);
  EXPECT_EQ(GetPixel(g, 13, 3), qRgb(192, 192, 192)) << "silver ground";
  EXPECT_EQ(GetPixel(g, 10, 3), qRgb(175, 175, 175));
  EXPECT_EQ(GetPixel(g, 50, 3), qRgb(164, 164, 164)) << "the middle grid line";
  EXPECT_EQ(GetPixel(g, 13, 40), qRgb(164, 164, 164));
}

// Identity tables fold a black amount b into C = M = Y = b with no black left,
// so the cyan curve (drawn after yellow and magenta) shows the black moved
// into colour, and the black curve what stays black.
TEST(BlackGenerationGraph, InkCurvesOfTotalAndNoBlackGeneration) {
  const int w = 100, h = 80;
  for (int col : {10, 30, 77}) {
    // Whole-number division, as in the expected rows below: column 30 gives d = 76 and k = 179, so
    // 80 * 179 / 255 = 56 and the curve is at row 24.
    const int d = col * 255 / w, k = 255 - d;
    const QImage total = DrawBlackGenerationGraph(GcrTotal, IdentityTables(), w, h);
    EXPECT_EQ(GetPixel(total, col, h - h * k / 255), kCyanInk) << col;
    const QImage none = DrawBlackGenerationGraph(GcrNoBg, IdentityTables(), w, h);
    EXPECT_EQ(GetPixel(none, col, h - h * k / 255), kBlack) << col;
    EXPECT_EQ(GetPixel(none, col, h - h * k / 255 + 1), kBlack) << "two pixels wide";
  }
}

TEST(BlackGenerationGraph, CurvesFollowTheProfileTables) {
  InkCurves curves = IdentityTables();
  for (int i = 0; i < 256; ++i) {
    // The largest results are 229 + 25 = 254 and 191 + 60 = 251, so the cast to a byte never
    // wraps.
    curves.BlackGeneration[KrToL][i] = static_cast<std::uint8_t>(i * 9 / 10 + 25);
    curves.BlackGeneration[LToCr][i] = static_cast<std::uint8_t>(i * 3 / 4 + 60);
  }
  const int w = 120, h = 100, col = 40;
  const int d = col * 255 / w;
  const QImage g = DrawBlackGenerationGraph(GcrTotal, curves, w, h);
  // The fold changes all four amounts in place. Column 40 of 120 gives d = 85, so it starts with
  // 170 of black and no colour.
  int c = 0, m = 0, y = 0, b = 255 - d;
  FoldBlackIntoCmy(curves, c, m, y, b);
  // Equal amounts would put cyan and magenta on the same row, and the two pixel checks below could
  // not both hold.
  ASSERT_NE(c, m) << "the fixture's cyan table differs from the others";
  EXPECT_EQ(GetPixel(g, col, h - h * c / 255), kCyanInk);
  EXPECT_EQ(GetPixel(g, col, h - h * m / 255), qRgb(255, 0, 200));
}

TEST(BlackGenerationDialogGraph, AreasCurveAndTransitionPoints) {
  const GcrRecord gcr = GcrStandard;  // X1 0.4, X2 0.7, Y2 1
  const QImage g = DrawBlackGenerationDialogGraph(gcr, IdentityTables());
  ASSERT_EQ(g.size(), QSize(256, 256));
  EXPECT_EQ(GetPixel(g, 20, 200), qRgb(230, 255, 255)) << "black only, left of X1";
  EXPECT_EQ(GetPixel(g, 240, 30), qRgb(255, 255, 230)) << "full black generation, right of X2";
  EXPECT_EQ(GetPixel(g, 150, 30), qRgb(255, 255, 255));
  EXPECT_EQ(GetPixel(g, 102, 0), kBlack) << "dotted line at Round(255 X1)";
  EXPECT_NE(GetPixel(g, 102, 1), kBlack);
  // 255 * 0.7 is 178.5, and the line is expected on 178, not 179.
  EXPECT_EQ(GetPixel(g, 178, 0), kBlack) << "dotted line at Round(255 X2)";
  // Inside the transition the fraction f of the black 255 - x moves into
  // colour (C = M = Y = b with identity tables); the rest stays black.
  const int x = 165;
  const double f = BlackGenerationCurve(gcr, x / 255.0);
  // With 90 of black at x = 165, these bounds keep b within 63 to 81. The cyan, grey and black
  // curves then lie on well separated rows, so none hides another at the probed pixels.
  ASSERT_GT(f, 0.7);
  ASSERT_LT(f, 0.9);
  const int b = static_cast<int>(Round(f * (255 - x)));
  EXPECT_EQ(GetPixel(g, x, 255 - b), kCyanInk);
  EXPECT_EQ(GetPixel(g, x, 255 - static_cast<int>(Round(255 * f))), qRgb(128, 128, 128)) << "the curve in grey";
  EXPECT_EQ(GetPixel(g, x, x + b), kBlack) << "the black printed: 255 - x - b";
}

TEST(BlackGenerationDialogGraph, GreyRamp) {
  // The expected greys fit x * 255 / width in whole numbers: 128 gives 127 and 256 gives 254, so
  // the last column stays just short of white.
  const QImage r = DrawGreyRamp(257, 17);
  EXPECT_EQ(GetPixel(r, 0, 5), qRgb(0, 0, 0));
  EXPECT_EQ(GetPixel(r, 128, 5), qRgb(127, 127, 127));
  EXPECT_EQ(GetPixel(r, 256, 16), qRgb(254, 254, 254));
}

}  // namespace
}  // namespace kr
