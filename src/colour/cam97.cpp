/*
 * Converts XYZ to lightness and rectangular chroma and back for one set of viewing conditions.
 * InitViewingConditions has to fill these first, with the white's responses and the scene factors
 * that both directions share. The forward path adds flare, adapts to the white, compresses the
 * cone responses and derives hue, lightness and chroma from them. CamInverse solves the same
 * equations and undoes the steps in reverse order, so a constant changed on one side needs its
 * counterpart changed on the other.
 */
#include "colour/cam97.h"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

// Adaptation matrix and its inverse.
constexpr Mat3 kMa = {0.8562, 0.3372, -0.1934, -0.8360, 1.8327, 0.0033, 0.0357, -0.0469, 1.0112};
constexpr Mat3 kMaInv = {0.987399914919927,   -0.1768250198556842, 0.1894251049357572,
                         0.4504351090445316,  0.4649328977527109,  0.0846319932027575,
                         -0.0139683251072516, 0.027806572501434,   0.9861617526058175};
// Cone matrix (Hunt-Pointer-Estevez x MA^-1) and its inverse.
constexpr Mat3 kMh = {0.6962394300923847,  0.2492311682812913, 0.0545394016263241,
                      0.3054822636273227,  0.5921282520433844, 0.1023894843292929,
                      -0.0139683251072516, 0.027806572501434,  0.9861617526058175};
constexpr Mat3 kMhInv = {1.7605948990728097,  -0.7400833814121892, -0.0205291236096116,
                         -0.9170843265341294, 2.0826033118941054,  -0.1655098145167107,
                         0.0507964678367941,  -0.0692054676442407, 1.0184084918427683};

constexpr double kRadToDeg = 180.0 / kPi;

// Post-adaptation compression of one cone response.
inline double Compress(double v, double fl) {
  // Both branches equal 1 plus or minus 40t / (t + 2), so a zero stimulus gives 1 and the result
  // stays between -39 and 41. The sign is split off because pow of a negative base with exponent
  // 0.73 is NaN.
  if (v >= 0) {
    const double t = std::pow(v * fl, 0.73);
    return (41.0 * t + 2.0) / (t + 2.0);
  }
  const double t = std::pow(-v * fl, 0.73);
  return (2.0 - 39.0 * t) / (t + 2.0);
}

// Solves Compress for v. The denominators reach zero at 41 and -39, so the caller has to keep va
// inside that range; at 40 and -38 both quotients are 78.
inline double Decompress(double va, double fl) {
  if (va >= 1.0) return std::pow((2.0 * va - 2.0) / (41.0 - va), 1.0 / 0.73) / fl;
  return -std::pow((2.0 - 2.0 * va) / (39.0 + va), 1.0 / 0.73) / fl;
}

inline double Limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Divides the transposed cofactors by the determinant. Just an exactly zero determinant is caught,
// so a nearly singular matrix returns very large entries.
Mat3 Invert3x3(const Mat3& m) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (det == 0) return Mat3{};
  const double k = 1.0 / det;
  return {c00 * k,
          (m[2] * m[7] - m[1] * m[8]) * k,
          (m[1] * m[5] - m[2] * m[4]) * k,
          c01 * k,
          (m[0] * m[8] - m[2] * m[6]) * k,
          (m[2] * m[3] - m[0] * m[5]) * k,
          c02 * k,
          (m[1] * m[6] - m[0] * m[7]) * k,
          (m[0] * m[4] - m[1] * m[3]) * k};
}

// Interpolates linearly between fixed hues: h = 55.07 lies halfway from 20.14 to 90 and gives
// 0.75. The last stretch returns to 0.8565 at 360, so there is no jump where the hue wraps to 0.
double HueEccentricity(double h) {
  struct Piece {
    double End, EFrom, ETo, HStart;
  };
  static constexpr Piece kPieces[] = {
      {20.14, 0.8565, 0.8, 0.0}, {90.0, 0.8, 0.7, 20.14}, {164.25, 0.7, 1.0, 90.0}, {237.53, 1.0, 1.2, 164.25}};
  for (const Piece& p : kPieces)
    if (h <= p.End) return p.EFrom + (p.ETo - p.EFrom) * (h - p.HStart) / (p.End - p.HStart);
  return 1.2 + (0.8565 - 1.2) * (h - 237.53) / (360.0 - 237.53);
}

