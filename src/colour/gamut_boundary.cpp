/*
 * Describes a gamut's surface as a grid of hue sectors and elevation bands around J = 50 on the
 * neutral axis, with one surface point per cell. A boundary is reset, then fed samples of which
 * the outermost per cell is kept, and empty cells are bridged from filled neighbours. Queries
 * interpolate the grid at a hue and intersect the resulting outline with a ray. A boundary can
 * also be saved to, and loaded from, the GBD section of a file. GamutState keeps the boundaries
 * together with the black lightness that serves as their lower pole.
 */
#include "colour/gamut_boundary.h"

#include <algorithm>
#include <cmath>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/base64.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/le_io.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "colour/gma_state.h"

namespace kr {

namespace {

constexpr int kLast = kBoundarySteps - 1;
constexpr char kGbdSection[] = "GBD";
constexpr char kGbdSizeError[] = "GAMUT NVAL WRONG SIZE";

// Geometry in (a, b, J) vectors.
inline Vec3 Sub(const Vec3& p, const Vec3& q) { return {p.X - q.X, p.Y - q.Y, p.Z - q.Z}; }
inline Vec3 Add(const Vec3& p, const Vec3& q) { return {p.X + q.X, p.Y + q.Y, p.Z + q.Z}; }
inline Vec3 Mul(const Vec3& p, double t) { return {p.X * t, p.Y * t, p.Z * t}; }
inline double Dot(const Vec3& p, const Vec3& q) { return p.X * q.X + p.Y * q.Y + p.Z * q.Z; }
inline Vec3 Cross(const Vec3& p, const Vec3& q) {
  return {p.Y * q.Z - p.Z * q.Y, p.Z * q.X - p.X * q.Z, p.X * q.Y - p.Y * q.X};
}
inline double Length(const Vec3& p) { return std::sqrt(Dot(p, p)); }

inline Vec3 PointOf(const BoundarySegment& s) { return {s.A, s.B, s.J}; }
inline void SetPoint(BoundarySegment& s, const Vec3& p) {
  s.A = static_cast<float>(p.X);
  s.B = static_cast<float>(p.Y);
  s.J = static_cast<float>(p.Z);
}
inline void SetPoint(BoundarySegment& s, const Jab& p) {
  s.J = static_cast<float>(p.J);
  s.A = static_cast<float>(p.A);
  s.B = static_cast<float>(p.B);
}
inline Jab JabOf(const BoundarySegment& s) { return {s.J, s.A, s.B}; }

inline double SectorCentre(int h) { return (h + 0.5) * kSectorAngle; }
inline double BandCentre(int e) { return (e + 0.5) * kBandAngle - kPi / 2; }

// Index limited to 0..20 from a non-negative scaled angle (NaN gives 0).
inline int SegmentOf(double scaled) {
  if (scaled >= kLast) return kLast;
  if (scaled > 0) return static_cast<int>(scaled);  // truncation toward zero
  return 0;
}

// Band e interpolated at a hue given by its sector h and sn = sin(-hue), cs = cos(-hue).
Jab PointAtHue(const GamutBoundary& b, int e, int h, double sn, double cs) {
  const BoundarySegment* prev = &b[(h + kLast) % kBoundarySteps][e];
  const BoundarySegment* cur = &b[h][e];
  const BoundarySegment* next = &b[(h + 1) % kBoundarySteps][e];
  // Each y is the point's signed distance from the vertical plane through the axis at this hue, so
  // the wanted point lies where y is zero.
  double yPrev = sn * prev->A + cs * prev->B;
  const double yCur = sn * cur->A + cs * cur->B;
  double yNext = sn * next->A + cs * next->B;
  if (std::fabs(yPrev) < 0.1) return JabOf(*prev);
  if (std::fabs(yCur) < 0.1) return JabOf(*cur);
  if (std::fabs(yNext) < 0.1) return JabOf(*next);
  // Ordered so that yPrev is the larger value, which leaves a positive-to-negative crossing as the
  // one case to look for. With yPrev = 6 and yCur = -2 the fraction is 6 / 8 = 0.75.
  if (yNext > yPrev) {
    std::swap(prev, next);
    std::swap(yPrev, yNext);
  }
  auto lerp = [](const BoundarySegment& p, const BoundarySegment& q, double t) {
    return Jab{p.J + (q.J - p.J) * t, p.A + (q.A - p.A) * t, p.B + (q.B - p.B) * t};
  };
  if (yPrev > 0 && yCur < 0) return lerp(*prev, *cur, -yPrev / (yCur - yPrev));
  if (yCur > 0 && yNext < 0) return lerp(*cur, *next, -yCur / (yNext - yCur));
  return lerp(*prev, *next, 0.5);
}

// Hue neighbours of the empty segment (h, e): next ahead within 6 sectors, prev
// searched back from next. False when either is missing.
bool HueNeighbours(const GamutBoundary& b, int h, int e, int& prev, int& next) {
  // Because prev is searched from next, the two are at most 6 sectors apart and wider gaps stay
  // empty. With sectors 19, 20 and 0 empty, h = 19 finds next = 1 by wrapping, then prev = 18.
  next = -1;
  for (int k = 1; k <= 6 && next < 0; ++k)
    if (b[(h + k) % kBoundarySteps][e].Count > 0) next = (h + k) % kBoundarySteps;
  if (next < 0) return false;
  prev = -1;
  for (int k = 1; k <= 6 && prev < 0; ++k)
    if (b[(next - k + kBoundarySteps) % kBoundarySteps][e].Count > 0) prev = (next - k + kBoundarySteps) % kBoundarySteps;
  return prev >= 0;
}

// Elevation neighbours of the empty segment (h, e); 21 is the white pole and -1
// the black pole.
bool ElevationNeighbours(const GamutBoundary& b, int h, int e, int& prev, int& next) {
  // -2 means not found, since -1 is a valid answer here. Elevation does not wrap; running off
  // either end gives the pole, which counts as a filled neighbour. The ends are at most 6 apart,
  // so empty bands 16 to 20 can just be bridged from band 15 to the white pole.
  next = -2;
  for (int k = 1; k <= 6; ++k) {
    const int i = e + k;
    if (i > kLast) { next = kBoundarySteps; break; }
    if (b[h][i].Count > 0) { next = i; break; }
  }
  if (next == -2) return false;
  prev = -2;
  for (int k = 1; k <= 6; ++k) {
    const int i = next - k;
    if (i < 0) { prev = -1; break; }
    if (b[h][i].Count > 0) { prev = i; break; }
  }
  return prev != -2;
}

}  // namespace

// The origin is J = 50 on the neutral axis: J = 80, a = 40, b = 0 gives hue 0, elevation atan2(30,
// 40) and radius 50. A non-finite radius returns the default value, which AddSample recognises by
// its zero radius.
Spherical ToSpherical(double j, double a, double b) {
  const double c = std::sqrt(a * a + b * b);
  const double dj = j - 50.0;
  const double radius = std::sqrt(c * c + dj * dj);
  if (!std::isfinite(radius)) return {};
  return {std::atan2(b, a), std::atan2(dj, c), radius};
}

Jab FromSpherical(double hue, double elevation, double radius) {
  const double c = radius * std::cos(elevation);
  return {50.0 + radius * std::sin(elevation), c * std::cos(hue), c * std::sin(hue)};
}

// Accepts hues from -pi up, as atan2 returns them. Hue pi scales to 10.5 and falls in sector 10;
// elevation 0 likewise falls in band 10, the middle one.
SegmentPos SegmentIndex(double hue, double elevation) {
  if (hue < 0) hue += kTwoPi;
  return {SegmentOf(hue * kBoundarySteps / kTwoPi), SegmentOf((elevation + kPi / 2) * kBoundarySteps / kPi)};
}

// Count 0 marks a cell as empty, yet the cell still holds a point at its centre, whose direction
// the gap filling uses. A sample has to lie farther out than r to replace that point.
void ResetSegments(GamutBoundary& b, double r) {
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e) {
      BoundarySegment& s = b[h][e];
      s.Hue = static_cast<float>(SectorCentre(h));
      s.Elevation = static_cast<float>(BandCentre(e));
      s.Radius = static_cast<float>(r);
      SetPoint(s, FromSpherical(SectorCentre(h), BandCentre(e), r));
      s.Count = 0;
    }
}

