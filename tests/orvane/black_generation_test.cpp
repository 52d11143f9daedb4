// The recommended black generation: chosen per data set through the driver's
// own ink generation, or the profile's own values kept.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "black_generation_choice.h"
#include "cie.h"
#include "compiler.h"
#include "colour/colour_spaces.h"
#include "lut_file.h"
#include "printer_gamut.h"
#include "separator.h"
#include "separation/ink_generation.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

using Printer = Vec3 (*)(const std::array<double, 6>&);

// The synthetic press with a brown black: its darkest patch is far from neutral.
Vec3 BrownBlackXyz(const std::array<double, 6>& a) { return test::TintedBlackXyz(a, {1.7, 1.1, 0.45}); }

struct Compiled {
  CompileResult Result;
  IniFile Profile;
  std::string Report;
};

Compiled Compile(const test::TempDir& dir, const std::string& name, const std::vector<std::string>& lines,
                 const std::string& printed) {
  const std::string path = dir / (name + ".icc");
  WriteFileAtomically(path, "[Profile Info]\nProfile_Desc=" + name + "\n[PrintedSettings]\nXResolution=360\n" + printed +
                                test::SwatchSection(lines));
  CompileOptions o;
  o.Threads = 4;
  Compiled c{CompileProfile(path, o), IniFile(path), ""};
  std::ostringstream report;
  PrintReport(report, path, c.Result);
  c.Report = report.str();
  return c;
}

double Cost(const Compiled& c) { return c.Profile.ReadFloat("Forward Model", "BlackGenerationFoldCostDE2000", -1); }
double Neutral(const Compiled& c) { return c.Profile.ReadFloat("Forward Model", "NeutralAxisWithBlackPercent", -1); }

GcrRecord Written(const Compiled& c) {
  const IniFile& p = c.Profile;
  return {p.ReadFloat("PrintedSettings", "UCR_X1", -1), p.ReadFloat("PrintedSettings", "UCR_Y1", -1),
          p.ReadFloat("PrintedSettings", "UCR_X2", -1), p.ReadFloat("PrintedSettings", "UCR_Y2", -1),
          p.ReadInteger("PrintedSettings", "UCR_MaxInk", -1), p.ReadInteger("PrintedSettings", "UCR_MODE", -1)};
}

// The share of black the driver prints as cyan, magenta and yellow, mean over
// every black amount: how far apart two curves print.
double CurveDistance(const GcrRecord& a, const GcrRecord& b) {
  double d = 0;
  for (int k = 1; k <= 255; ++k) d += std::abs(BlackGenerationCurve(a, (255 - k) / 255.0) - BlackGenerationCurve(b, (255 - k) / 255.0));
  return d / 255;
}

constexpr const char* kLight = "UCR_X1=0.6\nUCR_Y1=0.5\nUCR_X2=0.8\nUCR_Y2=0.6\n";

