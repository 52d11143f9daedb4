#include <gtest/gtest.h>

#include "base/text_list.h"
#include "cie.h"
#include "ink_curves.h"
#include "separation/ink_generation.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

const Vec3 kPaper = test::SyntheticXyz({});

class OrvaneInkCurves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<FitSample> samples;
    for (int k = 0; k < 6; ++k)
      for (int c = 0; c < 6; ++c)
        for (int m = 0; m < 6; ++m)
          for (int y = 0; y < 6; ++y) {
            const Inks a{k / 5.0, c / 5.0, m / 5.0, y / 5.0, 0, 0};
            samples.push_back({a, XyzToLab(test::SyntheticXyz(a), kPaper)});
          }
    FitOptions o;
    o.Threads = 3;
    Model = new ForwardModel(ForwardModel::Fit(samples, o));
  }
  static void TearDownTestSuite() { delete Model; }
  static ForwardModel* Model;
};
ForwardModel* OrvaneInkCurves::Model = nullptr;

TEST_F(OrvaneInkCurves, BlackGenerationTablesRunFromFullInkToPaperAndInvertEachOther) {
  const PrintModel print(*Model);
  const std::array<Table256, 8> t = BlackGenerationTables(Separator(print, 4.0));
  for (int ink = 0; ink < 4; ++ink) {
    const Table256& toL = t[static_cast<std::size_t>(2 * ink)];
    const Table256& fromL = t[static_cast<std::size_t>(2 * ink + 1)];
    EXPECT_EQ(toL[255], 255);
    EXPECT_EQ(fromL[255], 255);  // no darkness: no ink, so no black is left over
    EXPECT_LT(toL[0], 200);      // a solid ink is dark in its own channel
    for (int i = 1; i < 256; ++i) {
      EXPECT_GE(toL[static_cast<std::size_t>(i)], toL[static_cast<std::size_t>(i) - 1]);
      EXPECT_GE(fromL[static_cast<std::size_t>(i)], fromL[static_cast<std::size_t>(i) - 1]);
    }
    // The driver sends every amount through both tables, also with no black to
    // fold: the round trip must keep it.
    // Near solid ink the lightness saturates and a few levels may merge.
    for (int r = 0; r < 256; ++r)
      EXPECT_NEAR(fromL[static_cast<std::size_t>(toL[static_cast<std::size_t>(r)])], r, r >= 64 ? 2 : 6) << ink << " " << r;
  }
}

TEST_F(OrvaneInkCurves, FoldingBlackGivesAGreyOfItsLightness) {
  // The driver folds black into cyan, magenta and yellow through these tables;
  // the mix it makes should look like the black it replaces.
  const PrintModel print(*Model);
  const std::array<Table256, 8> t = BlackGenerationTables(Separator(print, 4.0));
  InkCurves curves;
  curves.Loaded = true;
  for (int i = 0; i < 8; ++i)
    for (int v = 0; v < 256; ++v)
      curves.BlackGeneration[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)]);
  for (int b : {40, 80, 120}) {
    int c = 0, m = 0, y = 0, k = b;
    FoldBlackIntoCmy(curves, c, m, y, k);
    EXPECT_EQ(k, 0);
    const Lab black = Model->Evaluate({b / 255.0, 0, 0, 0, 0, 0});
    const Lab mix = Model->Evaluate({0, c / 255.0, m / 255.0, y / 255.0, 0, 0});
    EXPECT_NEAR(mix.L, black.L, 1.5) << b;
    EXPECT_LT(std::hypot(mix.A, mix.B), 1.5) << b << ": " << c << "," << m << "," << y;
  }
}

TEST_F(OrvaneInkCurves, LinearisationEvensTheColourSteps) {
  const UnitCurve c = LinearisationCurve(*Model, 1);
  auto at = [&](double sent) { return Model->Evaluate({0, c(sent), 0, 0, 0, 0}); };
  double total = 0, half = 0;
  Lab prev = at(0);
  for (int i = 1; i <= 200; ++i) {
    const Lab cur = at(i / 200.0);
    total += DeltaE2000(prev, cur);
    if (i == 100) half = total;
    prev = cur;
  }
  EXPECT_NEAR(half / total, 0.5, 0.02);
  EXPECT_DOUBLE_EQ(c(0), 0);
  EXPECT_DOUBLE_EQ(c(1), 1);

  const Table256 out = OutputCurve(c);  // on plane values: 255 = no ink
  EXPECT_EQ(out[255], 255);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(OutputCurve(UnitCurve()), IdentityTable());
  const std::vector<std::string> items = SplitCommaText(TableText(out));
  ASSERT_EQ(items.size(), 256u);
  EXPECT_EQ(items[255], "255");
}

}  // namespace
}  // namespace kr::orvane