void AddSample(GamutBoundary& b, double j, double a, double bb) {
  if (!(a * a + bb * bb >= 0.25)) return;  // also refuses NaN
  if (!std::isfinite(j)) return;
  const Spherical p = ToSpherical(j, a, bb);
  if (p.Radius == 0) return;  // non-finite arithmetic
  const SegmentPos i = SegmentIndex(p.Hue, p.Elevation);
  BoundarySegment& s = b[i.H][i.E];
  // Compared at the stored float precision, so a repeated sample does not replace itself. Count
  // therefore counts replacements, not samples; the gap filling asks just whether it is zero.
  if (s.Radius >= static_cast<float>(p.Radius)) return;
  ++s.Count;
  s.J = static_cast<float>(j);
  s.A = static_cast<float>(a);
  s.B = static_cast<float>(bb);
  s.Hue = static_cast<float>(p.Hue);
  s.Elevation = static_cast<float>(p.Elevation);
  s.Radius = static_cast<float>(p.Radius);
}

// Pulls the cell's point back into the cell's own range of hue and elevation. Indices outside the
// grid are ignored, which callers rely on at the poles. Only J, A and B are rewritten; Hue,
// Elevation and Radius keep their earlier values.
void ClampSegment(GamutBoundary& b, int h, int e) {
  if (e < 0 || e > kLast || h < 0 || h > kLast) return;
  BoundarySegment& s = b[h][e];
  const Spherical p = ToSpherical(s.J, s.A, s.B);
  double hue = p.Hue;
  if (hue < 0) hue += kTwoPi;
  const double f = h * kSectorAngle;
  const double g = f + kSectorAngle;
  // Bring the hue to the representation nearer this sector: just past 2 pi for
  // the last sector; a hair under 0 (stored just below 2 pi) for sector 0.
  if (std::fabs(hue - g) > kPi) hue += (h == 0) ? -kTwoPi : kTwoPi;
  hue = std::clamp(hue, f, g);
  const double lo = e * kBandAngle - kPi / 2;
  const double elevation = std::clamp(p.Elevation, lo, lo + kBandAngle);
  const double radius = std::max(p.Radius, 0.5);
  SetPoint(s, FromSpherical(hue, elevation, radius));
}