// On the synthetic press the fixed light curve's fold costs more than the
// bound; the curve chosen for the data meets both bounds and still moves the
// black of the light tones into cyan, magenta and yellow.
TEST(OrvaneBlackGeneration, ChoosesForTheDataWhereTheLightCurveCostsTooMuch) {
  test::TempDir dir;
  const auto lines = test::GridSwatches(test::SyntheticXyz, {0, 1, 2, 3}, 5);
  const Compiled light = Compile(dir, "Light", lines, std::string("UCR_MaxInk=765\n") + kLight);
  EXPECT_EQ(light.Profile.ReadString("Forward Model", "BlackGeneration", ""), "profile");
  EXPECT_GT(Cost(light), kFoldCostBound);
  EXPECT_NE(light.Profile.ReadString("Forward Model", "BlackGenerationUnmet", "").find("costs"), std::string::npos);
  EXPECT_NE(light.Report.find("bound not met"), std::string::npos) << light.Report;
  EXPECT_TRUE(light.Result.Warnings.empty());  // the profile's own choice: reported, not warned about

  const Compiled chosen = Compile(dir, "Chosen", lines, "UCR_MaxInk=765\n");
  EXPECT_EQ(chosen.Profile.ReadString("Forward Model", "BlackGeneration", ""), "chosen");
  EXPECT_GE(Cost(chosen), 0.0);
  EXPECT_LE(Cost(chosen), kFoldCostBound);
  EXPECT_GE(Neutral(chosen), 100 * kNeutralBlackBound);
  EXPECT_EQ(chosen.Profile.ReadString("Forward Model", "BlackGenerationUnmet", "none"), "none");
  EXPECT_TRUE(chosen.Result.Warnings.empty());
  const GcrRecord g = Written(chosen);
  EXPECT_TRUE(GcrEqual(g, chosen.Result.BlackGeneration.Gcr));
  EXPECT_EQ(g.MaxInk, 765);
  EXPECT_EQ(g.Mode, 1);
  EXPECT_GT(LightToneShare(g), 0.1);                // light tones print with little black
  EXPECT_NEAR(chosen.Profile.ReadFloat("Forward Model", "LightTonesBlackAsCmyPercent", -1), 100 * LightToneShare(g), 0.05);
  EXPECT_LT(BlackGenerationCurve(g, 0.5), 0.05);    // half black and darker keep their black
  EXPECT_GE(g.X2 - g.X1, kMinimumTransition - 1e-9);  // a gradual transition, not a step
  for (int k = 0; k < 255; ++k) {  // the driver's part of black printed as C, M, Y: rounded share of K
    const auto part = [&](int v) { return static_cast<int>(Round(BlackGenerationCurve(g, (255 - v) / 255.0) * v)); };
    EXPECT_LE(std::abs(part(k + 1) - part(k)), kMaximumFoldStep) << k;
  }
  EXPECT_GT(MaximumFoldStep(GcrRecord{0.8, 0.7, 0.9, 1.0, 765, 1}), kMaximumFoldStep);  // a steep start is refused
  EXPECT_NE(chosen.Report.find("black generation (chosen)"), std::string::npos) << chosen.Report;

  // The written figures are those of the profile's tables as the driver loads
  // them, measured afresh on every fourth node the model reproduces.
  const std::string path = dir / "Chosen.icc";
  std::string fwd;
  ASSERT_TRUE(ReadWholeFile(dir / "Chosen.FWD", fwd));
  const ForwardModel model = ForwardModel::Deserialise(std::vector<std::uint8_t>(fwd.begin(), fwd.end()));
  std::string lutText;
  ASSERT_TRUE(ReadWholeFile(dir / "Chosen.LUT", lutText));
  const std::vector<NodeInks> lut = ReadLutImage({lutText.begin(), lutText.end()});
  ASSERT_EQ(lut.size(), kLutEntries);
  InkCurves curves;
  LoadInkCurves(curves, path, 0);
  const PrintModel print(model);
  const Separator separator(print, 3.0);
  const ColourSpaceState colour;
  std::vector<FoldNode> nodes, neutral, all;
  for (int ia = 0; ia < kLutNodes; ia += 4)
    for (int ib = 0; ib < kLutNodes; ib += 4)
      for (int iJ = 0; iJ < kLutNodes; iJ += 4) {
        const Lab t = AppearanceToLab(colour, ColourSpaceState::LutCoordsToJab({LutCoordinate(ia), LutCoordinate(ib), LutCoordinate(iJ)}));
        if (!std::isfinite(t.L)) continue;
        const FoldNode n{t, lut[LutEntry(ia, ib, iJ)]};
        all.push_back(n);
        if (separator.Nearest(t).Distance >= 0.1) continue;
        nodes.push_back(n);
        if (ia == 32 && ib == 32 && t.L < 50) neutral.push_back(n);
      }
  ASSERT_GT(nodes.size(), 150u);
  ASSERT_GT(neutral.size(), 3u);
  const FoldJudge judge(model, curves, nodes, neutral, 765, 4);
  const BlackGenerationFigures again = judge.Measure(g);
  EXPECT_NEAR(again.FoldCost, Cost(chosen), 0.05);
  EXPECT_GE(again.NeutralWithBlack, kNeutralBlackBound);
  EXPECT_GT(judge.Measure(GcrLight).FoldCost, kFoldCostBound);

  // The search's tables per black amount give what the driver's ink
  // generation gives, for curves of every kind, on any nodes.
  const FoldJudge everywhere(model, curves, all, all, 765, 4);
  for (const GcrRecord& c : {g, GcrLight, GcrStandard, GcrHeavy, GcrTotal, GcrNoBg, GcrRecord{0.3, 0.7, 0.9, 0.45, 765, 1}}) {
    const BlackGenerationFigures m = everywhere.Measure(c), e = everywhere.Estimate(c);
    EXPECT_NEAR(m.FoldCost, e.FoldCost, 1e-9) << c.X1 << " " << c.X2;
    EXPECT_EQ(m.NeutralWithBlack, e.NeutralWithBlack) << c.X1 << " " << c.X2;
  }
  EXPECT_NEAR(everywhere.Measure(GcrNoBg).FoldCost, 0.0, 1e-9);  // no black folded: the job's default
  EXPECT_EQ(everywhere.Measure(GcrTotal).NeutralWithBlack, 0.0);  // every black folded
}

