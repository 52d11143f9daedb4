// The profile's compiled lookup table: appearance coordinates to six ink
// amounts on a 65 x 65 x 65 grid. File layout (little-endian, 2197104 bytes):
// int32 tag 567, 100 further header bytes, then 8-byte entries for the nodes
// (ia, ib, iJ) at 104 + (ia x 4225 + ib x 65 + iJ) x 8, with bytes 0..5 the
// amounts (0 = no ink) of the sixth ink, fifth ink, Yellow, Magenta, Cyan and
// Black; bytes 6 and 7 unused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr {

inline constexpr std::int32_t kLutTag = 567;
inline constexpr std::size_t kLutHeaderSize = 104;
inline constexpr std::size_t kLutGrid = 65;
inline constexpr std::size_t kLutEntrySize = 8;
inline constexpr std::size_t kLutDataSize = kLutGrid * kLutGrid * kLutGrid * kLutEntrySize;  // 2197000
inline constexpr std::size_t kLutFileSize = kLutHeaderSize + kLutDataSize;                  // 2197104

// LUT byte positions of the inks within an entry.
enum LutByte : int { LutSixth = 0, LutFifth = 1, LutYellow = 2, LutMagenta = 3, LutCyan = 4, LutBlack = 5 };

struct ProfileLut {
  bool Valid = false;  // the tag is 567
  std::array<std::uint8_t, kLutHeaderSize> Header{};
  std::vector<std::uint8_t> Data = std::vector<std::uint8_t>(kLutDataSize);

  std::uint8_t* Entry(int ia, int ib, int iJ) {
    return Data.data() + (static_cast<std::size_t>(ia) * 4225 + static_cast<std::size_t>(ib) * 65 +
                          static_cast<std::size_t>(iJ)) * kLutEntrySize;
  }
};

// Reads a LUT file. A missing or unreadable file, or one shorter than a whole
// table, gives none (a part-table would print no ink in the rest of the
// space). A whole table with another tag is returned but not valid. Bytes past
// the table are ignored.
std::unique_ptr<ProfileLut> ReadLutFile(const std::string& file);
// The checksum of the table's file image (header and nodes, ContentChecksum),
// which the compiler records in the profile ("Lookup Tables" / "LUT_Checksum").
std::string LutChecksum(const ProfileLut& lut);
inline constexpr const char* kLutChecksumKey = "LUT_Checksum";
// Writes the table as a LUT file (atomically). Throws IoError on failure.
void WriteLutFile(const std::string& file, const ProfileLut& lut);

// Six amounts in LUT byte order, trilinear between the nodes around
// (x, y, z) = (a / 180, b / 180, (J - 50) / 50), each limited to -1..+1 by the
// caller; rounded to nearest (ties to even) and limited to 0..255. No valid
// table: six zeros.
std::array<std::uint8_t, 6> LutLookup(const ProfileLut* lut, double x, double y, double z);

}  // namespace kr
