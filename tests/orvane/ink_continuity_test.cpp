#include <gtest/gtest.h>

#include <random>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "cie.h"
#include "colour/colour_spaces.h"
#include "compiler.h"
#include "ink_continuity.h"
#include "lut_file.h"
#include "parallel.h"
#include "printer_gamut.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

std::string Slurp(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadWholeFile(path, s)) << path;
  return s;
}

// `patches` patches of cyan, `inkStep` apart, whose colour moves `colourStep`
// (and 0.3 of it in a*) a step.
std::vector<FitSample> Ramp(int patches, double inkStep, double colourStep) {
  std::vector<FitSample> r;
  for (int i = 0; i < patches; ++i) r.push_back({{0, inkStep * i, 0, 0, 0, 0}, {100 - colourStep * i, -0.3 * colourStep * i, 0}});
  return r;
}

TEST(OrvaneInkContinuity, PatchSlopeIsTheInkStepPerColourStepOfNeighbouringPatches) {
  std::vector<FitSample> withGrey = Ramp(11, 0.1, 5);
  withGrey.push_back({{0.5, 0, 0, 0, 0, 0}, withGrey[5].Colour});  // black ink printing the ramp's middle colour
  // A 21 x 21 grid of cyan and magenta with one misread patch.
  std::vector<FitSample> grid;
  for (int c = 0; c <= 20; ++c)
    for (int m = 0; m <= 20; ++m) grid.push_back({{0, c / 20.0, m / 20.0, 0, 0, 0}, {100 - 2.5 * c, 3.0 * m - 30, -1.0 * c}});
  grid[200].Colour = grid[201].Colour;
  const double rampSlope = 0.1 / std::hypot(5.0, 1.5);
  struct Case {
    const char* What;
    std::vector<FitSample> Patches;
    double Want;
  } cases[] = {
      {"a ramp", Ramp(11, 0.1, 5), rampSlope},
      {"a grey of black beside it is no neighbour", withGrey, rampSlope},
      {"a step below the noise floor counts as one unit", Ramp(2, 0.1, 0.5), 0.1},
      {"one misread patch does not set the figure", grid, 0.05 / std::hypot(2.5, 1.0)},
      {"one patch", Ramp(1, 0.1, 5), 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(PatchInkSlope(c.Patches), c.Want, 1e-9) << c.What;
}

TEST(OrvaneInkContinuity, CountsSwapsBetweenInsideNeighboursOverTheTableAndInDarkGreys) {
  std::vector<ContinuityNode> nodes(kLutEntries);
  // Outside the gamut: ignored, however their inks jump.
  for (std::size_t i = 0; i < kLutEntries; ++i) nodes[i].Amounts[1] = static_cast<double>(i % 2);
  // A dark grey line along J (2 units a node, 0.01 black a node) and a chromatic
  // line along b; one node of each swaps 0.4 of an ink.
  for (int iJ = 10; iJ <= 20; ++iJ) {
    ContinuityNode& n = nodes[LutEntry(32, 32, iJ)];
    n = {{0.5 + 0.01 * (iJ - 10), 0.1, 0.1, 0.1, 0, 0}, {20.0 + 2 * (iJ - 10), 0, 0}, true};
  }
  nodes[LutEntry(32, 32, 15)].Amounts[0] -= 0.4;
  for (int ib = 40; ib <= 44; ++ib) {
    ContinuityNode& n = nodes[LutEntry(32, ib, 30)];
    n = {{0, 0.2, 0.6, 0.02 * ib, 0, 0}, {50, 40, 2.0 * ib}, true};
  }
  nodes[LutEntry(32, 42, 30)].Amounts[2] += 0.4;
  const InkContinuity r = MeasureContinuity(nodes, 0.02);
  EXPECT_DOUBLE_EQ(r.SwapLimit, 0.06);
  EXPECT_EQ(r.Pairs, 10 + 4);
  EXPECT_EQ(r.Swaps, 2 + 2);
  EXPECT_EQ(r.DarkPairs, 10);
  EXPECT_EQ(r.DarkSwaps, 2);
  EXPECT_NEAR(r.NodeSlopeMax, 0.41 / 2, 1e-9);
  const auto swapped = SwappedPairs(nodes, r.SwapLimit);
  const std::vector<std::pair<std::size_t, std::size_t>> want{{LutEntry(32, 32, 14), LutEntry(32, 32, 15)},
                                                               {LutEntry(32, 32, 15), LutEntry(32, 32, 16)},
                                                               {LutEntry(32, 41, 30), LutEntry(32, 42, 30)},
                                                               {LutEntry(32, 42, 30), LutEntry(32, 43, 30)}};
  EXPECT_EQ(swapped, want);
}

// A printer whose black is strongly tinted (it absorbs mostly red), measured
// within a total of 560 / 255: for its bluish and cyan colours the mixes with
// the most black lie on two families (much black and little cyan, or little
// black and much cyan), and neighbouring nodes can fall on either.
std::string TintedPrinterProfile(std::uint32_t noiseSeed = 0, int maxInk = 560, std::array<double, 3> black = {2.8, 0.8, 0.4}) {
  const Vec3 paper = test::TintedBlackXyz({}, black);
  std::mt19937 rng(noiseSeed);
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<std::string> lines;
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 5; ++c)
      for (int m = 0; m < 5; ++m)
        for (int y = 0; y < 5; ++y) {
          SwatchLine l;
          l.Amounts = {std::min(255, 64 * k), std::min(255, 64 * c), std::min(255, 64 * m), std::min(255, 64 * y), 0, 0};
          if (l.Amounts[0] + l.Amounts[1] + l.Amounts[2] + l.Amounts[3] > maxInk) continue;
          std::array<double, 6> a{};
          for (int i = 0; i < 4; ++i) a[static_cast<std::size_t>(i)] = l.Amounts[static_cast<std::size_t>(i)] / 255.0;
          l.Values = test::TintedBlackXyz(a, black);
          if (noiseSeed != 0 && k + c + m + y > 0) {
            Lab lab = XyzToLab(l.Values, paper);
            lab = {lab.L + noise(rng), lab.A + noise(rng), lab.B + noise(rng)};
            l.Values = LabToXyz(lab, paper);
          }
          lines.push_back(FormatSwatchLine(l));
        }
  return "[Profile Info]\nProfile_Desc=Tinted\n[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\n"
         "[PrintedSettings]\nXResolution=360\nUCR_MaxInk=" +
         std::to_string(maxInk) + "\n" + test::SwatchSection(lines);
}

CompileOptions Options(int threads, bool smooth = true) {
  CompileOptions o;
  o.Threads = threads;
  o.SmoothInks = smooth;
  return o;
}

TEST(OrvaneInkContinuity, TheCompiledTableHasNoSwapsWhereTheMostBlackAloneHasSome) {
  test::TempDir dir;
  const std::string text = TintedPrinterProfile();
  for (const char* name : {"Raw.icc", "One.icc", "Many.icc"}) WriteFileAtomically(dir / name, text);
  const CompileResult raw = CompileProfile(dir / "Raw.icc", Options(4, false));
  const CompileResult one = CompileProfile(dir / "One.icc", Options(1));
  const CompileResult many = CompileProfile(dir / "Many.icc", Options(5));

  // Without the second pass the most black swaps ink between neighbours.
  EXPECT_GT(raw.Continuity.Swaps, 0);
  EXPECT_GT(raw.Continuity.NodeSlopeMax, raw.Continuity.SwapLimit);
  EXPECT_EQ(IniFile(dir / "Raw.icc").ReadString("Forward Model", "NodeInkSwaps", ""), std::to_string(raw.Continuity.Swaps));
  auto warns = [](const CompileResult& r) {
    for (const std::string& w : r.Warnings)
      if (w.find("neighbouring lookup-table node pairs change one ink") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(warns(raw));  // said, not passed silently

  // With it there is none, and the same nodes are inside the gamut.
  EXPECT_EQ(one.Continuity.Swaps, 0);
  EXPECT_LE(one.Continuity.NodeSlopeMax, one.Continuity.SwapLimit);
  EXPECT_GT(one.Smoothing.Changed, 0);
  EXPECT_FALSE(warns(one));
  EXPECT_EQ(one.InGamutNodes, raw.InGamutNodes);
  EXPECT_EQ(one.Continuity.Pairs, raw.Continuity.Pairs);
  EXPECT_EQ(one.Continuity.PatchSlope, raw.Continuity.PatchSlope);
  const IniFile p(dir / "One.icc");
  EXPECT_EQ(p.ReadString("Forward Model", "NodeInkSwaps", ""), "0");
  EXPECT_EQ(p.ReadString("Forward Model", "DarkNodeInkSwaps", ""), "0");
  EXPECT_EQ(p.ReadString("Forward Model", "NodeInkPairs", ""), std::to_string(one.Continuity.Pairs));
  EXPECT_EQ(p.ReadString("Forward Model", "PatchInkSlope", ""), FormatFixed(one.Continuity.PatchSlope, 4));

  // The nodes that changed still print their colour (as closely as the 8-bit
  // amounts allow).
  const std::string rawLut = Slurp(dir / "Raw.LUT"), oneLut = Slurp(dir / "One.LUT");
  const std::vector<NodeInks> before = ReadLutImage({rawLut.begin(), rawLut.end()}), after = ReadLutImage({oneLut.begin(), oneLut.end()});
  ASSERT_EQ(after.size(), kLutEntries);
  const std::string fwd = Slurp(dir / "One.FWD");
  const ForwardModel model = ForwardModel::Deserialise(std::vector<std::uint8_t>(fwd.begin(), fwd.end()));
  const ColourSpaceState colour;
  int changed = 0;
  for (std::size_t e = 0; e < kLutEntries; ++e) {
    if (after[e] == before[e]) continue;
    ++changed;
    const int ia = static_cast<int>(e / 4225), ib = static_cast<int>(e / 65 % 65), iJ = static_cast<int>(e % 65);
    const Lab target = LutNodeTarget(colour, ia, ib, iJ);
    Inks a{};
    for (int i = 0; i < 4; ++i) a[static_cast<std::size_t>(i)] = after[e][static_cast<std::size_t>(i)] / 255.0;
    EXPECT_LT(DeltaE2000(model.Evaluate(a), target), 0.5) << ia << " " << ib << " " << iJ;
  }
  EXPECT_GT(changed, 0);

  // Any thread count gives the same table and the same figures.
  EXPECT_TRUE(Slurp(dir / "Many.LUT") == oneLut);
  EXPECT_EQ(many.Smoothing.Changed, one.Smoothing.Changed);
  for (const char* key : {"PatchInkSlope", "NodeInkSlopeMax", "NodeInkPairs", "NodeInkSwaps", "DarkNodeInkSwaps"})
    EXPECT_EQ(IniFile(dir / "Many.icc").ReadString("Forward Model", key, "?"), p.ReadString("Forward Model", key, "")) << key;
}

TEST(OrvaneInkContinuity, ThroughOutputCurvesTheTableStaysWithinTheBound) {
  // The figures and the pass see the amounts as printed, through the curves.
  test::TempDir dir;
  WriteFileAtomically(dir / "Curves.icc", TintedPrinterProfile());
  CompileOptions linearised = Options(4);
  linearised.Linearise = true;
  const CompileResult curves = CompileProfile(dir / "Curves.icc", linearised);
  EXPECT_GT(curves.Continuity.Pairs, 10000);
  EXPECT_EQ(curves.Continuity.Swaps, 0) << curves.Continuity.NodeSlopeMax << " against " << curves.Continuity.SwapLimit;
}

TEST(OrvaneInkContinuity, MeasurementNoiseKeepsTheTableWithinTheBound) {
  // Lab noise of 0.3 per component on every patch of a tinted printer that
  // swaps without the second pass.
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    test::TempDir dir;
    WriteFileAtomically(dir / "N.icc", TintedPrinterProfile(seed, 510, {2.6, 1.0, 0.4}));
    const CompileResult r = CompileProfile(dir / "N.icc", Options(4));
    EXPECT_GT(r.Continuity.Pairs, 10000) << seed;
    EXPECT_EQ(r.Continuity.Swaps, 0) << seed << ": largest slope " << r.Continuity.NodeSlopeMax << " against " << r.Continuity.SwapLimit;
  }
}


// Every node of the table separated as the compiler does it (each (a) slice
// from its neighbours), with its colour.
std::vector<Separation> SeparateTable(const Separator& sep, std::vector<Lab>& targets) {
  const ColourSpaceState colour;
  std::vector<Separation> nodes(kLutEntries);
  targets.assign(kLutEntries, Lab{});
  ParallelFor(kLutNodes, 8, [&](int ia) {
    Separation prev, rowStart;
    for (int ib = 0; ib < kLutNodes; ++ib)
      for (int iJ = 0; iJ < kLutNodes; ++iJ) {
        const Lab target = LutNodeTarget(colour, ia, ib, iJ);
        const Separation s = sep.Separate(target, iJ > 0 ? &prev : (ib > 0 ? &rowStart : nullptr));
        nodes[LutEntry(ia, ib, iJ)] = s;
        targets[LutEntry(ia, ib, iJ)] = target;
        prev = s;
        if (iJ == 0) rowStart = s;
      }
  });
  return nodes;
}

long Swaps(const PrintModel& print, const std::vector<Separation>& nodes, double patchSlope) {
  std::vector<ContinuityNode> c(kLutEntries);
  for (std::size_t e = 0; e < kLutEntries; ++e) {
    Inks q{};
    for (int i = 0; i < kInkCount; ++i) q[static_cast<std::size_t>(i)] = std::round(nodes[e].Amounts[static_cast<std::size_t>(i)] * 255) / 255;
    c[e] = {q, print.Evaluate(q), nodes[e].Distance < 0.1};
  }
  return MeasureContinuity(c, patchSlope).Swaps;
}

TEST(OrvaneInkContinuity, ASideIsMovedWhereTwoFamiliesOfMixesMeet) {
  // The tinted printer measured with Lab noise: for some bluish colours the
  // mixes lie in two families (black 0.2..0.3 or about 0.6) with nothing in
  // between, and neighbouring nodes fall on either. Re-separating single nodes
  // cannot join them; moving one side onto the other's family does.
  const std::array<double, 3> black{2.8, 0.8, 0.4};
  const Vec3 paper = test::TintedBlackXyz({}, black);
  std::vector<FitSample> samples;
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0, 0.3);
  for (int y = 0; y < 5; ++y)
    for (int m = 0; m < 5; ++m)
      for (int c = 0; c < 5; ++c)
        for (int k = 0; k < 5; ++k) {
          const std::array<int, 4> bytes{int(std::lround(k * 63.75)), int(std::lround(c * 63.75)), int(std::lround(m * 63.75)), int(std::lround(y * 63.75))};
          if (bytes[0] + bytes[1] + bytes[2] + bytes[3] > 560) continue;
          const Inks a{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0, 0, 0};
          const Lab lab = XyzToLab(test::TintedBlackXyz(a, black), paper);
          samples.push_back({a, lab});
        }
  for (FitSample& s : samples) s.Colour = {s.Colour.L + noise(rng), s.Colour.A + noise(rng), s.Colour.B + noise(rng)};
  FitOptions fit;
  fit.Threads = 6;
  const ForwardModel model = ForwardModel::Fit(samples, fit);
  const PrintModel print(model);
  const Separator sep(print, 560 / 255.0);
  std::vector<Lab> targets;
  const std::vector<Separation> table = SeparateTable(sep, targets);
  const double slope = PatchInkSlope(samples);

  std::vector<Separation> local = table, moved = table;
  SmoothInkSwaps(sep, targets, local, slope, 4, {}, false);
  const SmoothingStats stats = SmoothInkSwaps(sep, targets, moved, slope, 4);
  EXPECT_GT(Swaps(print, local, slope), 0);
  EXPECT_EQ(Swaps(print, moved, slope), 0);
  EXPECT_GT(stats.Changed, 0);
  for (std::size_t e = 0; e < kLutEntries; ++e) {
    if (moved[e].Amounts == table[e].Amounts) continue;
    EXPECT_LE(moved[e].Distance, table[e].Distance + 0.02 + 1e-12) << e;
    EXPECT_LT(moved[e].Distance, 0.1) << e;
  }
}

}  // namespace
}  // namespace kr::orvane
