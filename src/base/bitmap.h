// Bitmaps exchanged with the host (KRBitmap: top-down rows of B, G, R(, A)
// bytes). Those the library hands out are allocated here and freed by the
// host with Plugin_FreeBitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "roland_cj70.h"

namespace kr {

// A white bitmap of width × height pixels (24 or 32 bits), rows padded to 4
// bytes. Throws Error for a size of 0 or less, above 65536, or another depth.
KRBitmap* NewBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
// Frees a bitmap from NewBitmap; null does nothing.
void FreeBitmap(KRBitmap* bitmap);

struct BitmapFree {
  void operator()(KRBitmap* b) const { FreeBitmap(b); }
};
// A bitmap from NewBitmap that frees itself.
using OwnedBitmap = std::unique_ptr<KRBitmap, BitmapFree>;

}  // namespace kr
