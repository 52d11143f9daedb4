// Swatch lines of a profile's "SWATCHES" section and the measurement set the
// compiler fits its model to.
//
// A swatch line: six ink amounts K, C, M, Y, Orange, Green as hexadecimal
// 00..FF, the kind " C" (colour patch) or " S" (spacer), three measured values
// (XYZ x 100, two decimals) and an optional display colour in blue, green, red
// order, e.g. "00,FF,00,00,00,00, C,11.46,16.77,47.31,B58100".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/colour_types.h"

namespace kr {
class IniFile;
}

namespace kr::orvane {

inline constexpr int kInkCount = 6;  // K, C, M, Y, Orange, Green
inline constexpr const char* kInkNames[kInkCount] = {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green"};
inline constexpr const char* kSwatchSection = "SWATCHES";

// At least this many colour patches besides the paper are needed for a fit.
inline constexpr int kMinimumPatches = 20;

struct SwatchLine {
  std::array<int, kInkCount> Amounts{};  // 0..255, 0 = no ink
  bool Spacer = false;
  Vec3 Values;                            // measured XYZ x 100
  std::uint32_t Display = 0;              // 0x00BBGGRR as written (blue first)
};

// "KK,CC,MM,YY,OO,GG, C,X.XX,Y.YY,Z.ZZ,BBGGRR".
std::string FormatSwatchLine(const SwatchLine& line);

struct Patch {
  std::array<double, kInkCount> Inks{};  // 0..1
  Vec3 Xyz;                              // measured XYZ x 100
  int Key = 0;                           // the line's key in "SWATCHES"
};

struct MeasurementSet {
  std::vector<Patch> Patches;            // colour patches, paper patches included
  Vec3 Paper;                            // mean XYZ x 100 of the paper patches
  int PaperPatches = 0;
  std::array<bool, kInkCount> InkUsed{};  // some patch carries the ink
};

// The swatch lines of the profile as the driver's swatch reader collects them:
// keys "0" .. COUNT - 1 of "SWATCHES", empty values skipped; each entry holds
// its key number and text.
struct RawSwatch {
  int Key = 0;
  std::string Text;
};
std::vector<RawSwatch> ReadSwatchLines(const IniFile& profile);

// Parses and checks every line. Throws Error with a message naming the line for
// a missing patch kind, an ink count other than six, an amount that is not
// hexadecimal 00..FF, a missing, non-numeric or negative measured value; and for
// a set with no paper patch (a colour patch without ink) or fewer than
// kMinimumPatches other colour patches. Spacers are skipped.
MeasurementSet ParseMeasurements(const std::vector<RawSwatch>& lines);

}  // namespace kr::orvane
