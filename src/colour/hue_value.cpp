/*
 * Finds the two hue points around an angle and blends their values linearly; HueValueAt needs the
 * position that LocateHue found in the same definition.
 */
#include "colour/hue_value.h"

#include "colour/colour_types.h"

namespace kr {

HuePosition LocateHue(const GmaRecord& gma, double hue) {
  if (hue < 0)
    hue += kTwoPi;
  else if (hue > kTwoPi)
    hue -= kTwoPi;
  // Starting from the last point one turn back lets a hue below the first point fall between
  // points 11 and 0.
  double prevAngle = gma.Hues[11].Angle - kTwoPi;
  for (int k = 0; k <= 12; ++k) {
    const double curAngle = k < 12 ? gma.Hues[k].Angle : gma.Hues[0].Angle + kTwoPi;
    if (prevAngle <= hue && hue <= curAngle) {
      // Two points at the same angle would divide by zero; halfway is used instead.
      const double t = prevAngle == curAngle ? 0.5 : (hue - prevAngle) / (curAngle - prevAngle);
      return {(k + 11) % 12, k % 12, t, true};
    }
    prevAngle = curAngle;
  }
  return {};
}

double HueValueAt(const GmaRecord& gma, const HuePosition& pos, int index) {
  if (index < 0 || index > 9 || !pos.Found) return 0.0;
  const double prevValue = gma.Hues[pos.Prev].Values[index];
  const double curValue = gma.Hues[pos.Cur].Values[index];
  return prevValue + (curValue - prevValue) * pos.T;
}

double HueValue(const GmaRecord& gma, int index, double hue) {
  if (index < 0 || index > 9) return 0.0;
  return HueValueAt(gma, LocateHue(gma, hue), index);
}

}  // namespace kr