// Places the empty cell's point where the line from next to prev meets the vertical plane through
// the axis and the cell's own direction. A filled cell counts as a neighbour at once, so later
// sectors of the same gap build on it.
void FillHueGaps(GamutBoundary& b, int e) {
  if (e < 0 || e > kLast) return;
  for (int h = 0; h < kBoundarySteps; ++h) {
    int prev, next;
    if (b[h][e].Count != 0 || !HueNeighbours(b, h, e, prev, next)) continue;
    ClampSegment(b, next, e);
    ClampSegment(b, h, e);
    ClampSegment(b, prev, e);
    BoundarySegment& s = b[h][e];
    // Normal of that plane; t solves n . (p + t d) = 0. A line parallel to the plane has no single
    // crossing and takes the midpoint.
    const Vec3 n = Cross({0, 0, -100}, {s.A, s.B, 0});
    const Vec3 p = PointOf(b[next][e]);
    const Vec3 d = Sub(PointOf(b[prev][e]), p);
    const double den = Dot(n, d);
    const double t = den == 0 ? 0.5 : -Dot(n, p) / den;
    SetPoint(s, Add(p, Mul(d, t)));
    s.Count = 1;
    ClampSegment(b, h, e);
  }
}

void FillElevationGaps(GamutBoundary& b, int h, double whiteJ, double blackJ) {
  if (h < 0 || h > kLast) return;
  const double phi = SectorCentre(h) - kPi / 2;
  const Vec3 w{1000 * std::cos(phi), 1000 * std::sin(phi), 0};
  const Vec3 o{0, 0, 50};
  for (int e = 0; e < kBoundarySteps; ++e) {
    int prev, next;
    if (b[h][e].Count != 0 || !ElevationNeighbours(b, h, e, prev, next)) continue;
    ClampSegment(b, h, next);  // does nothing for the poles
    ClampSegment(b, h, e);
    ClampSegment(b, h, prev);
    const Vec3 upper = next > kLast ? Vec3{0, 0, whiteJ} : PointOf(b[h][next]);
    const Vec3 lower = prev < 0 ? Vec3{0, 0, blackJ} : PointOf(b[h][prev]);
    BoundarySegment& s = b[h][e];
    // The plane holds the centre J = 50, the cell's direction and w, the horizontal direction
    // across the sector. Its crossing with the line from upper to lower lies near the cell's own
    // elevation.
    const Vec3 n = Cross({s.A, s.B, s.J - 50.0}, w);
    const Vec3 d = Sub(lower, upper);
    const double den = Dot(n, d);
    const double t = den == 0 ? 0.5 : Dot(n, Sub(o, upper)) / den;
    SetPoint(s, Add(upper, Mul(d, t)));
    s.Count = 1;
    ClampSegment(b, h, e);
  }
}

