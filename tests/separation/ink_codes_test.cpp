/*
 * Checks how a code byte and three ink amounts become eight plane bytes. The planes run K, C, M, Y
 * and then the fifth to eighth ink, and hold 255 minus the amount, so 255 means no ink. Decode()
 * fixes neutral settings to test the choice of planes alone; the last test then brings in the ink
 * limit and the output curves.
 */
#include <gtest/gtest.h>

#include <bit>

#include "base/errors.h"
#include "separation/ink_codes.h"

using namespace kr;

namespace {

using Planes = std::array<std::uint8_t, 8>;

// Plain decoding: no black generation effect, no limit reached, identity curves.
Planes Decode(int w1, int w2, int w3, int code) {
  static const InkCurves curves;
  return DecodeInkCode(GcrNoBg, curves, w1, w2, w3, code);
}

}  // namespace

// Eight planes give 56 ways to choose three, listed as bit masks in rising order; the other eight
// entries are 0. Entry 50 follows the 35 masks below 128 and the 15 with bit 7 but not bit 6, so
// it is 128 + 64 + 1 = 193.
TEST(SeparationInkCodes, SpotMaskTable) {
  for (std::size_t i = 0; i < 56; ++i) {
    EXPECT_EQ(std::popcount(SpotMaskTable[i]), 3) << i;
    if (i) {
      EXPECT_LT(SpotMaskTable[i - 1], SpotMaskTable[i]) << i;
    }
  }
  for (std::size_t i = 56; i < 64; ++i) EXPECT_EQ(SpotMaskTable[i], 0) << i;
  EXPECT_EQ((std::array{SpotMaskTable[0], SpotMaskTable[1], SpotMaskTable[2], SpotMaskTable[3], SpotMaskTable[7]}),
            (std::array<std::uint8_t, 5>{7, 11, 13, 14, 25}));
  EXPECT_EQ(SpotMaskTable[50], 193);
}

TEST(SeparationInkCodes, DecodeTable) {
  struct Case {
    const char* Name;
    // The amounts go to the mask's set bits from the lowest up. Code 0x47 has bit 6 set and index
    // 7, mask 25 = 1 + 8 + 16, so W1 goes to K, W2 to Y and W3 to the fifth ink. Amounts without a
    // set bit left are dropped.
    int W1, W2, W3, Code;
    Planes Expected;
  };
  const Case cases[] = {
      {"process colour without ink", 0, 0, 0, 0, {255, 255, 255, 255, 255, 255, 255, 255}},
      {"process colour", 10, 20, 30, 0, {255, 245, 235, 225, 255, 255, 255, 255}},
      {"black only, full", 255, 9, 9, 1, {0, 255, 255, 255, 255, 255, 255, 255}},
      {"black only, none", 0, 0, 0, 1, {255, 255, 255, 255, 255, 255, 255, 255}},
      {"bit 7 ignored", 255, 0, 0, 0x81, {0, 255, 255, 255, 255, 255, 255, 255}},
      {"mask 2: cyan only", 128, 50, 50, 2, {255, 127, 255, 255, 255, 255, 255, 255}},
      {"mask 15: K, C, then the last bit Y", 10, 20, 30, 15, {245, 235, 255, 225, 255, 255, 255, 255}},
      {"mask 48: fifth and sixth", 10, 20, 30, 48, {255, 255, 255, 255, 245, 235, 255, 255}},
      {"spot 7 = mask 25: K, Y, fifth", 10, 20, 30, 0x47, {245, 255, 255, 235, 225, 255, 255, 255}},
      {"0xC7 like 0x47", 10, 20, 30, 0xC7, {245, 255, 255, 235, 225, 255, 255, 255}},
      {"spot 50 = K, seventh, eighth", 0, 255, 0, 114, {255, 255, 255, 255, 255, 255, 0, 255}},
      {"spot 50 eighth", 0, 0, 255, 114, {255, 255, 255, 255, 255, 255, 255, 0}},
      {"spot 56 prints nothing", 200, 200, 200, 0x78, {255, 255, 255, 255, 255, 255, 255, 255}},
      {"spot 62 prints nothing", 200, 200, 200, 0x7E, {255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.W1, c.W2, c.W3, c.Code), c.Expected) << c.Name;
  // Bit 7 is ignored, so both codes reach index 63, which throws, unlike 56 and 62, which print
  // nothing.
  for (int code : {0x7F, 0xFF}) {
    try {
      Decode(1, 2, 3, code);
      ADD_FAILURE() << "code " << code << " decoded";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "z=63, Spot Color?");
    }
  }
}

TEST(SeparationInkCodes, LimitAndCurvesApply) {
  // Process colours are limited; the seventh and eighth ink are not; black only is not.
  GcrRecord g = GcrNoBg;
  g.MaxInk = 300;
  InkCurves curves;
  // The three amounts total 600 against a limit of 300, so each is halved to 100 and stored as
  // 155.
  EXPECT_EQ(DecodeInkCode(g, curves, 200, 200, 200, 0), (Planes{255, 155, 155, 155, 255, 255, 255, 255}));
  g.MaxInk = 100;
  // Index 55 is the last mask, 224: sixth, seventh and eighth ink. Only the sixth counts towards
  // the limit and drops from 200 to 100; the other two stay at 200 and are stored as 55.
  EXPECT_EQ(DecodeInkCode(g, curves, 200, 200, 200, 0xC0 | 55), (Planes{255, 255, 255, 255, 255, 155, 55, 55}));
  g.MaxInk = 0;
  EXPECT_EQ(DecodeInkCode(g, curves, 255, 0, 0, 1)[0], 0);
  // The output curves apply to every plane, also the black-only ones.
  for (auto& t : curves.Output) t.fill(9);
  EXPECT_EQ(DecodeInkCode(g, curves, 255, 0, 0, 1), (Planes{9, 9, 9, 9, 9, 9, 9, 9}));
}
