// Per-hue values of a gamut mapping definition, interpolated around the hue circle.
#pragma once

#include "records/gma_record.h"

namespace kr {

// Value `index` (0..9) of `gma`'s hue points at hue angle `hue` (radians),
// linear between neighbouring points and across 2 pi. Returns 0 for an index
// outside 0..9, a hue more than 2 pi outside 0..2 pi, or angles out of order.
double HueValue(const GmaRecord& gma, int index, double hue);

}  // namespace kr
