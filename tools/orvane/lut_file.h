// The compiled lookup table file: tag 567, 100 header bytes, then 65 x 65 x 65
// entries of 8 bytes over the LUT coordinates (a, b, J), J fastest. Entry bytes
// 0..5 are the amounts (0 = no ink) of Green, Orange, Yellow, Magenta, Cyan and
// Black; bytes 6 and 7 are 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kr::orvane {

inline constexpr int kLutNodes = 65;
inline constexpr std::size_t kLutEntries = 65 * 65 * 65;
inline constexpr std::size_t kLutHeaderSize = 104;
inline constexpr std::size_t kLutFileSize = kLutHeaderSize + kLutEntries * 8;  // 2197104
inline constexpr std::int32_t kLutTag = 567;

// Entry index of node (ia, ib, iJ).
constexpr std::size_t LutEntry(int ia, int ib, int iJ) {
  return static_cast<std::size_t>(ia) * 4225 + static_cast<std::size_t>(ib) * 65 + static_cast<std::size_t>(iJ);
}

// LUT coordinate (-1..+1) of node index i (0..64).
constexpr double LutCoordinate(int i) { return i / 32.0 - 1.0; }

// Amounts per node in the ink order K, C, M, Y, Orange, Green.
using NodeInks = std::array<std::uint8_t, 6>;

// The file's bytes; `nodes` holds kLutEntries entries.
std::vector<std::uint8_t> LutFileImage(const std::vector<NodeInks>& nodes);

// The amounts of every node of a file image (K, C, M, Y, Orange, Green); empty
// when the image is not a lookup table of this layout.
std::vector<NodeInks> ReadLutImage(const std::vector<std::uint8_t>& image);

}  // namespace kr::orvane
