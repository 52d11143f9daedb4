#include "graphics/gma_preview_graphs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"

namespace kr {
namespace {

struct State {
  ColourSpaceState Colour;
  GmaState Gma;
  GamutState Gamut{Colour};
  PreviewColours Pc{Colour, Gamut, Gma};
  State() {
    // A printer gamut: the source's, shrunk towards the centre.
    Gamut.PrinterBoundary = Gamut.SourceBoundary;
    for (auto& sector : Gamut.PrinterBoundary)
      for (auto& s : sector) {
        s.J = 50 + (s.J - 50) * 0.7f;
        s.A *= 0.7f;
        s.B *= 0.7f;
      }
    Gamut.PrinterBlackJ = 15;
    PrepareMappedSource(Gma, Gamut);
  }
};

double Deg(double d) { return d * kPi / 180; }

TEST(GmaPreviewGraphs, NearestHuePointWrapsAroundTheCircle) {
  GmaRecord g;
  ResetGma(g);
  // The reset definition's points: find those nearest 0 and 360 by name.
  struct Case {
    double Degrees;
  };
  for (double d : {0.0, 359.0, 1.0, 180.0, 90.0, 300.0, -1.0, 721.0}) {
    const int got = NearestHuePoint(g, Deg(d));
    double best = 1e9;
    for (int i = 0; i < 12; ++i) {
      double diff = std::fabs(std::fmod(g.Hues[i].Angle - Deg(d) + 4 * kTwoPi, kTwoPi));
      diff = std::min(diff, kTwoPi - diff);
      best = std::min(best, diff);
    }
    double mine = std::fabs(std::fmod(g.Hues[got].Angle - Deg(d) + 4 * kTwoPi, kTwoPi));
    mine = std::min(mine, kTwoPi - mine);
    EXPECT_NEAR(mine, best, 1e-12) << d;
  }
  // 359 degrees lies 7.97 from Maroon (6.97) and 22.19 from Magenta (336.81).
  GmaRecord two{};
  two.Hues[0].Angle = Deg(6.97);
  two.Hues[0].Name.Assign("Maroon");
  for (int i = 1; i < 11; ++i) two.Hues[i].Angle = Deg(20.0 + i * 28);
  two.Hues[11].Angle = Deg(336.81);
  two.Hues[11].Name.Assign("Magenta");
  EXPECT_EQ(NearestHuePoint(two, Deg(359)), 0);
  EXPECT_EQ(NearestHuePoint(two, Deg(340)), 11);
  EXPECT_EQ(NearestHuePoint(two, std::nan("")), 0);
}

TEST(GmaPreviewGraphs, SelectionReportsHueInDegreesAndTheMappedColour) {
  State s;
  const ColourSelection sel = SelectColourOf(s.Pc, {255, 0, 0});
  EXPECT_GE(sel.Hue, 0);
  EXPECT_LT(sel.Hue, kTwoPi);
  EXPECT_EQ(sel.HueDegrees, static_cast<int>(std::lround(sel.Hue * 180 / kPi)) % 360);
  EXPECT_EQ(sel.HuePoint, NearestHuePoint(s.Gma.CurrentGma, sel.Hue));
  // Saturated red lies outside the shrunk printer gamut: mapping lowers its chroma.
  EXPECT_LT(std::hypot(sel.Mapped.A, sel.Mapped.B), std::hypot(sel.Source.A, sel.Source.B));
}

TEST(GmaPreviewGraphs, HueStripRestoresTheShiftAndVariesAcrossIt) {
  State s;
  const int point = 2;
  s.Gma.CurrentGma.Hues[point].Values[HueShift] = 0.25;
  const QImage strip = DrawHueStrip(s.Pc, point, 120, 10);
  EXPECT_EQ(s.Gma.CurrentGma.Hues[point].Values[HueShift], 0.25);
  EXPECT_EQ(strip.pixel(60, 5), qRgb(0, 0, 0));  // the centre line
  EXPECT_NE(strip.pixel(2, 5), strip.pixel(117, 5));
}

TEST(GmaPreviewGraphs, PatchesFollowTheElevationFormula) {
  State s;
  const int n = 4;
  // Column 0 of row 0 is the darkest band, the last patch the lightest.
  EXPECT_LT(PatchJab(s.Gamut, 30, n, 0, 0).J, PatchJab(s.Gamut, 30, n, 3, 3).J);
  const QImage orig = DrawPatches(s.Pc, 30, n, false, 80, 80);
  const QImage repro = DrawPatches(s.Pc, 30, n, true, 80, 80);
  EXPECT_EQ(orig.pixel(5, 5), orig.pixel(15, 15));  // one patch is 20 px
  EXPECT_NE(orig.pixel(5, 5), orig.pixel(25, 5));
  bool differs = false;
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) differs |= orig.pixel(c * 20 + 10, a * 20 + 10) != repro.pixel(c * 20 + 10, a * 20 + 10);
  EXPECT_TRUE(differs);
}

TEST(GmaPreviewGraphs, GamutPlotOutlinesAndColoursTheAreas) {
  State s;
  const ColourSelection sel = SelectColourOf(s.Pc, {0, 160, 40});
  const int w = 200, h = 150;
  const QImage plain = DrawGamutPlot(s.Pc, sel, false, w, h);
  const QImage coloured = DrawGamutPlot(s.Pc, sel, true, w, h);
  // Inside the printer gamut near the neutral axis at J 50 the plain plot is
  // the printer fill; coloured, it shows a colour of that lightness.
  const QPoint inside(w / 2 + 8, h / 2);
  EXPECT_EQ(plain.pixel(inside), qRgb(252, 252, 252));
  EXPECT_NE(coloured.pixel(inside), qRgb(252, 252, 252));
  int sourceOnly = 0, printer = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      sourceOnly += plain.pixel(x, y) == qRgb(253, 253, 253);
      printer += plain.pixel(x, y) == qRgb(252, 252, 252);
    }
  EXPECT_GT(sourceOnly, 100);  // the source reaches beyond the shrunk printer gamut
  EXPECT_GT(printer, 100);
  // The lightened source area: (3c + 255) div 4 leaves no channel below 63.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (plain.pixel(x, y) == qRgb(253, 253, 253)) {
        const QRgb c = coloured.pixel(x, y);
        EXPECT_GE(std::min({qRed(c), qGreen(c), qBlue(c)}), 63);
      }
}

TEST(GmaPreviewGraphs, ColourGraphDrawsBothCurvesAndNamesTheValues) {
  GmaRecord g;
  ResetGma(g);
  g.Hues[3].Values[HueShift] = 0.5;
  g.Hues[3].Values[PolarBlend] = -0.5;
  const QImage img = DrawColourGraph(g, 3, 360, 200);
  int red = 0, black = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 360; ++x) {
      red += img.pixel(x, y) == qRgb(255, 0, 0);
      black += img.pixel(x, y) == qRgb(0, 0, 0);
    }
  EXPECT_GT(red, 100);
  EXPECT_GT(black, 100);
  // Point 3's hue shift of 0.5 puts the black curve 50 px above the middle there.
  const int x3 = static_cast<int>(std::lround(g.Hues[3].Angle * 180 / kPi));
  EXPECT_EQ(img.pixel(x3, 50), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(x3, 150), qRgb(255, 0, 0));
  const QString text = ColourGraphText(g, 3);
  EXPECT_TRUE(text.contains("Hue 0.50, Darkness -0.50")) << text.toStdString();
}

}  // namespace
}  // namespace kr
