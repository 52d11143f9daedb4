// The built-in swatch set printed by "Print Profile": 334 swatch lines laid
// out 18 to a sheet row (single-ink and two-ink ramps, a K/C/M/Y grid at the
// levels 00, 60, FF and the six-ink combinations).
#pragma once

#include <string>
#include <vector>

namespace kr {

inline constexpr int kBuiltinSwatchCount = 334;

// Line 0 is empty (an empty patch); spacers read
// "0,0,0,0,0,0, S,100.00,100.00,100.00,FFFFFF".
const std::vector<std::string>& BuiltinSwatchLines();

}  // namespace kr
