// Gamut mapping definition record (1552 bytes, exchanged with the host).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_string.h"

namespace kr {

// Indices of GmaRecord::Params.
enum GmaParam : int { GmaReserved = 0, GmaClipping = 1, GmaContrast = 2, GmaSaturation = 3,
                      GmaBrightness = 4, GmaGamma = 5 };
// Indices of GmaHuePoint::Values.
enum GmaHueValue : int { HueShift = 0, TargetSpread = 1, Target = 2, LightnessSkew = 3,
                         LightnessRange = 4, ChromaRange = 5, PolarBlend = 6 };

struct GmaHuePoint {
  double Angle = 0;              // radians
  std::int32_t Colour = 0;       // 0x00BBGGRR
  ShortString<27> Name;
  double Values[10] = {};
};
static_assert(sizeof(GmaHuePoint) == 120);
static_assert(offsetof(GmaHuePoint, Colour) == 8 && offsetof(GmaHuePoint, Name) == 12 &&
              offsetof(GmaHuePoint, Values) == 40);

struct GmaRecord {
  ShortString<40> Desc;
  std::uint8_t Reserved1[3] = {};
  std::int32_t RenderingIntent = 0;
  std::int32_t Method = 0;  // 0 default, 1 "K Clip"
  std::uint8_t Reserved2[4] = {};
  double Params[6] = {};
  GmaHuePoint Hues[12];
  std::uint8_t Disabled = 0;
  std::uint8_t Reserved3[7] = {};
};
static_assert(sizeof(GmaRecord) == 1552);
static_assert(offsetof(GmaRecord, RenderingIntent) == 44 && offsetof(GmaRecord, Method) == 48 &&
              offsetof(GmaRecord, Params) == 56 && offsetof(GmaRecord, Hues) == 104 &&
              offsetof(GmaRecord, Disabled) == 1544);

// Writes the default definition; Params[0] and Disabled keep their values.
void ResetGma(GmaRecord& record);

// Name of a rendering intent number ("Default" .. "Logo"; empty for others).
const char* RenderingIntentName(int intent);

}  // namespace kr
