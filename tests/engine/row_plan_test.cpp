// A row planned on one thread and halftoned plane by plane, in any order, then
// split and encoded, gives the bytes and the engine state of PrintRow.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cj70_engine.h"
#include "memory_channel.h"

namespace kr {
namespace {

struct Job {
  int InkSet, DotStyle, Dither, Noise;
};

EngineJobSettings Settings(const Job& j) {
  EngineJobSettings s;
  s.InkSet = j.InkSet;
  s.DotStyle = j.DotStyle;
  s.DitherType = j.Dither;
  s.NoiseLevel = j.Noise;
  // Angles run from 3 to 80 degrees in steps of 11, so each plane has its own screen and a mix-up
  // of planes would show in the bytes.
  for (int i = 0; i < 8; ++i) s.ScreenAngles[i] = 11.0 * i + 3;
  s.OutputWidth = 77;
  s.OutputHeight = 9;
  return s;
}

// Halftoning replaces the tones in the planes by levels, so each row has to be filled again; the
// values differ by plane and row.
void Fill(RasterRow& r, int row) {
  for (int i = 0; i < r.PlaneCount; ++i)
    for (int x = 0; x < r.Width; ++x) r.Planes[i][x] = static_cast<std::uint8_t>((x * 5 + row * 11 + i * 37) % 256);
}

TEST(EngineRowPlan, PlannedRowsGivePrintRowsBytesAndState) {
  // Together the jobs use ink sets 0 to 5, both bit depths, and error diffusion as well as
  // screens.
  const Job jobs[] = {{0, 0, 0, 0}, {1, 4, 0, 20}, {2, 0, 0, 9}, {3, 4, 1, 5}, {4, 0, 5, 30}, {4, 4, 0, 128},
                      {5, 0, 3, 2},  {2, 4, 2, 60}};
  for (const Job& j : jobs) {
    // Each engine gets its own context with equal settings, so both start from the same state and
    // neither can advance the other's.
    HalftoneContext a, b;
    test::ChannelLog la, lb;
    TPrintEngine_Multi direct(a, test::MemoryChannels(la)), planned(b, test::MemoryChannels(lb));
    PrepareEngine(direct, Settings(j));
    PrepareEngine(planned, Settings(j));
    ASSERT_TRUE(direct.OpenOutput(0, "", ""));
    ASSERT_TRUE(planned.OpenOutput(0, "", ""));
    RasterRow& rd = *direct.Row();
    RasterRow& rp = *planned.Row();
    std::vector<std::uint8_t> out(planned.EncodedRowCapacity(rp));
    std::vector<std::uint8_t> packing(static_cast<std::size_t>(rp.PackingSize));
    for (int row = 0; row < 9; ++row) {
      Fill(rd, row);
      Fill(rp, row);
      rd.Direction = -rd.Direction;
      rp.Direction = -rp.Direction;
      direct.PrintRow(rd);
      RowPlan plan;
      // The plan is made before any plane is touched: it holds the start points and screen
      // positions of each step, so the steps no longer depend on each other.
      planned.PlanRow(rp, plan);
      // Planes in reverse order: the plan alone fixes the result.
      for (int p = rp.PlaneCount - 1; p >= 0; --p)
        for (int k = 0; k < plan.Count; ++k) {
          const PlaneStep& st = plan.Steps[k];
          if (st.Plane != p) continue;
          if (plan.Diffusion) {
            DiffusePlane(b.Sets[st.Set], b.Jitter.data(), rp.Planes[p], rp.Errors[p], plan.Direction, rp.Width,
                         st.Start);
          } else {
            // The tables are filled for the screen size of this step, because planes may have
            // screens of different sizes.
            std::array<std::uint8_t, 65536> m1, m2;
            BuildModTable(m1, st.S1);
            BuildModTable(m2, st.S2);
            ScreenPlaneArgs args;
            args.Set = &b.Sets[st.Set];
            args.Jitter = b.Jitter.data();
            args.Screen = st.Screen;
            args.S1 = st.S1;
            args.S2 = st.S2;
            args.Mod1 = m1.data();
            args.Mod2 = m2.data();
            args.X0 = st.X0;
            args.Y0 = st.Y0;
            args.StepA = st.StepA;
            args.StepB = st.StepB;
            args.Start = st.Start;
            ScreenPlane(args, rp.Planes[p], rp.Width);
          }
        }
      // The split moves levels from one plane to others, so it has to wait until all planes are
      // halftoned.
      planned.SplitPlanes(rp.Planes, rp.PlaneCount, rp.Width);
      const std::size_t n = planned.EncodeRow(rp, rp.Planes, packing.data(), out.data());
      ASSERT_LE(n, out.size());
      planned.WriteBytes(out.data(), n);
    }
    EXPECT_EQ(lb.Bytes, la.Bytes) << "ink set " << j.InkSet << " dither " << j.Dither;
    // The shared state moves on exactly as PrintRow moves it.
    EXPECT_EQ(b.Rng.Next(), a.Rng.Next());
    EXPECT_EQ(b.CurrentSet, a.CurrentSet);
    EXPECT_EQ(b.Y0, a.Y0);
    EXPECT_EQ(b.X0, a.X0);
    for (int p = 0; p < rd.PlaneCount; ++p) {
      EXPECT_EQ(rp.Screens[p].XOrigin, rd.Screens[p].XOrigin);
      EXPECT_EQ(rp.Screens[p].YOrigin, rd.Screens[p].YOrigin);
      // Screens have no error buffers. With diffusion the comparison includes the eight spare
      // entries behind the row.
      if (rd.Errors[p]) {
        for (int x = 0; x < rd.Width + 8; ++x) ASSERT_EQ(rp.Errors[p][x], rd.Errors[p][x]) << p << " " << x;
      }
    }
  }
}

}  // namespace
}  // namespace kr
