// Ink-code pixels: three ink values and a code byte naming the inks they go to.
// Code c = code & 127: 0 process colour (w1, w2, w3 = C, M, Y); 1 black only
// (w1 = K); 2..63 a direct ink mask; 64..126 spot combination c - 64 through
// SpotMaskTable; 127 invalid. Ink bits: 0 Black, 1 Cyan, 2 Magenta, 3 Yellow,
// 4..7 the fifth to eighth inks.
#pragma once

#include <array>
#include <cstdint>

#include "separation/ink_generation.h"

namespace kr {

// Entries 0..55: the byte values with exactly three bits set, ascending;
// entries 56..63: 0.
inline constexpr std::array<std::uint8_t, 64> SpotMaskTable = [] {
  std::array<std::uint8_t, 64> t{};
  int n = 0;
  for (int v = 0; v < 256; ++v)
    if (((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) + ((v >> 4) & 1) + ((v >> 5) & 1) +
         ((v >> 6) & 1) + ((v >> 7) & 1)) == 3)
      t[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(v);
  return t;
}();
static_assert(SpotMaskTable[0] == 7 && SpotMaskTable[50] == 193 && SpotMaskTable[55] == 224 &&
              SpotMaskTable[56] == 0);

// The message of the invalid spot index 63.
inline constexpr const char* kSpotIndexError = "z=63, Spot Color?";

// Eight plane values (Black .. eighth ink, 255 = no ink) of an ink-code pixel,
// after black generation and the ink limit where the code calls for them and
// the output curves. Throws Error(kSpotIndexError) for spot index 63.
std::array<std::uint8_t, 8> DecodeInkCode(const InkGenerator& gen, int w1, int w2, int w3, int code);
// The same with a generator made for this one call.
std::array<std::uint8_t, 8> DecodeInkCode(const GcrRecord& gcr, const InkCurves& curves, int w1, int w2, int w3,
                                          int code);

}  // namespace kr
