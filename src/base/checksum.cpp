/*
 * Mixes the data in 32-byte blocks over four 64-bit lanes, then folds the length and the lanes
 * into one value printed as hex.
 */
#include "base/checksum.h"

#include <cstring>

#include "base/numeric.h"

namespace kr {

std::string ContentChecksum(std::span<const std::uint8_t> data) {
  std::uint64_t h[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int l = 0; l < 4; ++l) {
      std::uint64_t w;
      std::memcpy(&w, data.data() + i + 8 * l, 8);
      h[l] = ((h[l] ^ w) * kMul);
      h[l] ^= h[l] >> 29;
    }
  // The last 0 to 31 bytes go into lane 0: 70 bytes make two blocks and 6 tail bytes.
  for (; i < n; ++i) h[0] = (h[0] ^ data[i]) * kMul;
  std::uint64_t r = n;
  for (std::uint64_t v : h) r = (r ^ v) * kMul, r ^= r >> 31;
  return FormatC("%016llX", static_cast<unsigned long long>(r));
}

}  // namespace kr
