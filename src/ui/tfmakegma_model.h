// What the gamut mapping editor computes, without any widget: the mapped RGB
// cube file, the ink trace of one colour through the whole ink-table chain,
// the boundary smoothing runs, the reading of a definition with its gaps named,
// and the clipboard text of a definition. The form only collects input and
// shows these results.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "colour/colour_types.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"

namespace kr {

class ColourSpaceState;
class GamutState;
struct GmaState;
struct ColourContext;
struct ProfileTransform;

// --- Conversions the editor uses --------------------------------------------
// RGB to appearance coordinates: RgbToJab, then the source black tint removed.
Jab EditorRgbToJab(const ColourSpaceState& colour, int r, int g, int b);
// The compression stage alone (no pre-mapping): CompressKClip for method 1,
// else CompressDefault.
void CompressOnly(const GmaRecord& gma, const GamutState& gamut, Jab& colour);

// --- The mapped RGB cube ("Create RGB64 BMP") ---------------------------------
inline constexpr int kRgbCubeSteps = 64;
inline constexpr std::size_t kRgbCubeBytes = 64 * 64 * 64 * 3;  // 786432
// For R index i, G index j, B index k (0..63, i outer, k inner) the colour
// (i, j, k) x 255 div 63 mapped with MapColour and back to RGB: bytes R, G, B.
// `progress(done)` is called every 64 colours; when it returns false the cube
// is abandoned and the result is empty.
std::vector<std::uint8_t> MappedRgbCube(ColourSpaceState& colour, const GmaState& gma, const GamutState& gamut,
                                        const std::function<bool(int done)>& progress = {});
// Where the cube is offered to be saved: `tempDir` + "rgb64.dat".
std::string DefaultRgbCubePath(const std::string& tempDir);
// Writes the cube atomically (a half-written file never replaces a good one).
// Throws IoError naming the file.
void SaveRgbCube(const std::string& path, const std::vector<std::uint8_t>& cube);

// --- The ink trace -------------------------------------------------------------
struct ColourTrace {
  std::vector<std::string> Lines;  // the memo's lines, in order
  std::array<int, 6> Inks{};      // Black .. Green after the ink limit (the bars)
};
// Traces RGB (0..255 each) through mapping, the profile lookup, black generation
// with `gcr`, the ink limit and the linearisation curves. No lookup table
// gives zero inks, as the table path does.
ColourTrace TraceColour(const ProfileTransform& t, ColourContext& cc, const GcrRecord& gcr, int r, int g, int b);

// --- Boundary smoothing ("Smooth Ha", "Smooth La") -------------------------------
// Straightens every band (Ha) or sector (La) of the printer boundary until a
// pass changes nothing. True when anything moved. Throws Error("Assertion
// failure") when the work lasts longer than `limit`.
bool SmoothBoundaryBands(GamutState& gamut, double minAngle, std::chrono::milliseconds limit = std::chrono::seconds(60));
bool SmoothBoundarySectors(GamutState& gamut, double minAngle,
                           std::chrono::milliseconds limit = std::chrono::seconds(60));
// "Recalc Polar": every segment clamped into its own segment and its polar form recomputed.
void RecalcPolar(GamutState& gamut);

// --- Definitions in profiles ---------------------------------------------------
// The outcome of reading a definition for the editor. A file or section that
// does not exist reads nothing (the editor's definition stays); keys missing
// from an existing section read as the defaults and are named.
struct GmaReadResult {
  bool Read = false;                  // `record` holds the definition
  std::string Problem;                // why nothing was read (file, section, bad number)
  std::vector<std::string> Missing;   // keys absent from the section, in the written order
};
GmaReadResult ReadGmaForEditor(GmaRecord& record, const std::string& section, const std::string& fileName,
                               bool& lcMapEnabled);
// The message the editor shows for `result` ("" when the section was whole).
std::string DescribeGmaRead(const GmaReadResult& result, const std::string& section, const std::string& fileName);

// "Copy to Clipboard": "[GMA_0]", "DESC=", "RI#=", "GMA=" and "H0=".."H11=", one a line.
std::string GmaClipboardText(const GmaRecord& gma);

// --- The curve editor ---------------------------------------------------------
// A dragged hue point's value for mouse row y (limited to 0..150): (75 - y) / 75.
double CurveValueAtRow(int y);
// The hue point whose screen position (round(degrees), 75 - round(value x 75))
// lies within 5 pixels of (x, y) in both directions, for value `index`; -1 for none.
int CurvePointNear(const GmaRecord& gma, int index, int x, int y);

}  // namespace kr
