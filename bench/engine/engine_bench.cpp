// Row-path benchmarks: halftoning per plane, packing + PackBits, and a whole
// device-engine row at 14173 pixels (1 m at 360 dpi).
//
// items/s: DiffuseRow/ScreenRow count plane-pixels, PrintRow counts row pixels.
// bytes/s: PackRow + PackBitsRow count the level bytes packed (one per pixel);
// the counter packed_bytes/s counts the packed bytes PackBits compresses.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cj70_engine.h"
#include "engine/packbits.h"

namespace kr {
namespace {

constexpr int kWidth = 14173;

// A row of ink values: a ramp across the row with some noise, as separated
// image rows look; a few percent at each end stay blank.
std::vector<std::uint8_t> ContoneRow(int width, int plane, std::uint64_t seed) {
  JitterRng rng(seed + static_cast<std::uint64_t>(plane));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) + 8, 0);
  for (int x = 0; x < width; ++x) {
    const int base = (x * 255 / width + plane * 40) % 256;
    const int v = base + static_cast<int>(rng.Below(33)) - 16;
    row[x] = x < width / 20 || x > width - width / 20 ? 255 : static_cast<std::uint8_t>(std::clamp(v, 0, 255));
  }
  return row;
}

class NullChannel : public OutputChannel {
 public:
  bool Open(int, const std::string&, const std::string&) override { return true; }
  bool Write(const std::uint8_t*, std::size_t count, std::size_t& written) override {
    written = count;
    return true;
  }
  bool Close() override { return true; }
  std::string LastErrorText() const override { return {}; }
};

