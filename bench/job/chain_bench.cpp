// One diffused plane row of 14173 pixels, the step a plane-owning thread of
// the row pipeline repeats: DiffusePlane against DiffusionChain (the jitter
// folded into the tables) at the noise levels that fold. The row is a ramp
// with noise (as separated image rows look) or the 4-ink job_bench image's
// cyan plane shape (long smooth runs). items/s count pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "job/diffusion_chain.h"

namespace kr {
namespace {

constexpr int kWidth = 14173;

std::vector<std::uint8_t> ContoneRow(int shape) {
  JitterRng rng(11);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) + 8, 255);
  for (int x = 0; x < kWidth; ++x) {
    const int v = shape == 0 ? x * 255 / kWidth + static_cast<int>(rng.Below(33)) - 16 : 255 - ((x / 37 + 40) & 255);
    row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
  }
  return row;
}

template <bool Folded>
void BM_PlaneRow(benchmark::State& state) {
  HalftoneContext ctx;
  BuildJitterTable(ctx, static_cast<std::int32_t>(state.range(0)));
  DiffusionLevels(ctx.Sets[0], 1);
  DiffusionChain chain;
  chain.Build(ctx.Sets[0], ctx.Jitter.data());
  const std::vector<std::uint8_t> src = ContoneRow(static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> buf = src;
  std::vector<std::int32_t> err(kWidth + 8, 0);
  int direction = 1;
  std::uint32_t start = 0;
  for (auto _ : state) {
    std::memcpy(buf.data(), src.data(), kWidth);
    start = (start + 77) & 255;
    if (Folded)
      chain.Diffuse(buf.data(), err.data(), direction, kWidth, start);
    else
      DiffusePlane(ctx.Sets[0], ctx.Jitter.data(), buf.data(), err.data(), direction, kWidth, start);
    direction = -direction;
    benchmark::DoNotOptimize(buf[100]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK_TEMPLATE(BM_PlaneRow, false)->ArgNames({"noise", "shape"})->ArgsProduct({{0, 5, 8}, {0, 1}});
BENCHMARK_TEMPLATE(BM_PlaneRow, true)->ArgNames({"noise", "shape"})->ArgsProduct({{0, 5, 8}, {0, 1}});

}  // namespace
}  // namespace kr
