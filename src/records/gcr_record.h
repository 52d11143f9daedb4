// Black generation and ink limit record (40 bytes, part of the settings block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kr {

struct GcrRecord {
  double X1 = 0;          // "Begin Black Generation at:" 0..1
  double Y1 = 0;          // "Transition Smoothing:" 0..1
  double X2 = 0;          // "Transition up to this Point:" 0..1
  double Y2 = 0;          // "Black Generation effect:" 0..1
  std::int32_t MaxInk = 0;  // total ink limit, 255 = 100 %
  std::int32_t Mode = 0;    // 0 "Under Color Removal", 1 "Black Generation"
};
static_assert(sizeof(GcrRecord) == 40);
static_assert(offsetof(GcrRecord, MaxInk) == 32 && offsetof(GcrRecord, Mode) == 36);

// The working record at start-up: (0, 0.5, 1.0, 1.0, 1020, 1).
constexpr GcrRecord StartupWorkingGcr() { return GcrRecord{0.0, 0.5, 1.0, 1.0, 1020, 1}; }

// X1 = 0, Y1 = 0, X2 = 1, Y2 = 1, Mode = 1; MaxInk is kept.
inline void ResetGcr(GcrRecord& working) {
  working.X1 = 0;
  working.Y1 = 0;
  working.X2 = 1;
  working.Y2 = 1;
  working.Mode = 1;
}

}  // namespace kr
