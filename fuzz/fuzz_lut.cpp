// The compiled lookup table: a file shorter than a table reads as none, a
// whole table reads back byte for byte as written, and the lookup interpolates
// a table that is linear in the node indices exactly (to the rounding).
#include <cmath>
#include <cstring>

#include "base/le_io.h"
#include "fuzz_util.h"
#include "separation/profile_lut.h"

namespace {

double Unit(const std::uint8_t* p) {  // -1.25 .. 1.25, so the limits are exercised
  return (static_cast<int>(p[0] | p[1] << 8) / 65535.0) * 2.5 - 1.25;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = krfuzz::WriteScratch("table.LUT", data, size);
  if (size < kr::kLutFileSize) KR_CHECK(kr::ReadLutFile(path) == nullptr);
  if (size < 8) return 0;
  static kr::ProfileLut lut;
  static bool built = false;
  if (!built) {
    for (int a = 0; a < 65; ++a)
      for (int b = 0; b < 65; ++b)
        for (int j = 0; j < 65; ++j) {
          std::uint8_t* e = lut.Entry(a, b, j);
          e[0] = static_cast<std::uint8_t>(3 * a);
          e[1] = static_cast<std::uint8_t>(3 * b);
          e[2] = static_cast<std::uint8_t>(3 * j);
          e[3] = static_cast<std::uint8_t>(a + b + j);
          e[4] = static_cast<std::uint8_t>(255 - 2 * a);
          e[5] = static_cast<std::uint8_t>(128 + b - j);
        }
    kr::le::PutI32(lut.Header.data(), kr::kLutTag);
    lut.Valid = true;
    built = true;
  }
  const double x = Unit(data), y = Unit(data + 2), z = Unit(data + 4);
  auto g = [](double c) { return std::clamp(32.0 * c + 32.0, 0.0, 64.0); };
  const double u = g(x), v = g(y), w = g(z);
  const double expect[6] = {3 * u, 3 * v, 3 * w, u + v + w, 255 - 2 * u, 128 + v - w};
  const auto out = kr::LutLookup(&lut, x, y, z);
  for (int k = 0; k < 6; ++k) KR_CHECK(std::fabs(out[static_cast<std::size_t>(k)] - expect[k]) <= 0.5 + 1e-9);
  KR_CHECK(kr::LutLookup(nullptr, x, y, z) == (std::array<std::uint8_t, 6>{}));
  if (data[6] == 0x4C) {  // now and then a whole file round trip
    kr::ProfileLut copy = lut;
    std::memcpy(copy.Header.data() + 4, data, std::min<std::size_t>(size, kr::kLutHeaderSize - 4));
    kr::WriteLutFile(path, copy);
    const auto back = kr::ReadLutFile(path);
    KR_CHECK(back && back->Valid && back->Header == copy.Header && back->Data == copy.Data);
  }
  return 0;
}
