/*
 * Finds the printer's cusp at each hue point and turns it into stored per-hue values, then
 * combines these with fixed parameters into the factory presets. Lightness and chroma figures are
 * stored as (x - 50) / 50, so 0..100 becomes -1..1. In ApplyGmaPreset the reset comes first,
 * because the automatic functions read the hue angles from the record and their results must
 * outlast it.
 */
#include "colour/gma_presets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr {
namespace {

double Chroma(const Jab& p) { return std::sqrt(p.A * p.A + p.B * p.B); }

// The editor sets parameters through scroll bars of 0..100: value = position x 0.01.
double Position(int p) { return p * 0.01; }

int HuePoint(const GmaRecord& gma, const char* name) {
  for (int k = 0; k < 12; ++k)
    if (gma.Hues[k].Name.Str() == name) return k;
  return -1;
}

// Does nothing when no hue point carries the name, so the presets depend on the names in the reset
// record.
void SetHueShift(GmaRecord& gma, const char* name, double v) {
  const int k = HuePoint(gma, name);
  if (k >= 0) gma.Hues[k].Values[HueShift] = v;
}

Jab Cusp(const GamutBoundary& b, double hue, int first, int last) { return BoundaryCusp(b, hue, first, last); }

}  // namespace

Jab BoundaryCusp(const GamutBoundary& b, double hue, int first, int last) {
  Jab best = BoundaryPointAtHue(b, first, hue);
  for (int e = first + 1; e <= last; ++e) {
    const Jab p = BoundaryPointAtHue(b, e, hue);
    if (Chroma(p) > Chroma(best)) best = p;
  }
  return best;
}

void AutoTarget(GmaRecord& gma, const GamutBoundary& printer) {
  // A cusp at J = 65 is stored as 0.3.
  for (GmaHuePoint& h : gma.Hues) h.Values[Target] = (Cusp(printer, h.Angle, 0, 20).J - 50.0) / 50.0;
}

void AutoTargetSpread(GmaRecord& gma, const GamutBoundary& printer, double f) {
  // With f = 0.66 and a cusp chroma of 80 this stores (52.8 - 50) / 50 = 0.056.
  for (GmaHuePoint& h : gma.Hues) h.Values[TargetSpread] = (f * Chroma(Cusp(printer, h.Angle, 0, 20)) - 50.0) / 50.0;
}

void AutoAnchorInterval(GmaRecord& gma, const GamutBoundary& printer, double blackJ, double f1, double f2) {
  for (GmaHuePoint& h : gma.Hues) {
    const double jcusp = Cusp(printer, h.Angle, 0, 20).J;
    double high = blackJ + (jcusp - blackJ) * f1;
    double low = blackJ + f2;
    // With blackJ = 10, Jcusp = 60 and the default factors the interval is 18..50, giving Target
    // -0.32 and TargetSpread 0.32. With Jcusp = 15 the upper end would be 14, so it rises to 18:
    // Target is -0.64 and the width 0.
    if (high < low) high = low;
    if (low > high) low = high;
    h.Values[Target] = ((low + high) / 2.0 - 50.0) / 50.0;
    h.Values[TargetSpread] = (high - low) * 0.01;
  }
}

void AutoHueShift(GmaRecord& gma, const GamutBoundary& printer) {
  constexpr double kDegree = kPi / 180.0;
  for (int k = 1; k < 12; k += 2) {
    const double from = gma.Hues[k].Angle;
    // The last point has no successor in the array, so its search ends at the full turn.
    const double to = k == 11 ? kTwoPi : gma.Hues[k + 1].Angle;
    int bestOffset = 0;
    // Below any chroma, so that offset 0 is taken first and a later degree must be strictly
    // better.
    double bestChroma = -1;
    for (int d = 0; from + d * kDegree <= to; ++d) {
      const double c = Chroma(Cusp(printer, from + d * kDegree, 1, 19));
      if (c > bestChroma) {
        bestChroma = c;
        bestOffset = d;
      }
    }
    // An offset of 20 degrees is stored as 0.4.
    gma.Hues[k].Values[HueShift] = bestOffset / 50.0;
  }
}

std::string ApplyGmaPreset(GmaPreset preset, GmaRecord& gma, const GamutBoundary& printer, double blackJ,
                           const GmaPresetInputs& in) {
  const char* desc = "Default";
  int intent = 0;
  switch (preset) {
    case GmaPreset::Default:
      // The record's values stay as they are; just the name and the intent are set after the
      // switch.
      break;
    case GmaPreset::Accurate:
      ResetGma(gma);
      AutoAnchorInterval(gma, printer, blackJ, in.CuspLightnessFraction, in.AboveBlack);
      desc = "Acurate";
      intent = 1;
      gma.Method = 0;
      gma.Params[GmaGamma] = Position(37);
      gma.Params[GmaContrast] = Position(45);
      gma.Params[GmaSaturation] = Position(45);
      break;
    case GmaPreset::Saturation:
      ResetGma(gma);
      AutoTarget(gma, printer);
      AutoTargetSpread(gma, printer, in.CuspChromaFraction);
      desc = "Saturation";
      intent = 2;
      gma.Method = 1;
      gma.Params[GmaGamma] = Position(37);
      gma.Params[GmaContrast] = Position(45);
      SetHueShift(gma, "Cyan", 0.4);
      SetHueShift(gma, "Blue", -0.45);
      break;
    case GmaPreset::Photo:
      ResetGma(gma);
      AutoAnchorInterval(gma, printer, blackJ, in.CuspLightnessFraction, in.AboveBlack);
      desc = "Photo";
      intent = 3;
      gma.Method = 0;
      SetHueShift(gma, "Cyan", 0.37);
      SetHueShift(gma, "Blue", -0.44);
      gma.Params[GmaGamma] = Position(37);
      gma.Params[GmaContrast] = Position(45);
      gma.Params[GmaSaturation] = Position(45);
      break;
  }
  gma.Desc.Assign(desc);
  gma.RenderingIntent = intent;
  // The section number equals the intent, so once the record is written there SelectGmaSection can
  // find it through "RI#".
  return "GMA_" + std::to_string(intent);
}

}  // namespace kr
