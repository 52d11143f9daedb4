/*
 * Turns the millimetre lengths of the sample sheet into one pixel grid and places tiles on it.
 * CalcSampleLayout walks the tiles once to find the extent, then derives columns and rows from it,
 * so SampleTilePosition needs only a division and a remainder to find a tile.
 */
#include "preview/sample_layout.h"

#include <algorithm>

#include "base/numeric.h"

namespace kr {

SampleLayout CalcSampleLayout(const SampleLayoutInput& in) {
  SampleLayout l;
  const int t = std::max(in.PreviewWidth, kSampleHeaderWidth);
  l.MmPerPixel = in.TileMm / t;
  if (l.MmPerPixel == 0) l.MmPerPixel = 1;
  l.TileWidth = t;
  l.TileHeight = in.PreviewHeight + kSampleCaptionHeight + (in.IncludeHeader ? kSampleHeaderHeight : 0);
  l.Gap = std::max(0, Round32(in.GapMm / l.MmPerPixel));
  l.Page = Round32(in.PageMm / l.MmPerPixel);
  l.PitchX = l.TileWidth + l.Gap;
  l.PitchY = l.TileHeight + l.Gap;
  l.PreviewOffset = (t - in.PreviewWidth) / 2;  // truncated toward zero
  const double inches = in.TileMm / 25.4;
  l.Dpi = inches != 0 ? t / inches : 0;

  // 64 bits wide, because the sums may pass the int range before the totals are clamped.
  std::int64_t x = 0, y = kSampleTopMargin, right = 0, bottom = 0;
  for (int i = 0; i < in.Count; ++i) {
    right = std::max(right, x + l.TileWidth);
    bottom = std::max(bottom, y + l.TileHeight);
    // Asks whether the tile after this one still fits. With tiles of 240, gaps of 120 and a page
    // of 1890, the tile at 1440 would need 2040, so the fifth tile ends its row.
    if (x + l.TileWidth + l.Gap + l.TileWidth > l.Page) {
      x = 0;
      y += l.TileHeight + l.Gap;
    } else {
      x += l.TileWidth + l.Gap;
    }
  }
  l.TotalWidth = static_cast<int>(std::min<std::int64_t>(right, INT32_MAX));
  l.TotalHeight = static_cast<int>(std::min<std::int64_t>(bottom, INT32_MAX));
  // One extra gap makes the extent a whole number of pitches: (1680 + 120) / 360 = 5 columns.
  if (in.Count > 0) {
    // Rows counted below the title strip, so that a tile and gap of 40
    // pixels or less do not count the strip as a row.
    l.Columns = static_cast<int>((right + l.Gap) / (l.TileWidth + l.Gap));
    l.Rows = static_cast<int>((bottom - kSampleTopMargin + l.Gap) / (l.TileHeight + l.Gap));
  }
  l.WidthMm = l.TotalWidth * l.MmPerPixel;
  l.HeightMm = l.TotalHeight * l.MmPerPixel;
  return l;
}

TilePos SampleTilePosition(const SampleLayout& l, int i) {
  if (l.Columns <= 0) return {0, kSampleTopMargin};
  const int r = i / l.Columns, c = i % l.Columns;
  return {l.PitchX * c, l.PitchY * r + kSampleTopMargin};
}

}  // namespace kr
