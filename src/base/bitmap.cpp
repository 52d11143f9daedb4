/*
 * Allocates and releases pixel buffers; the KRBitmap record and its Bits are two separate heap
 * blocks, so a bitmap must be released through FreeBitmap, not by a plain delete.
 */
#include "base/bitmap.h"

#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"

namespace kr {

KRBitmap* NewBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width > 65536 || height > 65536)
    throw Error("Cannot make a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  auto* b = new KRBitmap{};
  b->Width = width;
  b->Height = height;
  b->BitsPerPixel = bitsPerPixel;
  // Rounds the row up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, and (15 + 3) / 4 * 4
  // = 16.
  b->Stride = (width * (bitsPerPixel / 8) + 3) / 4 * 4;
  const std::size_t size = static_cast<std::size_t>(b->Stride) * height;
  b->Bits = new (std::nothrow) std::uint8_t[size];
  if (!b->Bits) {
    delete b;
    throw Error("Not enough memory for a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
  }
  std::memset(b->Bits, 0xFF, size);
  return b;
}

void FreeBitmap(KRBitmap* bitmap) {
  if (!bitmap) return;
  delete[] bitmap->Bits;
  delete bitmap;
}

}  // namespace kr