void InitViewingConditions(ViewingConditions& vc, std::int32_t surround, const Vec3& white,
                           const Vec3& flareWhite, double background, double la, double flare) {
  vc.Surround = surround;
  vc.White = white;
  // A floor above zero keeps N positive, which the 1 / N in Nbb needs.
  vc.Background = std::max(0.005, background);
  vc.AdaptingLuminance = la;
  vc.Flare = flare;
  vc.FlareWhite = flareWhite;
  switch (surround) {
    case 1: vc.SurroundC = 0.525; vc.SurroundNc = 0.8; vc.SurroundF = 0.9; break;
    case 2: vc.SurroundC = 0.59; vc.SurroundNc = 0.95; vc.SurroundF = 0.9; break;
    case 4: vc.SurroundC = 0.41; vc.SurroundNc = 0.8; vc.SurroundF = 0.9; break;
    default: vc.SurroundC = 0.69; vc.SurroundNc = 1.0; vc.SurroundF = 1.0; break;
  }

  const double yw = white.Y;
  // Flare is scaled to `flare` times the white's Y, and sigma = 1 / (1 + flare) shrinks the sum so
  // that the white's Y is unchanged: for Y = 1 and flare 0.01, 0.990099 + 0.00990099 = 1. Neither
  // Y may be zero.
  const double k = flare * yw / flareWhite.Y;
  const Vec3 o{k * flareWhite.X, k * flareWhite.Y, k * flareWhite.Z};
  const double sigma = yw / (yw + o.Y);
  vc.FlareOffset = {sigma * o.X, sigma * o.Y, sigma * o.Z};
  vc.FlareScale = sigma;
  vc.FlareScaleInverse = 1.0 / sigma;

  vc.WhiteRgb = MulMatVec(kMa, white);
  const double f = vc.SurroundF;
  // Degree of adaptation: zero for la = 0 and approaching SurroundF as la grows; la = 80 with a
  // factor of 1 gives about 0.965. Below 1, a coloured white keeps part of its tint.
  const double d = f - f / (1.0 + 2.0 * std::pow(la, 0.25) + la * la / 300.0);
  vc.Degree = d;
  vc.AdaptFactor = {d / vc.WhiteRgb.X + 1.0 - d, d / vc.WhiteRgb.Y + 1.0 - d, d / vc.WhiteRgb.Z + 1.0 - d};
  vc.WhiteRgbAdapted = {vc.AdaptFactor.X * vc.WhiteRgb.X, vc.AdaptFactor.Y * vc.WhiteRgb.Y,
                        vc.AdaptFactor.Z * vc.WhiteRgb.Z};
  vc.WhiteCone = MulMatVec(kMh, vc.WhiteRgbAdapted);

  vc.N = vc.Background / yw;
  vc.ChromaFactor = std::pow(1.64 - std::pow(0.29, vc.N), 1.41);
  const double kl = 1.0 / (5.0 * la + 1.0);
  const double k4 = kl * kl * kl * kl;
  vc.Fl = 0.2 * k4 * 5.0 * la + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
  vc.Nbb = vc.Ncb = 0.725 * std::pow(1.0 / vc.N, 0.2);
  vc.Z = 1.0 + std::sqrt(vc.N);

  auto compressWhite = [&](double v) {
    const double t = std::pow(vc.Fl * v, 0.73);
    return 40.0 * t / (t + 2.0) + 1.0;
  };
  vc.WhiteCompressed = {compressWhite(vc.WhiteCone.X), compressWhite(vc.WhiteCone.Y),
                        compressWhite(vc.WhiteCone.Z)};
  // 3.05 is the weighted sum 2 + 1 + 0.05 of three responses of 1, so a zero stimulus has zero
  // achromatic response.
  vc.AchromaticWhite =
      (2.0 * vc.WhiteCompressed.X + vc.WhiteCompressed.Y + 0.05 * vc.WhiteCompressed.Z - 3.05) * vc.Nbb;

  vc.LightnessExponent = vc.SurroundC * vc.Z;
  vc.ChromaLightnessExponent = 0.945 * vc.N;
  vc.ChromaScale = 50.0 * 100.0 * (10.0 / 13.0) * vc.SurroundNc * vc.Ncb;
}

