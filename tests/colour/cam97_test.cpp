/*
 * Checks the colour appearance model in both directions: viewing conditions are set up once from
 * surround, white, background, luminance and flare, then passed to the forward and inverse
 * transforms. Fixed figures pin the derived constants, the surround table and the hue eccentricity
 * curve, and round trips over an RGB grid tie the two transforms together. The forward call
 * changes the vector it is given, so a caller that still needs the original must pass a copy.
 */
#include "colour/cam97.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kr {
namespace {

ViewingConditions Make(int surround, Vec3 white, double yb, double la, double flare) {
  ViewingConditions vc;
  InitViewingConditions(vc, surround, white, white, yb, la, flare);
  return vc;
}

const Vec3 kSourceWhite{0.95, 1.0, 1.09};

TEST(ColourCam, SourceViewingFigures) {
  const ViewingConditions vc = Make(3, kSourceWhite, 0.2, 80, 0.01);
  EXPECT_NEAR(vc.Degree, 0.9647, 5e-5);
  EXPECT_NEAR(vc.Fl, 0.7368, 5e-5);
  EXPECT_NEAR(vc.Nbb, 1.0003, 5e-5);
  EXPECT_DOUBLE_EQ(vc.Nbb, vc.Ncb);
  EXPECT_NEAR(vc.Z, 1.4472, 5e-5);
  EXPECT_NEAR(vc.AchromaticWhite, 34.865, 5e-4);
  EXPECT_DOUBLE_EQ(vc.FlareScale * vc.FlareScaleInverse, 1.0);

  Vec3 black{0, 0, 0};
  const Jab j = CamForward(vc, black);
  EXPECT_NEAR(j.J, 4.77, 0.005);   // the flare lifts black
  EXPECT_GT(black.Y, 0.0);         // the flare step writes back into the vector
}

TEST(ColourCam, SurroundTable) {
  struct Case {
    int Code;
    double C, Nc, F;
  };
  // Codes 5 and 0 are outside the table and get the same row as code 3.
  const std::vector<Case> cases = {{1, 0.525, 0.8, 0.9}, {2, 0.59, 0.95, 0.9}, {3, 0.69, 1.0, 1.0},
                                   {4, 0.41, 0.8, 0.9},  {5, 0.69, 1.0, 1.0},  {0, 0.69, 1.0, 1.0}};
  for (const Case& c : cases) {
    const ViewingConditions vc = Make(c.Code, kSourceWhite, 0.2, 80, 0.01);
    EXPECT_EQ(vc.SurroundC, c.C) << c.Code;
    EXPECT_EQ(vc.SurroundNc, c.Nc) << c.Code;
    EXPECT_EQ(vc.SurroundF, c.F) << c.Code;
  }
  // Yb is raised to 0.005.
  EXPECT_EQ(Make(3, kSourceWhite, 0.0, 80, 0.01).Background, 0.005);
}

TEST(ColourCam, HueEccentricityKnots) {
  // The last entry is no knot but the midpoint of a segment: 55.07 is halfway between 20.14 and
  // 90, and 0.75 halfway between 0.8 and 0.7, which shows that the curve is linear in between.
  // Equal values at 0 and 360 close the hue circle without a step.
  const std::vector<std::pair<double, double>> knots = {
      {0, 0.8565}, {20.14, 0.8}, {90, 0.7}, {164.25, 1.0}, {237.53, 1.2}, {360, 0.8565}, {55.07, 0.75}};
  for (auto [h, e] : knots) EXPECT_NEAR(HueEccentricity(h), e, 1e-12) << h;
}

// CamInverse undoes CamForward over the RGB cube, under several viewing conditions.
TEST(ColourCam, InverseUndoesForward) {
  const Mat3 rgbToXyz = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
  const std::vector<ViewingConditions> conditions = {
      Make(3, kSourceWhite, 0.2, 80, 0.01), Make(3, {0.968, 1.0, 0.8867}, 0.2, 80, 0.01),
      Make(1, {0.9642, 1.0, 0.8249}, 0.1, 10, 0.0), Make(2, kSourceWhite, 0.3, 250, 0.02),
      Make(4, {1.0, 1.0, 1.0}, 0.2, 1000, 0.05)};
  double worst = 0;
  for (const ViewingConditions& vc : conditions)
    for (int r = 0; r <= 255; r += 51)
      for (int g = 0; g <= 255; g += 51)
        for (int b = 0; b <= 255; b += 51) {
          // Black has an XYZ length of zero, and the relative error below divides by that length.
          if (r + g + b == 0) continue;
          const Vec3 lin{std::pow(r / 255.0, 2.2), std::pow(g / 255.0, 2.2), std::pow(b / 255.0, 2.2)};
          const Vec3 xyz = MulMatVec(rgbToXyz, lin);
          // CamForward adds the flare to its argument, so it works on a copy while xyz stays the
          // reference for the error.
          Vec3 copy = xyz;
          const Vec3 back = CamInverse(vc, CamForward(vc, copy));
          const double err = std::hypot(back.X - xyz.X, back.Y - xyz.Y, back.Z - xyz.Z) /
                             std::hypot(xyz.X, xyz.Y, xyz.Z);
          worst = std::max(worst, err);
          ASSERT_LT(err, 1e-9) << r << "," << g << "," << b << " surround " << vc.Surround;
        }
  // Reached only when all 5 x 215 colours pass, because the ASSERT in the loop leaves the test at
  // the first failure.
  RecordProperty("WorstRelativeError", std::to_string(worst));
}

TEST(ColourCam, WhiteAndNeutrals) {
  const ViewingConditions vc = Make(3, {0.968, 1.0, 0.8867}, 0.2, 80, 0.01);
  for (double j : {100.0, 75.0, 30.0, 5.0}) {
    Vec3 xyz = CamInverse(vc, {j, 0, 0});
    const Jab back = CamForward(vc, xyz);
    EXPECT_NEAR(back.J, j, 1e-9 * j);
    EXPECT_EQ(back.A, 0.0);  // neutral: exactly zero chroma
    EXPECT_EQ(back.B, 0.0);
  }
}

TEST(ColourCam, InverseFloorsLightness) {
  const ViewingConditions vc = Make(3, kSourceWhite, 0.2, 80, 0.01);
  for (double j : {0.0, -5.0}) {
    // Lightness of zero or less is treated as 0.01 while A and B stay as given, so the results
    // must match exactly and not just closely.
    const Vec3 floored = CamInverse(vc, {j, 3, -2});
    const Vec3 at = CamInverse(vc, {0.01, 3, -2});
    EXPECT_EQ(floored.X, at.X);
    EXPECT_EQ(floored.Y, at.Y);
    EXPECT_EQ(floored.Z, at.Z);
  }
}

}  // namespace
}  // namespace kr
