#include "colour/gamut_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "colour/hue_value.h"
#include "colour_test_util.h"

namespace kr {
namespace {

using test::SharedColour;

constexpr double kDeg = kPi / 180;

double Dist(const Jab& p, const Jab& q) {
  return std::sqrt((p.J - q.J) * (p.J - q.J) + (p.A - q.A) * (p.A - q.A) + (p.B - q.B) * (p.B - q.B));
}

// A copy of the shared start-up state with a printer gamut smaller than the source.
class ColourMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    const SharedColour& sc = SharedColour::Get();
    colour = sc.Colour;
    gamut = std::make_unique<GamutState>(sc.Gamut);
    gamut->PrinterBoundary = test::ShrunkBoundary(gamut->SourceBoundary, 0.85, 0.65);
    gamut->PrinterBlackJ = static_cast<float>(test::ShrunkJ(gamut->SourceBlackJ, 0.85));
    PrepareMappedSource(gma, *gamut);
  }
  void SetAllHueValues(int index, double v) {
    for (auto& p : gma.CurrentGma.Hues) p.Values[index] = v;
  }
  // Printer gamut = mapped source gamut, so only out-of-gamut colours move.
  void UseIdenticalGamuts() {
    gamut->PrinterBoundary = gamut->MappedSourceBoundary;
    gamut->PrinterBlackJ = gamut->MappedSourceBlackJ;
  }

  ColourSpaceState colour;
  std::unique_ptr<GamutState> gamut;
  GmaState gma;
};

TEST_F(ColourMapping, ToneCurve) {
  GmaRecord& g = gma.CurrentGma;
  g.Params[GmaContrast] = 0.44;  // k = 0.11
  EXPECT_NEAR(ToneCurve(g, 0.11), 0.1, 1e-12);
  EXPECT_NEAR(ToneCurve(g, 0.89), 0.9, 1e-12);
  EXPECT_NEAR(ToneCurve(g, 0.5), 0.5, 1e-12);
  EXPECT_EQ(ToneCurve(g, -3), 0);
  EXPECT_EQ(ToneCurve(g, 7), 1);
  g.Params[GmaContrast] = 0;
  EXPECT_NEAR(ToneCurve(g, 0.25), 0.3, 1e-12);
  // Contrast of 2 or more would divide by zero: limited, still continuous and monotone.
  for (double contrast : {1.9999, 2.0, 2.5, 100.0}) {
    g.Params[GmaContrast] = contrast;
    double last = -1;
    for (double x = 0; x <= 1.0; x += 0.001) {
      const double y = ToneCurve(g, x);
      ASSERT_TRUE(std::isfinite(y)) << contrast << " " << x;
      ASSERT_GE(y, last - 1e-12) << contrast << " " << x;
      ASSERT_LE(y, 1.0);
      last = y;
    }
  }
}

TEST_F(ColourMapping, LightnessAnchor) {
  const GmaRecord& g = gma.CurrentGma;
  for (double j : {-10.0, 0.0, 30.0, 50.0, 99.5, 130.0}) EXPECT_EQ(LightnessAnchor(g, 1.0, j), 50) << j;
  SetAllHueValues(TargetSpread, 1.0);
  for (double j : {1.0, 42.0, 99.0}) EXPECT_EQ(LightnessAnchor(g, 2.0, j), j);
  EXPECT_EQ(LightnessAnchor(g, 2.0, 0.5), 1);
  EXPECT_EQ(LightnessAnchor(g, 2.0, 99.5), 99);
}

TEST_F(ColourMapping, IdenticalGamutsMoveOnlyWhatLiesOutside) {
  UseIdenticalGamuts();
  const GmaRecord& g = gma.CurrentGma;
  int inside = 0, outside = 0;
  for (int h = 0; h < 24; ++h)
    for (double el : {-1.0, -0.5, 0.0, 0.4, 0.9}) {
      const double hue = (h + 0.3) * 15 * kDeg;
      const double reach = RayDistance(gamut->PrinterBoundary, hue, el, 10, 50, gamut->PrinterBlackJ);
      ASSERT_GT(reach, 1);
      for (double f : {0.3, 0.9, 1.2, 2.0}) {
        const Jab in = FromSpherical(hue, el, f * reach);
        Jab out = in;
        CompressDefault(g, *gamut, out);
        if (f < 1) {
          EXPECT_LT(Dist(in, out), 1e-9) << hue << " " << el << " " << f;
          ++inside;
        } else {
          const Spherical s = ToSpherical(out.J, out.A, out.B);
          EXPECT_NEAR(s.Radius, reach, 1e-9) << hue << " " << el << " " << f;  // on the boundary
          EXPECT_NEAR(s.Hue, std::remainder(hue, kTwoPi), 1e-9);            // along its own line
          EXPECT_NEAR(s.Elevation, el, 1e-9);
          ++outside;
        }
      }
    }
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);
}

