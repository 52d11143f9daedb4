// The profile's per-ink tables: black-generation tables from the single-ink
// ramps and output curves (identity, or a linearisation of each ink).
#pragma once

#include <array>
#include <string>

#include "separator.h"

namespace kr::orvane {

using Table256 = std::array<int, 256>;

// The eight "Black Generation" tables in the order of their keys (KR_TO_L,
// L_TO_KR, CR_TO_L, L_TO_CR, MR_TO_L, L_TO_MR, YR_TO_L, L_TO_YR).
//
// An "R_TO_L" table maps a reversed amount (255 - amount) to a lightness 0..255
// (L* x 2.55). For black it is the L* of its ramp. For cyan, magenta and yellow
// it is the L* of the neutral grey that the ink's amount belongs to (the grey
// balance of the three, found through the model), so that the driver, folding
// black into the three inks of equal lightness, prints a grey like the black it
// replaces; beyond the darkest such grey the ink's own ramp continues the scale.
// Each "L_TO_" table is the inverse: the driver passes every amount through both,
// also with no black to fold, and it comes back within rounding. 255 stands for
// no ink. Inks not in the model keep the identity.
std::array<Table256, 8> BlackGenerationTables(const Separator& separator);

// Per ink: the amount to print for each amount the driver sends, so that equal
// steps give equal colour differences along the ink's ramp (CIEDE2000).
UnitCurve LinearisationCurve(const ForwardModel& model, int ink);

// An output curve on plane values (255 = no ink) from a curve on amounts.
Table256 OutputCurve(const UnitCurve& amounts);
Table256 IdentityTable();

// 256 comma-separated integers.
std::string TableText(const Table256& table);

}  // namespace kr::orvane
