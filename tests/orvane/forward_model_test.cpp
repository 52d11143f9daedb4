/*
 * Fits ForwardModel to colours computed by the synthetic printer and checks how well it predicts
 * others. Grid supplies evenly stepped samples for fitting, RandomInks the amounts in between, and
 * Sample the true colour relative to the paper. The fixture's tests share one four-ink model; the
 * remaining tests fit a two-ink model and exercise UnitCurve, a curve that never falls.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/errors.h"
#include "cie.h"
#include "forward_model.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

const Vec3 kPaper = test::SyntheticXyz({});

// Bare paper is the white here, so it comes out at L* 100 with a* and b* 0.
FitSample Sample(const Inks& a) { return {a, XyzToLab(test::SyntheticXyz(a), kPaper)}; }

// Every combination of `levels` steps of the inks in `inks`.
std::vector<FitSample> Grid(const std::vector<int>& inks, int levels) {
  // Counts like an odometer with the first ink fastest, starting at bare paper. levels must be at
  // least 2 because of the division; six levels give 0, 0.2 and so on up to 1, and four inks at
  // six levels make 1296 samples.
  std::vector<FitSample> out;
  std::vector<int> digit(inks.size(), 0);
  for (;;) {
    Inks a{};
    for (std::size_t d = 0; d < inks.size(); ++d) a[static_cast<std::size_t>(inks[d])] = digit[d] / double(levels - 1);
    out.push_back(Sample(a));
    // A digit that reaches levels goes back to 0 and carries into the next: with six levels,
    // 5,5,0,0 becomes 0,0,1,0. A carry past the last digit ends the enumeration.
    std::size_t d = 0;
    while (d < inks.size() && ++digit[d] == levels) digit[d++] = 0;
    if (d == inks.size()) break;
  }
  return out;
}

Inks RandomInks(std::mt19937& rng, const std::vector<int>& inks) {
  std::uniform_real_distribution<double> u(0, 1);
  Inks a{};
  for (int i : inks) a[static_cast<std::size_t>(i)] = u(rng);
  return a;
}

class OrvaneForwardModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FitOptions o;
    o.Threads = 3;
    // Fitted once for the whole suite, so a test that changed the model would affect the others.
    Model = new ForwardModel(ForwardModel::Fit(Grid({0, 1, 2, 3}, 6), o));
  }
  static void TearDownTestSuite() { delete Model; }
  static ForwardModel* Model;
};
ForwardModel* OrvaneForwardModel::Model = nullptr;

TEST_F(OrvaneForwardModel, PredictsColoursBetweenTheMeasuredOnes) {
  EXPECT_EQ(Model->Dimensions(), 4);
  EXPECT_FALSE(Model->InkUsed()[4]);
  std::mt19937 rng(7);
  std::vector<double> errors;
  for (int i = 0; i < 400; ++i) {
    const Inks a = RandomInks(rng, {0, 1, 2, 3});
    errors.push_back(DeltaE2000(Model->Evaluate(a), Sample(a).Colour));
  }
  const ErrorStats s = Summarise(errors);
  EXPECT_LT(s.Mean, 0.6);
  EXPECT_LT(s.Max, 3.0);
  // The paper is the white of the relative colours.
  const Lab paper = Model->Evaluate({});
  EXPECT_NEAR(paper.L, 100, 0.2);
  EXPECT_NEAR(paper.A, 0, 0.2);
  // Amounts of inks the model does not have are ignored, out-of-range amounts limited.
  Inks withOrange{0.3, 0.2, 0.1, 0.4, 0.9, 0};
  Inks without{0.3, 0.2, 0.1, 0.4, 0, 0};
  EXPECT_EQ(DeltaE76(Model->Evaluate(withOrange), Model->Evaluate(without)), 0.0);
  EXPECT_EQ(DeltaE76(Model->Evaluate({1.5, -1, 0, 0, 0, 0}), Model->Evaluate({1, 0, 0, 0, 0, 0})), 0.0);
}

TEST_F(OrvaneForwardModel, DerivativesMatchDifferences) {
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    const Inks a = RandomInks(rng, {0, 1, 2, 3});
    std::array<Lab, kInkCount> d;
    // This overload also fills in the change of colour per unit of each ink, and must return the
    // same colour as the plain call.
    const Lab c = Model->Evaluate(a, d);
    EXPECT_EQ(DeltaE76(c, Model->Evaluate(a)), 0.0);
    for (int k = 0; k < 4; ++k) {
      // Within one grid cell the model is linear in each shaped amount; a tiny
      // step stays in the cell and on one shaper segment.
      const double h = 1e-7;
      Inks b = a;
      b[static_cast<std::size_t>(k)] += h;
      const Lab cb = Model->Evaluate(b);
      // The tolerance grows with the slope: a derivative of 80 may be off by 0.081.
      EXPECT_NEAR((cb.L - c.L) / h, d[static_cast<std::size_t>(k)].L, 1e-3 * (1 + std::fabs(d[static_cast<std::size_t>(k)].L)));
      EXPECT_NEAR((cb.B - c.B) / h, d[static_cast<std::size_t>(k)].B, 1e-3 * (1 + std::fabs(d[static_cast<std::size_t>(k)].B)));
    }
    // Ink 4 is not in the model, so changing it changes nothing.
    EXPECT_EQ(d[4].L, 0.0);
  }
}

TEST_F(OrvaneForwardModel, SurvivesStorage) {
  const std::vector<std::uint8_t> bytes = Model->Serialise();
  const ForwardModel back = ForwardModel::Deserialise(bytes);
  EXPECT_EQ(back.Dimensions(), 4);
  EXPECT_EQ(back.Resolution(), Model->Resolution());
  std::mt19937 rng(5);
  for (int i = 0; i < 20; ++i) {
    const Inks a = RandomInks(rng, {0, 1, 2, 3});
    EXPECT_EQ(DeltaE76(back.Evaluate(a), Model->Evaluate(a)), 0.0);
  }
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 8);
  EXPECT_THROW(ForwardModel::Deserialise(cut), Error);
  std::vector<std::uint8_t> wrong = bytes;
  wrong[0] = 'X';
  EXPECT_THROW(ForwardModel::Deserialise(wrong), Error);
}

TEST(OrvaneForwardModelFit, IsDeterministicAndUsesOnlyTheInksMeasured) {
  const std::vector<FitSample> samples = Grid({1, 4}, 7);  // cyan and orange only
  FitOptions one, three;
  one.Threads = 1;
  three.Threads = 3;
  const ForwardModel a = ForwardModel::Fit(samples, one), b = ForwardModel::Fit(samples, three);
  EXPECT_EQ(a.Serialise(), b.Serialise());
  EXPECT_EQ(a.Dimensions(), 2);
  EXPECT_TRUE(a.InkUsed()[4]);
  EXPECT_EQ(a.Resolution(), 13);
  // 0.5 is the fourth of the seven levels, 3 / 6, so this mix was among the samples.
  EXPECT_LT(DeltaE2000(a.Evaluate({0, 0.5, 0, 0, 0.5, 0}), Sample({0, 0.5, 0, 0, 0.5, 0}).Colour), 0.3);
  EXPECT_THROW(ForwardModel::Fit({}, one), Error);
  EXPECT_THROW(ForwardModel::Fit({Sample({})}, one), Error);  // paper only
}

TEST(OrvaneUnitCurve, RunsThroughItsPointsMonotonically) {
  // The points come unsorted. In order their values are 0, 2, 3, 2.5 and 4; the 2.5 is raised to 3
  // and all are divided by 4, giving 0.5 at 0.25 and 0.75 at 0.75.
  const UnitCurve c = UnitCurve::Through({{0.5, 3.0}, {0.25, 2.0}, {0.0, 0.0}, {0.75, 2.5}, {1.0, 4.0}});
  EXPECT_DOUBLE_EQ(c(0), 0);
  EXPECT_DOUBLE_EQ(c(1), 1);
  EXPECT_NEAR(c(0.25), 0.5, 1e-12);
  EXPECT_NEAR(c(0.75), 0.75, 1e-12);  // 2.5 raised to the earlier 3.0
  for (int i = 1; i <= 256; ++i) EXPECT_GE(c.Table()[static_cast<std::size_t>(i)], c.Table()[static_cast<std::size_t>(i) - 1]);
  // The slope of 2 carries the curve on to the value 2 at position 1; scaled to end at 1 it is the
  // identity, so 0.5 gives 0.5 and the slope is 1.
  const UnitCurve partial = UnitCurve::Through({{0, 0}, {0.5, 1}});  // extended with its mean slope
  EXPECT_NEAR(partial(0.5), 0.5, 1e-12);
  EXPECT_NEAR(partial.Slope(0.7), 1.0, 1e-9);
}

}  // namespace
}  // namespace kr::orvane
