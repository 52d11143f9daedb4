/*
 * Turns ink amounts into plane values in a fixed order: part of the black moves into C, M and Y,
 * the total is limited, then amounts are inverted and sent through the output curves. SplitBlack,
 * Fold and Limit hold the arithmetic; the free functions and InkGenerator both call them, and the
 * class tabulates the split for each K. LoadInkCurves supplies the shared tables, and its Loaded
 * flag decides whether folding happens.
 */
#include "separation/ink_generation.h"

#include <algorithm>
#include <cmath>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"

namespace kr {

void ApplyGcrPreset(GcrRecord& working, const GcrRecord& preset) {
  const std::int32_t maxInk = working.MaxInk;
  working = preset;
  working.MaxInk = maxInk;
}

bool GcrEqual(const GcrRecord& a, const GcrRecord& b) {
  return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2 && a.Mode == b.Mode;
}

CurveTable IdentityCurve() {
  CurveTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return t;
}

void InkCurves::Free() {
  Loaded = false;
  Output.fill(IdentityCurve());
  BlackGeneration.fill(IdentityCurve());
}

void ReadCurve(const IniFile& profile, const char* section, const char* key, CurveTable& table) {
  const std::vector<std::string> items = SplitCommaText(profile.ReadString(section, key, ""));
  if (items.size() != 256) return;
  CurveTable read{};
  for (std::size_t i = 0; i < 256; ++i) {
    const auto v = ParseInt(items[i]);
    if (!v) {
      table = IdentityCurve();
      return;
    }
    // The mask wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    read[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFF);  // low byte
  }
  table = read;
}

void LoadInkCurves(InkCurves& curves, const std::string& profile, double gamma) {
  // Resetting first matters because ReadCurve leaves a table alone when its list is not 256 items
  // long; what is set here is then the fallback.
  curves.Free();
  const double g = gamma != 0 ? gamma : 1.0;
  CurveTable gammaCurve{};
  for (int i = 0; i < 256; ++i)
    gammaCurve[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp<std::int64_t>(Round(255.0 * std::pow(i / 255.0, g)), 0, 255));
  curves.Output.fill(gammaCurve);
  // Set whether or not the profile supplies any list. Identity tables with Loaded true still move
  // black into C, M and Y, unlike the unloaded state.
  curves.Loaded = true;

  const IniFile ini(profile);
  if (gamma == 0)
    for (int n = 0; n < 8; ++n) ReadCurve(ini, kCurvesSection, kCurveKeys[n], curves.Output[static_cast<std::size_t>(n)]);
  for (int n = 0; n < 8; ++n)
    ReadCurve(ini, kBlackGenerationSection, kBlackGenerationKeys[n], curves.BlackGeneration[static_cast<std::size_t>(n)]);
}

double BlackGenerationCurve(const GcrRecord& gcr, double t) {
  // Tested before X1 so that a step with X1 == X2 yields Y2 at the step itself: GcrTotal has both
  // at 0 and gives 1.0 even for t = 0.
  if (t >= gcr.X2) return gcr.Y2;
  if (t <= gcr.X1) return 0.0;
  // p makes the curve pass through Y1 x Y2 in the middle of the transition.
  const double p = gcr.Y1 != 0 ? std::log(gcr.Y1) / std::log(0.5) : 999.0;
  if (gcr.X2 == gcr.X1) return gcr.Y2 / 2.0;
  // GcrStandard has Y1 = 0.5, so p = 1 and the rise is linear: t = 0.55 lies halfway between 0.4
  // and 0.7 and gives 0.5.
  return gcr.Y2 * std::pow((t - gcr.X1) / (gcr.X2 - gcr.X1), p);
}

namespace {

inline int Clamp255(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, 255)); }

// b (the black to print as C, M, Y) and r (the black that remains) for amount k.
void SplitBlack(const GcrRecord& gcr, int k, int& b, int& r) {
  const double f = BlackGenerationCurve(gcr, (255 - k) / 255.0);
  b = Clamp255(Round(f * k));  // nearest, ties to even
  r = k - b;
  // r is enlarged so that overprinting it on b gives about the darkness of k. With GcrStandard, k
  // = 102 has t = 0.6 and f = 2/3, so b = 68 and r = 34 * 255 / 187 = 46. The test avoids dividing
  // by zero at b = 255, where r is 0.
  if (b < 255) r = (k - b) * 255 / (255 - b);  // truncating
}