Jab BoundaryPointAtHue(const GamutBoundary& b, int e, double hue) {
  e = std::clamp(e, 0, kLast);
  return PointAtHue(b, e, SegmentIndex(hue, 0).H, std::sin(-hue), std::cos(-hue));
}

// Prepares the ray from the neutral anchor at anchorJ through the given point, so that one frame
// can serve many hues. With C0 at or below 1.5, Ca and Sa are not worked out; RayDistance uses the
// same limit and returns before needing them, so change both together.
RayFrame MakeRayFrame(double elevation, double radius, double anchorJ) {
  RayFrame f;
  f.Elevation = elevation;
  f.Radius = radius;
  f.AnchorJ = anchorJ;
  f.C0 = std::cos(elevation) * radius;
  f.Jp = 50.0 + std::sin(elevation) * radius;
  if (f.C0 > 1.5) {
    const double alpha = std::atan((f.Jp - anchorJ) / f.C0);
    f.Ca = std::cos(alpha);
    f.Sa = std::sin(alpha);
  }
  return f;
}

double RayDistance(const GamutBoundary& b, double hue, double elevation, double radius, double anchorJ,
                   double blackJ) {
  // One test covers five values: a NaN or infinity in any of them makes the sum non-finite. -1
  // reports that there is no distance.
  if (!std::isfinite(hue + elevation + radius + anchorJ + blackJ)) return -1;
  return RayDistance(b, hue, MakeRayFrame(elevation, radius, anchorJ), blackJ);
}

double RayDistance(const GamutBoundary& b, double hue, const RayFrame& f, double blackJ) {
  const double anchorJ = f.AnchorJ;
  if (!std::isfinite(hue + f.Elevation + f.Radius + anchorJ + blackJ)) return -1;
  if (f.C0 <= 1.5) {  // near the neutral axis: the pole the ray points to
    const double dj = f.Jp - anchorJ;
    if (dj < -0.15) return std::fabs(blackJ - anchorJ);
    if (dj > 0.15) return std::fabs(100.0 - anchorJ);
    return 0;
  }
  const double ca = f.Ca, sa = f.Sa;
  // Rotate the hue plane so the ray is the positive x axis.
  auto rx = [&](double c, double j) { return ca * c + sa * (j - anchorJ); };
  auto ry = [&](double c, double j) { return -sa * c + ca * (j - anchorJ); };

  // The outline first (independent per band, so the square roots overlap),
  // then the scan from the white pole down.
  const int h = SegmentIndex(hue, 0).H;
  const double sn = std::sin(-hue), cs = std::cos(-hue);
  // The extra slot makes the length even, 22, so the SSE2 loop can work in aligned pairs; it is
  // zeroed below so that no unset value is read.
  alignas(16) double pa[kBoundarySteps + 1], pb[kBoundarySteps + 1], pj[kBoundarySteps + 1];
  alignas(16) double xs[kBoundarySteps + 1], ys[kBoundarySteps + 1];
  for (int e = 0; e < kBoundarySteps; ++e) {
    const Jab p = PointAtHue(b, e, h, sn, cs);
    pa[e] = p.A;
    pb[e] = p.B;
    pj[e] = p.J;
  }
  pa[kBoundarySteps] = pb[kBoundarySteps] = pj[kBoundarySteps] = 0;
#if defined(__SSE2__)
  for (int e = 0; e < kBoundarySteps + 1; e += 2) {
    const __m128d a = _mm_load_pd(pa + e), bb = _mm_load_pd(pb + e);
    // Correctly rounded like std::sqrt; the argument is never negative.
    _mm_store_pd(xs + e, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(bb, bb))));
  }
