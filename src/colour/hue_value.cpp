#include "colour/hue_value.h"

#include "colour/colour_types.h"

namespace kr {

double HueValue(const GmaRecord& gma, int index, double hue) {
  if (index < 0 || index > 9) return 0.0;
  if (hue < 0)
    hue += kTwoPi;
  else if (hue > kTwoPi)
    hue -= kTwoPi;
  double prevAngle = gma.Hues[11].Angle - kTwoPi;
  double prevValue = gma.Hues[11].Values[index];
  for (int k = 0; k <= 12; ++k) {
    const double curAngle = k < 12 ? gma.Hues[k].Angle : gma.Hues[0].Angle + kTwoPi;
    const double curValue = gma.Hues[k % 12].Values[index];
    if (prevAngle <= hue && hue <= curAngle) {
      const double t = prevAngle == curAngle ? 0.5 : (hue - prevAngle) / (curAngle - prevAngle);
      return prevValue + (curValue - prevValue) * t;
    }
    prevAngle = curAngle;
    prevValue = curValue;
  }
  return 0.0;
}

}  // namespace kr
