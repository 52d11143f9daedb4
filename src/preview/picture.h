// The host's picture made ready for the preview: checked, converted to 24 bits,
// fitted and reduced by area averaging. Pictures are KRBitmaps (top-down rows
// of B, G, R(, A) bytes).
#pragma once

#include <cstdint>

#include "base/bitmap.h"

namespace kr {

// Largest side of the reduced preview picture.
inline constexpr std::int32_t kPreviewMaxSide = 320;

struct PictureSize {
  std::int32_t Width = 0, Height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Throws Error with a message for the user when `bitmap` cannot be read: no
// pixels, a size of 0 or less, a depth other than 24 or 32 bits, or rows
// (stride) shorter than the width.
void CheckPicture(const KRBitmap* bitmap);

// w x h fitted within maxW x maxH, only shrinking, keeping the proportions:
// s = min(maxH / h, maxW / w) in single precision, sides Round(w s), Round(h s),
// each at least 1 pixel.
PictureSize FitSize(std::int32_t w, std::int32_t h, std::int32_t maxW, std::int32_t maxH);

// A 24-bit copy of a checked 24- or 32-bit picture (alpha dropped).
OwnedBitmap ToRgb24(const KRBitmap& picture);

// Area-average reduction of a checked picture (24 or 32 bits) to width x height
// (each 1 .. the picture's side), as a 24-bit bitmap. Each destination pixel is
// seeded with white of weight 1; source columns and rows split into 1/256
// destination pixels (64-bit interval arithmetic); result sum div weight.
// Rows are reduced on worker threads; the bytes are those of one thread.
OwnedBitmap ReducePicture(const KRBitmap& picture, std::int32_t width, std::int32_t height);

// The picture fitted within 320 x 320 and reduced (a 24-bit copy when it fits).
OwnedBitmap PreparePreviewPicture(const KRBitmap& picture);

}  // namespace kr