#else
  for (int e = 0; e < kBoundarySteps; ++e) xs[e] = std::sqrt(pa[e] * pa[e] + pb[e] * pb[e]);
#endif
  for (int e = 0; e < kBoundarySteps; ++e) {
    const double c = xs[e];
    xs[e] = rx(c, pj[e]);
    ys[e] = ry(c, pj[e]);
  }
  // The largest crossing wins, so a folded outline gives its outermost one; -1 remains when none
  // is found. Between (40, 6) and (44, -2) the crossing is at 40 + 4 * 6 / 8 = 43.
  double result = -1;
  double xPrev = rx(0, 100), yPrev = ry(0, 100);  // white pole
  for (int e = kLast; e >= 0; --e) {
    const double x = xs[e], y = ys[e];
    if (std::fabs(yPrev) < 0.1)
      result = std::max(result, xPrev);
    else if (std::fabs(y) < 0.1)
      result = std::max(result, x);
    else if ((yPrev < 0 && y > 0) || (yPrev > 0 && y < 0))
      result = std::max(result, xPrev - (x - xPrev) * yPrev / (y - yPrev));
    xPrev = x;
    yPrev = y;
  }
  const double x = rx(0, blackJ), y = ry(0, blackJ);  // black pole: crossing only
  if ((yPrev < 0 && y > 0) || (yPrev > 0 && y < 0))
    result = std::max(result, xPrev - (x - xPrev) * yPrev / (y - yPrev));
  return result;
}

// Angle by which the path r, a, b turns at a: 0 when straight on, pi / 2 at a right-angled corner,
// with a sign that depends on d. Coincident points give acos(0) = pi / 2, and a quotient rounded
// just past 1 makes acos NaN, which counts as straight.
double TurnAngle(const Vec3& r, const Vec3& a, const Vec3& b, const Vec3& d) {
  const Vec3 u = Sub(a, r), v = Sub(b, a);
  const Vec3 n = Cross(u, v);
  const double s = Dot(n, Sub(d, r)) - Dot(n, r);
  double len = Length(u) * Length(v);
  if (len == 0) len = 0.00001;
  const double angle = std::acos(Dot(u, v) / len);
  if (!std::isfinite(angle)) return 0;
  return s < 0 ? -angle : angle;
}

// Moves each point whose turn is below minAngle onto the line between its neighbours. This happens
// in place, so later sectors see earlier moves and one pass may leave new bends; the result tells
// whether anything moved.
bool SmoothHue(GamutBoundary& b, int e, double minAngle) {
  if (e < 0 || e > kLast) return false;
  bool changed = false;
  for (int h = 0; h < kBoundarySteps; ++h) {
    const int prev = h == 0 ? kLast : h - 1;
    const int next = h == kLast ? 0 : h + 1;
    ClampSegment(b, prev, e);
    ClampSegment(b, h, e);
    ClampSegment(b, next, e);
    const Vec3 p = PointOf(b[prev][e]), q = PointOf(b[next][e]);
    BoundarySegment& cur = b[h][e];
    if (TurnAngle(p, PointOf(cur), q, {0, 0, 1000}) >= minAngle) continue;
    // This close to the axis the stored direction is unreliable, so the cell's centre supplies it.
    // Just the direction of (A, B) matters, as it sets the plane.
    if (cur.A * cur.A + cur.B * cur.B < 0.25) {
      const Jab dir = FromSpherical(SectorCentre(h), BandCentre(e), 1);
      cur.A = static_cast<float>(dir.A);
      cur.B = static_cast<float>(dir.B);
    }
    const Vec3 n = Cross({0, 0, -100}, {cur.A, cur.B, 0});
    const Vec3 d = Sub(q, p);
    const double den = Dot(n, d);
    const double t = den == 0 ? 0.5 : -Dot(n, p) / den;
    SetPoint(cur, Add(p, Mul(d, t)));
    ClampSegment(b, h, e);
    changed = true;
  }
  return changed;
}

