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
// An "R_TO_L" table maps a reversed amount (255 - amount) to a lightness 0..255:
// for black the L* of its ramp, for cyan, magenta and yellow the L* of their
// ramp in the RGB channel the ink absorbs most (red, green, blue), so that equal
// values of the three give a grey of about that black's lightness. Each "L_TO_"
// table is its inverse. Both run from 0 to 255 with 255 for no ink. Inks not in
// the model keep the identity.
std::array<Table256, 8> BlackGenerationTables(const PrintModel& model);

// Per ink: the amount to print for each amount the driver sends, so that equal
// steps give equal colour differences along the ink's ramp (CIEDE2000).
UnitCurve LinearisationCurve(const ForwardModel& model, int ink);

// An output curve on plane values (255 = no ink) from a curve on amounts.
Table256 OutputCurve(const UnitCurve& amounts);
Table256 IdentityTable();

// 256 comma-separated integers.
std::string TableText(const Table256& table);

}  // namespace kr::orvane
