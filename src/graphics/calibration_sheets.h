// Calibration and test sheets as bitmaps of ink-code pixels (32 bits: level 0,
// level 1, level 2, ink code in memory order; levels are ink amounts, 0 = none)
// or, for swatch sheets, two 24-bit images of six ink amounts. All sheets are
// composed at 100 pixels per inch and are pure functions of their inputs.
//
// Sheets with header lines render them in "Courier New" (swatch headings in
// "Arial"), which needs a QGuiApplication; with no header lines no text is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bitmap.h"

namespace kr {

struct BitmapDeleter {
  void operator()(KRBitmap* b) const { FreeBitmap(b); }
};
using SheetBitmap = std::unique_ptr<KRBitmap, BitmapDeleter>;

// One ink-code pixel: levels 0..2 and the code byte.
using InkCodePixel = std::array<std::uint8_t, 4>;

// A scale of 0 means 6; the patch unit is 6 x scale pixels. Throws Error for a
// negative scale or one above 50.
int SheetScale(int scale);

// Height in pixels of the header block of `lines` at `scale` (0 for no lines).
int HeaderBlockHeight(std::span<const std::string> lines, int scale);

// Ramp sheet: (118 s + 1) x 160 s, header block, then up to `rampCount` ramps of
// 32 patches each (K, C, M, Y, Or, Gr; ramps from the seventh on carry no ink).
SheetBitmap RampSheet(std::span<const std::string> header, int scale, int rampCount);
// Single black ramp: (118 s + 1) x 19 s, no header.
SheetBitmap SingleRampSheet(int scale);

// Patch sheet kinds: 0 (8 x 16, two 4 x 4 x 4 grids), 10 (9 x 15, 5 x 5 x 5),
// 20 (12 x 18, 6 x 6 x 6). Throws Error for any other kind.
enum class PatchKind { Grid4 = 0, Grid5 = 10, Grid6 = 20 };
PatchKind PatchKindFromNumber(int kind);
SheetBitmap PatchSheet(std::span<const std::string> header, int scale, int inkCode, PatchKind kind);

// Test-colour sheet: rows of 16 patches showing entries 0..lastIndex of `table`
// (entries beyond lastIndex or the table are four zero bytes); `entry` >= 1
// shows that one entry in every patch instead.
SheetBitmap TestColourSheet(std::span<const std::string> header, int scale, int lastIndex,
                            std::span<const InkCodePixel> table, int entry);

// The code tables of the primary-combination sheets, by header name "CMYK",
// "CMYKOrGr", "CMYKOrGrRdBl" (15, 42 and 93 entries). Throws Error otherwise.
std::vector<InkCodePixel> PrimaryCombinationTable(const std::string& name);

}  // namespace kr