// Twenty header bytes, then hue, elevation and radius as floats per cell, sector by sector; the
// last cell ends at 20 + 21 * 21 * 12 = 5312. The triples are recomputed from J, A and B because
// ClampSegment does not update the stored ones.
std::vector<std::uint8_t> GbdImage(const GamutBoundary& b, double blackJ) {
  std::vector<std::uint8_t> img(kGbdImageSize, 0);
  le::PutI32(&img[0], kLast);
  le::PutI32(&img[4], kLast);
  le::PutF32(&img[8], static_cast<float>(blackJ));
  le::PutI32(&img[12], 0);  // reserved; bytes 16..19 are left 0
  std::size_t off = 20;
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e, off += 12) {
      const BoundarySegment& s = b[h][e];
      const Spherical p = ToSpherical(s.J, s.A, s.B);
      le::PutF32(&img[off], static_cast<float>(p.Hue));
      le::PutF32(&img[off + 4], static_cast<float>(p.Elevation));
      le::PutF32(&img[off + 8], static_cast<float>(p.Radius));
    }
  return img;
}

// LoadGbd joins the lines before decoding, so kGbdLineBytes has to be a multiple of 3; otherwise
// Base64 padding would appear in the middle of the text.
std::vector<std::string> GbdLines(std::span<const std::uint8_t> image) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < image.size(); at += kGbdLineBytes)
    lines.push_back(Base64Encode(image.subspan(at, std::min(kGbdLineBytes, image.size() - at))));
  return lines;
}

void SaveGbd(const std::string& fileName, const GamutBoundary& b, double blackJ) {
  const std::vector<std::string> lines = GbdLines(GbdImage(b, blackJ));
  IniFile ini(fileName);
  ini.WriteInteger(kGbdSection, "COUNT", static_cast<std::int32_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) ini.WriteString(kGbdSection, std::to_string(i), lines[i]);
  ini.Save(true);
}

GamutState::GamutState(ColourSpaceState& colour) {
  ResetBoundary(PrinterBoundary, 0);
  ResetBoundary(SourceBoundary, 0);
  ResetBoundary(MappedSourceBoundary, 0);
  BuildSourceBoundary(colour);
}

// Also sets PrinterBlackJ, whichever boundary is passed: r = 5 gives 45. A caller that needs
// another value has to assign it afterwards.
void GamutState::ResetBoundary(GamutBoundary& b, double r) {
  ResetSegments(b, r);
  PrinterBlackJ = static_cast<float>(50.0 - r);
}

// Samples the six faces of the RGB cube on a 65 by 65 grid, 25350 points. The viewing conditions
// are rebuilt first, since RgbToJab and the black tint depend on them.
void GamutState::BuildSourceBoundary(ColourSpaceState& colour) {
  colour.DeriveViewingConditions();
  ResetBoundary(SourceBoundary, 5);
  auto toJab = [&](int r, int g, int b) {
    Jab c = colour.RgbToJab(r, g, b);
    colour.RemoveSourceBlackTint(c);
    return c;
  };
  for (int i = 0; i <= 64; ++i)
    for (int j = 0; j <= 64; ++j)
      for (int f = 0; f < 6; ++f) {
        const int s = i * 255 / 64, t = j * 255 / 64;  // div truncates
        const int c = (f % 2 == 0) ? 0 : 255;
        Jab p;
        if (f < 2)
          p = toJab(s, t, c);
        else if (f < 4)
          p = toJab(s, c, t);
        else
          p = toJab(c, s, t);
        AddSample(SourceBoundary, p.J, p.A, p.B);
      }
  SourceBlackJ = static_cast<float>(toJab(0, 0, 0).J);
  // Elevation gaps go first because the poles can close them at top and bottom; the hue pass can
  // then use those cells as neighbours.
  for (int h = 0; h < kBoundarySteps; ++h) FillElevationGaps(SourceBoundary, h, 100, SourceBlackJ);
  for (int e = 0; e < kBoundarySteps; ++e) FillHueGaps(SourceBoundary, e);
}