void Fold(const InkCurves& curves, int& c, int& m, int& y, int& b) {
  if (!curves.Loaded) return;
  const auto& t = curves.BlackGeneration;
  auto at = [](const CurveTable& table, int i) { return static_cast<int>(table[static_cast<std::size_t>(i & 255)]); };
  // Darkness of each ink.
  int cL = 255 - at(t[CrToL], 255 - c);
  int mL = 255 - at(t[MrToL], 255 - m);
  int yL = 255 - at(t[YrToL], 255 - y);
  const int kL = 255 - at(t[KrToL], 255 - b);
  // Darkness of each ink combined with that of the black.
  const double f = 1.0 - kL / 255.0;
  // The black covers its share and the ink darkens only the rest: cL = 100 with kL = 51 gives 0.8
  // * 100 + 51 = 131.
  cL = Clamp255(Round(f * cL) + kL);
  mL = Clamp255(Round(f * mL) + kL);
  yL = Clamp255(Round(f * yL) + kL);
  c = 255 - at(t[LToCr], 255 - cL);
  m = 255 - at(t[LToMr], 255 - mL);
  y = 255 - at(t[LToYr], 255 - yL);
  // The black has moved into the three inks, so its table is read at 255, zero darkness; an
  // identity table leaves b = 0.
  b = 255 - at(t[LToKr], 255);
}

void Limit(std::int64_t maxInk, int& c, int& m, int& y, int& k, int& o, int& g) {
  // Negative when K alone exceeds maxInk; the scaled inks then turn negative and the final clamp
  // makes them 0.
  const std::int64_t a = maxInk - k;
  const std::int64_t s = static_cast<std::int64_t>(c) + m + y + o + g;
  // With maxInk 300 and K 100, a is 200; C 150, M 150, Y 100 sum to 400 and become 75, 75, 50. The
  // s > 0 test prevents a division by zero when a is negative and there is no other ink.
  if (a < s && s > 0)
    for (int* v : {&c, &m, &y, &o, &g}) *v = static_cast<int>(*v * a / s);  // truncating
  for (int* v : {&c, &m, &y, &k, &o, &g}) *v = Clamp255(*v);
}

}  // namespace

void FoldBlackIntoCmy(const InkCurves& curves, int& c, int& m, int& y, int& b) { Fold(curves, c, m, y, b); }

void GenerateBlack(const GcrRecord& gcr, const InkCurves& curves, int& c, int& m, int& y, int& k) {
  int b = 0, r = 0;
  SplitBlack(gcr, Clamp255(k), b, r);
  Fold(curves, c, m, y, b);
  k = std::min(r + b, 255);
}

void LimitInk(const GcrRecord& gcr, int& c, int& m, int& y, int& k, int& o, int& g) {
  Limit(gcr.MaxInk, c, m, y, k, o, g);
}

void ApplyOutputCurves(const InkCurves& curves, std::uint8_t planes[8]) {
  for (std::size_t n = 0; n < 8; ++n) planes[n] = curves.Output[n][planes[n]];
}

// The split and MaxInk are copied out of gcr here, so later changes to the record have no effect;
// curves is held by reference and is read on each call.
InkGenerator::InkGenerator(const GcrRecord& gcr, const InkCurves& curves) : Curves_(curves), MaxInk_(gcr.MaxInk) {
  for (int k = 0; k < 256; ++k) {
    int b = 0, r = 0;
    SplitBlack(gcr, k, b, r);
    Cmy_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(b);
    Remain_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(Clamp255(r));
  }
}

void InkGenerator::GenerateBlack(int& c, int& m, int& y, int& k) const {
  const std::size_t i = static_cast<std::size_t>(Clamp255(k));
  // A local copy, since Fold overwrites b with the black left over, which is then added to the
  // remainder.
  int b = Cmy_[i];
  Fold(Curves_, c, m, y, b);
  k = std::min(Remain_[i] + b, 255);
}

void InkGenerator::FoldBlackIntoCmy(int& c, int& m, int& y, int& b) const { Fold(Curves_, c, m, y, b); }

void InkGenerator::LimitInk(int& c, int& m, int& y, int& k, int& o, int& g) const {
  Limit(MaxInk_, c, m, y, k, o, g);
}

void InkGenerator::ApplyOutputCurves(std::uint8_t planes[8]) const { kr::ApplyOutputCurves(Curves_, planes); }

std::array<std::uint8_t, 8> InkGenerator::Finish(int k, int c, int m, int y, int o, int g, int seventh, int eighth,
                                                 bool blackGeneration) const {
  if (blackGeneration) GenerateBlack(c, m, y, k);
  // Must follow black generation, which can raise C, M and Y and so change the total being
  // limited.
  Limit(MaxInk_, c, m, y, k, o, g);
  const auto& out = Curves_.Output;
  // The clamp keeps the index within the table for the seventh and eighth amounts too, which Limit
  // does not touch.
  auto plane = [&](std::size_t n, int amount) { return out[n][static_cast<std::size_t>(255 - Clamp255(amount))]; };
  return {plane(0, k), plane(1, c), plane(2, m), plane(3, y), plane(4, o), plane(5, g), plane(6, seventh),
          plane(7, eighth)};
}

}  // namespace kr