// The values a profile sets are kept; a compiled profile's chosen values are
// chosen again on recompiling until someone changes them.
TEST(OrvaneBlackGeneration, KeepsTheProfilesOwnValues) {
  test::TempDir dir;
  const auto lines = test::GridSwatches(test::SyntheticXyz, {0, 1, 3}, 5);
  const Compiled own = Compile(dir, "Own", lines, "UCR_MaxInk=765\nUCR_X1=0.3\nUCR_Y1=0.7\nUCR_X2=0.9\nUCR_Y2=0.4\n");
  EXPECT_TRUE(GcrEqual(Written(own), GcrRecord{0.3, 0.7, 0.9, 0.4, 765, 1}));
  EXPECT_EQ(own.Profile.ReadString("Forward Model", "BlackGeneration", ""), "profile");
  EXPECT_EQ(own.Profile.ReadString("Forward Model", "BlackGenerationChosen", "none"), "none");
  EXPECT_GE(Cost(own), 0.0);  // its figures are reported all the same

  const Compiled part = Compile(dir, "Part", lines, "UCR_MaxInk=765\nUCR_X1=0.7\n");
  EXPECT_EQ(Written(part).X1, 0.7);
  EXPECT_EQ(part.Profile.ReadString("Forward Model", "BlackGeneration", ""), "chosen");
  EXPECT_LE(Cost(part), kFoldCostBound);

  // Recompiling the chosen profile chooses the same again.
  const std::string path = dir / "Part.icc";
  CompileOptions o;
  o.Threads = 2;
  const CompileResult again = CompileProfile(path, o);
  EXPECT_FALSE(again.BlackGeneration.FromProfile);
  EXPECT_TRUE(GcrEqual(again.BlackGeneration.Gcr, part.Result.BlackGeneration.Gcr));
  EXPECT_EQ(again.BlackGeneration.Figures.FoldCost, part.Result.BlackGeneration.Figures.FoldCost);  // 2 threads as 4
  EXPECT_EQ(IniFile(path).ReadString("Forward Model", "BlackGenerationChosen", "").rfind("profile,", 0), 0u);
  // A value edited after the compile is the profile's own from then on; the
  // rest is chosen around it.
  IniFile edited(path);
  edited.WriteString("PrintedSettings", "UCR_Y2", "0.35");
  edited.Save();
  const CompileResult kept = CompileProfile(path, o);
  EXPECT_FALSE(kept.BlackGeneration.FromProfile);
  EXPECT_EQ(IniFile(path).ReadFloat("PrintedSettings", "UCR_Y2", -1), 0.35);
  EXPECT_EQ(IniFile(path).ReadFloat("PrintedSettings", "UCR_X1", -1), 0.7);
  IniFile all(path);
  for (const char* key : {"UCR_X1", "UCR_Y1", "UCR_X2"}) all.WriteString("PrintedSettings", key, all.ReadString("PrintedSettings", key, ""));
  all.WriteString("Forward Model", "BlackGenerationChosen", "profile,profile,profile,0.2");
  all.Save();
  EXPECT_TRUE(CompileProfile(path, o).BlackGeneration.FromProfile);  // every value the profile's: judged, not chosen
}

