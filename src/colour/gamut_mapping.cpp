/*
 * Maps colours into the printer gamut in two stages: a pre-mapping of lightness and chroma, then a
 * compression along a ray from an anchor on the grey axis. MapColour runs both for one colour, and
 * PrepareMappedSource sends the source boundary through the same pre-mapping. The compressors
 * compare the pre-mapped colour with that mapped boundary, so PrepareMappedSource must run before
 * MapColour, and again after a change of the current definition, the LcMapEnabled switch, the
 * source boundary or either black lightness. Hue-dependent settings are read through one located
 * hue position per colour.
 */
#include "colour/gamut_mapping.h"

#include <algorithm>
#include <cmath>

#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "colour/hue_value.h"

namespace kr {

namespace {

constexpr double kFiftyDegrees = 50.0 * kPi / 180.0;
// Largest knee of the tone curve: below 0.5 so 1 - 2k stays positive.
constexpr double kMaxToneKnee = 0.4999;

inline bool Finite(const Jab& c) { return std::isfinite(c.J) && std::isfinite(c.A) && std::isfinite(c.B); }

// Point at `dist` from (0, anchor) along `angle`, at hue hOut.
inline Jab Place(double anchor, double angle, double dist, double hOut) {
  const double c = std::cos(angle) * dist;
  return {anchor + std::sin(angle) * dist, std::cos(hOut) * c, std::sin(hOut) * c};
}

// Delphi-style power: exponent 0 gives 1.
inline double Power(double base, double exponent) { return exponent == 0 ? 1.0 : std::pow(base, exponent); }

// Clamps j into a hue-dependent window kept within 1..99. Target 0 and TargetSpread 0.4 give
// 30..70: j = 80 is anchored at 70, while j = 60 is its own anchor and so moves only horizontally.
double LightnessAnchorAt(const GmaRecord& gma, const HuePosition& pos, double j) {
  const double centre = 50.0 + 50.0 * HueValueAt(gma, pos, Target);
  const double spread = 50.0 * HueValueAt(gma, pos, TargetSpread);
  const double low = std::max(1.0, centre - spread);
  const double high = std::min(99.0, centre + spread);
  if (j < low) return low;
  if (j > high) return high;
  return j;
}

void BendElevationAt(const GmaRecord& gma, double& j, double& c, const HuePosition& pos) {
  const double angle = std::atan2(j - 50.0, c);
  const double dist = std::sqrt(c * c + (j - 50.0) * (j - 50.0));
  const double c3 = c * c * c;
  // The weight w is 1 on the grey axis, so neutrals are not bent, and it falls as chroma grows, to
  // about 0.29 at c = 79.
  const double w = 1.0 - std::sqrt(c3 / (c3 + 500000.0));
  double t = (angle + kPi / 2) / kPi;
  const double k = (HueValueAt(gma, pos, PolarBlend) * 0.5 + 0.5) * 2.0;
  const double s = t * t * (1.0 - k) + t * k;
  t = (1.0 - w) * s + w * t;
  const double bent = kPi * t - kPi / 2;
  c = std::cos(bent) * dist;
  j = std::sin(bent) * dist + 50.0;
}

// Angle of (c, j) about (0, anchor). About the centre lightness this is the
// elevation ToSpherical already found for the same a, b and j (when it did not
// give up on a non-finite radius), so the second atan2 is skipped.
inline double AngleAbout(double anchor, double j, double c, const Spherical& sp) {
  if (anchor == 50.0 && sp.Radius > 0) return sp.Elevation;
  return std::atan2(j - anchor, c);
}

// The K-clip region (see KClipRegion) from the quantities already at hand.
inline int KClipRegionOf(double j, double c, double black, double slopeLow, double slopeHigh) {
  const bool dark = (j - black) / c <= slopeLow;
  const bool light = (j - 100.0) / c >= slopeHigh;
  return (dark ? 1 : 0) + (light ? 2 : 0);
}

}  // namespace

// Three straight pieces joined at (k, 0.1) and (1 - k, 0.9). Contrast 0.4 gives k = 0.1 and the
// identity; contrast 1 gives k = 0.25 and a middle slope of 1.6. With k = 0 the clamped x enters
// neither end piece, so nothing is divided by zero.
double ToneCurve(const GmaRecord& gma, double x) {
  const double k = std::min(0.25 * gma.Params[GmaContrast], kMaxToneKnee);
  x = std::clamp(x, 0.0, 1.0);
  if (x < k) return 0.1 * x / k;
  if (x > 1.0 - k) return (x - (1.0 - k)) * 0.1 / k + 0.9;
  return (x - k) * 0.8 / (1.0 - 2.0 * k) + 0.1;
}

double LightnessAnchor(const GmaRecord& gma, double h, double j) {
  return LightnessAnchorAt(gma, LocateHue(gma, h), j);
}

void BendElevation(const GmaRecord& gma, double& j, double& c, double h) {
  BendElevationAt(gma, j, c, LocateHue(gma, h));
}

void PremapLightnessChroma(const GmaState& state, const GamutState& gamut, double& j, double& c, double h) {
  if (!state.LcMapEnabled) return;
  const GmaRecord& gma = state.CurrentGma;
  const HuePosition pos = LocateHue(gma, h);
  double g = 1.5 * gma.Params[GmaGamma];
  // Gamma 0 means exponent 1, not 0.25; Gamma 0.5 also gives 1.
  g = g == 0 ? 1.0 : g + 0.25;
  const double black = gamut.SourceBlackJ;
  // The test keeps the base of the power positive; lightness at or below the source black passes
  // unchanged.
  if (j > black) j = black + (100.0 - black) * Power((j - black) / (100.0 - black), g);
  BendElevationAt(gma, j, c, pos);
  c = 2.0 * gma.Params[GmaSaturation] * c;
  const double ratio = c / 50.0;
  const double range = 100.0 - gamut.PrinterBlackJ;
  // Brightness 0.5 puts mid at the source black. The tone curve then yields 0 there and 1 at
  // white, which for a neutral become the printer black and 100.
  const double mid = black - 50.0 * gma.Params[GmaBrightness] + 25.0;
  double u = ToneCurve(gma, (j - mid) / (100.0 - mid)) - 0.5;
  // Equals u * (1 + LightnessRange * ratio): no effect on greys, the full factor at chroma 50.
  u = (HueValueAt(gma, pos, LightnessRange) + 1.0) * ratio * u + (1.0 - ratio) * u;
  j = 100.0 - range / 2.0 + u * range;
  j += 0.25 * c * HueValueAt(gma, pos, LightnessSkew);
  // The gain itself grows with chroma: ChromaRange 0.3 takes c = 60 to 60 * 1.1 = 66. The skew
  // above must come first, as it uses the chroma before this gain.
  c *= HueValueAt(gma, pos, ChromaRange) * c / 180.0 + 1.0;
}

void CompressDefault(const GmaRecord& gma, const GamutState& gamut, Jab& colour) {
  const double j = colour.J, a = colour.A, b = colour.B;
  const Spherical sp = ToSpherical(j, a, b);
  const HuePosition pos = LocateHue(gma, sp.Hue);
  // A HueShift of 0.2 turns the hue by 10 degrees. The source boundary is queried at the old hue,
  // the printer boundary at the new one.
  const double hOut = sp.Hue + HueValueAt(gma, pos, HueShift) * kFiftyDegrees;
  const double anchor = LightnessAnchorAt(gma, pos, j);
  const double c = std::sqrt(a * a + b * b);
  const double angle = AngleAbout(anchor, j, c, sp);
  double g = std::sqrt((j - anchor) * (j - anchor) + a * a + b * b);

  const RayFrame ray = MakeRayFrame(sp.Elevation, sp.Radius, anchor);
  const double src = RayDistance(gamut.MappedSourceBoundary, sp.Hue, ray, gamut.MappedSourceBlackJ);
  const double dst = RayDistance(gamut.PrinterBoundary, hOut, ray, gamut.PrinterBlackJ);
  // Including g keeps s at or below 1 even for a colour outside the source boundary. A missed ray
  // (-1) counts as distance 1 in both floors.
  const double bound = std::max({1.0, src, g});
  const double cd = std::max(1.0, dst);
  const double d = cd / bound;
  if (d < 1) {
    // Up to Clipping x Cd nothing moves; the rest of the source range is
    // squeezed linearly into the rest of the printer range.
    const double clipping = gma.Params[GmaClipping];
    // With clipping 0.5, cd = 60 and bound = 100, d is 0.6 and f is 0.3. A distance of 20 stays
    // 20, 80 becomes about 51.4, and 100 lands on 60. Both branches give t = clipping at s = f, so
    // there is no jump.
    const double s = g / bound;
    const double f = clipping * d;
    const double t = s > f ? clipping + (s - f) * (1.0 - clipping) / (1.0 - f) : s / d;
    g = t * cd;
  }
  colour = Place(anchor, angle, g, hOut);
}

// Two lines run from the printer black and from J = 100 on the grey axis to the cusp (cc, jc). Bit
// 1 is set on or below the dark line, bit 2 on or above the light line. With black 10 and the cusp
// at (50, 50), the colour c = 40, J = 30 has slopes 0.5 <= 0.8 and -1.75 < -1, so the region is 1.
int KClipRegion(const GmaRecord& gma, const GamutState& gamut, const Jab& colour) {
  const double c = std::sqrt(colour.A * colour.A + colour.B * colour.B);
  const double h = std::atan2(colour.B, colour.A);
  const double jc = 50.0 + 50.0 * HueValue(gma, Target, h);
  const double cc = std::max(1.0, 50.0 + 50.0 * HueValue(gma, TargetSpread, h));
  const double slopeLow = (jc - gamut.PrinterBlackJ) / cc;
  const double slopeHigh = (jc - 100.0) / cc;
  const bool dark = (colour.J - gamut.PrinterBlackJ) / c <= slopeLow;
  const bool light = (colour.J - 100.0) / c >= slopeHigh;
  return (dark ? 1 : 0) + (light ? 2 : 0);
}

void CompressKClip(const GmaRecord& gma, const GamutState& gamut, Jab& colour) {
  const double j = colour.J, a = colour.A, b = colour.B;
  const double c = std::sqrt(a * a + b * b);
  // Near-neutral colours return unchanged, which also keeps the divisions by c below defined.
  if (c < 1) return;
  const Spherical sp = ToSpherical(j, a, b);
  const HuePosition pos = LocateHue(gma, sp.Hue);
  const double hOut = sp.Hue + HueValueAt(gma, pos, HueShift) * kFiftyDegrees;
  const double black = gamut.PrinterBlackJ;
  const double jc = 50.0 + 50.0 * HueValueAt(gma, pos, Target);
  const double cc = std::max(1.0, 50.0 + 50.0 * HueValueAt(gma, pos, TargetSpread));
  const double slopeLow = (jc - black) / cc;
  const double slopeHigh = (jc - 100.0) / cc;
  // With a finite radius these are the very hue, chroma and slopes KClipRegion
  // would work out again.
  const int region = sp.Radius > 0 ? KClipRegionOf(j, c, black, slopeLow, slopeHigh) : KClipRegion(gma, gamut, colour);

  double anchor = 0, k = 0;
  switch (region) {
    case 0: {  // inside both lines: clip only, about the cusp lightness
      const double angle = AngleAbout(jc, j, c, sp);
      double dist = std::sqrt((j - jc) * (j - jc) + a * a + b * b);
      const double bound = RayDistance(gamut.PrinterBoundary, hOut, sp.Elevation, sp.Radius, jc, black);
      // A missed ray leaves the distance as it is here, unlike in the other regions.
      if (bound > 0) dist = std::min(dist, bound);
      colour = Place(jc, angle, dist, hOut);
      return;
    }
    case 1: {  // dark side: from near white towards the dark line
      // From the anchor at 99 such a ray would be nearly level or point upwards, so the colour
      // becomes a neutral of the same lightness.
      if (j > 98) {
        colour = {j, 0, 0};
        return;
      }
      anchor = 99;
      const double sl = (j - 100.0) / c;
      // The line from J = 100 through the colour meets the dark line at chroma m, and n is the
      // height of that crossing relative to 99. In the example of KClipRegion, m is about 35.3 and
      // k about 70.3.
      const double m = (100.0 - black) / (slopeLow - sl);
      const double n = sl * m + 100.0 - 99.0;
      k = std::sqrt(m * m + n * n);
      break;
    }
    case 2: {  // light side: from the printer black towards the light line
      anchor = black;
      const double sl = j / c;
      const double m = 100.0 / (sl - slopeHigh);
      const double n = m * sl - anchor;
      k = std::sqrt(m * m + n * n);
      break;
    }
    default: {  // beyond the cusp: the line from the colour through the cusp
      // The nudge avoids a zero divisor when the colour has the cusp's chroma. Otherwise c = 60, J
      // = 40 with the cusp at (50, 50) gives anchor 100 and k of about 70.7.
      const double cu = c == cc ? c + 0.01 : c;
      anchor = j - (j - jc) * cu / (cu - cc);
      k = std::sqrt(cc * cc + (jc - anchor) * (jc - anchor));
      break;
    }
  }
  const double angle = AngleAbout(anchor, j, c, sp);
  double dist = std::sqrt((j - anchor) * (j - anchor) + a * a + b * b);
  const RayFrame ray = MakeRayFrame(sp.Elevation, sp.Radius, anchor);
  const double src = RayDistance(gamut.MappedSourceBoundary, sp.Hue, ray, gamut.MappedSourceBlackJ);
  const double dst = RayDistance(gamut.PrinterBoundary, hOut, ray, black);
  const double bound = std::max({1.0, src, dist});
  const double cd = std::max(1.0, dst);
  // A printer boundary nearer than k leaves no range to compress into, so the colour is put at
  // distance cd.
  if (cd < k) {
    dist = cd;
  } else if (cd <= bound && bound > k) {
    // Compress only beyond k. With bound = k the range is empty and the
    // distance stays (the printer reaches exactly as far as the source).
    const double d = (cd - k) / (bound - k);
    // Same curve as in CompressDefault, measured from k. With k = 40, cd = 60, bound = 80 and
    // clipping 0.5, a distance of 70 becomes about 56.7.
    if (d < 1) {
      const double clipping = gma.Params[GmaClipping];
      const double s = (dist - k) / (bound - k);
      const double f = clipping * d;
      const double t = s > f ? (s - f) * (1.0 - clipping) / (1.0 - f) + clipping : s / d;
      dist = (cd - k) * t + k;
    }
  }
  colour = Place(anchor, angle, dist, hOut);
}

void MapColour(const GmaState& gma, const GamutState& gamut, Jab& colour) {
  if (!Finite(colour)) {
    colour = {50, 0, 0};
    return;
  }
  const Spherical sp = ToSpherical(colour.J, colour.A, colour.B);
  double j = colour.J;
  double c = std::cos(sp.Elevation) * sp.Radius;
  PremapLightnessChroma(gma, gamut, j, c, sp.Hue);
  colour = {j, std::cos(sp.Hue) * c, std::sin(sp.Hue) * c};
  if (gma.CurrentGma.Method == 1)
    CompressKClip(gma.CurrentGma, gamut, colour);
  else
    CompressDefault(gma.CurrentGma, gamut, colour);
  // The result is finite whatever the settings did to the arithmetic.
  if (!Finite(colour)) colour = {50, 0, 0};
}

void PrepareMappedSource(const GmaState& gma, GamutState& gamut) {
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e) {
      const BoundarySegment& src = gamut.SourceBoundary[h][e];
      BoundarySegment& dst = gamut.MappedSourceBoundary[h][e];
      const Spherical sp = ToSpherical(src.J, src.A, src.B);
      double j = src.J;
      double c = std::cos(sp.Elevation) * sp.Radius;
      PremapLightnessChroma(gma, gamut, j, c, sp.Hue);
      const double a = std::cos(sp.Hue) * c, b = std::sin(sp.Hue) * c;
      dst.J = static_cast<float>(j);
      dst.A = static_cast<float>(a);
      dst.B = static_cast<float>(b);
      dst.Radius = static_cast<float>(std::sqrt((j - 50.0) * (j - 50.0) + a * a + b * b));
      // The direction stays that of the source segment although the point may have moved; only the
      // point and radius are new, and Count is not written.
      dst.Hue = src.Hue;
      dst.Elevation = src.Elevation;
    }
  // Black goes through as a neutral; at chroma 0 the hue-dependent terms drop out, so hue 0
  // serves.
  double j = gamut.SourceBlackJ, c = 0;
  PremapLightnessChroma(gma, gamut, j, c, 0);
  gamut.MappedSourceBlackJ = static_cast<float>(j);
}

}  // namespace kr
