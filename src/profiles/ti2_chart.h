// The patches of a printed swatch sheet as a CGATS ".ti2" chart, the file a
// measuring program (ArgyllCMS chartread, fakeread) reads to know what each
// patch holds and where it sits. The ".ti3" it writes back carries the same
// device values with their readings and goes into a profile with
// `orvane import-cgats`.
//
//   std::vector<PatchInks> inks = ...;   // one per swatch line, in sheet order
//   WriteTi2File(path, inks, {.Inks = ChartInks::Cmyk, .Descriptor = heading});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kr {

// K, C, M, Y, Or, Gr ink amounts of one patch, 0 = no ink, 255 = full ink.
using PatchInks = std::array<std::uint8_t, 6>;

// The colorants the printer lays down: a four-ink set prints no Or and Gr.
enum class ChartInks { Cmyk, Cmykog };

// Where the patches sit: the swatch sheet's grid (100 pixels per inch, squares
// of 36 pixels on a 44-pixel pitch, 18 to a row, 432 to a sheet).
struct ChartLayout {
  int Columns = 18;
  int PerSheet = 432;
  int PatchPixels = 36;
  int PitchPixels = 44;
  int PixelsPerInch = 100;
};

struct Ti2Options {
  ChartInks Inks = ChartInks::Cmyk;
  // "CTI2"; "CTI1" gives the same table as the ".ti1" that ArgyllCMS fakeread
  // (a simulated instrument) takes.
  std::string Identifier = "CTI2";
  std::string Descriptor{};               // e.g. the sheet's heading; default a generic title
  std::string Instrument = "X-Rite i1 Pro";  // the reading instrument the chart is laid out for
  std::string Created{};                  // default: the current local time
  std::optional<double> TotalInkLimit{};  // percent, written when set
  ChartLayout Layout{};
};

// The location label of patch `index`: the strip is the sheet row, lettered
// A..Z, AA, AB, ... running on over the sheets; the patch is its column from 1
// ("A1", "A18", "B1", ... page 2 starts at "Y1").
std::string PatchLocation(int index, const ChartLayout& layout = {});

// The chart text: patches in sheet order (SAMPLE_ID 1, 2, ...), device values
// in percent, the location of each, and the strip layout chartread needs
// (STEPS_IN_PASS = columns, PASSES_IN_STRIPS2 = rows of each sheet). With
// ChartInks::Cmyk the Or and Gr amounts are not part of the chart (the printer
// has no such inks). Line breaks in the descriptor become blanks and double
// quotes single ones (CGATS text is one quoted line). Throws Error for no
// patches or a bad layout.
std::string Ti2Chart(std::span<const PatchInks> patches, const Ti2Options& options = {});

// Writes the chart atomically (temporary file, fsync, rename), mode 0644.
// Throws IoError naming the file.
void WriteTi2File(const std::string& path, std::span<const PatchInks> patches, const Ti2Options& options = {});

}  // namespace kr
