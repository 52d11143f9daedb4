// The composite preview of a decoded print: each ink at its nominal colour
// (light inks lighter), the cut path on top in red, with square pixels at the
// job's lower resolution times a scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/stream_decoder.h"

namespace cj70decode {

// Pixels of a preview larger than this are refused (3 bytes each in memory).
inline constexpr std::int64_t kMaxPreviewPixels = 200'000'000;
// The PNG format as libpng writes it allows no side above this.
inline constexpr std::int64_t kMaxPreviewSide = 1'000'000;

struct PreviewOptions {
  int Bits = 1;          // bits per dot of the rows
  int InkSet = 0;        // colours of planes 4..7
  double XDpi = 360;     // job resolution across
  double YDpi = 360;     // and along the media
  double Scale = 1;      // 0 < Scale <= 1, on top of the square-pixel resolution
};

struct PreviewSize {
  std::int64_t Width = 0, Height = 0;
  double Sx = 1, Sy = 1;  // output pixels per raster pixel across and along
};

// The size the preview will have (cheap: nothing is rendered).
PreviewSize PreviewSizeOf(const kr::DecodedStream& d, const PreviewOptions& o);
// The largest scale (a round fraction) that brings the preview within the limits.
double ScaleThatFits(const PreviewSize& full, double scale);

struct PreviewImage {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;  // top-down rows, 3 bytes per pixel
};

// Renders the preview; raster pixels that share an output pixel are averaged.
// The size must be within the limits (checked by the caller).
PreviewImage RenderPreview(const kr::DecodedStream& d, const PreviewOptions& o);

// Writes an RGB PNG with fast compression. Returns false with `err` set.
bool WritePng(const std::string& path, const PreviewImage& image, std::string& err);

// The ink names of the planes for an ink set.
std::vector<std::string> InkNames(int inkSet, int planes);
int DefaultInkSet(int planes);

}  // namespace cj70decode
