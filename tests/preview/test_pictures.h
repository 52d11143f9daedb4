// Pictures for the preview tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bitmap.h"
#include "colour/colour_types.h"

namespace kr::test {

// A picture of w x h pixels of `bpp` bits (24 or 32) with rows padded by
// `pad` bytes, the colour of each pixel from fn(x, y); alpha bytes 0x5A.
inline OwnedBitmap MakePicture(std::int32_t w, std::int32_t h, int bpp, const std::function<Rgb8(int, int)>& fn,
                               int pad = 0) {
  auto* b = new KRBitmap{};
  b->Width = w;
  b->Height = h;
  b->BitsPerPixel = bpp;
  b->Stride = w * (bpp / 8) + pad;
  b->Bits = new std::uint8_t[static_cast<std::size_t>(b->Stride) * h];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = fn(x, y);
      std::uint8_t* p = b->Bits + static_cast<std::ptrdiff_t>(y) * b->Stride + x * (bpp / 8);
      p[0] = static_cast<std::uint8_t>(c.B);
      p[1] = static_cast<std::uint8_t>(c.G);
      p[2] = static_cast<std::uint8_t>(c.R);
      if (bpp == 32) p[3] = 0x5A;
    }
  return OwnedBitmap(b);
}

// The 80 x 320 chart of 64 swatches of 20 x 20: swatch (i, j, k) at left 20 i,
// top 20 (4 j + k), colour (i, j, k) x 255 div 3.
inline OwnedBitmap SwatchChart(int bpp = 24) {
  return MakePicture(80, 320, bpp, [](int x, int y) {
    const int i = x / 20, j = y / 80, k = (y / 20) % 4;
    return Rgb8{i * 255 / 3, j * 255 / 3, k * 255 / 3};
  });
}

inline Rgb8 PixelAt(const KRBitmap& b, int x, int y) {
  const std::uint8_t* p = b.Bits + static_cast<std::ptrdiff_t>(y) * b.Stride + x * (b.BitsPerPixel / 8);
  return {p[2], p[1], p[0]};
}

}  // namespace kr::test
