#include "gamut_presets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "cie.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "colour/gma_presets.h"
#include "colour/hue_value.h"
#include "parallel.h"
#include "printer_gamut.h"
#include "separation/profile_lut.h"

namespace kr::orvane {
namespace {

constexpr double kDegree = kPi / 180.0;
constexpr double kFiftyDegrees = 50.0 * kDegree;

double Chroma(const Jab& c) { return std::hypot(c.A, c.B); }
double HueOf(const Jab& c) { return std::atan2(c.B, c.A); }

// `a` - `b` as an angle in -pi..pi.
double AngleDiff(double a, double b) {
  double d = std::fmod(a - b, kTwoPi);
  if (d > kPi) d -= kTwoPi;
  if (d < -kPi) d += kTwoPi;
  return d;
}

double Wrap(double h) {
  h = std::fmod(h, kTwoPi);
  return h < 0 ? h + kTwoPi : h;
}

// A per-hue value given at the primaries' hues (knots) and linear in hue
// between neighbouring knots, all around the circle.
double BetweenKnots(const std::array<double, kPrimaries>& hues, const std::array<double, kPrimaries>& v, double h) {
  // Knots sorted by hue (they are in hue order, but the first may not be the smallest).
  std::array<int, kPrimaries> order{};
  for (int i = 0; i < kPrimaries; ++i) order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return Wrap(hues[static_cast<std::size_t>(a)]) < Wrap(hues[static_cast<std::size_t>(b)]); });
  h = Wrap(h);
  for (int k = 0; k < kPrimaries; ++k) {
    const int i = order[static_cast<std::size_t>(k)], j = order[static_cast<std::size_t>((k + 1) % kPrimaries)];
    const double a = Wrap(hues[static_cast<std::size_t>(i)]);
    double b = Wrap(hues[static_cast<std::size_t>(j)]);
    if (b <= a) b += kTwoPi;
    double x = h;
    if (x < a) x += kTwoPi;
    if (x <= b) {
      const double t = b > a ? (x - a) / (b - a) : 0.5;
      return v[static_cast<std::size_t>(i)] + (v[static_cast<std::size_t>(j)] - v[static_cast<std::size_t>(i)]) * t;
    }
  }
  return v[static_cast<std::size_t>(order[0])];
}

// Sets per-hue value `index` of every hue point from the knots, then corrects
// the knots until the definition's own interpolation (HueValue) gives the
// wanted value at each knot's hue: the hue points do not sit exactly on the
// primaries' hues.
void SetThroughKnots(GmaRecord& gma, int index, const std::array<double, kPrimaries>& hues,
                     const std::array<double, kPrimaries>& want) {
  std::array<double, kPrimaries> knots = want;
  for (int round = 0; round < 50; ++round) {
    for (GmaHuePoint& p : gma.Hues) p.Values[index] = BetweenKnots(hues, knots, p.Angle);
    double worst = 0;
    for (int i = 0; i < kPrimaries; ++i) {
      const double err = want[static_cast<std::size_t>(i)] - HueValue(gma, index, hues[static_cast<std::size_t>(i)]);
      knots[static_cast<std::size_t>(i)] += err;
      worst = std::max(worst, std::fabs(err));
    }
    if (worst < 1e-6) break;
  }
  for (GmaHuePoint& p : gma.Hues) p.Values[index] = BetweenKnots(hues, knots, p.Angle);
}

// A printer primary with chroma to aim at (paper or a grey has none).
bool AimedAt(const Jab& printer) { return Chroma(printer) >= 10.0; }

// Whether the printed hue h + HueShift(h) x 50 degrees grows with h all round.
bool HueTurnMonotone(const GmaRecord& gma) {
  double previous = HueValue(gma, HueShift, 0) * kFiftyDegrees;
  for (int d = 1; d <= 360; ++d) {
    const double h = d * kDegree;
    const double turned = h + HueValue(gma, HueShift, h) * kFiftyDegrees;
    if (turned - previous < 0.1 * kDegree) return false;
    previous = turned;
  }
  return true;
}

// The hue a hue point's colours are printed at.
double ShiftedAngle(const GmaHuePoint& p) { return p.Angle + p.Values[HueShift] * kFiftyDegrees; }

// Fixed notation without a sign on a zero.
std::string Figure(double v, int decimals) {
  const double unit = std::pow(10.0, -decimals) / 2;
  return FormatFixed(std::fabs(v) < unit ? 0.0 : v, decimals);
}

