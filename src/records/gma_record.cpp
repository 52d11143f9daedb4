/*
 * Fills a gamut mapping record with default values and maps intent numbers to names. The reset
 * walks a table of twelve hues in rising angle and writes into the caller's record, so what it
 * does not assign survives.
 */
#include "records/gma_record.h"

#include <numbers>

namespace kr {

namespace {
struct HueDefault {
  double Degrees;
  int R, G, B;
  const char* Name;
};
constexpr HueDefault kHueDefaults[12] = {
    {6.97, 255, 0, 128, "Maroon"},  {27.1, 255, 0, 0, "Red"},       {47.78, 255, 128, 0, "Orange"},
    {102.64, 255, 255, 0, "Yellow"}, {136.7, 128, 255, 0, "Lime"},   {147.19, 0, 255, 0, "Green"},
    {160.76, 0, 255, 128, "Jade"},  {197.87, 0, 255, 255, "Cyan"},  {244.56, 0, 128, 255, "Aqua"},
    {263.37, 0, 0, 255, "Blue"},    {295.47, 128, 0, 255, "Purple"}, {336.81, 255, 0, 255, "Magenta"},
};
}  // namespace

void ResetGma(GmaRecord& r) {
  r.Desc.Assign("UNTITLED");
  r.RenderingIntent = 0;
  r.Method = 0;
  r.Params[1] = 0.85;
  r.Params[2] = 0.44;
  r.Params[3] = 0.5;
  r.Params[4] = 0.5;
  r.Params[5] = 0.38;
  for (int k = 0; k < 12; ++k) {
    const HueDefault& d = kHueDefaults[k];
    GmaHuePoint& h = r.Hues[k];
    h.Angle = d.Degrees * std::numbers::pi / 180.0;
    // Red goes in the low byte: Orange (255, 128, 0) becomes 0x000080FF.
    h.Colour = d.R | (d.G << 8) | (d.B << 16);
    h.Name.Assign(d.Name);
    // Clears all ten slots, including those past the last GmaHueValue index.
    for (double& v : h.Values) v = 0;
  }
}

const char* RenderingIntentName(int intent) {
  static const char* const kNames[] = {"Default", "Accurate", "Saturation", "Photo", "Pleasant", "Logo"};
  // The bound 5 must follow the length of kNames.
  return intent >= 0 && intent <= 5 ? kNames[intent] : "";
}

}  // namespace kr
