// Automatic per-hue values of a gamut mapping definition, taken from the printer
// boundary, and the four factory presets built from them. The gamut editor's
// buttons "LT", "LS", "?", "H" and "Df", "Ac", "St", "Ph" compute exactly these;
// the profile compiler writes the presets into a new profile.
#pragma once

#include <string>

#include "colour/gamut_boundary.h"
#include "records/gma_record.h"

namespace kr {

// The boundary point of largest chroma at `hue` over bands first..last (the
// first band wins on ties): the cusp the automatic values below are taken from.
Jab BoundaryCusp(const GamutBoundary& b, double hue, int first, int last);

// "LT": at each hue point the boundary point of largest chroma over bands
// 0..20 is the cusp; Target = (Jcusp - 50) / 50.
void AutoTarget(GmaRecord& gma, const GamutBoundary& printer);

// "LS": TargetSpread = (f x Cmax - 50) / 50, Cmax the largest chroma over bands
// 0..20 at the hue point (with the K Clip method the cusp chroma becomes f x Cmax).
void AutoTargetSpread(GmaRecord& gma, const GamutBoundary& printer, double cuspChromaFraction = 0.66);

// "?": the lightness-anchor interval from the printer black up to a fraction of
// the cusp lightness: high = blackJ + (Jcusp - blackJ) f1, low = blackJ + f2
// (each raised or lowered to meet the other when they cross); Target = the
// interval's middle, TargetSpread = its width / 100.
void AutoAnchorInterval(GmaRecord& gma, const GamutBoundary& printer, double printerBlackJ,
                        double cuspLightnessFraction = 0.80, double aboveBlack = 8.0);

// "H": for the odd hue points, the whole-degree offset towards the next hue point
// whose largest chroma (bands 1..19) is greatest (the first on ties);
// HueShift = offset / 50.
void AutoHueShift(GmaRecord& gma, const GamutBoundary& printer);

enum class GmaPreset { Default, Accurate, Saturation, Photo };

// The amounts the editor asks for on the way ("LS" and "?"); the compiler takes
// these defaults.
struct GmaPresetInputs {
  double CuspChromaFraction = 0.66;    // "LS"
  double CuspLightnessFraction = 0.80;  // "?" f1
  double AboveBlack = 8.0;             // "?" f2
};

// Applies a preset as its button does before "Write to Profile": "Df" only names
// the definition "Default" with intent 0; "Ac", "St" and "Ph" start from the
// reset definition and fill it from the boundary. Sets Desc and RenderingIntent
// and returns the profile section the preset is written to ("GMA_0" .. "GMA_3").
std::string ApplyGmaPreset(GmaPreset preset, GmaRecord& gma, const GamutBoundary& printer, double printerBlackJ,
                           const GmaPresetInputs& inputs = {});

}  // namespace kr
