// Per-row separation: host rows (RGB, L*a*b* or ink codes) into one byte
// plane per ink by lookups in the job's ink tables, the hand-off to the
// engine's output row and the reduced copy for the live preview.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/gcr_record.h"
#include "separation/ink_generation.h"

namespace kr {

struct InkTables;

// Node and carry of an axis, indexed by channel byte + carry (0..258 in use):
// x div 4 and x mod 4 below 252; node 63 with carry 0, 1, 2 for 252..254;
// node 64 without carry from 255 on (node 63 stands for 252, 64 for 255).
inline constexpr std::array<std::int32_t, 261> NodeIndexTable = [] {
  std::array<std::int32_t, 261> t{};
  for (int x = 0; x < 261; ++x) t[static_cast<std::size_t>(x)] = x < 252 ? x / 4 : (x < 255 ? 63 : 64);
  return t;
}();
inline constexpr std::array<std::int32_t, 261> CarryTable = [] {
  std::array<std::int32_t, 261> t{};
  for (int x = 0; x < 261; ++x) t[static_cast<std::size_t>(x)] = x < 252 ? x % 4 : (x < 255 ? x - 252 : 0);
  return t;
}();

// The job's row and preview buffers.
struct RowBuffers {
  int Width = 0;     // W, pixels per host row
  int InkCount = 0;  // N
  // N planes of W + 8 bytes: the most recently separated row.
  std::array<std::vector<std::uint8_t>, 8> InkPlanes;
  // N planes of PreviewWidth x PreviewHeight + 8 bytes: the reduced page.
  std::array<std::vector<std::uint8_t>, 8> PreviewPlanes;
  int PreviewWidth = 0;
  int PreviewHeight = 0;
  int LastPreviewRow = -1;
};

// Frees any previous buffers, then allocates both sets filled with 255 for
// rows of `width` pixels, a page `sourceHeight` rows high and `inkCount`
// planes (at most 8). The preview is 200 rows high and in proportion, at most
// 210 wide (a page with no width or height gets no preview).
void PrepareRowBuffers(RowBuffers& rows, int width, int sourceHeight, int inkCount);
void FreeRowBuffers(RowBuffers& rows);

// Separates the first min(length, W) pixels of a host row into InkPlanes.
// Colour modes 0 and 1: ch1..ch3 = Blue, Green, Red with a carry along the
// row; 2: L*, a*, b* without carry; 5: ink codes (ch4 the code byte) through
// `gen`. Throws Error for a mode without tables, tables of fewer inks than
// the buffers or an invalid ink code.
void SeparateRow(RowBuffers& rows, const InkTables& tables, const InkGenerator& gen, int colourMode,
                 const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3, const std::uint8_t* ch4,
                 int length);

// SeparateRow into `planes` (`inks` buffers of at least `width` bytes) instead
// of the job's buffers: the same values, for rows separated on other threads.
void SeparateRowInto(std::uint8_t* const* planes, int width, int inks, const InkTables& tables,
                     const InkGenerator& gen, int colourMode, const std::uint8_t* ch1, const std::uint8_t* ch2,
                     const std::uint8_t* ch3, const std::uint8_t* ch4, int length);
// True when SeparateRowInto would throw for this row (a mode without tables,
// tables not built for it, or an invalid ink code among the first `length`).
bool SeparationWouldFail(const InkTables& tables, int width, int inks, int colourMode, const std::uint8_t* ch4,
                         int length);

// Copies InkPlanes into the engine's output row of `engineWidth` pixels,
// scaled to that width: all `enginePlaneCount` planes are first set to 255,
// then planes 0..N-1 are filled when N is 4, 6 or 8 (and the engine has them).
void HandRowToEngine(const RowBuffers& rows, std::uint8_t* const* enginePlanes, int enginePlaneCount,
                     int engineWidth);

// HandRowToEngine for one engine plane: true when the planes of `inks` inks
// of `width` pixels are copied at all (else every engine plane stays 255)...
bool HandsPlanesToEngine(int inks, int width, int enginePlaneCount);
// ... and the copy of one plane, scaled from `width` to `engineWidth` pixels.
void HandPlaneToEngine(const std::uint8_t* src, int width, std::uint8_t* dst, int engineWidth);

// The preview row that belongs to output row `currentOutputRow` of
// `outputRowCount` rows: PreviewHeight x (row + 1) div count (-1 without rows).
int PreviewRowFor(const RowBuffers& rows, int currentOutputRow, int outputRowCount);

// Writes preview row r from InkPlanes with the output curves undone; false
// (nothing written) when r is the last row written or outside the preview.
// After true the status window shows row r for InkCount planes.
bool UpdatePreviewRow(RowBuffers& rows, const InkCurves& curves, int r);
// The same from a separated row held elsewhere (InkCount planes of Width).
bool UpdatePreviewRowFrom(RowBuffers& rows, const std::uint8_t* const* planes, const InkCurves& curves, int r);
// True when UpdatePreviewRow(rows, curves, r) would write row r.
bool PreviewRowWanted(const RowBuffers& rows, int lastPreviewRow, int r);

}  // namespace kr
