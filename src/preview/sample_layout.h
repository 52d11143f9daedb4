// Layout of the GMA sample sheet: tiles of header (240 × 120, optional),
// preview picture and caption strip (240 × 40) in rows across the page,
// starting 40 pixels below the top (the title strip). One scale throughout:
// a tile of T = max(preview width, 240) pixels is "Tile Size" millimetres wide,
// for the layout, the diagram and the printed resolution alike.
#pragma once

#include <cstdint>

namespace kr {

inline constexpr int kSampleHeaderWidth = 240;
inline constexpr int kSampleHeaderHeight = 120;
inline constexpr int kSampleCaptionWidth = 240;
inline constexpr int kSampleCaptionHeight = 40;
inline constexpr int kSampleTopMargin = 40;

// Ranges of the wizard's length edits, millimetres.
inline constexpr double kMinTileMm = 10.0, kMaxTileMm = 500.0;
inline constexpr double kMinGapMm = 0.0, kMaxGapMm = 200.0;
inline constexpr double kMinPageMm = 25.4, kMaxPageMm = 10000.0;

struct SampleLayoutInput {
  int PreviewWidth = 0, PreviewHeight = 0;  // W, H of the preview picture
  double TileMm = 25.4, GapMm = 12.7, PageMm = 200.0;
  bool IncludeHeader = false;
  int Count = 0;  // tiles (definitions), 0..36
};

struct SampleLayout {
  double MmPerPixel = 1;  // s = TileMm / T, 1 when TileMm is 0
  int TileWidth = 0, TileHeight = 0;
  int Gap = 0, Page = 0;  // pixels
  int PitchX = 0, PitchY = 0;
  int TotalWidth = 0, TotalHeight = 0;
  int Columns = 0, Rows = 0;
  double WidthMm = 0, HeightMm = 0;
  int PreviewOffset = 0;  // dx: the preview is centred in the tile
  double Dpi = 0;         // T per inch of tile; 0 when TileMm is 0
};

// The flow: tiles left to right; a tile starts a new row when a further tile
// would pass the page; the first tile of a row is always placed.
SampleLayout CalcSampleLayout(const SampleLayoutInput& in);

struct TilePos {
  int X = 0, Y = 0;
};
// Top-left corner of tile i (row-major in the grid).
TilePos SampleTilePosition(const SampleLayout& l, int i);

}  // namespace kr