double Distance(const Jab& a, const Jab& b) { return std::sqrt((a.J - b.J) * (a.J - b.J) + (a.A - b.A) * (a.A - b.A) + (a.B - b.B) * (a.B - b.B)); }

}  // namespace

std::array<Inks, kPrimaries> PrinterPrimaryInks(const Separator& separator) {
  // K, C, M, Y, Orange, Green.
  static const Inks kSolid[kPrimaries] = {{0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 0},
                                          {0, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
  std::array<Inks, kPrimaries> out{};
  for (int i = 0; i < kPrimaries; ++i) out[static_cast<std::size_t>(i)] = separator.Limit(kSolid[i]);
  return out;
}

std::array<Jab, kPrimaries> PrinterPrimaries(const Separator& separator, const ColourSpaceState& colour) {
  const auto inks = PrinterPrimaryInks(separator);
  std::array<Jab, kPrimaries> out{};
  for (int i = 0; i < kPrimaries; ++i)
    out[static_cast<std::size_t>(i)] = LabToAppearance(colour, separator.Model().Evaluate(inks[static_cast<std::size_t>(i)]));
  return out;
}

void PutPrimariesOnBoundary(GamutBoundary& b, const std::array<Jab, kPrimaries>& primaries) {
  for (const Jab& p : primaries) {
    if (!AimedAt(p)) continue;
    const Spherical sp = ToSpherical(p.J, p.A, p.B);
    const SegmentPos pos = SegmentIndex(sp.Hue, sp.Elevation);
    BoundarySegment& seg = b[static_cast<std::size_t>(pos.H)][static_cast<std::size_t>(pos.E)];
    if (Chroma(BoundaryPointAtHue(b, pos.E, sp.Hue)) >= Chroma(p) || sp.Radius < 0.95 * seg.Radius) continue;
    seg.J = static_cast<float>(p.J);
    seg.A = static_cast<float>(p.A);
    seg.B = static_cast<float>(p.B);
    seg.Hue = static_cast<float>(sp.Hue);
    seg.Elevation = static_cast<float>(sp.Elevation);
    seg.Radius = static_cast<float>(sp.Radius);
    seg.Count = std::max(seg.Count, 1);
  }
}

PresetMapper::PresetMapper(const GamutBoundary& printer, double printerBlackJ) : Gamut_(Colour_) {
  Gamut_.PrinterBoundary = printer;
  Gamut_.PrinterBlackJ = static_cast<float>(printerBlackJ);
  Gma_.LcMapEnabled = true;
  PrepareMappedSource(Gma_, Gamut_);
}

PresetMapper::PresetMapper(const PresetMapper& o) : Colour_(o.Colour_), Gamut_(o.Gamut_), Gma_(o.Gma_) {}

Jab PresetMapper::Source(int r, int g, int b) const {
  Jab c = Colour_.RgbToJab(r, g, b);
  Colour_.RemoveSourceBlackTint(c);
  return c;
}

void PresetMapper::Use(const GmaRecord& gma) {
  Gma_.CurrentGma = gma;
  PrepareMappedSource(Gma_, Gamut_);
}

Jab PresetMapper::Map(Jab c) const {
  if (!Gma_.CurrentGma.Disabled) MapColour(Gma_, Gamut_, c);
  return c;
}

double CuspChroma(const GamutBoundary& b, double hue) { return Chroma(BoundaryCusp(b, hue, 0, 20)); }

std::array<PrimaryFigure, kPrimaries> MeasurePrimaries(PresetMapper& mapper, const GmaRecord& gma,
                                                       const std::array<Jab, kPrimaries>& printer) {
  mapper.Use(gma);
  std::array<PrimaryFigure, kPrimaries> out{};
  for (int i = 0; i < kPrimaries; ++i) {
    PrimaryFigure& f = out[static_cast<std::size_t>(i)];
    f.Source = mapper.Source(kSourcePrimaries[i][0], kSourcePrimaries[i][1], kSourcePrimaries[i][2]);
    f.Mapped = mapper.Map(f.Source);
    f.Printer = printer[static_cast<std::size_t>(i)];
    f.HueError = AngleDiff(HueOf(f.Mapped), HueOf(f.Printer)) / kDegree;
    const double cusp = CuspChroma(mapper.Gamut().PrinterBoundary, HueOf(f.Printer));
    f.Chroma = cusp > 0 ? Chroma(f.Mapped) / cusp : 0;
  }
  return out;
}

void TakeCuspsAtPrintedHues(GmaRecord& gma, const GamutBoundary& boundary, double blackJ) {
  constexpr GmaPresetInputs in{};
  for (GmaHuePoint& p : gma.Hues) {
    const Jab cusp = BoundaryCusp(boundary, ShiftedAngle(p), 0, 20);
    if (gma.Method == 1) {  // "LT" and "LS"
      p.Values[Target] = (cusp.J - 50.0) / 50.0;
      p.Values[TargetSpread] = (in.CuspChromaFraction * Chroma(cusp) - 50.0) / 50.0;
    } else {  // "?"
      double high = blackJ + (cusp.J - blackJ) * in.CuspLightnessFraction;
      double low = blackJ + in.AboveBlack;
      if (high < low) high = low;
      if (low > high) low = high;
      p.Values[Target] = ((low + high) / 2.0 - 50.0) / 50.0;
      p.Values[TargetSpread] = (high - low) * 0.01;
    }
  }
}

std::array<bool, kPrimaries> PrimariesTheInksMake(const std::array<bool, kInkCount>& used) {
  // K, C, M, Y indices 0..3; R = M + Y, Y, G = C + Y, C, B = C + M, M.
  return {used[2] && used[3], used[3], used[1] && used[3], used[1], used[1] && used[2], used[2]};
}

void AimPrimaries(GmaRecord& gma, PresetMapper& mapper, const std::array<Jab, kPrimaries>& printer,
                  const std::array<bool, kPrimaries>& aim, const std::function<Jab(const Jab&)>& printed) {
  const GamutBoundary& boundary = mapper.Gamut().PrinterBoundary;
  const auto aimed = [&](std::size_t k) { return aim[k] && AimedAt(printer[k]); };
  std::array<Jab, kPrimaries> source{};
  std::array<double, kPrimaries> hues{}, shift{}, chromaRange{}, skew{};
  for (int i = 0; i < kPrimaries; ++i) {
    const auto k = static_cast<std::size_t>(i);
    source[k] = mapper.Source(kSourcePrimaries[i][0], kSourcePrimaries[i][1], kSourcePrimaries[i][2]);
    hues[k] = Wrap(HueOf(source[k]));
    // The hue turn that takes the primary onto the printer's (in units of 50
    // degrees); none towards a printer colour without chroma (an ink the
    // printer does not have), which has no hue to aim at.
    if (aimed(k)) shift[k] = AngleDiff(HueOf(printer[k]), hues[k]) / kFiftyDegrees;
  }
  SetThroughKnots(gma, HueShift, hues, shift);
  // Printer primaries in another hue order than the working space's would
  // fold the hue circle over itself: the turns are halved until it runs one
  // way all round (at worst to none).
  for (int halvings = 0; !HueTurnMonotone(gma) && halvings < 8; ++halvings) {
    for (double& v : shift) v = halvings == 7 ? 0.0 : v / 2;
    SetThroughKnots(gma, HueShift, hues, shift);
  }

  TakeCuspsAtPrintedHues(gma, boundary, mapper.Gamut().PrinterBlackJ);

  // Chroma: the pre-mapping's chroma gain carries each primary a tenth beyond
  // the printer's (where it falls short), so the compression puts it on the
  // printer's boundary rather than inside it. The gain at chroma C is
  // C x (range x C / 180 + 1), on the chroma after the saturation factor.
  for (int i = 0; i < kPrimaries; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double c4 = 2.0 * gma.Params[GmaSaturation] * Chroma(source[k]);
    const double want = aimed(k) ? 1.1 * Chroma(printer[k]) : 0.0;
    chromaRange[k] = c4 > 1 && want > c4 ? std::min(4.0, (want / c4 - 1.0) * 180.0 / c4) : 0.0;
  }
  SetThroughKnots(gma, ChromaRange, hues, chromaRange);

  // Lightness: the skew that lands each primary nearest the printer's, found
  // by a scan and a golden-section refinement; two rounds, since neighbouring
  // knots share hue points.
  const auto miss = [&](int i, double s) {
    std::array<double, kPrimaries> trial = skew;
    trial[static_cast<std::size_t>(i)] = s;
    SetThroughKnots(gma, LightnessSkew, hues, trial);
    mapper.Use(gma);
    const Jab mapped = mapper.Map(source[static_cast<std::size_t>(i)]);
    return Distance(printed ? printed(mapped) : mapped, printer[static_cast<std::size_t>(i)]);
  };
  constexpr double kLow = -4.0, kHigh = 2.0, kStep = 0.1;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kPrimaries; ++i) {
      if (!aimed(static_cast<std::size_t>(i))) continue;
      double best = skew[static_cast<std::size_t>(i)], bestMiss = miss(i, best);
      for (double s = kLow; s <= kHigh + 1e-9; s += kStep) {
        const double m = miss(i, s);
        if (m < bestMiss - 1e-9) {
          bestMiss = m;
          best = s;
        }
      }
      double a = std::max(kLow, best - kStep), b = std::min(kHigh, best + kStep);
      constexpr double kGolden = 0.6180339887498949;
      double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
      double f1 = miss(i, x1), f2 = miss(i, x2);
      for (int it = 0; it < 25; ++it) {
        if (f1 < f2) {
          b = x2;
          x2 = x1;
          f2 = f1;
          x1 = b - kGolden * (b - a);
          f1 = miss(i, x1);
        } else {
          a = x1;
          x1 = x2;
          f1 = f2;
          x2 = a + kGolden * (b - a);
          f2 = miss(i, x2);
        }
      }
      const double refined = f1 < f2 ? x1 : x2;
      skew[static_cast<std::size_t>(i)] = std::min(f1, f2) < bestMiss ? refined : best;
    }
  SetThroughKnots(gma, LightnessSkew, hues, skew);
}

void ColorimetricTones(GmaRecord& gma, double sourceBlackJ, double printerBlackJ) {
  // Gamma 0.5 makes the power law's exponent 1; contrast 0.4 makes the tone
  // curve's three pieces one line (knee 0.1, 0..0.1 onto 0..0.1); saturation
  // 0.5 keeps chroma; and the brightness that puts the tone curve's foot at the
  // printer's black maps every lightness from there to white onto itself
  // (darker ones onto the printer's black).
  gma.Params[GmaGamma] = 0.5;
  gma.Params[GmaContrast] = 0.4;
  gma.Params[GmaSaturation] = 0.5;
  gma.Params[GmaBrightness] = std::clamp((sourceBlackJ + 25.0 - printerBlackJ) / 50.0, 0.0, 1.0);
}

InGamutSet InGamutColours(const Separator& separator, const ColourSpaceState& colour, int threads) {
  constexpr int kSteps = 11;  // 0, 25.5, .. 255
  std::vector<std::array<int, 3>> rgb;
  for (int r = 0; r < kSteps; ++r)
    for (int g = 0; g < kSteps; ++g)
      for (int b = 0; b < kSteps; ++b)
        rgb.push_back({static_cast<int>(Round(r * 25.5)), static_cast<int>(Round(g * 25.5)), static_cast<int>(Round(b * 25.5))});
  ColourSpaceState source;
  std::vector<Lab> lab(rgb.size());
  std::vector<char> inside(rgb.size(), 0);
  ParallelFor(static_cast<int>(rgb.size()), threads, [&](int i) {
    const auto& c = rgb[static_cast<std::size_t>(i)];
    Jab j = source.RgbToJab(c[0], c[1], c[2]);
    source.RemoveSourceBlackTint(j);
    lab[static_cast<std::size_t>(i)] = AppearanceToLab(colour, j);
    inside[static_cast<std::size_t>(i)] = separator.Nearest(lab[static_cast<std::size_t>(i)]).Distance < 0.1;
  });
  InGamutSet set;
  for (std::size_t i = 0; i < rgb.size(); ++i)
    if (inside[i]) {
      set.Rgb.push_back(rgb[i]);
      set.Colour.push_back(lab[i]);
    }
  return set;
}

double InGamutError(PresetMapper& mapper, const GmaRecord& gma, const InGamutSet& set, const ColourSpaceState& colour) {
  if (set.Rgb.empty()) return 0;
  mapper.Use(gma);
  double sum = 0;
  for (std::size_t i = 0; i < set.Rgb.size(); ++i) {
    const Jab m = mapper.Map(mapper.Source(set.Rgb[i][0], set.Rgb[i][1], set.Rgb[i][2]));
    sum += DeltaE2000(AppearanceToLab(colour, m), set.Colour[i]);
  }
  return sum / static_cast<double>(set.Rgb.size());
}

void ScaleSteering(GmaRecord& gma, double strength, const GamutBoundary& boundary, double blackJ) {
  for (GmaHuePoint& p : gma.Hues)
    for (int v : {HueShift, LightnessSkew, ChromaRange}) p.Values[v] *= strength;
  TakeCuspsAtPrintedHues(gma, boundary, blackJ);
}

std::vector<PresetFigures> WritePresets(IniFile& profile, const GamutBoundary& printer, double printerBlackJ,
                                        const Separator& separator, const ColourSpaceState& colour,
                                        const std::vector<std::uint8_t>& lut, int threads) {
  static constexpr GmaPreset kPresets[4] = {GmaPreset::Default, GmaPreset::Accurate, GmaPreset::Saturation,
                                            GmaPreset::Photo};
  const PresetMapper base(printer, printerBlackJ);
  const std::array<Jab, kPrimaries> primaries = PrinterPrimaries(separator, colour);
  const InGamutSet inGamut = InGamutColours(separator, colour, threads);
  const double sourceBlackJ = base.Gamut().SourceBlackJ;
  const std::array<bool, kPrimaries> aim = PrimariesTheInksMake(separator.Model().InkUsed());

  ProfileLut table;
  table.Valid = lut.size() >= kLutFileSize;
  if (table.Valid) {
    std::memcpy(table.Header.data(), lut.data(), kLutHeaderSize);
    std::memcpy(table.Data.data(), lut.data() + kLutHeaderSize, kLutDataSize);
  }
  const auto printed = [&](const Jab& mapped) {
    const Vec3 p = ColourSpaceState::JabToLutCoords(mapped);
    const auto v = LutLookup(&table, p.X, p.Y, p.Z);
    const Inks inks{v[LutBlack] / 255.0, v[LutCyan] / 255.0, v[LutMagenta] / 255.0, v[LutYellow] / 255.0,
                    v[LutFifth] / 255.0, v[LutSixth] / 255.0};
    return LabToAppearance(colour, separator.Model().Evaluate(inks));
  };
  const std::function<Jab(const Jab&)> aimWith = table.Valid ? std::function<Jab(const Jab&)>(printed) : nullptr;

  std::array<GmaRecord, 4> records{};
  std::array<std::string, 4> sections;
  ParallelFor(4, std::min(4, std::max(1, threads)), [&](int n) {
    PresetMapper mapper(base);
    GmaRecord& g = records[static_cast<std::size_t>(n)];
    ResetGma(g);
    sections[static_cast<std::size_t>(n)] = ApplyGmaPreset(kPresets[n], g, printer, printerBlackJ);
    switch (kPresets[n]) {
      case GmaPreset::Default:
        // Half-way between the two: the accurate tone scale with half of the
        // steering that takes the primaries onto the printer's.
        ColorimetricTones(g, sourceBlackJ, printerBlackJ);
        AimPrimaries(g, mapper, primaries, aim, aimWith);
        ScaleSteering(g, kDefaultSteering, printer, printerBlackJ);
        break;
      case GmaPreset::Accurate:
        // Colours the printer can print stay; the compression's knee moves
        // out to 95 % of the printer's reach, so only the last twentieth of it
        // takes the colours beyond.
        ColorimetricTones(g, sourceBlackJ, printerBlackJ);
        g.Params[GmaClipping] = 0.95;
        break;
      case GmaPreset::Saturation:
      case GmaPreset::Photo:
        AimPrimaries(g, mapper, primaries, aim, aimWith);
        break;
    }
  });

  // The figures are those of the definitions as the profile stores them
  // (four decimals), read back as the plug-in reads them.
  std::vector<PresetFigures> figures(4);
  for (int n = 0; n < 4; ++n) {
    const std::string& section = sections[static_cast<std::size_t>(n)];
    WriteGma(records[static_cast<std::size_t>(n)], section, profile);
    if (kPresets[n] == GmaPreset::Default) WriteGma(records[static_cast<std::size_t>(n)], "GAM_0", profile);
  }
  ParallelFor(4, std::min(4, std::max(1, threads)), [&](int n) {
    PresetMapper mapper(base);
    GmaRecord stored{};
    ResetGma(stored);
    bool lcMap = true;
    ReadGma(stored, sections[static_cast<std::size_t>(n)], profile, lcMap);
    PresetFigures& f = figures[static_cast<std::size_t>(n)];
    f.Section = sections[static_cast<std::size_t>(n)];
    f.Desc = stored.Desc.Str();
    f.Primaries = MeasurePrimaries(mapper, stored, primaries);
    for (int i = 0; i < kPrimaries; ++i) {
      const Vec3 p = ColourSpaceState::JabToLutCoords(f.Primaries[static_cast<std::size_t>(i)].Mapped);
      const auto v = LutLookup(table.Valid ? &table : nullptr, p.X, p.Y, p.Z);
      const double c = v[LutCyan] / 255.0, m = v[LutMagenta] / 255.0, y = v[LutYellow] / 255.0;
      const double own[kPrimaries] = {std::min(m, y), y, std::min(c, y), c, std::min(c, m), m};
      f.OwnInk[static_cast<std::size_t>(i)] = own[i];
    }
    f.InGamutMeanDE2000 = InGamutError(mapper, stored, inGamut, colour);
  });

  constexpr const char* kModel = "Forward Model";
  profile.WriteString(kModel, "PresetPrimaryOrder", "R,Y,G,C,B,M");
  for (const PresetFigures& f : figures) {
    std::string hue, chroma, ink;
    double worstHue = 0, leastChroma = 1e9, leastInk = 1e9;
    for (int i = 0; i < kPrimaries; ++i) {
      const PrimaryFigure& p = f.Primaries[static_cast<std::size_t>(i)];
      const std::string sep = i ? "," : "";
      hue += sep + Figure(p.HueError, 1);
      chroma += sep + FormatFixed(100.0 * p.Chroma, 1);
      ink += sep + FormatFixed(100.0 * f.OwnInk[static_cast<std::size_t>(i)], 1);
      worstHue = std::max(worstHue, std::fabs(p.HueError));
      leastChroma = std::min(leastChroma, 100.0 * p.Chroma);
      leastInk = std::min(leastInk, 100.0 * f.OwnInk[static_cast<std::size_t>(i)]);
    }
    profile.WriteString(kModel, f.Section + "PrimaryHueErrorDeg", hue);
    profile.WriteString(kModel, f.Section + "PrimaryHueErrorMaxDeg", FormatFixed(worstHue, 1));
    profile.WriteString(kModel, f.Section + "PrimaryChromaPct", chroma);
    profile.WriteString(kModel, f.Section + "PrimaryChromaMinPct", FormatFixed(leastChroma, 1));
    profile.WriteString(kModel, f.Section + "PrimaryOwnInkPct", ink);
    profile.WriteString(kModel, f.Section + "PrimaryOwnInkMinPct", FormatFixed(leastInk, 1));
    profile.WriteString(kModel, f.Section + "InGamutMeanDE2000", FormatFixed(f.InGamutMeanDE2000, 3));
  }
  return figures;
}

std::string MissedPrimaries(const PresetFigures& f) {
  std::string missed;
  for (int i = 0; i < kPrimaries; ++i) {
    const PrimaryFigure& p = f.Primaries[static_cast<std::size_t>(i)];
    if (std::fabs(p.HueError) > kPrimaryHueBound || p.Chroma < kPrimaryChromaBound)
      missed += std::string(missed.empty() ? "" : ", ") + kPrimaryNames[i];
  }
  return missed;
}

std::vector<std::string> PresetWarnings(const std::vector<PresetFigures>& presets) {
  std::vector<std::string> out;
  for (const PresetFigures& f : presets) {
    if (f.Section != "GMA_2" && f.Section != "GMA_3") continue;
    const std::string missed = MissedPrimaries(f);
    if (!missed.empty())
      out.push_back("the " + f.Desc + " preset (" + f.Section + ") leaves " + missed + " more than " +
                    FormatFixed(kPrimaryHueBound, 0) + " degrees from the printer's own hue or below " +
                    FormatFixed(100 * kPrimaryChromaBound, 0) + " % of the gamut's chroma there");
  }
  return out;
}

void PrintPresetReport(std::ostream& out, const std::vector<PresetFigures>& presets) {
  for (const PresetFigures& f : presets) {
    double worstHue = 0, leastChroma = 1e9, leastInk = 1e9;
    for (int i = 0; i < kPrimaries; ++i) {
      worstHue = std::max(worstHue, std::fabs(f.Primaries[static_cast<std::size_t>(i)].HueError));
      leastChroma = std::min(leastChroma, f.Primaries[static_cast<std::size_t>(i)].Chroma);
      leastInk = std::min(leastInk, f.OwnInk[static_cast<std::size_t>(i)]);
    }
    out << "  " << f.Section << " \"" << f.Desc << "\": primaries within " << FormatFixed(worstHue, 1)
        << " deg of the printer's, chroma >= " << FormatFixed(100 * leastChroma, 0) << " % of its cusp, own ink >= "
        << FormatFixed(100 * leastInk, 0) << " %; printable colours moved by dE2000 "
        << FormatFixed(f.InGamutMeanDE2000, 2) << " on average\n";
  }
}

}  // namespace kr::orvane
