#include "engine/packbits.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kr {

namespace {

// Bit reversal of a byte.
constexpr auto kReverse = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t[i] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight levels of 0/1 to one byte, pixel 0 in the top bit: each byte j of the
// little-endian word lands on bit 63 - j of the product (no two partial
// products share a bit, so nothing carries).
inline std::uint8_t PackEightBits(std::uint64_t w) {
  return static_cast<std::uint8_t>((w * 0x8040201008040201ull) >> 56);
}
// Four levels of 0..3 to one byte, pixel 0 in the top two bits.
inline std::uint8_t PackFourPairs(std::uint32_t w) {
  return static_cast<std::uint8_t>((std::uint64_t{w} * 0x40100401ull) >> 24);
}

// Any byte values, as the rule states: OR of the shifted levels, kept to 8 bits.
inline std::uint8_t PackEightSlow(const std::uint8_t* p) {
  unsigned v = 0;
  for (int j = 0; j < 8; ++j) v |= static_cast<unsigned>(p[j]) << (7 - j);
  return static_cast<std::uint8_t>(v);
}
inline std::uint8_t PackFourSlow(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((unsigned{p[0]} << 6) | (unsigned{p[1]} << 4) | (unsigned{p[2]} << 2) | p[3]);
}

}  // namespace

std::int32_t PackRow(std::uint8_t* buf, std::int32_t last, std::int32_t bits) {
  if (last < 0) last = 0;
  // Trim the blank tail, a word at a time while it can, never below index 8.
  while (last >= 16 && Load64(buf + last - 7) == 0) last -= 8;
  while (last > 8 && buf[last] == 0) --last;

  if (bits == 1) {
    const std::int32_t kLast = last / 8;
    std::int32_t k = 0;
#if defined(__SSE2__)
    // Sixteen levels of 0/1 at a time: their low bits, moved to the top of
    // each byte, are the movemask; a bit reversal per byte puts pixel 0 first.
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xFE));
    for (; k + 1 <= kLast; k += 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 8 * k));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
      buf[k] = kReverse[mask & 0xFF];
      buf[k + 1] = kReverse[mask >> 8];
    }
#endif
    for (; k <= kLast; ++k) {
      const std::uint64_t w = Load64(buf + 8 * k);
      buf[k] = (w & 0xFEFEFEFEFEFEFEFEull) == 0 ? PackEightBits(w) : PackEightSlow(buf + 8 * k);
    }
    buf[kLast] &= static_cast<std::uint8_t>(~(127u >> (last % 8)));
    return kLast;
  }
  const std::int32_t kLast = last / 4;
  std::int32_t k = 0;
#if defined(__SSE2__)
  // Sixteen levels of 0..3 to four bytes: pairs into 4-bit values per 16-bit
  // lane, pairs of those into bytes per 32-bit lane, then narrowed.
  const __m128i high2 = _mm_set1_epi8(static_cast<char>(0xFC));
  const __m128i low8 = _mm_set1_epi16(0x00FF), low16 = _mm_set1_epi32(0x0000FFFF);
  for (; k + 3 <= kLast; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 4 * k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high2), _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, low8), 2), _mm_srli_epi16(v, 8));
    const __m128i quads = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, low16), 4), _mm_srli_epi32(pairs, 16));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(quads, quads), _mm_setzero_si128());
    const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(buf + k, &out, 4);
  }
#endif
  for (; k + 1 <= kLast; k += 2) {  // two output bytes from each word
    const std::uint64_t w = Load64(buf + 4 * k);
    if ((w & 0xFCFCFCFCFCFCFCFCull) == 0) {
      buf[k] = PackFourPairs(static_cast<std::uint32_t>(w));
      buf[k + 1] = PackFourPairs(static_cast<std::uint32_t>(w >> 32));
    } else {
      const std::uint8_t b0 = PackFourSlow(buf + 4 * k), b1 = PackFourSlow(buf + 4 * k + 4);
      buf[k] = b0;
      buf[k + 1] = b1;
    }
  }
  if (k == kLast) buf[k] = PackFourSlow(buf + 4 * k);
  buf[kLast] &= static_cast<std::uint8_t>(~(63u >> (2 * (last % 4))));
  return kLast;
}

// PackBitsRow, stated as runs. Scanning from the start of a literal at s: the
// literal takes every byte up to the first t >= s where src[t] = src[t+1] =
// src[t+2] with t + 2 < last, split into pieces of 128; then src[t] repeats
// for as many equal bytes as follow (at most 128, the last byte included), and
// a new literal starts after them. This is exactly the byte-by-byte state
// machine (literal/repeat counter) the format is defined by, found faster.
namespace {

// First t in [s, end] with three equal bytes at t; -1 if none. Reads up to src[end + 2].
std::int32_t FindTriple(const std::uint8_t* src, std::int32_t s, std::int32_t end) {
  std::int32_t t = s;
#if defined(__SSE2__)
  for (; t + 15 <= end; t += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t + 2));
    const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, v1), _mm_cmpeq_epi8(v1, v2)));
    if (mask != 0) return t + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; t <= end; ++t)
    if (src[t] == src[t + 1] && src[t + 1] == src[t + 2]) return t;
  return -1;
}

// Number of bytes equal to src[t] from t on, at most `limit` (>= 1), all within src[t .. t + limit - 1].
std::int32_t RunLength(const std::uint8_t* src, std::int32_t t, std::int32_t limit) {
  const std::uint8_t a = src[t];
  std::int32_t r = 1;
  const std::uint64_t pattern = 0x0101010101010101ull * a;
  while (r + 8 <= limit) {
    const std::uint64_t diff = Load64(src + t + r) ^ pattern;
    if (diff != 0) return r + __builtin_ctzll(diff) / 8;
    r += 8;
  }
  while (r < limit && src[t + r] == a) ++r;
  return r;
}

}  // namespace

// Copies n (1..128) bytes with a few word moves, never writing past dst + n.
inline void CopyLiteral(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n) {
  if (n >= 16) {
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
    if (i < n) std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::int32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

std::int32_t PackBitsRow(const std::uint8_t* src, std::int32_t last, std::uint8_t* dst) {
  if (last < 0) last = 0;
  std::int32_t o = -1;  // index of the last byte written
  std::int32_t s = 0;
  const std::int32_t tripleEnd = last - 3;  // t + 2 <= last - 1
  while (s <= last) {
    std::int32_t t = tripleEnd >= s ? FindTriple(src, s, tripleEnd) : -1;
    if (t < 0) t = last + 1;
    for (std::int32_t p = s; p < t;) {
      const std::int32_t n = t - p < 128 ? t - p : 128;
      dst[o + 1] = static_cast<std::uint8_t>(n - 1);
      CopyLiteral(dst + o + 2, src + p, n);
      o += n + 1;
      p += n;
    }
    if (t > last) break;
    const std::int32_t max = last - t + 1 < 128 ? last - t + 1 : 128;
    const std::int32_t r = RunLength(src, t, max);
    dst[o + 1] = static_cast<std::uint8_t>(257 - r);
    dst[o + 2] = src[t];
    o += 2;
    s = t + r;
  }
  return o;
}

}  // namespace kr
