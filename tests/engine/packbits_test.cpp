/*
 * Checks the two steps that turn a row of dot levels into output bytes: packing one-bit or two-bit
 * levels into bytes, and PackBits compression of bytes. Both are compared with worked vectors and,
 * over random rows, with slow versions written from the rules; compressed rows are also unpacked
 * again. Both routines take the index of the last element instead of a count and return the index
 * of the last byte written, which is why the helpers add one.
 */
#include "engine/packbits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/stream_decoder.h"

namespace kr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// PackBitsRow as the byte-by-byte state machine that defines its runs.
Bytes ReferencePackBits(const Bytes& src) {
  const int n = static_cast<int>(src.size()) - 1;
  Bytes dst(src.size() * 2 + 4);
  // a is the current byte, h the index of the open header and o the last index written. c is the
  // header value: from 0 up a literal of c + 1 bytes, below 0 a run of 1 - c copies. src must hold
  // at least one byte.
  int a = src[0], c = 0, h = 0, o = 1;
  dst[0] = 0;
  dst[1] = static_cast<std::uint8_t>(a);
  for (int k = 1; k <= n; ++k) {
    const int b = src[k];
    if (c >= 0) {
      // A run starts only on three equal bytes, and the third must not be the last of the row. So
      // 9 9 9 stays a literal while 9 9 9 9 becomes FD 09.
      if (b == a && k + 1 <= n - 1 && src[k + 1] == a) {
        if (c == 0) {
          dst[h] = 255;
        } else {
          // The literal already holds the run's first byte. It gives that byte up, the slot
          // becomes the new header, and the byte is written again behind it.
          dst[h] = static_cast<std::uint8_t>(c - 1);
          h = o;
          dst[h] = 255;
          ++o;
          dst[o] = static_cast<std::uint8_t>(a);
        }
        c = -1;
      } else {
        a = b;
        if (c >= 127) {
          dst[++o] = 0;
          h = o;
          dst[++o] = static_cast<std::uint8_t>(b);
          c = 0;
        } else {
          ++c;
          dst[h] = static_cast<std::uint8_t>(c);
          dst[++o] = static_cast<std::uint8_t>(b);
        }
      }
    } else if (b == a && c >= -126) {
      --c;
      dst[h] = static_cast<std::uint8_t>(c);
    } else {
      c = 0;
      dst[++o] = 0;
      h = o;
      a = b;
      dst[++o] = static_cast<std::uint8_t>(b);
    }
  }
  dst.resize(o + 1);
  return dst;
}

Bytes Compress(const Bytes& src) {
  // The spare bytes hold EE, so that a write just past the result can be seen.
  Bytes dst(PackBitsCapacity(static_cast<std::int32_t>(src.size())) + 16, 0xEE);
  const std::int32_t o = PackBitsRow(src.data(), static_cast<std::int32_t>(src.size()) - 1, dst.data());
  EXPECT_LE(o + 1, PackBitsCapacity(static_cast<std::int32_t>(src.size())));
  EXPECT_EQ(dst[o + 1], 0xEE);  // nothing written past the result
  dst.resize(o + 1);
  return dst;
}

TEST(EnginePackBits, WorkedVectors) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {{7, 7, 7, 7, 7, 1, 2, 2, 2}, {0xFC, 0x07, 0x03, 0x01, 0x02, 0x02, 0x02}},
      {{9, 9, 9}, {0x02, 0x09, 0x09, 0x09}},
      {{9, 9, 9, 9}, {0xFD, 0x09}},
      {{4}, {0x00, 0x04}},
      {Bytes(200, 0), {0x81, 0x00, 0xB9, 0x00}},
      {{1, 2, 2, 2, 2, 3}, {0x00, 0x01, 0xFD, 0x02, 0x00, 0x03}},
      {{5, 5}, {0x01, 0x05, 0x05}},
  };
  for (const auto& c : cases) EXPECT_EQ(Compress(c.in), c.out);
  // A literal is split after 128 bytes.
  Bytes ramp(130);
  for (int i = 0; i < 130; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  const Bytes r = Compress(ramp);
  ASSERT_EQ(r.size(), 132u);
  // Header 127 covers the 128 bytes at 1 to 128, so the next header lies at 129 and covers the
  // remaining two.
  EXPECT_EQ(r[0], 127);
  EXPECT_EQ(r[129], 1);
}

// Random rows rich in runs of every length: the fast encoder must give the
// state machine's bytes, fit its buffer, and decode to the input.
TEST(EnginePackBits, MatchesTheStateMachineAndRoundTrips) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 3000; ++iter) {
    const int n = 1 + static_cast<int>(rng() % (iter < 2000 ? 300 : 3000));
    Bytes src;
    while (static_cast<int>(src.size()) < n) {
      const int kind = static_cast<int>(rng() % 4);
      // Every third iteration draws from three values only, so neighbouring pieces often join into
      // longer runs. Lengths up to 300 go past the limit of 128.
      const std::uint8_t v = static_cast<std::uint8_t>(kind == 0 ? 0 : rng() % (iter % 3 == 0 ? 3 : 256));
      const int len = kind == 1 ? 1 : 1 + static_cast<int>(rng() % (kind == 3 ? 300 : 5));
      for (int k = 0; k < len && static_cast<int>(src.size()) < n; ++k) src.push_back(v);
    }
    const Bytes got = Compress(src);
    ASSERT_EQ(got, ReferencePackBits(src)) << "iteration " << iter;
    Bytes back;
    UnpackBits(got, back);
    ASSERT_EQ(back, src);
  }
}

