// Gamut mapping: a lightness/chroma pre-mapping followed by a compression along
// a line from an anchor on the neutral axis, fitting the mapped source gamut
// into the printer gamut. Steered by the current definition; reads the
// boundaries and writes nothing outside its arguments. No allocation.
#pragma once

#include "colour/colour_types.h"
#include "records/gma_record.h"

namespace kr {

struct GmaState;
class GamutState;

// Maps a colour in place: pre-mapping, then CompressKClip for Method 1 and
// CompressDefault otherwise. A non-finite colour (or result) becomes the
// neutral J = 50. Meaningful after PrepareMappedSource for the current definition.
void MapColour(const GmaState& gma, const GamutState& gamut, Jab& colour);

// Tone scale to the printer's black, gamma, contrast, saturation, brightness and
// the per-hue lightness/chroma adjustments. J and chroma C in place, h in
// radians. Does nothing while LcMapEnabled is false.
void PremapLightnessChroma(const GmaState& gma, const GamutState& gamut, double& j, double& c, double h);
// Rotates (C, J) about (0, 50) in its hue plane by the per-hue polar blend.
void BendElevation(const GmaRecord& gma, double& j, double& c, double h);
// Three-piece linear S-curve on 0..1; Contrast is limited below 2 so the
// middle piece never divides by zero.
double ToneCurve(const GmaRecord& gma, double x);
// Anchor lightness on the neutral axis for J at hue h (within 1..99).
double LightnessAnchor(const GmaRecord& gma, double h, double j);

void CompressDefault(const GmaRecord& gma, const GamutState& gamut, Jab& colour);
void CompressKClip(const GmaRecord& gma, const GamutState& gamut, Jab& colour);
// Region of a colour (chroma >= 1) in the K Clip method: 0 inside both cusp
// lines, 1 dark side only, 2 light side only, 3 beyond the cusp.
int KClipRegion(const GmaRecord& gma, const GamutState& gamut, const Jab& colour);

// Rebuilds MappedSourceBoundary and MappedSourceBlackJ from the source
// boundary. Call after every change of CurrentGma or LcMapEnabled.
void PrepareMappedSource(const GmaState& gma, GamutState& gamut);

}  // namespace kr
