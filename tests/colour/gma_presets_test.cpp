/*
 * Checks how gamut mapping presets fill a record from the shape of a gamut boundary. The tests
 * build an artificial boundary whose cusp is known in advance, run the automatic setters or a
 * whole preset on a record, and compare its hue points with values worked out by hand. Lightness
 * is stored as (J - 50) / 50, so the cusp at J = 60 appears as 0.2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "colour/gma_presets.h"

namespace kr {
namespace {

// A boundary symmetric about the neutral axis: band e holds lightness 12 + 4e
// and chroma 80 - 6 |e - 12| at every hue, so the cusp is band 12 at J = 60.
GamutBoundary SymmetricBoundary(double boostSector = -1, double boost = 0) {
  GamutBoundary b{};
  ResetSegments(b, 0);
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e) {
      const double hue = (h + 0.5) * kSectorAngle;
      double c = 80.0 - 6.0 * std::abs(e - 12);
      // The default sector -1 equals no h, so the boundary stays symmetric. With sector 2 and a
      // boost of 40 a single segment reaches chroma 120.
      if (h == boostSector && e == 12) c += boost;
      BoundarySegment& s = b[static_cast<std::size_t>(h)][static_cast<std::size_t>(e)];
      s.J = static_cast<float>(12 + 4 * e);
      s.A = static_cast<float>(c * std::cos(hue));
      s.B = static_cast<float>(c * std::sin(hue));
      // Worked out from the stored floats, not from c and hue, so that the spherical fields
      // describe the very point held in J, A and B.
      const Spherical sp = ToSpherical(s.J, s.A, s.B);
      s.Hue = static_cast<float>(sp.Hue);
      s.Elevation = static_cast<float>(sp.Elevation);
      s.Radius = static_cast<float>(sp.Radius);
      s.Count = 1;
    }
  return b;
}

GmaRecord Fresh() {
  GmaRecord g{};
  ResetGma(g);
  return g;
}

TEST(OrvaneGmaPresets, TargetAndSpreadFollowTheCusp) {
  const GamutBoundary b = SymmetricBoundary();
  GmaRecord g = Fresh();
  AutoTarget(g, b);
  AutoTargetSpread(g, b, 0.5);
  for (const GmaHuePoint& h : g.Hues) {
    EXPECT_NEAR(h.Values[Target], 0.2, 1e-6);  // (60 - 50) / 50
    const Jab cusp = BoundaryPointAtHue(b, 12, h.Angle);
    // The chroma is taken from the boundary at this hue instead of the nominal 80, because the hue
    // points need not lie on sector centres.
    EXPECT_NEAR(h.Values[TargetSpread], (0.5 * std::hypot(cusp.A, cusp.B) - 50) / 50, 1e-9);
    EXPECT_EQ(h.Values[HueShift], 0.0);
  }
}

TEST(OrvaneGmaPresets, AnchorIntervalRunsFromAboveBlackToPartOfTheCusp) {
  const GamutBoundary b = SymmetricBoundary();
  struct Case {
    double F1, F2, Target, Spread;
  };
  // f1 0.5, f2 8, cusp J 60, black J 10: low 18, high 35. A low end above the
  // high end lifts the high end to it.
  const Case cases[] = {{0.5, 8, -0.47, 0.17}, {0.8, 8, -0.32, 0.32}, {0.5, 60, 0.4, 0.0}};
  // First case: low 10 + 8 = 18, high 10 + 0.5 * (60 - 10) = 35. The middle 26.5 gives (26.5 - 50)
  // / 50 = -0.47 and half the width, 8.5, gives 8.5 / 50 = 0.17. In the last case both ends are
  // 70, so the spread is 0.
  for (const Case& c : cases) {
    GmaRecord g = Fresh();
    AutoAnchorInterval(g, b, 10.0, c.F1, c.F2);
    for (const GmaHuePoint& h : g.Hues) {
      EXPECT_NEAR(h.Values[Target], c.Target, 1e-5) << c.F1 << " " << c.F2;
      EXPECT_NEAR(h.Values[TargetSpread], c.Spread, 1e-6);
    }
  }
}

TEST(OrvaneGmaPresets, HueShiftTurnsOddPointsTowardsTheirStrongestChroma) {
  // Sector 2 (centre 42.86 degrees) reaches farther: hue point 1 ("Red", 27.1
  // degrees) turns towards it, by 15 or 16 whole degrees.
  const GamutBoundary b = SymmetricBoundary(2, 40);
  GmaRecord g = Fresh();
  AutoHueShift(g, b);
  const double shift = g.Hues[1].Values[HueShift] * 50;
  // The centre lies 42.86 - 27.1 = 15.76 degrees away, between the two accepted whole degrees.
  EXPECT_TRUE(std::fabs(shift - 15) < 1e-9 || std::fabs(shift - 16) < 1e-9) << shift;
  for (int k = 0; k < 12; k += 2) EXPECT_EQ(g.Hues[k].Values[HueShift], 0.0);
}

TEST(OrvaneGmaPresets, PresetsSetTheirIntentMethodAndParameters) {
  const GamutBoundary b = SymmetricBoundary();
  GmaRecord df = Fresh();
  // Set beforehand so that a preset touching these fields would show.
  df.Method = 1;
  df.Params[GmaGamma] = 0.9;
  EXPECT_EQ(ApplyGmaPreset(GmaPreset::Default, df, b, 10), "GMA_0");
  EXPECT_EQ(df.Desc.Str(), "Default");
  EXPECT_EQ(df.RenderingIntent, 0);
  EXPECT_EQ(df.Method, 1);  // "Df" changes nothing else
  EXPECT_EQ(df.Params[GmaGamma], 0.9);

  // Starts from the changed record, so method 1 and gamma 0.9 must be overwritten.
  GmaRecord ac = df;
  EXPECT_EQ(ApplyGmaPreset(GmaPreset::Accurate, ac, b, 10), "GMA_1");
  EXPECT_EQ(ac.Desc.Str(), "Acurate");
  EXPECT_EQ(ac.RenderingIntent, 1);
  EXPECT_EQ(ac.Method, 0);
  EXPECT_NEAR(ac.Params[GmaGamma], 0.37, 1e-12);
  EXPECT_NEAR(ac.Params[GmaContrast], 0.45, 1e-12);
  EXPECT_NEAR(ac.Params[GmaSaturation], 0.45, 1e-12);
  EXPECT_NEAR(ac.Params[GmaClipping], 0.85, 1e-12);
  // Low 18 and high 10 + 0.8 * 50 = 50 have their middle at 34, hence (34 - 50) / 50.
  EXPECT_NEAR(ac.Hues[4].Values[Target], -0.32, 1e-5);  // "?" with 0.80 and 8

  GmaRecord st = Fresh();
  EXPECT_EQ(ApplyGmaPreset(GmaPreset::Saturation, st, b, 10), "GMA_2");
  EXPECT_EQ(st.Desc.Str(), "Saturation");
  EXPECT_EQ(st.Method, 1);
  EXPECT_NEAR(st.Params[GmaSaturation], 0.5, 1e-12);  // not set by "St"
  EXPECT_NEAR(st.Hues[7].Values[HueShift], 0.4, 1e-12);    // "Cyan"
  EXPECT_NEAR(st.Hues[9].Values[HueShift], -0.45, 1e-12);  // "Blue"
  EXPECT_EQ(st.Hues[8].Values[HueShift], 0.0);
  EXPECT_NEAR(st.Hues[0].Values[Target], 0.2, 1e-6);  // "LT"

  GmaRecord ph = Fresh();
  EXPECT_EQ(ApplyGmaPreset(GmaPreset::Photo, ph, b, 10), "GMA_3");
  EXPECT_EQ(ph.Desc.Str(), "Photo");
  EXPECT_EQ(ph.RenderingIntent, 3);
  EXPECT_NEAR(ph.Hues[7].Values[HueShift], 0.37, 1e-12);
  EXPECT_NEAR(ph.Hues[9].Values[HueShift], -0.44, 1e-12);
  EXPECT_NEAR(ph.Params[GmaSaturation], 0.45, 1e-12);
}

}  // namespace
}  // namespace kr
