// Per-hue values of a gamut mapping definition, interpolated around the hue circle.
#pragma once

#include "records/gma_record.h"

namespace kr {

// Value `index` (0..9) of `gma`'s hue points at hue angle `hue` (radians),
// linear between neighbouring points and across 2 pi. Returns 0 for an index
// outside 0..9, a hue more than 2 pi outside 0..2 pi, or angles out of order.
double HueValue(const GmaRecord& gma, int index, double hue);

// Where a hue falls among the hue points: the pair to interpolate between and
// the weight. Lets several values at one hue share the search.
struct HuePosition {
  int Prev = 0, Cur = 0;
  double T = 0;
  bool Found = false;
};
HuePosition LocateHue(const GmaRecord& gma, double hue);
// Same as HueValue(gma, index, hue) for the hue that gave `pos`.
double HueValueAt(const GmaRecord& gma, const HuePosition& pos, int index);

}  // namespace kr