// Finds the radius in a given direction from J = 50 by intersecting the ray with the line between
// two band points, one on either side of it. Beyond the first or last band a pole takes the place
// of the second point.
double GamutState::BoundaryRadius(const GamutBoundary& b, double hue, double elevation, double radius,
                                  double lowPoleJ) const {
  if (std::cos(elevation) * radius <= 1) return elevation >= 0 ? 50.0 : std::fabs(PrinterBlackJ - 50.0);
  const int e1 = SegmentIndex(hue, elevation).E;
  const Jab p1 = BoundaryPointAtHue(b, e1, hue);
  const Spherical s1 = ToSpherical(p1.J, p1.A, p1.B);
  if (std::fabs(elevation - s1.Elevation) < 0.001) return s1.Radius;
  const int e2 = s1.Elevation < elevation ? e1 + 1 : e1 - 1;
  Spherical s2;
  if (e2 > kLast) {
    s2 = {0, kPi / 2, 50};
  } else if (e2 < 0) {
    s2 = {0, -kPi / 2, std::fabs(lowPoleJ - 50.0)};
  } else {
    const Jab p2 = BoundaryPointAtHue(b, e2, hue);
    s2 = ToSpherical(p2.J, p2.A, p2.B);
    if (std::fabs(elevation - s2.Elevation) < 0.001) return s2.Radius;
  }
  // Coordinates along and across the ray. With (40, -3) and (44, 9), t = 3 / 12 and the radius is
  // 41.
  const double x1 = std::cos(s1.Elevation - elevation) * s1.Radius;
  const double y1 = std::sin(s1.Elevation - elevation) * s1.Radius;
  const double x2 = std::cos(s2.Elevation - elevation) * s2.Radius;
  const double y2 = std::sin(s2.Elevation - elevation) * s2.Radius;
  if (std::fabs(y2) < 0.1) return s2.Radius;
  if (std::fabs(y1) < 0.1) return s1.Radius;
  const double t = y2 == y1 ? 0.5 : -y1 / (y2 - y1);
  return x1 + (x2 - x1) * t;
}

double GamutState::MaxChromaAtHue(double hue) const {
  double best = 0;
  for (int e = 1; e < kLast; ++e) {
    const Jab p = BoundaryPointAtHue(PrinterBoundary, e, hue);
    best = std::max(best, std::sqrt(p.A * p.A + p.B * p.B));
  }
  return best;
}

// The vertical counterpart of SmoothHue, with PrinterBlackJ and 100 as the end points whichever
// boundary is passed. PrinterBlackJ must therefore be set before the call.
bool GamutState::SmoothElevation(GamutBoundary& b, int h, double minAngle) {
  if (h < 0 || h > kLast) return false;
  const double phi = SectorCentre(h) - kPi / 2;
  const Vec3 dir{1000 * std::cos(phi), 1000 * std::sin(phi), 0};
  const Vec3 o{0, 0, 50};
  bool changed = false;
  for (int e = 0; e < kBoundarySteps; ++e) {
    ClampSegment(b, h, e - 1);
    ClampSegment(b, h, e);
    ClampSegment(b, h, e + 1);
    const Vec3 p = e == 0 ? Vec3{0, 0, PrinterBlackJ} : PointOf(b[h][e - 1]);
    const Vec3 q = e == kLast ? Vec3{0, 0, 100} : PointOf(b[h][e + 1]);
    BoundarySegment& cur = b[h][e];
    if (TurnAngle(p, PointOf(cur), q, dir) >= minAngle) continue;
    const Vec3 n = Cross({cur.A, cur.B, cur.J - 50.0}, dir);
    const Vec3 d = Sub(q, p);
    const double den = Dot(n, d);
    const double t = den == 0 ? 0.5 : Dot(n, Sub(o, p)) / den;
    SetPoint(cur, Add(p, Mul(d, t)));
    ClampSegment(b, h, e);
    changed = true;
  }
  return changed;
}

