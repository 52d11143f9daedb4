// Threshold matrices of the built-in screens "FINEDITHER" and "FINEDITHER1",
// generated at build time by tools/screengen (a deterministic generator; the
// data is not kept in the source tree).
#pragma once

#include <cstdint>

namespace kr::screendata {

inline constexpr int kFineDitherSize = 128;   // dispersed dot, thresholds 1..255
inline constexpr int kFineDither1Size = 120;  // clustered stochastic dot, 100 levels in 0..252

// Row-major, kFineDitherSize (kFineDither1Size) bytes per row.
extern const std::uint8_t kFineDither[kFineDitherSize * kFineDitherSize];
extern const std::uint8_t kFineDither1[kFineDither1Size * kFineDither1Size];

}  // namespace kr::screendata