TEST_F(ColourMapping, KneeKeepsTheInnerPart) {
  const GmaRecord& g = gma.CurrentGma;  // Clipping 0.85; printer smaller than the source
  for (double hue : {0.3, 1.9, 4.0})
    for (double el : {-0.6, 0.0, 0.5}) {
      const double src = RayDistance(gamut->MappedSourceBoundary, hue, el, 10, 50, gamut->MappedSourceBlackJ);
      const double dst = RayDistance(gamut->PrinterBoundary, hue, el, 10, 50, gamut->PrinterBlackJ);
      ASSERT_LT(dst, src);
      Jab c = FromSpherical(hue, el, 0.99 * 0.85 * dst);
      const Jab before = c;
      CompressDefault(g, *gamut, c);
      EXPECT_LT(Dist(before, c), 1e-9);
      c = FromSpherical(hue, el, src);  // the source's edge lands on the printer's
      CompressDefault(g, *gamut, c);
      EXPECT_NEAR(ToSpherical(c.J, c.A, c.B).Radius, dst, 1e-9);
    }
}

TEST_F(ColourMapping, HueShiftRotates) {
  SetAllHueValues(HueShift, 0.5);
  for (double hue : {0.2, 1.5, 3.0, -2.0}) {
    Jab c = FromSpherical(hue, 0.1, 20);
    CompressDefault(gma.CurrentGma, *gamut, c);
    EXPECT_NEAR(std::remainder(std::atan2(c.B, c.A) - hue - 25 * kDeg, kTwoPi), 0, 1e-9) << hue;
  }
  Jab grey{37, 0, 0};
  CompressDefault(gma.CurrentGma, *gamut, grey);
  EXPECT_NEAR(grey.J, 37, 1e-9);
  EXPECT_NEAR(std::hypot(grey.A, grey.B), 0, 1e-9);
}

TEST_F(ColourMapping, KClipSpecialCases) {
  GmaRecord& g = gma.CurrentGma;
  g.Method = 1;
  for (const Jab c : {Jab{30, 0.5, -0.6}, Jab{80, 0, 0.99}, Jab{50, 0, 0}}) {
    Jab m = c;
    CompressKClip(g, *gamut, m);
    EXPECT_EQ(m.J, c.J);  // chroma below 1: bit for bit
    EXPECT_EQ(m.A, c.A);
    EXPECT_EQ(m.B, c.B);
  }
  // A high cusp puts very light, strong colours on the dark side: they lose chroma.
  SetAllHueValues(Target, 0.99);
  Jab light{99, 60, 0};
  ASSERT_EQ(KClipRegion(g, *gamut, light), 1);
  CompressKClip(g, *gamut, light);
  EXPECT_EQ(light.J, 99);
  EXPECT_EQ(light.A, 0);
  EXPECT_EQ(light.B, 0);
}

TEST_F(ColourMapping, KClipEmptyCompressionRange) {
  // Cusp at chroma 1 on J = 50, both gamuts a sphere of radius 0.5 about the
  // centre: at the cusp B = k = Cd = 1, so nothing is left to compress.
  GmaRecord& g = gma.CurrentGma;
  g.Method = 1;
  SetAllHueValues(TargetSpread, -0.99);
  gamut->ResetBoundary(gamut->PrinterBoundary, 0.5);
  gamut->MappedSourceBoundary = gamut->PrinterBoundary;
  gamut->MappedSourceBlackJ = gamut->PrinterBlackJ;
  Jab c{50, 1, 0};
  ASSERT_EQ(KClipRegion(g, *gamut, c), 3);
  CompressKClip(g, *gamut, c);
  EXPECT_NEAR(c.J, 50, 1e-12);
  EXPECT_NEAR(c.A, 1, 1e-12);
  EXPECT_NEAR(c.B, 0, 1e-12);
}

TEST_F(ColourMapping, PrepareMappedSourceWithoutPremapCopiesTheSource) {
  gma.LcMapEnabled = false;
  PrepareMappedSource(gma, *gamut);
  EXPECT_EQ(gamut->MappedSourceBlackJ, gamut->SourceBlackJ);
  for (int h = 0; h < 21; ++h)
    for (int e = 0; e < 21; ++e) {
      const BoundarySegment& s = gamut->SourceBoundary[h][e];
      const BoundarySegment& m = gamut->MappedSourceBoundary[h][e];
      EXPECT_NEAR(m.J, s.J, 1e-4);
      EXPECT_NEAR(m.A, s.A, 1e-4);
      EXPECT_NEAR(m.B, s.B, 1e-4);
      EXPECT_EQ(m.Hue, s.Hue);
      EXPECT_EQ(m.Elevation, s.Elevation);
    }
  // With the pre-mapping on, the source black moves to the printer's black.
  gma.LcMapEnabled = true;
  PrepareMappedSource(gma, *gamut);
  EXPECT_NE(gamut->MappedSourceBlackJ, gamut->SourceBlackJ);
  EXPECT_GE(gamut->MappedSourceBlackJ, gamut->PrinterBlackJ - 1e-3);
}

