/*
 * Turns an ink-code pixel into eight plane values: process colour and mask codes pass through
 * InkGenerator::Finish, while black only goes directly to the output curves.
 */
#include "separation/ink_codes.h"

#include "base/errors.h"

namespace kr {

std::array<std::uint8_t, 8> DecodeInkCode(const InkGenerator& gen, int w1, int w2, int w3, int code) {
  const int c = code & 127;
  if (c == 0) return gen.Finish(0, w1, w2, w3, 0, 0);
  if (c == 1) {
    // Black only, without black generation or ink limit.
    std::array<std::uint8_t, 8> planes;
    planes.fill(255);
    planes[0] = static_cast<std::uint8_t>(255 - (w1 & 255));
    gen.ApplyOutputCurves(planes.data());
    return planes;
  }
  int mask = 0;
  if (c & 64) {
    const int s = c & 63;
    if (s == 63) throw Error(kSpotIndexError);
    // Indices 56 to 62 select mask 0, which leaves every amount at 0.
    mask = SpotMaskTable[static_cast<std::size_t>(s)];
  } else {
    mask = c & 63;
  }
  // Lowest set bit gets w1, the next w2, the last one after those w3.
  int amounts[8] = {};
  // Mask 30 (bits 1 to 4) puts w1 on bit 1, w2 on bit 2 and w3 on bit 4; bit 3 stays 0 because
  // last is overwritten.
  int found = 0, last = -1;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(mask & (1 << bit))) continue;
    if (found == 0) amounts[bit] = w1;
    else if (found == 1) amounts[bit] = w2;
    else last = bit;
    ++found;
  }
  if (last >= 0) amounts[last] = w3;
  return gen.Finish(amounts[0], amounts[1], amounts[2], amounts[3], amounts[4], amounts[5], amounts[6], amounts[7]);
}

std::array<std::uint8_t, 8> DecodeInkCode(const GcrRecord& gcr, const InkCurves& curves, int w1, int w2, int w3,
                                          int code) {
  return DecodeInkCode(InkGenerator(gcr, curves), w1, w2, w3, code);
}

}  // namespace kr
