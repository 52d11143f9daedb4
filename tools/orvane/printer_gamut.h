// The printer's gamut boundary in appearance coordinates, from the model.
#pragma once

#include "colour/gamut_boundary.h"
#include "separator.h"

namespace kr {
class ColourSpaceState;
}

namespace kr::orvane {

// Appearance coordinates (profile viewing condition) of a paper-relative
// L*a*b* colour: the paper white is the conversion state's L*a*b* white.
Jab LabToAppearance(const ColourSpaceState& colour, const Lab& lab);
// The reverse: the paper-relative L*a*b* that a point of the appearance space stands for.
Lab AppearanceToLab(const ColourSpaceState& colour, const Jab& jab);
// The colour lookup-table node (ia, ib, iJ) stands for, paper-relative L*a*b*;
// the neutral of its lightness where the appearance model gives no finite
// colour (coordinates far outside real colours).
Lab LutNodeTarget(const ColourSpaceState& colour, int ia, int ib, int iJ);

struct PrinterGamut {
  GamutBoundary Boundary{};
  double BlackJ = 0;  // the lower pole: lightness of the black point
};

// Samples ink mixes over the whole printable range (total limit applied),
// keeps the farthest sample of every segment, fills empty segments from their
// neighbours (poles at J 100 and blackJ) and smooths the outline where it turns
// back by more than 45 degrees, as the driver's boundary operations do.
PrinterGamut BuildPrinterGamut(const Separator& separator, const PrintModel& model, const ColourSpaceState& colour,
                               double blackJ, int threads);

}  // namespace kr::orvane
