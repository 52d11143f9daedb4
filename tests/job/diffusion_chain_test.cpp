// The folded diffusion kernel against DiffusePlane: the same levels and the
// same error buffers, row after serpentine row, for every noise level that
// folds and for those that do not, one- and two-bit dots, rows that push the
// sum past both ends of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "job/diffusion_chain.h"

namespace kr {
namespace {

// Ramps, solids of no ink and full ink (the sums run past 0 and 255) and noise.
std::vector<std::uint8_t> Row(int width, int r, JitterRng& rng) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) + 8, 255);
  for (int x = 0; x < width; ++x) {
    const int band = (x / 97 + r / 3) % 5;
    int v = (x * 3 + r * 17) % 512;
    v = v > 255 ? 511 - v : v;
    if (band == 1) v = 0;
    if (band == 2) v = 255;
    if (band == 3) v = static_cast<int>(rng.Below(256));
    if (band == 4) v = (x + r) % 2 ? 0 : 255;
    row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
  }
  return row;
}

TEST(DiffusionChain, GivesDiffusePlanesLevelsAndErrors) {
  struct Case {
    int Noise, Levels, Width;
    bool Folds;
  } cases[] = {
      {0, 1, 1201, true},  {1, 1, 1201, true},  {5, 1, 1201, true},   {5, 3, 1201, true},
      {8, 3, 777, true},   {9, 1, 777, false},  {37, 3, 777, false},  {128, 1, 777, false},
      {5, 1, 1, true},     {5, 1, 2, true},     {0, 3, 3, true},
  };
  for (const Case& c : cases) {
    HalftoneContext ctx;
    BuildJitterTable(ctx, c.Noise, 0x1234 + static_cast<std::uint64_t>(c.Noise));
    DiffusionLevels(ctx.Sets[0], c.Levels);
    DiffusionChain chain;
    EXPECT_EQ(chain.Build(ctx.Sets[0], ctx.Jitter.data()), c.Folds) << "noise " << c.Noise;
    EXPECT_EQ(chain.Folded(), c.Folds);
    std::vector<std::int32_t> errA(static_cast<std::size_t>(c.Width) + 8, 0), errB = errA;
    JitterRng rows(99), starts(7);
    for (int r = 0; r < 40; ++r) {
      std::vector<std::uint8_t> a = Row(c.Width, r, rows), b = a;
      const std::uint32_t start = starts.Below(256);
      const int direction = r % 2 ? -1 : 1;
      DiffusePlane(ctx.Sets[0], ctx.Jitter.data(), a.data(), errA.data(), direction, c.Width, start);
      chain.Diffuse(b.data(), errB.data(), direction, c.Width, start);
      ASSERT_EQ(b, a) << "noise " << c.Noise << " levels " << c.Levels << " width " << c.Width << " row " << r;
      ASSERT_EQ(errB, errA) << "noise " << c.Noise << " levels " << c.Levels << " width " << c.Width << " row " << r;
    }
  }
}

TEST(DiffusionChain, JitterAtTheLimitsFolds) {
  // One jitter value at either end of the range (and beyond it, limited as
  // DiffusePlane limits it): the tables reach the ends of the level set's.
  for (const std::int32_t j : {-128, 128, -300, 300}) {
    HalftoneContext ctx;
    ctx.Jitter.fill(j);
    DiffusionLevels(ctx.Sets[0], 1);
    DiffusionChain chain;
    ASSERT_TRUE(chain.Build(ctx.Sets[0], ctx.Jitter.data()));
    std::vector<std::int32_t> errA(508, 0), errB = errA;
    JitterRng rows(3);
    for (int r = 0; r < 6; ++r) {
      std::vector<std::uint8_t> a = Row(500, r, rows), b = a;
      DiffusePlane(ctx.Sets[0], ctx.Jitter.data(), a.data(), errA.data(), r % 2 ? -1 : 1, 500, 17u * r);
      chain.Diffuse(b.data(), errB.data(), r % 2 ? -1 : 1, 500, 17u * r);
      ASSERT_EQ(b, a) << "jitter " << j << " row " << r;
      ASSERT_EQ(errB, errA) << "jitter " << j << " row " << r;
    }
  }
}

TEST(DiffusionChain, ALevelSetWithResiduesBeyondItsTablesIsNotFolded) {
  // Values outside 0..255 give residues the tables do not cover: such a set
  // runs through DiffusePlane, with its bytes.
  HalftoneContext ctx;
  BuildJitterTable(ctx, 5);
  LevelSet& set = ctx.Sets[0];
  DiffusionLevels(set, 1);
  set.Value[200] = -400;  // residue 600
  for (int i = 0; i < 512; ++i) {
    const int w = std::clamp(i - 128, 0, 255);
    set.Diffuse[static_cast<std::size_t>(i)] = (w - set.Value[static_cast<std::size_t>(w)]) * 256 + set.Level8[static_cast<std::size_t>(w)];
    set.Carry[static_cast<std::size_t>(i)] = 7 * (w - set.Value[static_cast<std::size_t>(w)]) + 8;
  }
  DiffusionChain chain;
  EXPECT_FALSE(chain.Build(set, ctx.Jitter.data()));
  std::vector<std::int32_t> errA(308, 0), errB = errA;
  JitterRng rows(5);
  for (int r = 0; r < 4; ++r) {
    std::vector<std::uint8_t> a = Row(300, r, rows), b = a;
    DiffusePlane(set, ctx.Jitter.data(), a.data(), errA.data(), r % 2 ? -1 : 1, 300, 3u * r);
    chain.Diffuse(b.data(), errB.data(), r % 2 ? -1 : 1, 300, 3u * r);
    ASSERT_EQ(b, a) << "row " << r;
    ASSERT_EQ(errB, errA) << "row " << r;
  }
}

}  // namespace
}  // namespace kr