// Extreme sets: an ink limit under 250 %, a black far from neutral (brown,
// so the darkest patch is), both. The recommendation still meets both bounds.
TEST(OrvaneBlackGeneration, MeetsTheBoundsOnExtremeSets) {
  struct Case {
    const char* Name;
    Printer Press;
    int MaxInk;
  } const cases[] = {
      {"limit 235 %", test::SyntheticXyz, 600},
      {"brown black", BrownBlackXyz, 765},
      {"brown black, limit 215 %", BrownBlackXyz, 550},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Compiled r = Compile(dir, "X", test::GridSwatches(c.Press, {0, 1, 2, 3}, 5), "UCR_MaxInk=" + std::to_string(c.MaxInk) + "\n");
    EXPECT_EQ(Written(r).MaxInk, c.MaxInk);
    EXPECT_GE(Cost(r), 0.0);
    EXPECT_LE(Cost(r), kFoldCostBound);
    EXPECT_GE(Neutral(r), 100 * kNeutralBlackBound);
    EXPECT_GT(LightToneShare(Written(r)), 0.05);  // still some black out of the light tones
    for (const std::string& w : r.Result.Warnings) EXPECT_EQ(w.find("black generation"), std::string::npos) << w;
  }
}

// Measurement noise of 0.3 per L*a*b* component moves the choice only a
// little: the same bounds met, nearly the same curve.
TEST(OrvaneBlackGeneration, NoiseDoesNotMakeTheChoiceJump) {
  test::TempDir dir;
  const Compiled clean = Compile(dir, "Clean", test::GridSwatches(test::SyntheticXyz, {0, 1, 2, 3}, 5), "UCR_MaxInk=765\n");
  const GcrRecord c = Written(clean);
  for (unsigned seed : {1u, 2u, 3u}) {
    const Compiled noisy = Compile(dir, "Noisy" + std::to_string(seed), test::GridSwatches(test::SyntheticXyz, {0, 1, 2, 3}, 5, 0.3, seed),
                                   "UCR_MaxInk=765\n");
    const GcrRecord n = Written(noisy);
    EXPECT_LE(Cost(noisy), kFoldCostBound) << seed;
    EXPECT_GE(Neutral(noisy), 100 * kNeutralBlackBound) << seed;
    EXPECT_LT(CurveDistance(c, n), 0.08) << seed << ": X1 " << n.X1 << " Y1 " << n.Y1 << " X2 " << n.X2 << " Y2 " << n.Y2;
    EXPECT_NEAR(LightToneShare(n), LightToneShare(c), 0.08) << seed;
  }
}

// Values the profile fixes can leave no curve within the bounds: the closest
// is recommended and the compiler says which bounds it misses.
TEST(OrvaneBlackGeneration, SaysWhichBoundNoCurveMeets) {
  test::TempDir dir;
  // Everything from X2 = 0 on prints all its black as cyan, magenta and yellow.
  const Compiled all = Compile(dir, "All", test::GridSwatches(test::SyntheticXyz, {0, 1, 2, 3}, 4), "UCR_MaxInk=765\nUCR_X2=0\nUCR_Y2=1\n");
  EXPECT_EQ(all.Profile.ReadString("Forward Model", "BlackGeneration", ""), "chosen");
  EXPECT_EQ(Written(all).X2, 0.0);
  EXPECT_EQ(Written(all).Y2, 1.0);
  EXPECT_GT(Cost(all), kFoldCostBound);
  EXPECT_EQ(Neutral(all), 0.0);
  ASSERT_EQ(all.Result.Warnings.size(), 2u);
  EXPECT_NE(all.Result.Warnings[0].find("costs"), std::string::npos) << all.Result.Warnings[0];
  EXPECT_NE(all.Result.Warnings[0].find("with the profile's UCR_X2, UCR_Y2"), std::string::npos) << all.Result.Warnings[0];
  EXPECT_NE(all.Result.Warnings[1].find("neutral axis"), std::string::npos) << all.Result.Warnings[1];
  EXPECT_NE(all.Profile.ReadString("Forward Model", "BlackGenerationUnmet", "").find("neutral axis"), std::string::npos);
  EXPECT_NE(all.Report.find("warning: no black generation curve with the profile"), std::string::npos) << all.Report;

  // A press without black: nothing to generate, nothing to warn about.
  const Compiled cmy = Compile(dir, "Cmy", test::GridSwatches(test::SyntheticXyz, {1, 2, 3}, 6), "UCR_MaxInk=765\n");
  EXPECT_TRUE(cmy.Result.BlackGeneration.NoBlackInk);
  EXPECT_TRUE(cmy.Result.Warnings.empty());
  EXPECT_TRUE(GcrEqual(Written(cmy), GcrNoBg));
  EXPECT_EQ(Cost(cmy), 0.0);
  EXPECT_NE(cmy.Report.find("no black ink"), std::string::npos) << cmy.Report;
}

}  // namespace
}  // namespace kr::orvane
