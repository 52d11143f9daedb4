// Colour charts: 320 patches of one hue (20 lightness rows A..T by 16 chroma
// columns 1..16) out to the printer's largest chroma at that hue, the
// patches' L*a*b* values as a named colour list, and the list file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "colour/colour_types.h"

namespace kr {

class ColourSpaceState;
class GamutState;

inline constexpr int kChartRows = 20;
inline constexpr int kChartColumns = 16;
inline constexpr int kChartPatches = kChartRows * kChartColumns;
// The printed chart: Lab encoded, handed to the host at 100 dots per inch.
inline constexpr int kPrintChartWidth = 810;
inline constexpr int kPrintChartHeight = 1035;
inline constexpr int kPrintChartDpi = 100;

struct ChartHue {
  const char* Name;
  double Degrees;
};
// The twelve named hues of the drop-down list, in list order.
extern const ChartHue kChartHues[12];

// Index of the named hue nearest to `degrees` by circular distance (first
// minimum wins): 0 gives "Maroon", 350 "Magenta".
int NearestChartHue(double degrees);

// The cusp chroma at `hue` (radians): the printer boundary's largest chroma,
// or 100 when that is not a positive finite number (no gamut loaded).
double ChartCusp(const GamutState& gamut, double hue);

// Appearance coordinates of patch (row 0..19, column 0..15):
// J = (row + 0.5) × 5, C = (column + 0.5) × cusp / 15 along `hue` (radians).
Jab ChartPatchJab(int row, int column, double hue, double cusp);
// "A1" .. "T16".
std::string ChartPatchName(int row, int column);

struct ColourChart {
  QImage Image;            // Format_RGB32
  double Cusp = 0;
  // With a list requested: "[ColorChart Info]", "ChartName=NAME", "[Colors]",
  // then "A1=L,a,b" .. "T16=L,a,b" (two decimals, '.' separator).
  std::vector<std::string> List;
};

struct ChartOptions {
  int Width = 0, Height = 0;
  std::string Name;       // shown in the title
  bool LabEncoded = false;
  bool WithList = false;
  double Hue = 0;         // radians
};

// Draws the chart (needs a QGuiApplication for its text). Throws Error for a
// width below 17 or a height of 0 or less.
ColourChart DrawColourChart(ColourSpaceState& colour, const GamutState& gamut, const ChartOptions& o);

// A typed chart name made fit to be a file name: blanks trimmed; refused
// (Error with the reason) when empty, longer than 120 bytes, made of dots only,
// starting with a dot, or holding '/', '\', a control character or one of
// : * ? " < > |.
std::string SanitiseChartName(std::string_view name);
// profileDir + "ColorCharts/" + sanitised name + ".ini".
std::string ChartListPath(const std::string& profileDir, std::string_view name);
// Creates the folder when missing and writes the lines (LF ends) atomically:
// the old file stays whole when anything fails. Throws IoError.
void SaveChartList(const std::string& path, const std::vector<std::string>& lines);

struct ChartColour {
  std::string Name;
  Lab Value;
};
struct ChartList {
  std::string ChartName;
  std::vector<ChartColour> Colours;
};
// Reads a colour list file. Throws Error naming the file and the first bad line
// when it is missing, lacks a section or the name, holds a colour line that is
// not NAME=L,a,b with three numbers, or has no colours; nothing is returned half.
ChartList ReadChartList(const std::string& path);
ChartList ParseChartList(std::string_view text, const std::string& path);

}  // namespace kr
