// The soft proof's costs: making the preview of a large host picture (goal
// <= 1 s for 14173 x 10000), and a change of definition: re-mapping the
// palette (up to 2002 colours) and redrawing the 320-pixel preview (goal
// <= 50 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "preview/preview.h"

namespace kr {
namespace {

struct State {
  ColourSpaceState Colour;
  GmaState Gma;
  GamutState Gamut{Colour};
  PreviewState Preview;
  ColourContext Cc{Colour, Gamut, Gma};
  State() {
    // A printer-like gamut: the source pulled towards J = 50 and desaturated,
    // so that every colour is really mapped.
    Gamut.PrinterBoundary = Gamut.SourceBoundary;
    for (auto& row : Gamut.PrinterBoundary)
      for (BoundarySegment& s : row) {
        s.J = static_cast<float>(50 + 0.85 * (s.J - 50));
        s.A *= 0.65f;
        s.B *= 0.65f;
      }
    Gamut.PrinterBlackJ = static_cast<float>(50 + 0.85 * (Gamut.SourceBlackJ - 50));
    Gma.LcMapEnabled = true;
    PrepareMappedSource(Gma, Gamut);
  }
};

// A photograph-like picture: smooth ramps with a fine texture, many colours.
struct Picture {
  KRBitmap Bitmap{};
  std::vector<std::uint8_t> Bits;
  Picture(std::int32_t w, std::int32_t h, std::int32_t bpp) {
    const std::int32_t bytes = bpp / 8;
    Bitmap = {w, h, bpp, (w * bytes + 3) / 4 * 4, nullptr};
    Bits.resize(static_cast<std::size_t>(Bitmap.Stride) * h);
    Bitmap.Bits = Bits.data();
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* p = Bits.data() + static_cast<std::size_t>(y) * Bitmap.Stride;
      for (std::int32_t x = 0; x < w; ++x, p += bytes) {
        p[0] = static_cast<std::uint8_t>((x * 255LL) / w);
        p[1] = static_cast<std::uint8_t>((y * 255LL) / h);
        p[2] = static_cast<std::uint8_t>(((x ^ y) & 63) * 4);
      }
    }
  }
};

void BM_SetPreviewPicture(benchmark::State& st) {
  State s;
  const Picture pic(static_cast<std::int32_t>(st.range(0)), static_cast<std::int32_t>(st.range(1)),
                    static_cast<std::int32_t>(st.range(2)));
  for (auto _ : st) {
    SetPreviewPicture(s.Preview, s.Cc, pic.Bitmap);
    benchmark::DoNotOptimize(s.Preview.PreviewIndex.data());
  }
  st.counters["palette"] = static_cast<double>(s.Preview.PreviewPalette.size());
  st.SetItemsProcessed(st.iterations() * st.range(0) * st.range(1));
}
BENCHMARK(BM_SetPreviewPicture)
    ->Args({14173, 10000, 24})
    ->Args({14173, 10000, 32})
    ->Args({640, 480, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A change of definition in the GMA preview: map every palette colour, convert
// it for the monitor, draw the 320-pixel picture.
void BM_RemapAndRedraw(benchmark::State& st) {
  State s;
  s.Preview.PaletteColourCount = 2000;
  const Picture pic(1600, 1200, 24);
  SetPreviewPicture(s.Preview, s.Cc, pic.Bitmap);
  double saturation = 0.5;
  for (auto _ : st) {
    saturation = saturation > 0.8 ? 0.5 : saturation + 0.01;
    s.Gma.CurrentGma.Params[3] = saturation;
    RefreshPreviewPalette(s.Preview, s.Cc);
    OwnedBitmap out = RenderPreview(s.Preview, 0, 0);
    benchmark::DoNotOptimize(out->Bits);
  }
  st.counters["palette"] = static_cast<double>(s.Preview.PreviewPalette.size());
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(s.Preview.PreviewPalette.size()));
}
BENCHMARK(BM_RemapAndRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kr
