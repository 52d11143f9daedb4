/*
 * Loads, saves, checksums and samples the table that turns appearance coordinates into six ink
 * amounts. ReadLutFile fills a ProfileLut from disk and sets Valid from its tag; without that flag
 * LutLookup gives zeros. WriteLutFile and LutChecksum build the same byte image, header first and
 * nodes after it, so a checksum taken in memory also holds for the file written from that table.
 */
#include "separation/profile_lut.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <string_view>

#include "base/checksum.h"
#include "base/ini_file.h"
#include "base/le_io.h"

namespace kr {

std::unique_ptr<ProfileLut> ReadLutFile(const std::string& file) {
  if (file.empty()) return nullptr;
  // Only a regular file: a FIFO or device named as the table must not block the job.
  const int fd = OpenRegularFile(file);
  if (fd < 0) return nullptr;
  auto lut = std::make_unique<ProfileLut>();
  // read may deliver fewer bytes than asked for, so the loop goes on until n is used up; an end of
  // file before that counts as failure.
  auto readAll = [fd](std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  const bool whole = readAll(lut->Header.data(), kLutHeaderSize) && readAll(lut->Data.data(), kLutDataSize);
  ::close(fd);
  if (!whole) return nullptr;
  lut->Valid = le::GetI32(lut->Header.data()) == kLutTag;
  return lut;
}

std::string LutChecksum(const ProfileLut& lut) {
  std::vector<std::uint8_t> bytes(lut.Header.begin(), lut.Header.end());
  bytes.insert(bytes.end(), lut.Data.begin(), lut.Data.begin() + static_cast<std::ptrdiff_t>(std::min(lut.Data.size(), kLutDataSize)));
  // Pads short node data with zeros to the fixed file size, as WriteLutFile does; otherwise the
  // two images would differ.
  bytes.resize(kLutFileSize, 0);
  return ContentChecksum(bytes);
}

void WriteLutFile(const std::string& file, const ProfileLut& lut) {
  std::string bytes(kLutFileSize, '\0');
  std::copy(lut.Header.begin(), lut.Header.end(), bytes.begin());
  std::copy(lut.Data.begin(), lut.Data.begin() + static_cast<std::ptrdiff_t>(std::min(lut.Data.size(), kLutDataSize)),
            bytes.begin() + static_cast<std::ptrdiff_t>(kLutHeaderSize));
  WriteFileAtomically(file, bytes);
}

std::array<std::uint8_t, 6> LutLookup(const ProfileLut* lut, double x, double y, double z) {
  std::array<std::uint8_t, 6> out{};
  if (!lut || !lut->Valid) return out;
  // The caller limits x, y, z; limiting here too keeps a stray value (or NaN) inside the table.
  auto grid = [](double c) {
    // -1 gives 0, 0 gives 32 and +1 gives 64. NaN fails g >= 0.0 and lands on node 0, so the casts
    // below stay defined.
    const double g = 32.0 * c + 32.0;
    return g >= 0.0 ? (g <= 64.0 ? g : 64.0) : 0.0;
  };
  const double u = grid(x), v = grid(y), w = grid(z);
  const int ia = static_cast<int>(u), ib = static_cast<int>(v), iJ = static_cast<int>(w);  // Trunc
  const double fa = u - ia, fb = v - ib, fJ = w - iJ;
  // At coordinate 64 the upper neighbour would be node 65; min keeps it at 64, where the fraction
  // is 0 and the repeated node adds nothing.
  const std::size_t a0 = static_cast<std::size_t>(ia) * 4225, a1 = static_cast<std::size_t>(std::min(ia + 1, 64)) * 4225;
  const std::size_t b0 = static_cast<std::size_t>(ib) * 65, b1 = static_cast<std::size_t>(std::min(ib + 1, 64)) * 65;
  const std::size_t j0 = static_cast<std::size_t>(iJ), j1 = static_cast<std::size_t>(std::min(iJ + 1, 64));
  const std::uint8_t* d = lut->Data.data();
  const std::uint8_t* e[8] = {d + (a0 + b0 + j0) * 8, d + (a0 + b0 + j1) * 8, d + (a0 + b1 + j0) * 8,
                              d + (a0 + b1 + j1) * 8, d + (a1 + b0 + j0) * 8, d + (a1 + b0 + j1) * 8,
                              d + (a1 + b1 + j0) * 8, d + (a1 + b1 + j1) * 8};
  const double wa[2] = {1.0 - fa, fa}, wb[2] = {1.0 - fb, fb}, wj[2] = {1.0 - fJ, fJ};
  double weight[8];
  // Bit 2 of n picks the a neighbour, bit 1 b and bit 0 J, the order in which e lists its corners.
  for (int n = 0; n < 8; ++n) weight[n] = wa[n >> 2] * wb[(n >> 1) & 1] * wj[n & 1];
  for (std::size_t k = 0; k < 6; ++k) {
    double s = 0;
    for (int n = 0; n < 8; ++n) s += weight[n] * e[n][k];
    out[k] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(s), 0.0, 255.0));  // ties to even
  }
  return out;
}

}  // namespace kr