TEST_F(ColourMapping, NonFiniteColoursBecomeNeutral) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  gma.LcMapEnabled = true;
  for (int method : {0, 1}) {
    gma.CurrentGma.Method = method;
    for (const Jab c : {Jab{kNaN, 10, 10}, Jab{50, kInf, 0}, Jab{50, 0, -kInf}, Jab{kInf, 0, 0},
                        Jab{1e200, 1e200, 1e200}, Jab{50, kNaN, kNaN}}) {
      Jab m = c;
      MapColour(gma, *gamut, m);
      EXPECT_EQ(m.J, 50) << method;
      EXPECT_EQ(m.A, 0);
      EXPECT_EQ(m.B, 0);
    }
  }
}

// Largest distance between the mappings of neighbouring samples along lines
// through the colour space, in steps of `step`. Pairs for which `skip` is true
// (a region border of the method) are left out.
struct Jump {
  double Size = 0;
  Jab At;
};
template <typename Skip>
Jump LargestJump(const GmaState& gma, const GamutState& gamut, double step, Skip skip) {
  Jump worst;
  auto sweep = [&](Jab from, Jab dir, int n) {
    Jab prevIn = from, prev = from;
    MapColour(gma, gamut, prev);
    for (int i = 1; i <= n; ++i) {
      const Jab in{from.J + dir.J * step * i, from.A + dir.A * step * i, from.B + dir.B * step * i};
      Jab out = in;
      MapColour(gma, gamut, out);
      const double d = Dist(prev, out);
      if (d > worst.Size && !skip(prevIn, in)) worst = {d, in};
      prev = out;
      prevIn = in;
    }
  };
  const int n = static_cast<int>(100 / step);
  for (double a = -90; a <= 90; a += 22.5)
    for (double b = -90; b <= 90; b += 30) sweep({0, a, b}, {1, 0, 0}, n);          // along J
  for (double j = 5; j <= 95; j += 15)
    for (double b = -80; b <= 80; b += 40) sweep({j, -100, b}, {0, 2, 0}, n);       // along a
  for (double j = 10; j <= 90; j += 20)
    for (double a = -70; a <= 70; a += 35) sweep({j, a, -100}, {0, 0, 2}, n);       // along b
  return worst;
}

TEST_F(ColourMapping, MapColourIsContinuousDefaultMethod) {
  gma.LcMapEnabled = true;
  PrepareMappedSource(gma, *gamut);
  const double step = 0.1;  // 0.1 in J, 0.2 in a and b
  const Jump j = LargestJump(gma, *gamut, step, [](const Jab&, const Jab&) { return false; });
  std::printf("largest jump (default method): %.4f at J %.2f a %.2f b %.2f\n", j.Size, j.At.J, j.At.A, j.At.B);
  RecordProperty("LargestJump", std::to_string(j.Size));
  EXPECT_LT(j.Size, 1.5);
}

TEST_F(ColourMapping, MapColourIsContinuousKClipWithinRegions) {
  gma.CurrentGma.Method = 1;
  gma.LcMapEnabled = false;  // the compression sees the samples themselves
  PrepareMappedSource(gma, *gamut);
  const GmaRecord& g = gma.CurrentGma;
  const GamutState& gs = *gamut;
  auto border = [&](const Jab& p, const Jab& q) {
    const double cp = std::hypot(p.A, p.B), cq = std::hypot(q.A, q.B);
    // The chroma-1 cut (with a margin: MapColour recomposes a and b, which may
    // move a sample lying exactly on it by a rounding step).
    if ((cp >= 1) != (cq >= 1) || std::fabs(cp - 1) < 1e-9 || std::fabs(cq - 1) < 1e-9) return true;
    if (cp < 1) return false;
    const int rp = KClipRegion(g, gs, p), rq = KClipRegion(g, gs, q);
    return rp != rq || ((rp == 1) && ((p.J > 98) != (q.J > 98)));
  };
  const Jump j = LargestJump(gma, gs, 0.1, border);
  std::printf("largest jump (K Clip, within regions): %.4f at J %.2f a %.2f b %.2f\n", j.Size, j.At.J, j.At.A,
              j.At.B);
  RecordProperty("LargestJump", std::to_string(j.Size));
  EXPECT_LT(j.Size, 1.5);
}

}  // namespace
}  // namespace kr
