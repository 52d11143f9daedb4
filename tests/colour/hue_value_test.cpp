/*
 * Checks the lookup of a per-hue value, which interpolates linearly between neighbouring hue
 * points on a closed circle, and the inputs for which it returns 0.
 */
#include "colour/hue_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "colour/colour_types.h"
#include "colour/gma_state.h"

namespace kr {
namespace {

TEST(ColourHueValue, InterpolatesAroundTheCircle) {
  GmaState state;
  GmaRecord& g = state.CurrentGma;
  for (int k = 0; k < 12; ++k) g.Hues[k].Values[Target] = 0.1 * k;
  g.Hues[11].Values[LightnessSkew] = 1.0;  // "Magenta"
  g.Hues[0].Values[LightnessSkew] = 0.0;   // "Maroon"

  for (int k = 0; k < 12; ++k) EXPECT_NEAR(HueValue(g, Target, g.Hues[k].Angle), 0.1 * k, 1e-12) << k;
  const double mid = 0.5 * (g.Hues[3].Angle + g.Hues[4].Angle);
  EXPECT_NEAR(HueValue(g, Target, mid), 0.35, 1e-12);

  // Hue 0 lies between Magenta (336.81 degrees) and Maroon (6.97 degrees).
  const double t = 23.19 / 30.16;
  // From 336.81 to 360 degrees is 23.19 of the 30.16 degree gap, so the value has fallen from 1 to
  // about 0.231.
  EXPECT_NEAR(HueValue(g, LightnessSkew, 0.0), 1.0 - t, 1e-9);
  EXPECT_EQ(HueValue(g, LightnessSkew, -0.1), HueValue(g, LightnessSkew, kTwoPi - 0.1));
  EXPECT_NEAR(HueValue(g, LightnessSkew, kTwoPi + 0.05), HueValue(g, LightnessSkew, 0.05), 1e-12);
}

TEST(ColourHueValue, UndefinedInputsGiveZero) {
  GmaState state;
  GmaRecord& g = state.CurrentGma;
  // Filled with 0.7 so that a result of 0 cannot come from a stored value.
  for (auto& p : g.Hues)
    for (double& v : p.Values) v = 0.7;
  EXPECT_EQ(HueValue(g, 10, 1.0), 0.0);  // no such value
  EXPECT_EQ(HueValue(g, -1, 1.0), 0.0);
  EXPECT_EQ(HueValue(g, 0, NAN), 0.0);
  // 20 radians less one turn is still about 13.7, beyond the circle.
  EXPECT_EQ(HueValue(g, 0, 20.0), 0.0);  // normalised once only
  for (auto& p : g.Hues) p.Angle = 10;     // out of order with the wrap
  EXPECT_EQ(HueValue(g, 0, 1.0), 0.0);
  EXPECT_EQ(HueValue(state.CurrentGma, 0, 1.0), 0.0);
}

}  // namespace
}  // namespace kr
