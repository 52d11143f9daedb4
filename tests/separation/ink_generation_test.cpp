/*
 * Checks the chain that turns ink amounts into plane bytes: black generation, ink limit and output
 * curves. The first tests take each function alone, with presets or small hand-made tables. The
 * middle ones read curves from text and from a profile file, where item counts, bad items and a
 * gamma decide which table is used. The last test runs the direct functions in order and demands
 * the same bytes from InkGenerator, so a change to one side has to be made to the other.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/ini_file.h"
#include "separation/ink_generation.h"

using namespace kr;

namespace {

// Joins f(0) to f(count - 1) with commas. f is a plain function pointer, so only lambdas without
// captures can be passed.
std::string List(int count, int (*f)(int)) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(f(i));
  return s;
}

// Differs from a default InkCurves by its Loaded flag; black is folded into the colours only with
// loaded tables.
InkCurves LoadedIdentity() {
  InkCurves c;
  LoadInkCurves(c, "", 0);  // no file: identity tables, loaded
  return c;
}

}  // namespace

TEST(SeparationInkGeneration, BlackGenerationCurvePresets) {
  struct Case {
    const char* Name;
    GcrRecord Gcr;
    double T;
    double Expected;
  };
  // 0.69 lies 0.29 / 0.3 of the way through the transition, and that ratio to the power of 999 is
  // about 2e-15: practically no black until X2 itself.
  GcrRecord y1zero = GcrStandard;
  y1zero.Y1 = 0;
  const Case cases[] = {
      {"standard middle of the transition", GcrStandard, 0.55, 0.5},
      {"standard at X2 and above", GcrStandard, 0.7, 1.0},
      {"standard at X1 and below", GcrStandard, 0.4, 0.0},
      {"no BG everywhere 0", GcrNoBg, 0.99, 0.0},
      {"no BG at 1 gives Y2 = 0", GcrNoBg, 1.0, 0.0},
      {"total BG from t = 0", GcrTotal, 0.0, 1.0},
      {"total BG at 0.3", GcrTotal, 0.3, 1.0},
      {"Y1 = 0 stays near 0 until X2", y1zero, 0.69, std::pow((0.69 - 0.4) / 0.3, 999.0)},
  };
  for (const Case& c : cases) EXPECT_NEAR(BlackGenerationCurve(c.Gcr, c.T), c.Expected, 1e-12) << c.Name;
  EXPECT_LT(BlackGenerationCurve(y1zero, 0.69), 1e-10);
}

TEST(SeparationInkGeneration, GenerateBlackMovesBlackOnlyWithTables) {
  const InkCurves none;
  const InkCurves identity = LoadedIdentity();
  // Total BG with tables: all black printed as C, M, Y; nothing of K remains.
  int c = 0, m = 0, y = 0, k = 200;
  GenerateBlack(GcrTotal, identity, c, m, y, k);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(c, 200);
  EXPECT_EQ(m, 200);
  EXPECT_EQ(y, 200);
  // Without tables the fold does nothing and the black comes back whole.
  c = m = y = 0;
  k = 200;
  // Same input as before but tables that were never loaded: nothing is moved, so K must return as
  // the full 200 and not be lost.
  GenerateBlack(GcrTotal, none, c, m, y, k);
  EXPECT_EQ(k, 200);
  EXPECT_EQ(c, 0);
  // No BG: K passes unchanged, CMY too.
  c = 10, m = 20, y = 30, k = 150;
  GenerateBlack(GcrNoBg, identity, c, m, y, k);
  EXPECT_EQ(k, 150);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(y, 30);
  // Standard with K = 100: b = Round(f K), fold with identity tables.
  c = 50, m = 0, y = 0, k = 100;
  // The curve is asked at the lightness of K, (255 - 100) / 255, not at its ink amount.
  const double f = BlackGenerationCurve(GcrStandard, 155 / 255.0);
  const int b = static_cast<int>(std::nearbyint(f * 100));
  GenerateBlack(GcrStandard, identity, c, m, y, k);
  // The part b leaves K, and the rest is rescaled to the range that remains. With b = 50, K would
  // be 50 x 255 / 205 = 62, and cyan 40 + 50 = 90.
  EXPECT_EQ(k, (100 - b) * 255 / (255 - b));
  EXPECT_EQ(c, static_cast<int>(std::nearbyint((1 - b / 255.0) * 50)) + b);
  EXPECT_EQ(m, b);
}

TEST(SeparationInkGeneration, FoldUsesTheProfileTables) {
  InkCurves t = LoadedIdentity();
  // A black table whose "no darkness" entry is not white leaves black over.
  t.BlackGeneration[LToKr][255] = 200;
  t.BlackGeneration[LToCr].fill(0);  // any darkness gives full cyan
  int c = 0, m = 0, y = 0, b = 40;
  // The 40 units of black pass through the tables: cyan reads 0 everywhere and becomes 255,
  // magenta keeps the identity value 40. The black left over is 255 - 200 = 55, replacing the old
  // b.
  FoldBlackIntoCmy(t, c, m, y, b);
  EXPECT_EQ(b, 55);
  EXPECT_EQ(c, 255);
  EXPECT_EQ(m, 40);
}

// K is never reduced. When K and the colours together exceed MaxInk, each colour is multiplied by
// what K leaves of the limit and divided by the sum of the colours, rounding down. In the fourth
// case four inks of 100 share 300 and get 75 each. A limit below K leaves nothing, so the colours
// become 0 and not negative.
TEST(SeparationInkGeneration, LimitInk) {
  struct Case {
    int MaxInk, C, M, Y, K, O, G;
    int EC, EM, EY, EK, EO, EG;
  };
  const Case cases[] = {
      {765, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0},    // a = s: unchanged
      {765, 255, 255, 255, 100, 0, 0, 221, 221, 221, 100, 0, 0},  // 255 x 665 div 765
      {1020, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0},
      {300, 100, 100, 0, 0, 100, 100, 75, 75, 0, 0, 75, 75},
      // MaxInk below the black: every amount stays within 0..255.
      {50, 100, 100, 100, 200, 0, 0, 0, 0, 0, 200, 0, 0},
      {-5000, 10, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0},
      {50, 0, 0, 0, 200, 0, 0, 0, 0, 0, 200, 0, 0},  // nothing to scale, no division by zero
  };
  for (const Case& k : cases) {
    GcrRecord g = GcrStandard;
    g.MaxInk = k.MaxInk;
    int c = k.C, m = k.M, y = k.Y, kk = k.K, o = k.O, gg = k.G;
    LimitInk(g, c, m, y, kk, o, gg);
    EXPECT_EQ((std::array{c, m, y, kk, o, gg}), (std::array{k.EC, k.EM, k.EY, k.EK, k.EO, k.EG}))
        << "MaxInk " << k.MaxInk << " K " << k.K;
  }
}

TEST(SeparationInkGeneration, ReadCurveCountsAndConversions) {
  // Filled with 7, which differs from the values expected of a list or the identity at the index
  // tested, so a table left at its default is recognisable.
  const CurveTable def = [] {
    CurveTable t{};
    t.fill(7);
    return t;
  }();
  struct Case {
    const char* Name;
    std::string Text;
    int Index;
    int Expected;
  };
  std::string badItem = List(256, [](int i) { return i; });
  // The comma on each side makes the match unique to item 10; 110 or 210 cannot be hit.
  badItem.replace(badItem.find(",10,"), 4, ",x,");
  // A wrong count keeps the default, while a bad item among 256 replaces the whole table with the
  // identity. Numbers out of range are not clamped but wrap to a byte: 300 - 256 = 44.
  const Case cases[] = {
      {"256 items replace", List(256, [](int i) { return 255 - i; }), 3, 252},
      {"255 items leave the default", List(255, [](int i) { return 255 - i; }), 3, 7},
      {"257 items leave the default", List(257, [](int i) { return 255 - i; }), 3, 7},
      {"a bad item makes the identity", badItem, 3, 3},
      {"300 is stored as 44", List(256, [](int i) { return i == 5 ? 300 : i; }), 5, 44},
      {"-1 is stored as 255", List(256, [](int i) { return i == 6 ? -1 : i; }), 6, 255},
      {"missing key", "", 3, 7},
  };
  for (const Case& c : cases) {
    const IniFile ini = IniFile::FromText("[Curves]\nCyan=" + c.Text + "\n");
    CurveTable t = def;
    ReadCurve(ini, "Curves", "Cyan", t);
    EXPECT_EQ(t[static_cast<std::size_t>(c.Index)], c.Expected) << c.Name;
  }
  // Blanks separate items as commas do; quoted items are allowed.
  std::string spaced = "\"0\"";
  for (int i = 1; i < 256; ++i) spaced += " " + std::to_string(i / 2);
  CurveTable t = def;
  ReadCurve(IniFile::FromText("[C]\nK=" + spaced + "\n"), "C", "K", t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 127);
}

TEST(SeparationInkGeneration, LoadInkCurvesWithGammaAndProfile) {
  const std::string path = ::testing::TempDir() + "kr_sep_curves.icc";
  IniFile ini(path);
  ini.WriteString("Curves", "Magenta", List(256, [](int i) { return i / 2; }));
  ini.WriteString("Black Generation", "L_TO_YR", List(256, [](int i) { return 255 - i; }));
  // LoadInkCurves reads the profile by its path, so the entries must be on disk before the first
  // load.
  ini.Save(true);

  InkCurves c;
  EXPECT_FALSE(c.Loaded);
  LoadInkCurves(c, path, 0);
  EXPECT_TRUE(c.Loaded);
  // Output is indexed by plane, so 2 is magenta and 1 is cyan, for which the profile has no entry.
  EXPECT_EQ(c.Output[2][200], 100);  // profile curve
  EXPECT_EQ(c.Output[1][200], 200);  // identity default
  EXPECT_EQ(c.BlackGeneration[LToYr][10], 245);

  // A gamma: gamma curves for all eight, the profile's curves not read, its
  // black-generation tables read all the same.
  LoadInkCurves(c, path, 2.0);
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(c.Output[static_cast<std::size_t>(n)][128], static_cast<int>(std::nearbyint(255 * std::pow(128 / 255.0, 2.0))));
  EXPECT_EQ(c.BlackGeneration[LToYr][10], 245);

  std::uint8_t planes[8] = {0, 10, 200, 30, 40, 50, 60, 255};
  // Loads again without a gamma, since the gamma curves from the previous load would otherwise
  // still be in place of the profile's.
  LoadInkCurves(c, path, 0);
  ApplyOutputCurves(c, planes);
  EXPECT_EQ(planes[2], 100);
  EXPECT_EQ(planes[1], 10);
  c.Free();
  EXPECT_FALSE(c.Loaded);
  // Free puts the identity back, so the output curves can still be applied afterwards and change
  // nothing.
  EXPECT_EQ(c.Output[2][200], 200);
  std::remove(path.c_str());
}

TEST(SeparationInkGeneration, PresetsAndEquality) {
  GcrRecord w = StartupWorkingGcr();
  w.MaxInk = 700;
  ApplyGcrPreset(w, GcrHeavy);
  // Applying a preset keeps the record's own ink limit of 700. Mode does take part in the
  // comparison, as clearing it alone makes the records differ.
  EXPECT_EQ(w.MaxInk, 700);
  EXPECT_TRUE(GcrEqual(w, GcrHeavy));
  EXPECT_FALSE(GcrEqual(w, GcrLight));
  w.Mode = 0;
  EXPECT_FALSE(GcrEqual(w, GcrHeavy));
}

// The tabulated chain must give exactly what the direct functions give.
TEST(SeparationInkGeneration, GeneratorMatchesTheDirectFunctions) {
  InkCurves curves = LoadedIdentity();
  for (int i = 0; i < 256; ++i) {
    // None of the three tables is the identity, so a skipped or swapped lookup shows. Their
    // largest values are 254, 255 and 227, so none of them wraps in a byte.
    curves.BlackGeneration[KrToL][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 9 / 10 + 25);
    curves.BlackGeneration[LToCr][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - (255 - i) * 4 / 5);
    curves.Output[1][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 2 + 100);
  }
  GcrRecord limited = GcrHeavy;
  limited.MaxInk = 600;
  for (const GcrRecord& gcr : {GcrStandard, GcrHeavy, GcrTotal, GcrNoBg, limited}) {
    const InkGenerator gen(gcr, curves);
    // Steps of 3 still reach both ends, 0 and 255, while keeping the number of combinations small.
    for (int k = 0; k < 256; k += 3)
      for (int c : {0, 77, 255}) {
        int c1 = c, m1 = 255 - c, y1 = 40, k1 = k, o1 = 90, g1 = 30;
        // The order matters: black is generated first, since the limit needs the final K, then
        // amounts are inverted to plane bytes, and the output curves come last. The seventh and
        // eighth plane start at 255 and still pass through their curves.
        GenerateBlack(gcr, curves, c1, m1, y1, k1);
        LimitInk(gcr, c1, m1, y1, k1, o1, g1);
        std::uint8_t expected[8] = {static_cast<std::uint8_t>(255 - k1), static_cast<std::uint8_t>(255 - c1),
                                    static_cast<std::uint8_t>(255 - m1), static_cast<std::uint8_t>(255 - y1),
                                    static_cast<std::uint8_t>(255 - o1), static_cast<std::uint8_t>(255 - g1),
                                    255, 255};
        ApplyOutputCurves(curves, expected);
        const auto got = gen.Finish(k, c, 255 - c, 40, 90, 30);
        for (int n = 0; n < 8; ++n) ASSERT_EQ(got[static_cast<std::size_t>(n)], expected[n]) << "k " << k << " c " << c;
      }
  }
}
