/*
 * Tests the conversions between RGB, XYZ, Lab, appearance (Jab) and lookup-table coordinates that
 * hang off one colour state, along with its monitor model and two free helpers. The state carries
 * the whites, the black colours, the monitor data and an out-of-gamut flag that conversion to RGB
 * can raise. Each fixture test starts from a newly built state, so changes to the monitor or the
 * flag do not reach the next test.
 */
#include "colour/colour_spaces.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"

namespace kr {
namespace {

class ColourSpaces : public ::testing::Test {
 protected:
  ColourSpaceState cs;
};

TEST_F(ColourSpaces, StartupState) {
  EXPECT_NEAR(cs.RgbWhite.X, 0.9505, 1e-12);
  EXPECT_NEAR(cs.RgbWhite.Y, 1.0, 1e-12);
  EXPECT_NEAR(cs.RgbWhite.Z, 1.089, 1e-12);
  EXPECT_EQ(cs.LabWhite.X, 0.968);  // the default profile white replaces D50
  EXPECT_EQ(cs.LabWhite.Z, 0.8867);
  const Vec3 w = cs.RgbToXyz(255, 255, 255);
  EXPECT_EQ(w.X, cs.RgbWhite.X);
  EXPECT_EQ(w.Y, cs.RgbWhite.Y);
  EXPECT_EQ(w.Z, cs.RgbWhite.Z);
  EXPECT_FALSE(cs.OutOfGamutFlag);
}

TEST_F(ColourSpaces, ClippingToRgbSetsTheFlagBeyondTolerance) {
  struct Case {
    double Linear;
    int Expected;
    bool Flag;
  };
  // The tolerance lies between 0.00005 and 0.001 below zero, and between 0.00005 and 0.01 above
  // one. Values are clipped either way; only the flag differs. The mid value follows gamma 2.2:
  // 255 x 0.5^(1/2.2) = 186.08, giving 186.
  const Case cases[] = {{-0.00005, 0, false}, {-0.001, 0, true}, {1.00005, 255, false}, {1.01, 255, true},
                        {0.5, 186, false}};
  for (const Case& c : cases) {
    // A new state for each case keeps a flag raised by one from showing up in the next.
    ColourSpaceState s;
    // The state's own matrix turns linear RGB into XYZ, so the inverse inside XyzToRgb brings back
    // c.Linear as red, apart from rounding.
    const Vec3 xyz = MulMatVec(s.RgbToXyzMatrix, {c.Linear, 0.5, 0.5});
    const Rgb8 rgb = s.XyzToRgb(xyz);
    EXPECT_EQ(rgb.R, c.Expected) << c.Linear;
    EXPECT_EQ(rgb.G, 186);
    EXPECT_EQ(s.OutOfGamutFlag, c.Flag) << c.Linear;
  }
}

TEST_F(ColourSpaces, LabConversions) {
  const Lab white = cs.XyzToLab(cs.LabWhite);
  EXPECT_NEAR(white.L, 100, 1e-12);
  EXPECT_NEAR(white.A, 0, 1e-12);
  EXPECT_NEAR(white.B, 0, 1e-12);
  const Lab black = cs.XyzToLab({0, 0, 0});
  EXPECT_EQ(black.L, 0);
  EXPECT_NEAR(black.A, 0, 1e-15);
  const Vec3 zero = cs.LabToXyz({0, 0, 0});
  EXPECT_EQ(zero.X, 0);
  EXPECT_EQ(zero.Y, 0);
  EXPECT_EQ(zero.Z, 0);
  // L = 5 lies under 8, where CIELAB is linear; the other two colours use the cube root branch.
  // Both branches must invert within the tolerance.
  for (const Lab lab : {Lab{50, 20, -30}, Lab{5, 2, 3}, Lab{90, -40, 60}}) {
    const Lab back = cs.XyzToLab(cs.LabToXyz(lab));
    EXPECT_NEAR(back.L, lab.L, 1e-3);
    EXPECT_NEAR(back.A, lab.A, 2e-3);
    EXPECT_NEAR(back.B, lab.B, 2e-3);
  }
}

TEST_F(ColourSpaces, AppearanceOfWhiteAndBlack) {
  const Jab w = cs.RgbToJab(255, 255, 255);
  EXPECT_NEAR(w.J, 100, 1e-6);
  EXPECT_NEAR(w.A, 0, 1e-6);
  EXPECT_NEAR(w.B, 0, 1e-6);
  // RGB black does not land on J = 0: the flare lifts it to 4.77 and leaves a slight tint in A and
  // B. The state keeps this colour as SourceBlackJab, which the tint removal works from.
  const Jab k = cs.RgbToJab(0, 0, 0);
  EXPECT_NEAR(k.J, 4.77, 0.005);
  EXPECT_NEAR(k.A, -0.16, 0.005);
  EXPECT_NEAR(k.B, -0.09, 0.005);
  EXPECT_EQ(cs.SourceBlackJab.J, k.J);

  Jab tinted = cs.SourceBlackJab;
  // At the black's own J the whole tint goes, and J itself is left alone.
  cs.RemoveSourceBlackTint(tinted);
  EXPECT_NEAR(tinted.A, 0, 1e-15);
  EXPECT_NEAR(tinted.B, 0, 1e-15);
  EXPECT_EQ(tinted.J, k.J);
  Jab top{100, 3, 4};
  cs.RemoveSourceBlackTint(top);  // nothing removed at J = 100
  EXPECT_EQ(top.A, 3);
  EXPECT_EQ(top.B, 4);
}

TEST_F(ColourSpaces, RoundTripsThroughAppearance) {
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) {
        const Rgb8 back = cs.JabToRgb(cs.RgbToJab(r, g, b));
        EXPECT_EQ(back.R, r);
        EXPECT_EQ(back.G, g);
        EXPECT_EQ(back.B, b);
      }
  // The cube's corners sit right on the gamut limits, so rounding noise there has to stay inside
  // the clipping tolerance.
  EXPECT_FALSE(cs.OutOfGamutFlag);
  for (const Lab lab : {Lab{50, 20, -30}, Lab{20, 5, 5}, Lab{95, -10, 40}}) {
    const Lab back = cs.JabToLab(cs.LabToJab(lab));
    EXPECT_NEAR(back.L, lab.L, 1e-6);
    EXPECT_NEAR(back.A, lab.A, 1e-6);
    EXPECT_NEAR(back.B, lab.B, 1e-6);
  }
  const Vec3 xyz{0.3, 0.25, 0.2};
  const Vec3 back = cs.LutCoordsToXyz(cs.XyzToLutCoords(xyz));
  EXPECT_NEAR(back.X, xyz.X, 1e-9);
  EXPECT_NEAR(back.Z, xyz.Z, 1e-9);
}

TEST_F(ColourSpaces, LutCoordinates) {
  // A goes to X and B to Y, both divided by 180, and J goes to Z. The inputs pass the limits on
  // purpose: 360 / 180 = 2 is held at 1, J = 120 is held at 1, and -90 / 180 = -0.5 goes through.
  const Vec3 hi = ColourSpaceState::JabToLutCoords({120, 360, -90});
  EXPECT_EQ(hi.Z, 1);
  EXPECT_EQ(hi.X, 1);
  EXPECT_EQ(hi.Y, -0.5);
  const Jab j = ColourSpaceState::LutCoordsToJab({1.5, 0, 1});
  EXPECT_EQ(j.J, 100);
  EXPECT_EQ(j.A, 270);  // the reverse mapping is not limited
}

TEST_F(ColourSpaces, ProfileBlackPoint) {
  const Vec3 black = cs.XyzToLutCoords(cs.ProfileBlackPoint);
  EXPECT_NEAR(black.X, 0, 1e-3);
  EXPECT_NEAR(black.Y, 0, 1e-3);
  EXPECT_NEAR(black.Z, -0.905, 1e-3);
  // m = (32 - Int(32 bz)) / ((1 - bz) x 32) = 60 / (1.9045 x 32)
  const double m = (32.0 - std::trunc(32.0 * black.Z)) / ((1.0 - black.Z) * 32.0);
  // Truncation toward zero matters here: 32 x -0.9045 = -28.94 becomes -28, so the numerator is
  // 60. Rounding down would give 61 and a slope just above 1.
  EXPECT_NEAR(m, 0.985, 5e-4);
  const Vec3 top = cs.ApplyProfileBlack({0.2, -0.1, 1});
  EXPECT_NEAR(top.X, 0.2, 1e-15);
  EXPECT_EQ(top.Z, 1);
  // White (Z = 1) is the fixed point, and distances from it are divided by m, so Z = 0 moves to
  // about -0.016, slightly darker.
  const Vec3 mid = cs.ApplyProfileBlack({0, 0, 0});
  EXPECT_NEAR(mid.Z, 1 - 1 / m, 1e-12);
}

TEST_F(ColourSpaces, MonitorModel) {
  // The start-up monitor is the working space: mid greys come back close.
  const Rgb8 grey = cs.JabToMonitorRgb(cs.RgbToJab(128, 128, 128));
  EXPECT_NEAR(grey.R, 128, 6);
  EXPECT_NEAR(grey.G, 128, 6);
  EXPECT_NEAR(grey.B, 128, 6);

  MonitorModel m = DefaultMonitorModel();
  m.Gamma = {1.8, 1.8, 1.8};
  cs.SetMonitorModel(m);
  EXPECT_EQ(cs.Monitor.RgbGamma.X, 1.8);
  // The matrix is stored row by row: index 1 is row X, column green, and index 3 is row Y, column
  // red.
  EXPECT_EQ(cs.Monitor.RgbToXyzMatrix[1], m.Green.X);  // primaries as columns
  EXPECT_EQ(cs.Monitor.RgbToXyzMatrix[3], m.Red.Y);
  EXPECT_EQ(cs.Monitor.LabWhite.X, 0.9642);
}

TEST_F(ColourSpaces, MonitorModelRefusesNonPositiveGammaAndLa) {
  // A refused model must leave the monitor as it was, derived viewing figures included, so the
  // checks have to come before the first write to the state.
  const MonitorState before = cs.Monitor;
  struct Case {
    double Gamma, La;
  };
  for (const Case c : {Case{0, 80}, Case{-2.2, 80}, Case{NAN, 80}, Case{2.2, 0}, Case{2.2, -10}, Case{2.2, INFINITY}}) {
    MonitorModel m = DefaultMonitorModel();
    m.Gamma.Y = c.Gamma;
    m.AdaptingLuminance = c.La;
    try {
      cs.SetMonitorModel(m);
      ADD_FAILURE() << "accepted gamma " << c.Gamma << " La " << c.La;
    } catch (const Error& e) {
      // NaN > 0 is false, so the NaN case expects the gamma message like zero and negative gamma
      // do. The cases with gamma 2.2 expect the luminance message.
      EXPECT_NE(std::string(e.what()).find(c.Gamma > 0 ? "field brightness" : "gamma"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(cs.Monitor.RgbGamma.Y, before.RgbGamma.Y);
    EXPECT_EQ(cs.Monitor.Viewing.AdaptingLuminance, before.Viewing.AdaptingLuminance);
    EXPECT_EQ(cs.Monitor.Viewing.Fl, before.Viewing.Fl);
  }
}

TEST(ColourSpacesHelpers, SplitColourAndInverse) {
  // Red is the lowest byte and blue the third.
  const Rgb8 c = SplitColour(0x00332211u);
  EXPECT_EQ(c.R, 0x11);
  EXPECT_EQ(c.G, 0x22);
  EXPECT_EQ(c.B, 0x33);
  // Row two is twice row one, so the determinant is 0. The result is then an all-zero matrix
  // instead of a division by zero.
  const Mat3 singular = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  for (double v : Invert3x3(singular)) EXPECT_EQ(v, 0);
  // The determinant is 2 x 12 + 1 = 25, so a true inverse exists, and the product below must be
  // the identity.
  const Mat3 m = {2, 1, 0, 0, 3, 1, 1, 0, 4};
  const Mat3 inv = Invert3x3(m);
  for (int r = 0; r < 3; ++r)
    for (int c2 = 0; c2 < 3; ++c2) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += m[r * 3 + k] * inv[k * 3 + c2];
      EXPECT_NEAR(s, r == c2 ? 1 : 0, 1e-15);
    }
}

}  // namespace
}  // namespace kr
