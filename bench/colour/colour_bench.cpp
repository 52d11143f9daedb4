// Per-call cost of the colour hot paths (ns per call; items/s = calls/s).
#include <benchmark/benchmark.h>

#include <vector>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"

namespace kr {
namespace {

// Fixture shared by the benchmarks below. Colour is declared before Gamut because members are
// initialised in declaration order and Gamut is constructed from it.
struct State {
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  std::vector<Jab> Colours;   // a 17^3 grid of the RGB cube in appearance coordinates
  std::vector<Vec3> Xyz;

  State() {
    // A printer-like gamut: the source pulled towards J = 50 and desaturated.
    Gamut.PrinterBoundary = Gamut.SourceBoundary;
    for (auto& row : Gamut.PrinterBoundary)
      for (BoundarySegment& s : row) {
        // Keeps 85 % of the distance from 50: J = 100 becomes 92.5 and J = 0 becomes 7.5.
        s.J = static_cast<float>(50 + 0.85 * (s.J - 50));
        s.A *= 0.65f;
        s.B *= 0.65f;
      }
    // The black point gets the same squeeze as the boundary, so the two stay consistent.
    Gamut.PrinterBlackJ = static_cast<float>(50 + 0.85 * (Gamut.SourceBlackJ - 50));
    Gma.LcMapEnabled = true;
    PrepareMappedSource(Gma, Gamut);
    for (int r = 0; r <= 256; r += 16)
      for (int g = 0; g <= 256; g += 16)
        for (int b = 0; b <= 256; b += 16) {
          // The last step, 256, is clamped to 255, so each axis runs 0, 16, ..., 240, 255 and the
          // grid holds 17^3 = 4913 colours.
          const int R = std::min(r, 255), G = std::min(g, 255), B = std::min(b, 255);
          Jab c = Colour.RgbToJab(R, G, B);
          Colour.RemoveSourceBlackTint(c);
          Colours.push_back(c);
          Xyz.push_back(Colour.RgbToXyz(R, G, B));
        }
  }
  // Built on the first call and reused afterwards. The benchmarks call this before their timing
  // loop, so setup is not measured.
  static State& Get() {
    static State s;
    return s;
  }
};

void BM_CamForward(benchmark::State& st) {
  State& s = State::Get();
  std::size_t i = 0;
  for (auto _ : st) {
    Vec3 v = s.Xyz[i++ % s.Xyz.size()];
    benchmark::DoNotOptimize(CamForward(s.Colour.SourceViewing, v));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CamForward);

void BM_CamInverse(benchmark::State& st) {
  State& s = State::Get();
  std::size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(CamInverse(s.Colour.SourceViewing, s.Colours[i++ % s.Colours.size()]));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CamInverse);

void BM_RgbToJab(benchmark::State& st) {
  State& s = State::Get();
  int i = 0;
  for (auto _ : st) {
    // The odd factors 7 and 13 take each channel through all 256 values before the sequence
    // repeats; i = 40 gives (40, 24, 8).
    benchmark::DoNotOptimize(s.Colour.RgbToJab(i & 255, (i * 7) & 255, (i * 13) & 255));
    ++i;
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RgbToJab);

void BM_RayDistance(benchmark::State& st) {
  State& s = State::Get();
  std::size_t i = 0;
  for (auto _ : st) {
    const Jab& c = s.Colours[i++ % s.Colours.size()];
    // The conversion to spherical coordinates sits inside the loop, so its cost is part of the
    // reported figure.
    const Spherical p = ToSpherical(c.J, c.A, c.B);
    benchmark::DoNotOptimize(
        RayDistance(s.Gamut.PrinterBoundary, p.Hue, p.Elevation, p.Radius, 50, s.Gamut.PrinterBlackJ));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RayDistance);

void BM_MapColour(benchmark::State& st) {
  State& s = State::Get();
  s.Gma.CurrentGma.Method = static_cast<int>(st.range(0));
  std::size_t i = 0;
  for (auto _ : st) {
    // Works on a copy, since the mapping result is left in c and the shared grid must stay
    // unmapped for later iterations.
    Jab c = s.Colours[i++ % s.Colours.size()];
    MapColour(s.Gma, s.Gamut, c);
    benchmark::DoNotOptimize(c);
  }
  // The state outlives this run, so the method goes back to 0 for whatever runs next.
  s.Gma.CurrentGma.Method = 0;
  st.SetItemsProcessed(st.iterations());
  st.SetLabel(st.range(0) == 1 ? "K Clip" : "default");
}
BENCHMARK(BM_MapColour)->Arg(0)->Arg(1);

void BM_BuildSourceBoundary(benchmark::State& st) {
  State& s = State::Get();
  for (auto _ : st) s.Gamut.BuildSourceBoundary(s.Colour);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BuildSourceBoundary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kr
