// Raster packing and PackBits compression of one halftoned plane.
#pragma once

#include <cstdint>

namespace kr {

// Packs the dot levels plane[0 .. last] in place, most significant bits first:
// one bit per pixel (bits = 1) or two (any other value). The blank tail is cut
// first, but never below index 8. The buffer must hold last + 8 bytes, those
// after `last` zero. Returns the index of the last packed byte.
std::int32_t PackRow(std::uint8_t* plane, std::int32_t last, std::int32_t bits);

// TIFF PackBits of src[0 .. last] into dst, with fixed run choices: a repeat run
// starts only on three equal bytes of which the third is not src[last]; runs
// hold at most 128 bytes. dst needs (n * 128 / 127) + 1 bytes for n = last + 1.
// Returns the index of the last byte written (the length is that + 1).
std::int32_t PackBitsRow(const std::uint8_t* src, std::int32_t last, std::uint8_t* dst);

// Capacity PackBitsRow needs for n source bytes.
constexpr std::int32_t PackBitsCapacity(std::int32_t n) { return n * 128 / 127 + 1; }

}  // namespace kr
