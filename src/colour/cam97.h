// The appearance model: a CIECAM97s variant (own adaptation matrix, linear blue
// channel, additive flare, re-fitted chroma, A = 0 for zero stimulus).
// XYZ is relative (adopted white Y normally 1). Outputs J (0..100 for real
// colours) and the rectangular chroma pair aC = C cos h, bC = C sin h.
#pragma once

#include <cstdint>

#include "colour/colour_types.h"

namespace kr {

// Surround codes: 1 dark, 2 dim, 3 average, 4 cut-sheet; any other code is average.
struct ViewingConditions {
  std::int32_t Surround = 3;
  Vec3 White;                 // adopted white Xw, Yw, Zw
  double Background = 0;      // Yb, fraction
  double AdaptingLuminance = 0;  // La, cd/m2
  double Flare = 0;           // flare fraction f
  Vec3 FlareWhite;            // XYZ of the flare light's colour
  double SurroundC = 0, SurroundNc = 0, SurroundF = 0;
  double FlareScale = 0, FlareScaleInverse = 0;  // sigma, 1 / sigma
  Vec3 FlareOffset;           // added to X, Y, Z
  Vec3 WhiteRgb;              // MA x white
  double Degree = 0;          // D
  Vec3 WhiteRgbAdapted;       // Rwc, Gwc, Bwc
  Vec3 WhiteCone;             // R'w, G'w, B'w
  double N = 0;               // Yb / Yw
  double ChromaFactor = 0;    // (1.64 - 0.29^n)^1.41
  double Fl = 0;              // luminance-level adaptation FL
  double Nbb = 0, Ncb = 0;
  double Z = 0;               // base exponent z
  Vec3 WhiteCompressed;       // Raw', Gaw', Baw'
  double AchromaticWhite = 0; // Aw

  // Derived once so the per-colour path does no repeated set-up.
  Vec3 AdaptFactor;           // D / Rw + 1 - D per channel
  double LightnessExponent = 0;  // c z
  double ChromaLightnessExponent = 0;  // 0.945 n
  double ChromaScale = 0;     // 50 x 100 x (10 / 13) x Nc x Ncb
};

// Fills `vc`. Yb is raised to at least 0.005.
void InitViewingConditions(ViewingConditions& vc, std::int32_t surround, const Vec3& white,
                           const Vec3& flareWhite, double background, double adaptingLuminance,
                           double flare);

// XYZ -> (J, aC, bC). `xyz` is changed in place by the flare step; pass a copy
// when it must stay.
Jab CamForward(const ViewingConditions& vc, Vec3& xyz);

// (J, aC, bC) -> XYZ. J below 0.01 is treated as 0.01.
Vec3 CamInverse(const ViewingConditions& vc, const Jab& jab);

// Hue eccentricity e(h), h in degrees 0..360.
double HueEccentricity(double hueDegrees);

}  // namespace kr
