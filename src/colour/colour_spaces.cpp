/*
 * Converts colours between RGB, XYZ, L*a*b*, appearance coordinates and profile LUT coordinates,
 * with XYZ as the link. The source and profile conversions rescale XYZ so that the data's white
 * maps to the XYZ that gives J = 100 without chroma, and undo this on the way back. Those whites,
 * the viewing conditions and the source black are cached, so DeriveViewingConditions must run
 * again when the values behind them change. The monitor has its own state, replaced as a whole.
 */
#include "colour/colour_spaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "base/numeric.h"

namespace kr {

namespace {

constexpr Mat3 kWorkingRgbToXyz = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
constexpr Vec3 kDefaultProfileWhite{0.968, 1.0, 0.8867};
constexpr Vec3 kD50LabWhite{0.9642, 1.0, 0.8249};

// L*a*b* companding function.
inline double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
inline double LabFInverse(double f) { return f > 0.206893 ? f * f * f : (f - 16.0 / 116.0) / 7.787; }
inline double Floor7(double v) { return v < 1e-7 ? 0.0 : v; }

// Clips one linear channel to 0..1 (flagging a clip beyond 0.0001), applies the
// inverse gamma and rounds 255 x v to nearest, ties to even.
inline int EncodeChannel(double v, double gamma, bool& flag) {
  // A negative base would make pow return NaN. Small overshoots are clipped silently: 1.00005
  // becomes 255 without setting the flag, while 1.001 sets it.
  if (v < 0) {
    if (v < -0.0001) flag = true;
    v = 0;
  } else if (v > 1) {
    if (v > 1.0001) flag = true;
    v = 1;
  }
  return Round32(255.0 * std::pow(v, 1.0 / gamma));
}

inline Vec3 Scale(const Vec3& v, const Vec3& num, const Vec3& den) {
  return {v.X * num.X / den.X, v.Y * num.Y / den.Y, v.Z * num.Z / den.Z};
}

bool PositiveNumber(double v) { return std::isfinite(v) && v > 0; }

// (v / 255)^2.2 for every 8-bit v, worked out once with the same pow call as
// the general path, so a lookup gives the very same bits.
constexpr double kWorkingGamma = 2.2;
const std::array<double, 256>& WorkingGammaTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    volatile double gamma = kWorkingGamma;  // keeps the compiler from folding pow at build time
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = std::pow(v / 255.0, gamma);
    return t;
  }();
  return table;
}

// The exact comparison with 2.2 matters, as the table holds that gamma alone; values outside
// 0..255 cannot index it and take the pow path.
inline double Linearise(int v, double gamma) {
  if (gamma == kWorkingGamma && v >= 0 && v <= 255) return WorkingGammaTable()[static_cast<std::size_t>(v)];
  return std::pow(v / 255.0, gamma);
}

}  // namespace

MonitorModel DefaultMonitorModel() {
  MonitorModel m;
  m.Red = {0.4124, 0.2126, 0.0193};
  m.Green = {0.3576, 0.7152, 0.1192};
  m.Blue = {0.1805, 0.0722, 0.9505};
  m.Gamma = {2.2, 2.2, 2.2};
  m.White = {0.95, 1.0, 1.089};
  m.FlareWhite = {0.95, 1.0, 1.089};
  m.AdaptingLuminance = 80.0;
  m.Flare = 0.01;
  return m;
}

ColourSpaceState::ColourSpaceState() {
  InitColourSpaces();
  SetMonitorModel(DefaultMonitorModel());
}

void ColourSpaceState::InitColourSpaces() {
  SourceBlackJab = {};
  RgbToXyzMatrix = kWorkingRgbToXyz;
  XyzToRgbMatrix = Invert3x3(RgbToXyzMatrix);
  RgbGamma = {2.2, 2.2, 2.2};
  LabWhite = kD50LabWhite;
  RgbWhite = MulMatVec(RgbToXyzMatrix, {1, 1, 1});
  SourceAdoptedWhite = {0.95, 1.0, 1.09};
  SourceAdaptingLuminance = 80.0;
  SourceFlare = 0.01;
  ProfileWhitePoint = kDefaultProfileWhite;
  LabWhite = ProfileWhitePoint;
  ProfileBlackPoint = {0, 0, 0};
  DeriveViewingConditions();
}