Jab CamForward(const ViewingConditions& vc, Vec3& xyz) {
  xyz.X = vc.FlareScale * xyz.X + vc.FlareOffset.X;
  xyz.Y = vc.FlareScale * xyz.Y + vc.FlareOffset.Y;
  xyz.Z = vc.FlareScale * xyz.Z + vc.FlareOffset.Z;

  const Vec3 rgb = MulMatVec(kMa, xyz);
  const Vec3 rgbc{vc.AdaptFactor.X * rgb.X, vc.AdaptFactor.Y * rgb.Y, vc.AdaptFactor.Z * rgb.Z};
  const Vec3 cone = MulMatVec(kMh, rgbc);
  const double ra = Compress(cone.X, vc.Fl);
  const double ga = Compress(cone.Y, vc.Fl);
  const double ba = Compress(cone.Z, vc.Fl);

  const double a = ra - 12.0 * ga / 11.0 + ba / 11.0;
  const double b = (ra + ga - 2.0 * ba) / 9.0;
  double h = std::atan2(b, a) * kRadToDeg;
  if (h < 0) h += 360.0;
  const double r = std::sqrt(a * a + b * b);
  const double e = HueEccentricity(h);

  const double achromatic = (2.0 * ra + ga + 0.05 * ba - 3.05) * vc.Nbb;
  const double q = achromatic / vc.AchromaticWhite;
  const double jp = q >= 0 ? std::pow(q, vc.LightnessExponent) : -std::pow(-q, vc.LightnessExponent);

  double d = ra + ga + 1.05 * ba;
  // 3.05 is this sum for a zero stimulus (1 + 1 + 1.05). The floor stops a small divisor from
  // inflating s; CamInverse has a matching step.
  if (d < 3.05 && xyz.X >= 0 && xyz.Y >= 0 && xyz.Z >= 0) d = 3.05;
  const double s = vc.ChromaScale * r * e / d;
  const double c =
      0.7487 * std::pow(s, 0.973) * std::pow(std::fabs(jp), vc.ChromaLightnessExponent) * vc.ChromaFactor;

  Jab out{100.0 * jp, 0.0, 0.0};
  if (r > 1e-10) {
    out.A = c * a / r;
    out.B = c * b / r;
  }
  return out;
}

Vec3 CamInverse(const ViewingConditions& vc, const Jab& jab) {
  double jp = jab.J / 100.0;
  if (jp < 1e-4) jp = 1e-4;
  const double ac = jab.A, bc = jab.B;
  double h = std::atan2(bc, ac) * kRadToDeg;
  if (h < 0) h += 360.0;
  const double c = std::sqrt(ac * ac + bc * bc);
  const double e = HueEccentricity(h);

  const double achromatic = std::pow(jp, 1.0 / vc.LightnessExponent) * vc.AchromaticWhite;
  const double eTerm = std::max(0.7487 * std::pow(jp, vc.ChromaLightnessExponent) * vc.ChromaFactor, 1e-6);
  const double s = std::pow(c / eTerm, 1.0 / 0.973);
  const double k = achromatic / vc.Nbb + 3.05;
  const double q = (50000.0 / 13.0) * e * vc.SurroundNc * vc.Ncb;

  double a, b;
  // For a neutral the ratio of a to b is meaningless, so the tiny values pass through. Otherwise
  // the larger component is the divisor, which keeps t within -1..1, and sh restores the sign that
  // the square root loses.
  if (std::fabs(ac) < 1e-10 && std::fabs(bc) < 1e-10) {
    a = ac;
    b = bc;
  } else if (std::fabs(ac) > std::fabs(bc)) {
    const double t = bc / ac;
    const double sh = (h > 90.0 && h <= 270.0) ? -1.0 : 1.0;
    a = s * k / (sh * q * std::sqrt(1.0 + t * t) + s * (11.0 / 23.0 + (108.0 / 23.0) * t));
    b = a * t;
  } else {
    const double t = ac / bc;
    const double sh = (h > 180.0 && h <= 360.0) ? -1.0 : 1.0;
    b = s * k / (sh * q * std::sqrt(1.0 + t * t) + s * (108.0 / 23.0 + (11.0 / 23.0) * t));
    a = b * t;
  }
  // g is the s that CamForward gets with its 3.05 floor. g below s means that the plain sum was
  // under 3.05, so a and b are scaled up until both agree. An exact neutral has g = s = 0 and
  // skips the division.
  const double g = std::sqrt(a * a + b * b) * q / 3.05;
  if (g < s) {
    a = a * s / g;
    b = b * s / g;
  }

  // Solves the three response equations for k, a and b. The limits keep the denominators in
  // Decompress at 1 or more.
  const double ra = Limit((20.0 / 61.0) * k + (451.0 / 1403.0) * a + (288.0 / 1403.0) * b, -38.0, 40.0);
  const double ga = Limit((20.0 / 61.0) * k - (891.0 / 1403.0) * a - (261.0 / 1403.0) * b, -38.0, 40.0);
  const double ba = Limit((20.0 / 61.0) * k - (220.0 / 1403.0) * a - (6300.0 / 1403.0) * b, -38.0, 40.0);

  const Vec3 cone{Decompress(ra, vc.Fl), Decompress(ga, vc.Fl), Decompress(ba, vc.Fl)};
  const Vec3 rgbc = MulMatVec(kMhInv, cone);
  const Vec3 rgb{rgbc.X / vc.AdaptFactor.X, rgbc.Y / vc.AdaptFactor.Y, rgbc.Z / vc.AdaptFactor.Z};
  const Vec3 xyz = MulMatVec(kMaInv, rgb);
  return {(xyz.X - vc.FlareOffset.X) * vc.FlareScaleInverse, (xyz.Y - vc.FlareOffset.Y) * vc.FlareScaleInverse,
          (xyz.Z - vc.FlareOffset.Z) * vc.FlareScaleInverse};
}

}  // namespace kr
