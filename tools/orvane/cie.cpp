/*
 * Converts between XYZ and L*a*b* relative to a given white and measures the distance between two
 * L*a*b* colours. The functions keep no state. F and FInverse are inverses, each with a straight
 * piece near black, and both directions of the conversion rest on them.
 */
#include "cie.h"

#include <cmath>

namespace kr::orvane {
namespace {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// The two pieces meet at kEpsilon, where both give 6/29, so there is no jump between them.
double F(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double FInverse(double f) {
  const double f3 = f * f * f;
  return f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa;
}

double Degrees(double rad) { return rad * 180.0 / kPi; }
double Radians(double deg) { return deg * kPi / 180.0; }

}  // namespace

// Each component of the white is a divisor and must not be zero. A colour equal to the white gives
// L* 100, a* 0, b* 0.
Lab XyzToLab(const Vec3& xyz, const Vec3& white) {
  const double fx = F(xyz.X / white.X), fy = F(xyz.Y / white.Y), fz = F(xyz.Z / white.Z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Vec3 LabToXyz(const Lab& lab, const Vec3& white) {
  const double fy = (lab.L + 16.0) / 116.0;
  const double fx = fy + lab.A / 500.0, fz = fy - lab.B / 200.0;
  // The product of the constants is 8, the L* where the straight piece ends. L* 50 takes the cube:
  // (66/116)^3 = 0.184 of the white's Y.
  const double yr = lab.L > kKappa * kEpsilon ? fy * fy * fy : lab.L / kKappa;
  return {FInverse(fx) * white.X, yr * white.Y, FInverse(fz) * white.Z};
}

double DeltaE76(const Lab& a, const Lab& b) {
  const double dl = a.L - b.L, da = a.A - b.A, db = a.B - b.B;
  return std::sqrt(dl * dl + da * da + db * db);
}

double DeltaE2000(const Lab& x, const Lab& y) {
  const double c1 = std::hypot(x.A, x.B), c2 = std::hypot(y.A, y.B);
  const double cm = 0.5 * (c1 + c2);
  const double cm7 = std::pow(cm, 7.0);
  // Stretches a* near the neutral axis: by 1.5 at zero chroma, fading to 1 at high chroma.
  const double g = 0.5 * (1.0 - std::sqrt(cm7 / (cm7 + 6103515625.0)));  // 25^7
  const double a1 = (1.0 + g) * x.A, a2 = (1.0 + g) * y.A;
  const double c1p = std::hypot(a1, x.B), c2p = std::hypot(a2, y.B);
  auto hue = [](double b, double a) {
    if (a == 0.0 && b == 0.0) return 0.0;
    double h = Degrees(std::atan2(b, a));
    return h < 0.0 ? h + 360.0 : h;
  };
  const double h1 = hue(x.B, a1), h2 = hue(y.B, a2);

  const double dL = y.L - x.L;
  const double dC = c2p - c1p;
  double dh = 0.0;
  // A neutral colour has no hue, so the hue difference stays 0. Otherwise it goes the short way
  // round: from 350 to 10 degrees is -340, corrected to 20.
  if (c1p * c2p != 0.0) {
    dh = h2 - h1;
    if (dh > 180.0) dh -= 360.0;
    else if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(c1p * c2p) * std::sin(Radians(dh / 2.0));

  const double lm = 0.5 * (x.L + y.L);
  const double cmp = 0.5 * (c1p + c2p);
  // With a neutral colour the sum is just the other colour's hue, as the neutral one counts as 0.
  // Otherwise hues more than 180 degrees apart are averaged across the zero point: 350 and 10 give
  // 0, not 180.
  double hm = h1 + h2;
  if (c1p * c2p != 0.0) {
    if (std::fabs(h1 - h2) <= 180.0) hm = 0.5 * (h1 + h2);
    else if (h1 + h2 < 360.0) hm = 0.5 * (h1 + h2 + 360.0);
    else hm = 0.5 * (h1 + h2 - 360.0);
  }
  const double t = 1.0 - 0.17 * std::cos(Radians(hm - 30.0)) + 0.24 * std::cos(Radians(2.0 * hm)) +
                   0.32 * std::cos(Radians(3.0 * hm + 6.0)) - 0.20 * std::cos(Radians(4.0 * hm - 63.0));
  const double dTheta = 30.0 * std::exp(-((hm - 275.0) / 25.0) * ((hm - 275.0) / 25.0));
  const double cmp7 = std::pow(cmp, 7.0);
  const double rc = 2.0 * std::sqrt(cmp7 / (cmp7 + 6103515625.0));
  const double lm50 = (lm - 50.0) * (lm - 50.0);
  const double sl = 1.0 + 0.015 * lm50 / std::sqrt(20.0 + lm50);
  const double sc = 1.0 + 0.045 * cmp;
  const double sh = 1.0 + 0.015 * cmp * t;
  // Couples the chroma and hue terms for saturated colours with a mean hue near 275 degrees;
  // elsewhere dTheta is almost 0 and the term vanishes.
  const double rt = -std::sin(Radians(2.0 * dTheta)) * rc;
  const double tl = dL / sl, tc = dC / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

}  // namespace kr::orvane
