// The print-file preview: decoding, rendering and PNG writing of a sample-sized
// stream (items = raster pixels), and the cut path with long segments.
// Compare with `kestrane print data/sample-chart.png`: the preview of a print
// should not take longer than printing it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

#include <string>

#include "engine/packbits.h"
#include "engine/stream_decoder.h"
#include "preview.h"

namespace {

// A decoded stream of `w` x `h` pixels on four planes with a busy 2-bit pattern.
kr::DecodedStream Stream(int w, int h) {
  kr::DecodedStream d;
  d.RasterWidth = w + 2;
  d.Rows = h;
  d.Planes = 4;
  const std::size_t bytes = static_cast<std::size_t>(w + 3) / 4;
  for (int r = 0; r < h; ++r)
    for (int p = 0; p < 4; ++p) {
      std::vector<std::uint8_t> row(bytes);
      for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>((i * 37 + r * 11 + p * 5) & 0xFF);
      d.PlaneRows.push_back(std::move(row));
    }
  return d;
}

void BM_RenderPreview(benchmark::State& state) {
  const kr::DecodedStream d = Stream(4000, 256);
  const cj70decode::PreviewOptions o{.Bits = 2, .InkSet = 0, .XDpi = 360, .YDpi = 360, .Scale = 1};
  for (auto _ : state) benchmark::DoNotOptimize(cj70decode::RenderPreview(d, o).Rgb.data());
  state.SetItemsProcessed(state.iterations() * 4000 * 256);
}
BENCHMARK(BM_RenderPreview)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State& state) {
  const kr::DecodedStream d = Stream(4000, 256);
  const auto img = cj70decode::RenderPreview(d, {.Bits = 2, .InkSet = 0, .XDpi = 360, .YDpi = 360, .Scale = 1});
  const std::string path = "/tmp/kr-decode-bench-" + std::to_string(::getpid()) + ".png";
  std::string err;
  for (auto _ : state) benchmark::DoNotOptimize(cj70decode::WritePng(path, img, err));
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * 4000 * 256);
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

// A thousand pen-down segments reaching far beyond the media, as a damaged
// or hostile cut file has them: the cost follows the image, not their length.
void BM_LongCutSegments(benchmark::State& state) {
  kr::DecodedStream d = Stream(2000, 64);
  for (int i = 0; i < 1000; ++i) {
    d.Cut.push_back({-1'000'000'000'000, 10 * (i % 20), true});
    d.Cut.push_back({2000, 10 * (i % 20) + 5, true});
  }
  const cj70decode::PreviewOptions o{.Bits = 2, .InkSet = 0, .XDpi = 1016, .YDpi = 1016, .Scale = 1};
  for (auto _ : state) benchmark::DoNotOptimize(cj70decode::RenderPreview(d, o).Rgb.data());
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LongCutSegments)->Unit(benchmark::kMillisecond);

}  // namespace