void BM_DiffuseRow(benchmark::State& state) {
  const int planes = static_cast<int>(state.range(0));
  const int levels = static_cast<int>(state.range(1));
  HalftoneContext ctx;
  BuildJitterTable(ctx, 5);
  DiffusionLevels(ctx.Sets[0], levels);
  std::vector<std::vector<std::uint8_t>> src, buf;
  std::vector<std::vector<std::int32_t>> err;
  for (int i = 0; i < planes; ++i) {
    src.push_back(ContoneRow(kWidth, i, 1));
    buf.push_back(src.back());
    err.emplace_back(kWidth + 8, 0);
  }
  std::vector<std::uint8_t*> p(planes);
  std::vector<std::int32_t*> e(planes);
  int direction = 1;
  for (auto _ : state) {
    for (int i = 0; i < planes; ++i) {
      std::memcpy(buf[i].data(), src[i].data(), kWidth);
      p[i] = buf[i].data();
      e[i] = err[i].data();
    }
    DiffuseRows(ctx, p.data(), e.data(), planes, direction, kWidth);
    direction = -direction;
    benchmark::DoNotOptimize(buf[0][100]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * planes);
}
BENCHMARK(BM_DiffuseRow)->ArgNames({"planes", "levels"})->Args({1, 1})->Args({4, 1})->Args({4, 3})->Args({8, 1});

void BM_ScreenRow(benchmark::State& state) {
  const double angle = static_cast<double>(state.range(0));
  HalftoneContext ctx;
  BuildJitterTable(ctx, 5);
  SelectScreen(ctx, 2, ScreenFiles{});
  ScreenLevels(ctx.Sets[0], static_cast<std::int32_t>(state.range(1)));
  const std::vector<std::uint8_t> src = ContoneRow(kWidth, 0, 2);
  std::vector<std::uint8_t> buf = src;
  const double theta = angle * 3.14159265358979323846 / 180;
  const auto stepA = static_cast<std::int32_t>(std::lround(std::cos(theta) * 65536));
  const auto stepB = static_cast<std::int32_t>(std::lround(std::sin(theta) * 65536));
  std::uint32_t y = 0;
  for (auto _ : state) {
    std::memcpy(buf.data(), src.data(), kWidth);
    ctx.X0 = 0;
    ctx.Y0 = y += 65536;
    ScreenRow(ctx, buf.data(), nullptr, 1, stepA, stepB, kWidth);
    benchmark::DoNotOptimize(buf[100]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_ScreenRow)->ArgNames({"angle", "levels"})->Args({0, 1})->Args({15, 1})->Args({45, 3});

// Halftoned levels: error diffusion of the contone row gives a realistic mix
// of dots, runs and a blank tail.
std::vector<std::uint8_t> LevelRow(int bits, int plane) {
  HalftoneContext ctx;
  BuildJitterTable(ctx, 5);
  DiffusionLevels(ctx.Sets[0], bits == 2 ? 3 : 1);
  std::vector<std::uint8_t> row = ContoneRow(kWidth, plane, 3);
  std::vector<std::int32_t> err(kWidth + 8, 0);
  DiffuseRow(ctx, row.data(), err.data(), 1, 65536, 0, kWidth);
  return row;
}

void BM_PackRowPackBits(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> src = LevelRow(bits, static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> buf = src;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(PackBitsCapacity((kWidth + 3) / 4)));
  std::int64_t packed = 0;
  for (auto _ : state) {
    std::memcpy(buf.data(), src.data(), kWidth);
    const std::int32_t k = PackRow(buf.data(), kWidth - 1, bits);
    const std::int32_t o = PackBitsRow(buf.data(), k, out.data());
    packed += k + 1;
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(state.iterations() * kWidth);
  state.counters["packed_bytes/s"] = benchmark::Counter(static_cast<double>(packed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackRowPackBits)->ArgNames({"bits", "plane"})->Args({1, 0})->Args({1, 3})->Args({2, 0})->Args({2, 3});

// Baseline: the refill of one row of levels that the packing benchmark does
// before every PackRow (packing works in place); subtract it to get the net figure.
void BM_RowCopy(benchmark::State& state) {
  const std::vector<std::uint8_t> src = LevelRow(1, 0);
  std::vector<std::uint8_t> buf = src;
  for (auto _ : state) {
    std::memcpy(buf.data(), src.data(), kWidth);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_RowCopy);

void BM_PrintRow(benchmark::State& state) {
  const int inkSet = static_cast<int>(state.range(0));
  const int dotStyle = state.range(1) == 2 ? 4 : 0;
  const int dither = static_cast<int>(state.range(2));
  HalftoneContext ctx;
  TPrintEngine_Multi engine(ctx, [] { return std::make_unique<NullChannel>(); });
  EngineJobSettings s;
  s.InkSet = inkSet;
  s.DotStyle = dotStyle;
  s.DitherType = dither;
  s.NoiseLevel = 5;
  s.OutputWidth = kWidth;
  s.OutputHeight = 1000;
  for (int i = 0; i < 8; ++i) s.ScreenAngles[i] = 15.0 * i;
  PrepareEngine(engine, s);
  engine.OpenOutput(0, "bench", "");
  engine.StartJob();
  RasterRow& row = *engine.Row();
  std::vector<std::vector<std::uint8_t>> src;
  for (int i = 0; i < engine.PlaneCount(); ++i) src.push_back(ContoneRow(kWidth, i, 4));
  for (auto _ : state) {
    for (int i = 0; i < engine.PlaneCount(); ++i) std::memcpy(row.Planes[i], src[i].data(), kWidth);
    row.Direction = -row.Direction;
    engine.PrintRow(row);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
  state.counters["planes"] = engine.PlaneCount();
  state.counters["stream_bytes/s"] =
      benchmark::Counter(static_cast<double>(engine.BytesSent()), benchmark::Counter::kIsRate);
}
// ink set (0: 4 planes, 1: 6, 5: 8; 2 and 4 with light-ink splits), bits per dot, dither type.
BENCHMARK(BM_PrintRow)
    ->ArgNames({"inkset", "bits", "dither"})
    ->Args({0, 1, 0})->Args({0, 2, 0})->Args({1, 1, 0})->Args({1, 2, 0})->Args({5, 1, 0})->Args({5, 2, 0})
    ->Args({2, 1, 0})->Args({4, 2, 0})
    ->Args({0, 1, 2})->Args({0, 2, 2})->Args({1, 1, 2})->Args({5, 1, 2})->Args({5, 2, 2})->Args({5, 1, 5});

}  // namespace
}  // namespace kr