TEST(EnginePackBits, WorstCaseFitsTheBuffer) {
  // Alternating literals and shortest repeats, and pure literals.
  for (const Bytes& pattern : {Bytes{1, 2, 2, 2}, Bytes{1, 2}, Bytes{3, 3, 4}, Bytes{1, 1, 1, 2, 3}}) {
    Bytes src;
    while (src.size() < 5000) src.insert(src.end(), pattern.begin(), pattern.end());
    // The lengths lie on both sides of the 128-byte limit, and Compress checks the capacity for
    // each.
    for (std::size_t n : {1u, 2u, 127u, 128u, 129u, 255u, 256u, 1000u, 5000u}) {
      const Bytes part(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_EQ(Compress(part), ReferencePackBits(part));
    }
  }
}

Bytes Pack(Bytes levels, int width, int bits) {
  // Eight zero entries follow the row, and the packed bytes replace the levels in the same buffer.
  levels.resize(static_cast<std::size_t>(width) + 8, 0);
  const std::int32_t k = PackRow(levels.data(), width - 1, bits);
  return Bytes(levels.begin(), levels.begin() + k + 1);
}

TEST(EnginePackRow, WorkedRows) {
  // 1111 0010 is F2. The trimmed row ends at pixel 9, so two ones and six zero bits make C0.
  EXPECT_EQ(Pack({1, 1, 1, 1, 0, 0, 1, 0, 1, 1}, 20, 1), (Bytes{0xF2, 0xC0}));
  EXPECT_EQ(Compress(Pack({1, 1, 1, 1, 0, 0, 1, 0, 1, 1}, 20, 1)), (Bytes{0x01, 0xF2, 0xC0}));
  EXPECT_EQ(Pack({3, 2, 1, 0, 3, 3, 3, 3, 1, 0, 0, 0, 2, 1, 3}, 15, 2), (Bytes{0xE4, 0xFF, 0x40, 0x9C}));
  EXPECT_EQ(Pack({}, 20, 1), (Bytes{0, 0}));     // the trim stops at index 8
  EXPECT_EQ(Pack({}, 20, 2), (Bytes{0, 0, 0}));
  EXPECT_EQ(Pack({1}, 1, 1), (Bytes{0x80}));
  EXPECT_EQ(Pack({2, 1}, 2, 2), (Bytes{0x90}));
  // The last byte keeps only the pixels up to the trimmed end.
  EXPECT_EQ(Pack(Bytes(12, 1), 12, 1), (Bytes{0xFF, 0xF0}));
  EXPECT_EQ(Pack(Bytes(10, 3), 10, 2), (Bytes{0xFF, 0xFF, 0xF0}));
}

// Against the rule written per pixel, for levels in range and out of it
// (bytes above the level range are ORed in and cut to 8 bits).
TEST(EnginePackRow, MatchesThePixelRule) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 2000; ++iter) {
    const int bits = iter % 2 ? 2 : 1;
    const int width = 1 + static_cast<int>(rng() % 200);
    const int maxLevel = iter % 7 == 0 ? 255 : (bits == 1 ? 1 : 3);
    Bytes levels(static_cast<std::size_t>(width) + 8, 0);
    // A blank tail of random length, up to the whole row, exercises the trim.
    const int tail = static_cast<int>(rng() % (width + 1));
    for (int x = 0; x < width - tail; ++x) levels[x] = static_cast<std::uint8_t>(rng() % (maxLevel + 1));
    int last = width - 1;
    while (last > 8 && levels[last] == 0) --last;
    Bytes expect;
    const int per = bits == 1 ? 8 : 4;
    for (int k = 0; k <= last / per; ++k) {
      unsigned v = 0;
      for (int j = 0; j < per; ++j) v |= static_cast<unsigned>(levels[k * per + j]) << (bits == 1 ? 7 - j : 6 - 2 * j);
      expect.push_back(static_cast<std::uint8_t>(v));
    }
    // With one bit and last = 9, 127 >> 1 is 63 and the mask C0 keeps two pixels; with two bits,
    // 63 >> 2 is 15 and F0 keeps two.
    expect.back() &= bits == 1 ? static_cast<std::uint8_t>(~(127u >> (last % 8)))
                               : static_cast<std::uint8_t>(~(63u >> (2 * (last % 4))));
    ASSERT_EQ(Pack(levels, width, bits), expect) << "iteration " << iter;
  }
}

}  // namespace
}  // namespace kr