// The order matters: CamInverse needs the freshly filled viewing conditions, the profile white is
// brought to Y = 1 before its conditions are built, and RgbToJab at the end reads SourceViewing,
// SourceWhiteJ100 and RgbWhite. ProfileWhitePoint.Y must not be zero.
void ColourSpaceState::DeriveViewingConditions() {
  InitViewingConditions(SourceViewing, 3, SourceAdoptedWhite, SourceAdoptedWhite, 0.2, SourceAdaptingLuminance,
                        SourceFlare);
  // Adaptation is incomplete (about 0.965 at La 80), so the adopted white itself would keep a
  // little chroma. The white stored here is the one that comes out as J = 100, a = b = 0.
  SourceWhiteJ100 = CamInverse(SourceViewing, {100, 0, 0});
  ProfileWhitePoint = {ProfileWhitePoint.X / ProfileWhitePoint.Y, 1.0, ProfileWhitePoint.Z / ProfileWhitePoint.Y};
  InitViewingConditions(ProfileViewing, 3, ProfileWhitePoint, ProfileWhitePoint, 0.2, 80.0, 0.01);
  ProfileWhiteJ100 = CamInverse(ProfileViewing, {100, 0, 0});
  SourceBlackJab = RgbToJab(0, 0, 0);
}

void ColourSpaceState::SetMonitorModel(const MonitorModel& m) {
  // The checks run before anything is stored, so a throw leaves Monitor untouched. PositiveNumber
  // also refuses NaN and infinity.
  for (double g : {m.Gamma.X, m.Gamma.Y, m.Gamma.Z})
    if (!PositiveNumber(g))
      throw Error("Invalid monitor gamma " + FormatGeneral(g) + ": every gamma must be greater than 0");
  if (!PositiveNumber(m.AdaptingLuminance))
    throw Error("Invalid monitor field brightness " + FormatGeneral(m.AdaptingLuminance) +
                ": it must be greater than 0");

  MonitorState s;
  s.RgbToXyzMatrix = {m.Red.X, m.Green.X, m.Blue.X, m.Red.Y, m.Green.Y, m.Blue.Y, m.Red.Z, m.Green.Z, m.Blue.Z};
  s.XyzToRgbMatrix = Invert3x3(s.RgbToXyzMatrix);
  s.RgbGamma = m.Gamma;
  s.AdoptedWhite = m.White;
  s.FlareWhite = m.FlareWhite;
  s.AdaptingLuminance = m.AdaptingLuminance;
  s.Flare = m.Flare;
  s.LabWhite = kD50LabWhite;
  s.RgbWhite = MulMatVec(s.RgbToXyzMatrix, {1, 1, 1});
  InitViewingConditions(s.Viewing, 3, m.White, m.FlareWhite, 0.2, m.AdaptingLuminance, m.Flare);
  s.WhiteJ100 = CamInverse(s.Viewing, {100, 0, 0});
  Monitor = s;
}

Vec3 ColourSpaceState::RgbToXyz(int r, int g, int b) const {
  const Vec3 lin{Linearise(r, RgbGamma.X), Linearise(g, RgbGamma.Y), Linearise(b, RgbGamma.Z)};
  return MulMatVec(RgbToXyzMatrix, lin);
}

Rgb8 ColourSpaceState::XyzToRgb(const Vec3& xyz) {
  const Vec3 lin = MulMatVec(XyzToRgbMatrix, xyz);
  return {EncodeChannel(lin.X, RgbGamma.X, OutOfGamutFlag), EncodeChannel(lin.Y, RgbGamma.Y, OutOfGamutFlag),
          EncodeChannel(lin.Z, RgbGamma.Z, OutOfGamutFlag)};
}

Lab ColourSpaceState::XyzToLab(const Vec3& xyz) const {
  const double yr = xyz.Y / LabWhite.Y;
  const double l = yr > 0.008856 ? 116.0 * std::cbrt(yr) - 16.0 : 903.3 * yr;
  const double fy = LabF(yr);
  return {l, 500.0 * (LabF(xyz.X / LabWhite.X) - fy), 200.0 * (fy - LabF(xyz.Z / LabWhite.Z))};
}

Vec3 ColourSpaceState::LabToXyz(const Lab& lab) const {
  // Lightness at which XyzToLab changes from the straight line to the cube root, just under 8.
  static const double kLKnee = 116.0 * std::cbrt(0.008856) - 16.0;
  double yr = lab.L >= kLKnee ? std::pow((lab.L + 16.0) / 116.0, 3.0) : lab.L / 903.3;
  const double y = Floor7(yr * LabWhite.Y);
  // fy comes from the same LabF as in XyzToLab, so a and b are undone consistently in the dark
  // range too; 0.002 and 0.005 are 1 / 500 and 1 / 200.
  const double fy = LabF(yr);
  const double fx = fy + lab.A * 0.002;
  const double fz = fy - lab.B * 0.005;
  return {Floor7(LabFInverse(fx) * LabWhite.X), y, Floor7(LabFInverse(fz) * LabWhite.Z)};
}

