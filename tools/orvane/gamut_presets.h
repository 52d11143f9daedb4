// The gamut-mapping presets a compiled profile carries ("GMA_0" .. "GMA_3" and
// "GAM_0"). They start from the gamut editor's factory presets and are then
// fitted to this printer: the saturation and photo presets (and the default)
// carry the RGB working space's primaries and secondaries onto the printer's
// own, the accurate preset leaves colours the printer can print where they are.
// The figures that show it go into the profile's "Forward Model" section.
#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "records/gma_record.h"
#include "separator.h"

namespace kr {
class IniFile;
}

namespace kr::orvane {

// Primaries and secondaries in hue order, as the hue points of a definition run.
inline constexpr int kPrimaries = 6;
inline constexpr const char* kPrimaryNames[kPrimaries] = {"Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};
// The working-space colours: red, yellow, green, cyan, blue, magenta.
inline constexpr int kSourcePrimaries[kPrimaries][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                                        {0, 255, 255}, {0, 0, 255}, {255, 0, 255}};

// The printer's own primaries and secondaries: solid yellow, cyan, magenta and
// the overprints red = M + Y, green = C + Y, blue = C + M, each brought within
// the total ink limit. Amounts as the driver sends them.
std::array<Inks, kPrimaries> PrinterPrimaryInks(const Separator& separator);
// What they print, in appearance coordinates.
std::array<Jab, kPrimaries> PrinterPrimaries(const Separator& separator, const ColourSpaceState& colour);

// Makes each printer primary a point of the boundary: where the outline at the
// primary's hue falls short of it (a segment keeps only its farthest sample,
// and between two segments' points the outline takes the chord), the
// primary's segment takes the primary instead, when that point lies at least
// 95 % as far out as the one it replaces. The gamut mapping cannot go beyond
// the outline, so without this a primary can never print at full strength.
void PutPrimariesOnBoundary(GamutBoundary& b, const std::array<Jab, kPrimaries>& primaries);

// The gamut mapping as the plug-in runs it with a compiled profile: the RGB
// working space's gamut as the source, the profile's boundary and black as the
// printer, the lightness and chroma pre-mapping on (as after any profile load).
class PresetMapper {
 public:
  PresetMapper(const GamutBoundary& printer, double printerBlackJ);
  PresetMapper(const PresetMapper& other);
  PresetMapper& operator=(const PresetMapper&) = delete;

  // An RGB colour in appearance coordinates, converted as the driver does.
  Jab Source(int r, int g, int b) const;
  // Makes `gma` the definition in use; the mapped source gamut follows.
  void Use(const GmaRecord& gma);
  const GmaRecord& InUse() const { return Gma_.CurrentGma; }
  Jab Map(Jab colour) const;

  const GamutState& Gamut() const { return Gamut_; }

 private:
  ColourSpaceState Colour_;
  GamutState Gamut_;
  GmaState Gma_;
};

// Largest chroma of the boundary at `hue` over all bands.
double CuspChroma(const GamutBoundary& b, double hue);

struct PrimaryFigure {
  Jab Source, Mapped, Printer;
  double HueError = 0;  // degrees: mapped hue minus the printer primary's, -180..180
  double Chroma = 0;    // mapped chroma / the printer boundary's cusp chroma at the printer primary's hue
};
// How `gma` maps the working space's primaries, against the printer's.
std::array<PrimaryFigure, kPrimaries> MeasurePrimaries(PresetMapper& mapper, const GmaRecord& gma,
                                                       const std::array<Jab, kPrimaries>& printer);

// Fits the per-hue values of `gma` so that the working space's primaries land
// on the printer's `printer` primaries: hue shift, chroma range and lightness
// skew at the primaries' hues, linear in hue between them. With the K Clip
// method the cusp (Target, TargetSpread) and otherwise the lightness-anchor
// interval of every hue point are taken at the hue it maps to.
// Only the primaries of `aim` are steered (and of those only the ones the
// printer gives chroma); the others keep their hue and tones. Should the
// printer's primaries run round the hue circle in another order, the hue
// turns are reduced until no hue overtakes another.
// `printed`, when given, is the colour the compiled table prints for a mapped
// colour; the lightness is then aimed by what prints rather than by the mapping.
void AimPrimaries(GmaRecord& gma, PresetMapper& mapper, const std::array<Jab, kPrimaries>& printer,
                  const std::array<bool, kPrimaries>& aim = {true, true, true, true, true, true},
                  const std::function<Jab(const Jab&)>& printed = nullptr);
// The primaries whose inks the printer has (`used`: K, C, M, Y, ...).
std::array<bool, kPrimaries> PrimariesTheInksMake(const std::array<bool, kInkCount>& used);

// Sets Target and TargetSpread of every hue point from the printer's cusp at
// the hue the point's colours are printed at (its angle turned by its hue
// shift): "LT" and "LS" for the K Clip method, "?" otherwise, with the
// editor's default amounts.
void TakeCuspsAtPrintedHues(GmaRecord& gma, const GamutBoundary& boundary, double blackJ);

// Scales the steering of AimPrimaries (hue shift, lightness skew, chroma
// range) by `strength` and takes the cusps again.
void ScaleSteering(GmaRecord& gma, double strength, const GamutBoundary& boundary, double blackJ);
// The default preset's share of the steering.
inline constexpr double kDefaultSteering = 0.5;

// Tone scale of the accurate preset: lightness, contrast and saturation pass
// unchanged from the printer's black up to white.
void ColorimetricTones(GmaRecord& gma, double sourceBlackJ, double printerBlackJ);

// Working-space colours the printer reproduces (a grid of the RGB cube whose
// colour the separator reaches within 0.1), with their intended L*a*b*.
struct InGamutSet {
  std::vector<std::array<int, 3>> Rgb;
  std::vector<Lab> Colour;
};
InGamutSet InGamutColours(const Separator& separator, const ColourSpaceState& colour, int threads);
// Mean CIEDE2000 between those colours and their mapping under `gma`.
double InGamutError(PresetMapper& mapper, const GmaRecord& gma, const InGamutSet& set, const ColourSpaceState& colour);

struct PresetFigures {
  std::string Section;  // "GMA_0" .. "GMA_3"
  std::string Desc;
  std::array<PrimaryFigure, kPrimaries> Primaries{};
  std::array<double, kPrimaries> OwnInk{};  // the primary's own ink(s) in the lookup table at the mapped colour, 0..1 (the smaller of two)
  double InGamutMeanDE2000 = 0;
};

// Computes the four presets for the profile's boundary, writes them into
// `profile` ("GMA_0" .. "GMA_3", and "GAM_0" = the default) and their figures
// into its "Forward Model" section. `lut` is the compiled table (LUT file image).
std::vector<PresetFigures> WritePresets(IniFile& profile, const GamutBoundary& printer, double printerBlackJ,
                                        const Separator& separator, const ColourSpaceState& colour,
                                        const std::vector<std::uint8_t>& lut, int threads);

// Bounds the saturation and photo presets are held to: each primary within
// 5 degrees of the printer's hue and at 90 % of the cusp chroma there or more.
inline constexpr double kPrimaryHueBound = 5.0;
inline constexpr double kPrimaryChromaBound = 0.90;
// The primaries that miss those bounds under `f`, by name ("" when none).
std::string MissedPrimaries(const PresetFigures& f);

// For the saturation and photo presets, which primaries miss the bounds.
std::vector<std::string> PresetWarnings(const std::vector<PresetFigures>& presets);
// One line per preset: the primaries against the printer's, in-gamut change.
void PrintPresetReport(std::ostream& out, const std::vector<PresetFigures>& presets);

}  // namespace kr::orvane
