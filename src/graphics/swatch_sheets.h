// Swatch sheets: the patches of a profile's "SWATCHES" lines on two 24-bit
// images of 800 x 1100 pixels (100 pixels per inch), black = no ink. Image A's
// bytes 0, 1, 2 are the K, C, M amounts, image B's the Y, Or, Gr amounts.
// Headings are drawn in "Arial" (needs a QGuiApplication).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/calibration_sheets.h"

namespace kr {

class IniFile;

inline constexpr int kSwatchSheetWidth = 800;
inline constexpr int kSwatchSheetHeight = 1100;
inline constexpr int kSwatchColumns = 18;
inline constexpr int kSwatchesPerSheet = 432;  // 24 rows of 18

struct SwatchSheet {
  SheetBitmap A;  // K, C, M
  SheetBitmap B;  // Y, Or, Gr
};

// Line d (below kSwatchesPerSheet) fills the 36-pixel square at
// x = 44 (d mod 18) + 4, y = 44 (d / 18) + 48 with its six amounts; an empty
// line or one that does not parse leaves its square without ink. Heading 1 is
// written at (4, 4), heading 2 at (4, 20), in K only.
SwatchSheet BuildSwatchSheet(std::span<const std::string> lines, const std::string& heading1,
                             const std::string& heading2);

// The six amounts K, C, M, Y, Or, Gr of a swatch line (fields split at commas
// and blanks, double quotes grouping; each of the first six one or two
// hexadecimal digits); false when the line does not parse.
bool ParseSwatchAmounts(const std::string& line, std::array<std::uint8_t, 6>& amounts);

// The swatch lines of a profile: keys "0" .. n - 1 of section "SWATCHES", where
// n is its "COUNT" (0 when absent) capped at the number of other keys present.
// A missing or empty key gives an empty line, so later lines keep their places.
std::vector<std::string> ReadProfileSwatches(const IniFile& profile);
std::vector<std::string> ReadProfileSwatches(const std::string& profilePath);

// What the first heading of a swatch page names.
struct SwatchHeadingFacts {
  std::string ProfileFile;  // file name shown in "Profile (...)"
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // GcrSettings
  int XResolution = 0, YResolution = 0;
};
// "Profile (NAME)  ROLAND_CJ70 UCR: X1,Y1,X2,Y2  Res: XR x YR PP.page".
std::string SwatchHeading1(const SwatchHeadingFacts& facts, int page);

// The pages of `lines`, kSwatchesPerSheet to a page, numbered from 1.
std::vector<SwatchSheet> SwatchPages(std::span<const std::string> lines, const SwatchHeadingFacts& facts,
                                     const std::string& heading2);

}  // namespace kr
