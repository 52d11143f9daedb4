// The printer's black point and how the compiled profile reaches it.
//
// The black point is the darkest neutral colour (C* <= 1, paper-relative
// L*a*b*) the inks make within the total limit. The driver's gamut mapping puts
// RGB 0 and L* 0 on the lower pole of the printer gamut and reads the lookup
// table there, interpolating between its lightness steps; the pole is therefore
// placed on the table's step at or below the black point, and the neutral nodes
// at or below the black point carry the black point's inks, so that black
// prints as the black point rather than as a mix with the lighter step above.
#pragma once

#include <string>
#include <vector>

#include "lut_file.h"
#include "records/gcr_record.h"
#include "separator.h"

namespace kr {
class ColourSpaceState;
}

namespace kr::orvane {

struct BlackPoint {
  Separation Black;        // the black point and its inks
  Separation Darkest;      // the darkest colour within the limit, neutral or not
  bool Neutral = false;    // Black is the darkest neutral; false: the darkest colour (no neutral black)
  double J = 0;            // appearance lightness of Black
  double GamutBlackJ = 0;  // the gamut's lower pole: the table's lightness step at or below J
  std::string Warning;     // why there is no neutral black; empty when Neutral
};

// The black point of `separator`'s printer. The darkest neutral counts as a
// black when it lies less than half-way from the darkest colour to the paper;
// otherwise (inks that cannot balance to a dark grey) the darkest colour is
// taken, with a warning.
BlackPoint FindBlackPoint(const Separator& separator, const ColourSpaceState& colour);

// True for the lookup-table lightness steps at or below the black point's.
bool BelowBlackPoint(const BlackPoint& black, int iJ);
// True for the nodes below the black point on the neutral axis (a = b = 0):
// they take the black point's inks.
bool TakesBlackPoint(const BlackPoint& black, int ia, int ib, int iJ);
// The colour an unprintable node below the black point is separated for: its
// own a*, b* about the black point, at the black point's lightness. So the
// table runs on from the black point instead of jumping to whatever printable
// colour lies nearest to a colour darker than any the inks make.
Lab LiftedToBlack(const BlackPoint& black, const Lab& target);

// L* that RGB 0 and L*a*b* 0 print through the driver's own chain on the
// profile `profilePath` (its gamut, "GMA_0", curves and black-generation tables)
// with the table `nodes`: gamut mapping on, the black generation and ink limit
// of `gcr`, the output curves; the printed inks are evaluated with `model`.
struct PrintedBlack {
  double Rgb0L = 0, Lab0L = 0;
};
PrintedBlack PrintedBlacks(const std::string& profilePath, const std::vector<NodeInks>& nodes, const GcrRecord& gcr,
                           const ForwardModel& model);

}  // namespace kr::orvane