// RGB (255, 255, 255) has the XYZ RgbWhite, which Scale turns into SourceWhiteJ100, and so becomes
// J = 100 with a = b = 0.
Jab ColourSpaceState::RgbToJab(int r, int g, int b) const {
  Vec3 xyz = Scale(RgbToXyz(r, g, b), SourceWhiteJ100, RgbWhite);
  return CamForward(SourceViewing, xyz);
}

Rgb8 ColourSpaceState::JabToRgb(Jab jab) {
  jab.J = std::max(jab.J, 0.01);
  return XyzToRgb(Scale(CamInverse(SourceViewing, jab), RgbWhite, SourceWhiteJ100));
}

Jab ColourSpaceState::LabToJab(const Lab& lab) const {
  Vec3 xyz = Scale(LabToXyz(lab), ProfileWhiteJ100, LabWhite);
  return CamForward(ProfileViewing, xyz);
}

Lab ColourSpaceState::JabToLab(const Jab& jab) const {
  return XyzToLab(Scale(CamInverse(ProfileViewing, jab), LabWhite, ProfileWhiteJ100));
}

Vec3 ColourSpaceState::XyzToLutCoords(const Vec3& xyz) const {
  Vec3 v = Scale(xyz, ProfileWhiteJ100, LabWhite);
  return JabToLutCoords(CamForward(ProfileViewing, v));
}

Vec3 ColourSpaceState::LutCoordsToXyz(const Vec3& lut) const {
  return Scale(CamInverse(ProfileViewing, LutCoordsToJab(lut)), LabWhite, ProfileWhiteJ100);
}

// J = 75, a = 90, b = -200 gives (0.5, -1, 0.5). What the limit cuts off cannot be recovered by
// LutCoordsToJab.
Vec3 ColourSpaceState::JabToLutCoords(const Jab& jab) {
  auto limit = [](double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); };
  return {limit(jab.A / 180.0), limit(jab.B / 180.0), limit((jab.J - 50.0) / 50.0)};
}

Jab ColourSpaceState::LutCoordsToJab(const Vec3& lut) { return {50.0 * lut.Z + 50.0, 180.0 * lut.X, 180.0 * lut.Y}; }

// Stretches z about white (z = 1, unchanged) so that the level trunc(32 bz) / 32 lands on the
// profile black, and adds the black's tint in proportion to the distance from white. With bz =
// -0.8 the level is -25/32 and m = 57 / 57.6, so z = -0.78125 becomes -0.8 and gets the whole
// tint. The black must lie below z = 1, as 1 - bz is a divisor.
Vec3 ColourSpaceState::ApplyProfileBlack(const Vec3& lut) const {
  const Vec3 black = XyzToLutCoords(ProfileBlackPoint);
  const double sx = 2.0 * black.X / (1.0 - black.Z);
  const double sy = 2.0 * black.Y / (1.0 - black.Z);
  // Int(32 bz) truncates toward zero.
  const double m = (32.0 - std::trunc(32.0 * black.Z)) / ((1.0 - black.Z) * 32.0);
  const double z = (lut.Z - 1.0) / m + 1.0;
  return {lut.X + 0.5 * sx * (1.0 - z), lut.Y + 0.5 * sy * (1.0 - z), z};
}

void ColourSpaceState::RemoveSourceBlackTint(Jab& jab) const {
  const Jab& k = SourceBlackJab;
  const double c = 1.0 - (jab.J - k.J) / (100.0 - k.J);
  jab.A -= c * k.A;
  jab.B -= c * k.B;
}

Rgb8 ColourSpaceState::JabToMonitorRgb(const Jab& jab) { return JabToMonitorRgb(jab, OutOfGamutFlag); }

Rgb8 ColourSpaceState::JabToMonitorRgb(const Jab& jab, bool& clipped) const {
  Jab j = LutCoordsToJab(ApplyProfileBlack(JabToLutCoords(jab)));
  j.J = std::max(j.J, 0.01);
  const Vec3 xyz = CamInverse(Monitor.Viewing, j);
  const Vec3 lin = MulMatVec(Monitor.XyzToRgbMatrix, xyz);
  return {EncodeChannel(lin.X, Monitor.RgbGamma.X, clipped),
          EncodeChannel(lin.Y, Monitor.RgbGamma.Y, clipped),
          EncodeChannel(lin.Z, Monitor.RgbGamma.Z, clipped)};
}

// 0x00FF8000 gives R = 0, G = 128, B = 255; the top byte is ignored.
Rgb8 SplitColour(std::uint32_t value) {
  return {static_cast<int>(value & 255), static_cast<int>((value >> 8) & 255), static_cast<int>((value >> 16) & 255)};
}

}  // namespace kr
