/*
 * Checks the halftoning kernels against worked numbers and against plain reference versions. Level
 * tables turn a value, 0 for full ink and 255 for blank, into dot levels; error diffusion or a
 * threshold screen then picks the level of each dot, and the split routines share combined levels
 * out between darker and lighter inks. In the comparison tests two contexts are built with the
 * same noise and seed, so kernel and reference must draw from their generators equally often and
 * in the same order. The contexts hold the tables, the generator and the screen origin.
 */
#include "engine/halftone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/screens.h"

namespace kr {
namespace {

// The routines written out literally from their definitions, to check the
// optimised kernels against. Each takes the row's random start explicitly.
void ReferenceDiffuse(const HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* err, int direction, int width,
                      std::uint32_t j) {
  const LevelSet& ls = ctx.Sets[ctx.CurrentSet];
  auto clamp = [](int v) { return std::min(std::max(v, 0), 255); };
  int x, e, stop;
  // Forward rows use err[x] for pixel x and backward rows err[x + 2], so err needs at least width
  // + 2 entries.
  if (direction > 0) x = 0, e = 0, stop = width;
  else x = width - 1, e = width + 1, stop = -1;
  int carry = 0, s = 0, p = 0;
  while (x != stop) {
    // carry and err hold sixteenths. The division truncates towards zero, so -881 / 16 is -55,
    // where a right shift would give -56.
    const int t = (carry + err[e] + 8) / 16;
    int u = clamp(plane[x] + t);
    j = j + 1;
    // Noise comes after the diffused error and is clamped again, because u indexes the 256-entry
    // tables. The index is raised before use, so the first pixel takes entry j + 1.
    u = clamp(u + ctx.Jitter[j % 256]);
    plane[x] = static_cast<std::uint8_t>(ls.Level[u]);
    const int d = u - ls.Value[u];
    if (d != 0) {
      // The error d is shared out in sixteenths: 7 to the next pixel, and 3, 5 and 1 to the row
      // below. s and p hold the sums that later pixels still add to, so an entry of err is written
      // at most once in the loop.
      err[e] = s + 3 * d;
      s = p + 5 * d;
      p = d;
      carry = 7 * d;
    } else {
      // On an exact match only carry is cleared; err[e], s and p keep their values, and a kernel
      // must do the same to agree.
      carry = 0;
    }
    x += direction > 0 ? 1 : -1;
    e += direction > 0 ? 1 : -1;
  }
  err[e] = s;
}

void ReferenceScreen(const HalftoneContext& ctx, std::uint8_t* plane, std::int32_t stepA, std::int32_t stepB,
                     int width, std::uint32_t j, std::uint32_t x0, std::uint32_t y0) {
  const LevelSet& ls = ctx.Sets[ctx.CurrentSet];
  // y starts at y0 + width * stepB and loses one step before its first use, so the last pixel
  // lands on y0 itself. Positions are 16.16 fixed point and wrap modulo 2^32, hence the unsigned
  // types.
  y0 += static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(stepB);
  std::uint32_t x = x0, y = y0;
  const int white = ctx.S1 == 255 ? 250 : 253;
  for (int i = 0; i < width; ++i) {
    j = (j + 1) % 256;
    const int v = plane[i], level = ls.Level[v];
    x += static_cast<std::uint32_t>(stepA);
    y -= static_cast<std::uint32_t>(stepB);
    const std::uint32_t a = (x >> 16) % static_cast<std::uint32_t>(ctx.S1);
    const std::uint32_t b = (y >> 16) % static_cast<std::uint32_t>(ctx.S2);
    int result;
    // Above the white limit nothing prints, whatever the noise. Otherwise the pixel takes the
    // darker level of its band, or one level less when its position plus noise exceeds the
    // threshold.
    if (ls.Position[v] > white) result = 0;
    else result = ls.Position[v] + ctx.Jitter[j] > ctx.Screen[a * 256 + b] ? level - 1 : level;
    plane[i] = static_cast<std::uint8_t>(result);
  }
}

TEST(EngineLevels, DiffusionAndScreenTables) {
  LevelSet d1, s1, s3;
  DiffusionLevels(d1, 1);
  EXPECT_EQ(d1.Value[127], 0);
  EXPECT_EQ(d1.Level[127], 1);
  EXPECT_EQ(d1.Value[128], 255);  // |128 - 255| = 127 < 128
  EXPECT_EQ(d1.Level[128], 0);

  // Zero levels is not the same as one here: value 128 still goes to ink, and the change to blank
  // comes one value later.
  LevelSet d0;
  DiffusionLevels(d0, 0);
  EXPECT_EQ(d0.Value[128], 0);
  EXPECT_EQ(d0.Level[128], 1);
  EXPECT_EQ(d0.Value[129], 255);
  EXPECT_EQ(d0.Level[129], 0);

  LevelSet d3;
  DiffusionLevels(d3, 3);  // levels stand for 0, 85, 170, 255; a tie takes the smaller k
  EXPECT_EQ(d3.Value[42], 0);
  // 43 is 43 away from 0 but only 42 from 85. Level numbers run against the values: 3 is the
  // darkest and 0 is blank.
  EXPECT_EQ(d3.Value[43], 85);
  EXPECT_EQ(d3.Level[43], 2);
  EXPECT_EQ(d3.Level[255], 0);
  EXPECT_EQ(d3.Level[0], 3);

  ScreenLevels(s1, 1);
  EXPECT_EQ(s1.Position[128], 128);  // Round(127.5) = 128, halves to even
  EXPECT_EQ(s1.Position[251], 250);
  EXPECT_EQ(s1.Position[252], 251);
  EXPECT_EQ(s1.Position[254], 255);
  EXPECT_EQ(s1.Position[255], 255);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(s1.Level[v], 1);

  ScreenLevels(s3, 3);
  // Three levels split the values into bands ending at 85, 170 and 255. The level stored is the
  // darker of the two that a band mixes.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(s3.Level[v], v <= 85 ? 3 : v <= 170 ? 2 : 1) << v;
  EXPECT_EQ(s3.Position[85], 254);

  LevelSet s0;
  ScreenLevels(s0, 0);  // counts as 1
  EXPECT_EQ(s0.Position, s1.Position);
  EXPECT_EQ(s0.Level, s1.Level);
}

TEST(EngineJitter, RangeDeterminismAndLimits) {
  HalftoneContext a, b;
  BuildJitterTable(a, 5, 77);
  BuildJitterTable(b, 5, 77);
  EXPECT_EQ(a.Jitter, b.Jitter);
  // The extremes must occur too, or a table of zeros would pass the range check.
  bool low = false, high = false;
  for (int v : a.Jitter) {
    EXPECT_GE(v, -5);
    EXPECT_LE(v, 5);
    low |= v == -5;
    high |= v == 5;
  }
  EXPECT_TRUE(low && high);
  BuildJitterTable(b, 5, 78);
  EXPECT_NE(a.Jitter, b.Jitter);

  BuildJitterTable(a, 100000, 1);  // limited to 128
  EXPECT_LE(*std::max_element(a.Jitter.begin(), a.Jitter.end()), 128);
  EXPECT_GE(*std::min_element(a.Jitter.begin(), a.Jitter.end()), -128);
  BuildJitterTable(a, -7, 1);  // limited to 0
  for (int v : a.Jitter) EXPECT_EQ(v, 0);
  EXPECT_EQ(a.Clamp[0], 0);                                  // -256
  // Clamp is read at kClampOffset plus the sum, so that negative sums have an entry as well.
  EXPECT_EQ(a.Clamp[HalftoneContext::kClampOffset + 300], 255);
  EXPECT_EQ(a.Clamp[HalftoneContext::kClampOffset + 17], 17);
}

struct DiffusionFixture : ::testing::Test {
  HalftoneContext ctx;
  void SetUp() override {
    // Without noise the results can be worked by hand. Set numbers count from 1: SelectLevelSet(1)
    // chooses Sets[0].
    BuildJitterTable(ctx, 0);
    DiffusionLevels(ctx.Sets[0], 1);
    ctx.SelectLevelSet(1);
  }
};

TEST_F(DiffusionFixture, WorkedRow) {
  std::vector<std::uint8_t> plane(4 + 8, 0);
  std::vector<std::int32_t> err(4 + 8, 0);
  std::fill_n(plane.begin(), 4, 128);
  DiffuseRow(ctx, plane.data(), err.data(), 1, 65536, 0, 4);
  EXPECT_EQ((std::vector<int>(plane.begin(), plane.begin() + 4)), (std::vector<int>{0, 1, 0, 1}));
  // Pixel 0 goes from 128 to 255, d = -127, so err[0] = -381 and carry = -889. Pixel 1 gets (-889
  // + 8) / 16 = -55, becomes 73 and prints, with d = 73 and err[1] = -635 + 219 = -416. Pixel 2
  // becomes 160 and stays blank; pixel 3 becomes 87 and prints. The fifth entry is the s left at
  // the end, -95 + 5 * 87 = 340.
  EXPECT_EQ((std::vector<int>(err.begin(), err.begin() + 5)), (std::vector<int>{-381, -416, -47, -141, 340}));
}

TEST_F(DiffusionFixture, BlankRowPrintsNothingAndAbsentBuffersAreSkipped) {
  std::vector<std::uint8_t> plane(50 + 8, 0);
  std::vector<std::int32_t> err(50 + 8, 0);
  std::fill_n(plane.begin(), 50, 255);
  // 255 matches the blank level exactly, so no error arises and the buffer stays zero.
  DiffuseRow(ctx, plane.data(), err.data(), -1, 65536, 0, 50);
  for (int x = 0; x < 50; ++x) EXPECT_EQ(plane[x], 0);
  for (int v : err) EXPECT_EQ(v, 0);

  // Without an error buffer nothing is done, and the generator is not used.
  std::fill_n(plane.begin(), 50, 100);
  const JitterRng before = ctx.Rng;
  DiffuseRow(ctx, plane.data(), nullptr, 1, 65536, 0, 50);
  EXPECT_EQ(plane[0], 100);
  // Next changes the generator, so a copy of the saved state is set against the context's own next
  // number.
  JitterRng copy = before;
  EXPECT_EQ(ctx.Rng.Next(), copy.Next());
}

// The interleaved kernel and the single-plane routine against the literal
// definition, over random rows in both directions, with noise and multi-level
// tables, carrying the error from row to row.
TEST(EngineDiffusion, KernelsMatchTheDefinition) {
  for (int levels : {1, 3, 6, 9}) {
    HalftoneContext fast, ref;
    for (HalftoneContext* c : {&fast, &ref}) {
      BuildJitterTable(*c, 12, 99);
      DiffusionLevels(c->Sets[1], levels);
      c->SelectLevelSet(2);
    }
    constexpr int kPlanes = 7, kWidth = 333;
    std::vector<std::vector<std::uint8_t>> pf(kPlanes, std::vector<std::uint8_t>(kWidth + 8)), pr = pf;
    std::vector<std::vector<std::int32_t>> ef(kPlanes, std::vector<std::int32_t>(kWidth + 8, 0)), er = ef;
    JitterRng data(5);
    int direction = 1;
    for (int row = 0; row < 6; ++row, direction = -direction) {
      for (int k = 0; k < kPlanes; ++k)
        for (int x = 0; x < kWidth; ++x) pf[k][x] = pr[k][x] = static_cast<std::uint8_t>(data.Below(256));
      std::uint8_t* planes[kPlanes];
      std::int32_t* errs[kPlanes];
      for (int k = 0; k < kPlanes; ++k) planes[k] = pf[k].data(), errs[k] = ef[k].data();
      DiffuseRows(fast, planes, errs, kPlanes, direction, kWidth);
      for (int k = 0; k < kPlanes; ++k) {
        // One start per plane, drawn in plane order, as DiffuseRows must do; an extra or missing
        // draw would shift the noise of the planes that follow.
        const std::uint32_t j = ref.Rng.Below(256);
        ReferenceDiffuse(ref, pr[k].data(), er[k].data(), direction, kWidth, j);
      }
      ASSERT_EQ(pf, pr) << "levels " << levels << " row " << row;
      // The errors are compared too, because a wrong one would not show in the dots until the next
      // row.
      ASSERT_EQ(ef, er) << "levels " << levels << " row " << row;
    }
  }
}

TEST(EngineScreen, WorkedRowOnTheRuleScreen) {
  HalftoneContext ctx;
  BuildJitterTable(ctx, 0);
  ScreenLevels(ctx.Sets[0], 1);
  ctx.SelectLevelSet(1);
  // First row of a page at angle 0: the engine advanced the origin to (0, 65536).
  ctx.X0 = 0;
  ctx.Y0 = 65536;
  std::vector<std::uint8_t> plane(4 + 8, 0);
  std::fill_n(plane.begin(), 4, 128);
  EXPECT_EQ(ctx.Screen[1 * 256 + 1], 191);
  EXPECT_EQ(ctx.Screen[2 * 256 + 1], 31);
  EXPECT_EQ(ctx.Screen[3 * 256 + 1], 159);
  EXPECT_EQ(ctx.Screen[4 * 256 + 1], 55);
  // stepA is one cell per pixel, so the first screen index runs 1, 2, 3, 4 while the second stays
  // 1. Position 128 exceeds the thresholds 31 and 55 but not 191 and 159, so the first and third
  // pixels print.
  ScreenRow(ctx, plane.data(), nullptr, 1, 65536, 0, 4);
  EXPECT_EQ((std::vector<int>(plane.begin(), plane.begin() + 4)), (std::vector<int>{1, 0, 1, 0}));
}

TEST(EngineScreen, WhiteLimit) {
  HalftoneContext ctx;  // rule screen 16 x 16: white limit 253
  BuildJitterTable(ctx, 0);
  ScreenLevels(ctx.Sets[0], 1);
  auto dots = [&](std::uint8_t v) {
    int n = 0;
    // Sixteen pixels in each of sixteen rows meet every cell of the screen once, so the result is
    // the dot count of one tile, and full ink gives 256.
    for (int row = 0; row < 16; ++row) {
      std::vector<std::uint8_t> plane(16 + 8, v);
      ctx.X0 = 0;
      ctx.Y0 = static_cast<std::uint32_t>(row) << 16;
      ScreenRow(ctx, plane.data(), nullptr, 1, 65536, 0, 16);
      n += static_cast<int>(std::count(plane.begin(), plane.begin() + 16, 1));
    }
    return n;
  };
  EXPECT_GT(dots(252), 0);
  EXPECT_GT(dots(253), 0);
  EXPECT_EQ(dots(254), 0);
  EXPECT_EQ(dots(255), 0);
  EXPECT_EQ(dots(0), 256);
}

// The incremental screen walk against the modulo definition: steps across
// the whole allowed range (and beyond it), origins near the 32-bit wrap, odd
// screen sizes, several level counts.
TEST(EngineScreen, KernelMatchesTheDefinition) {
  HalftoneContext fast, ref;
  for (HalftoneContext* c : {&fast, &ref}) BuildJitterTable(*c, 20, 3);
  JitterRng data(11);
  std::vector<std::uint8_t> matrix(kScreenMatrixSize);
  for (auto& m : matrix) m = static_cast<std::uint8_t>(data.Below(256));
  // Sizes stay within 256 because the matrix has 256 entries to a row. The size 255 also selects
  // the lower white limit.
  const int sizes[][2] = {{16, 16}, {255, 255}, {7, 120}, {256, 1}, {1, 256}, {128, 128}, {120, 120}, {8, 8}};
  // 46341 is 65536 / sqrt(2), a step at 45 degrees.
  const std::int32_t steps[][2] = {{65536, 0}, {0, 65536}, {46341, 46341}, {1, 0}, {60000, 25000},
                                   {65535, 1}, {3, 65536}, {70000, -5}, {-65536, 123456}};
  // With sizes that do not divide 65536 the wrap breaks the pattern: at size 7, cell 65535 gives
  // 65535 % 7 = 1 and the next one 0, not 2. An incremental walk has to reproduce that jump.
  const std::uint32_t origins[][2] = {{0, 0}, {0xFFFF0000u, 0x00010000u}, {0xFFFFFFFFu, 0}, {12345, 0xFFFE1234u}};
  for (int levels : {1, 3, 6}) {
    for (HalftoneContext* c : {&fast, &ref}) ScreenLevels(c->Sets[0], levels);
    for (const auto& size : sizes)
      for (const auto& step : steps)
        for (const auto& origin : origins) {
          for (HalftoneContext* c : {&fast, &ref}) {
            c->Screen = matrix.data();
            c->S1 = size[0];
            c->S2 = size[1];
            c->X0 = origin[0];
            c->Y0 = origin[1];
          }
          constexpr int kWidth = 700;
          std::vector<std::uint8_t> a(kWidth + 8);
          for (int x = 0; x < kWidth; ++x) a[x] = static_cast<std::uint8_t>(data.Below(256));
          std::vector<std::uint8_t> b = a;
          ScreenRow(fast, a.data(), nullptr, 1, step[0], step[1], kWidth);
          ReferenceScreen(ref, b.data(), step[0], step[1], kWidth, ref.Rng.Below(256), origin[0], origin[1]);
          ASSERT_EQ(a, b) << size[0] << "x" << size[1] << " steps " << step[0] << "," << step[1];
          // The kernel leaves Y0 moved on by the whole row, modulo 2^32; ReferenceScreen only
          // moves its own copy.
          EXPECT_EQ(fast.Y0, origin[1] + kWidth * static_cast<std::uint32_t>(step[1]));
        }
  }
}

TEST(EngineSplit, TwoAndThree) {
  struct Case {
    int bits, in, dark, light;
  };
  // The combined level arrives in the dark plane. Up to 2^bits - 1 it goes to the light ink
  // unchanged; above that, this maximum is subtracted and the dark ink takes the rest. With 2
  // bits, 5 becomes dark 5 - 3 = 2. The preset 9 exposes a split that fails to write light.
  for (const Case c : {Case{1, 0, 0, 0}, Case{1, 1, 0, 1}, Case{1, 2, 1, 0}, Case{2, 2, 0, 2}, Case{2, 3, 0, 3},
                       Case{2, 4, 1, 0}, Case{2, 5, 2, 0}, Case{2, 6, 3, 0}}) {
    std::uint8_t dark = static_cast<std::uint8_t>(c.in), light = 9;
    SplitTwo(&dark, &light, c.bits, 0);
    EXPECT_EQ(dark, c.dark) << c.bits << "/" << c.in;
    EXPECT_EQ(light, c.light) << c.bits << "/" << c.in;
  }
  struct Case3 {
    int bits, in, dark, medium, light;
  };
  // Three inks follow the same steps: with 2 bits, 1 to 3 is light, 4 to 6 medium and 7 to 9 dark.
  for (const Case3 c : {Case3{1, 0, 0, 0, 0}, Case3{1, 1, 0, 0, 1}, Case3{1, 2, 0, 1, 0}, Case3{1, 3, 1, 0, 0},
                        Case3{2, 3, 0, 0, 3}, Case3{2, 4, 0, 1, 0}, Case3{2, 6, 0, 3, 0}, Case3{2, 7, 1, 0, 0},
                        Case3{2, 9, 3, 0, 0}}) {
    std::uint8_t dark = static_cast<std::uint8_t>(c.in), medium = 9, light = 9;
    SplitThree(&dark, &medium, &light, c.bits, 0);
    EXPECT_EQ(dark, c.dark) << c.bits << "/" << c.in;
    EXPECT_EQ(medium, c.medium) << c.bits << "/" << c.in;
    EXPECT_EQ(light, c.light) << c.bits << "/" << c.in;
  }
  // Only 0 .. last is touched.
  std::uint8_t dark[3] = {2, 2, 2}, light[3] = {7, 7, 7};
  SplitTwo(dark, light, 1, 1);
  EXPECT_EQ(dark[2], 2);
  EXPECT_EQ(light[2], 7);
}

}  // namespace
}  // namespace kr