// The boundary is reset first, so a file without gamut data leaves the shell of radius 5 and
// returns 50, and a size error leaves no half-read grid.
double GamutState::LoadGbd(const std::string& fileName, GamutBoundary& b) {
  ResetBoundary(b, 5);
  const IniFile ini(fileName);
  const std::int32_t count = ini.ReadInteger(kGbdSection, "COUNT", 0);
  // Only keys "0" .. count - 1 that exist, in order (a huge COUNT costs nothing).
  std::map<std::int32_t, std::string> numbered;
  // The map sorts by number, so "10" follows "9" rather than "1". The comparison with the number's
  // plain form refuses keys such as "07".
  for (const std::string& key : ini.Keys(kGbdSection)) {
    const auto n = ParseInt(key);
    if (n && *n >= 0 && *n < count && key == std::to_string(*n) && !numbered.contains(*n))
      numbered.emplace(*n, ini.ReadString(kGbdSection, key, ""));
  }
  std::string text;
  for (const auto& [n, line] : numbered) text += Trim(line);
  if (text.empty()) return 50.0;

  const auto image = Base64Decode(text);
  if (!image) throw Error(std::string(kGbdSizeError) + " (the \"GBD\" section is not valid Base64)");
  if (image->size() < 4 || le::GetI32(image->data()) != kLast) throw Error(kGbdSizeError);
  if (image->size() < kGbdImageSize)
    throw Error(std::string(kGbdSizeError) + " (" + std::to_string(image->size()) + " bytes of gamut data, " +
                std::to_string(kGbdImageSize) + " needed)");

  const std::uint8_t* p = image->data();
  const double blackJ = le::GetF32(p + 8);
  std::size_t off = 20;
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e, off += 12) {
      BoundarySegment& s = b[h][e];
      s.Hue = le::GetF32(p + off);
      s.Elevation = le::GetF32(p + off + 4);
      s.Radius = le::GetF32(p + off + 8);
      // J, A and B are derived from the stored triple, then clamped into the cell. Count 1 stops
      // the gap filling from replacing the cell.
      SetPoint(s, FromSpherical(s.Hue, s.Elevation, s.Radius));
      s.Count = 1;
      ClampSegment(b, h, e);
    }
  return blackJ;
}

void GamutState::LoadProfileGamut(const std::string& profilePath, ColourSpaceState& colour, GmaState& gma) {
  CurrentProfilePath = profilePath;
  // Assigned after LoadGbd has returned, since its reset overwrites PrinterBlackJ.
  PrinterBlackJ = static_cast<float>(LoadGbd(profilePath, PrinterBoundary));
  const IniFile ini(profilePath);
  const double xn = ini.ReadFloat("WhitePoint", "Xn", 0.968);
  const double yn = ini.ReadFloat("WhitePoint", "Yn", 1.0);
  const double zn = ini.ReadFloat("WhitePoint", "Zn", 0.8867);
  // Yn must not be zero. ProfileViewing and ProfileWhiteJ100 follow this white once
  // DeriveViewingConditions has run, whereas ApplyProfileBlack reads ProfileBlackPoint directly.
  colour.ProfileWhitePoint = {xn / yn, 1.0, zn / yn};
  colour.ProfileBlackPoint = {ini.ReadFloat("BlackPoint", "Xn", 0), ini.ReadFloat("BlackPoint", "Yn", 0),
                              ini.ReadFloat("BlackPoint", "Zn", 0)};
  // CurrentGma changes here, so the mapped source follows it, also when the
  // definition fails to read part-way.
  try {
    ReadGma(gma.CurrentGma, "GMA_0", profilePath, gma.LcMapEnabled);
  } catch (...) {
    PrepareMappedSource(gma, *this);
    throw;
  }
  PrepareMappedSource(gma, *this);
}

}  // namespace kr
