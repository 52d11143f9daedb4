#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cie.h"
#include "separator.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

const Vec3 kPaper = test::SyntheticXyz({});

// A model of the synthetic CMYK printer (a fine grid, so the model is close to it).
class OrvaneSeparator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<FitSample> samples;
    for (int k = 0; k < 7; ++k)
      for (int c = 0; c < 7; ++c)
        for (int m = 0; m < 7; ++m)
          for (int y = 0; y < 7; ++y) {
            const Inks a{k / 6.0, c / 6.0, m / 6.0, y / 6.0, 0, 0};
            samples.push_back({a, XyzToLab(test::SyntheticXyz(a), kPaper)});
          }
    FitOptions o;
    o.Threads = 3;
    Model = new ForwardModel(ForwardModel::Fit(samples, o));
    Print = new PrintModel(*Model);
  }
  static void TearDownTestSuite() {
    delete Print;
    delete Model;
  }
  static double Total(const Inks& a) { return a[0] + a[1] + a[2] + a[3] + a[4] + a[5]; }
  static ForwardModel* Model;
  static PrintModel* Print;
};
ForwardModel* OrvaneSeparator::Model = nullptr;
PrintModel* OrvaneSeparator::Print = nullptr;

TEST_F(OrvaneSeparator, ReproducesPrintableColoursWithTheMostBlack) {
  const Separator sep(*Print, 3.0);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 60; ++i) {
    Inks a{u(rng), u(rng), u(rng), u(rng), 0, 0};
    a = sep.Limit(a);
    const Lab target = Print->Evaluate(a);
    const Separation s = sep.Separate(target);
    EXPECT_LT(s.Distance, 0.06) << i;
    EXPECT_LT(DeltaE76(Print->Evaluate(s.Amounts), target), 0.06);
    EXPECT_GE(s.Amounts[0], a[0] - 0.005) << "less black than a mix that prints the colour";
    EXPECT_LE(Total(s.Amounts), 3.0 + 1e-9);
  }
  // Neutral greys are mostly black.
  const Separation grey = sep.Separate({60, 0, 0});
  EXPECT_LT(grey.Distance, 0.06);
  EXPECT_GT(grey.Amounts[0], 0.3);
  EXPECT_LT(grey.Amounts[1] + grey.Amounts[2] + grey.Amounts[3], 0.2);
  // The paper needs no ink.
  const Separation paper = sep.Separate({100, 0, 0});
  EXPECT_LT(Total(paper.Amounts), 0.01);
}

TEST_F(OrvaneSeparator, MapsUnprintableColoursToTheNearestPrintableOne) {
  const Separator sep(*Print, 2.6);
  for (const Lab t : {Lab{50, 120, 0}, Lab{20, -90, -90}, Lab{95, 0, 110}, Lab{-5, 0, 0}, Lab{100, 60, 60}}) {
    const Separation s = sep.Separate(t);
    EXPECT_GT(s.Distance, 1.0);
    EXPECT_LE(Total(s.Amounts), 2.6 + 1e-9);
    // No sample of the printable range is nearer.
    for (const Separation& sample : sep.Samples()) EXPECT_GE(DeltaE76(sample.Colour, t), s.Distance - 0.05);
  }
  // Neighbouring unprintable colours get neighbouring inks (a smooth table).
  const Separation a = sep.Separate({50, 120, 0}), b = sep.Separate({50, 121, 1});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.Amounts[static_cast<std::size_t>(i)], b.Amounts[static_cast<std::size_t>(i)], 0.03);
}

TEST_F(OrvaneSeparator, FindsTheDarkestColourWithinTheLimit) {
  const Separator full(*Print, 4.0), limited(*Print, 2.0);
  const Separation dFull = full.Darkest(), dLimited = limited.Darkest();
  EXPECT_LE(Total(dLimited.Amounts), 2.0 + 1e-9);
  EXPECT_LT(dFull.Colour.L, dLimited.Colour.L);
  EXPECT_NEAR(dFull.Amounts[0], 1.0, 1e-6);
  // Nothing printable within the limit is darker.
  for (const Separation& s : limited.Samples()) EXPECT_GE(s.Colour.L, dLimited.Colour.L - 1e-6);
}

// The darkest neutral: no mix within the limit with C* <= 1 is darker, and
// without the chroma bound the search finds the darkest colour.
TEST_F(OrvaneSeparator, FindsTheDarkestNeutralWithinTheLimit) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (const double limit : {2.0, 3.0, 4.0}) {
    const Separator sep(*Print, limit);
    const Separation n = sep.DarkestNeutral(1.0);
    EXPECT_LE(std::hypot(n.Colour.A, n.Colour.B), 1.0) << limit;
    EXPECT_LE(Total(n.Amounts), limit + 1e-9);
    EXPECT_NEAR(DeltaE76(Print->Evaluate(n.Amounts), n.Colour), 0, 1e-9);
    EXPECT_GE(n.Colour.L, sep.Darkest().Colour.L - 0.02);
    for (int i = 0; i < 20000; ++i) {
      // Random dark mixes: much black, the rest spread over the other inks.
      const Inks x = sep.Limit({0.6 + 0.4 * u(rng), u(rng), u(rng), u(rng), 0, 0});
      const Lab c = Print->Evaluate(x);
      if (std::hypot(c.A, c.B) <= 1.0) {
        EXPECT_GE(c.L, n.Colour.L - 0.02) << limit << ": a darker neutral mix";
      }
    }
    EXPECT_NEAR(sep.DarkestNeutral(1000).Colour.L, sep.Darkest().Colour.L, 0.02) << limit;
  }
}

TEST_F(OrvaneSeparator, LimitKeepsMixesWithinTheTotal) {
  const Separator sep(*Print, 2.5);
  const Inks x = sep.Limit({1, 1, 0.9, 0.8, 0.7, 0});
  EXPECT_NEAR(Total(x), 2.5, 1e-9);
  for (double v : x) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
  EXPECT_EQ(x[4], 0.0);  // not an ink of the model
  const Inks y = sep.Limit({0.2, 0.3, -0.5, 1.5, 0, 0});
  EXPECT_EQ(y[2], 0.0);
  EXPECT_EQ(y[3], 1.0);
}

}  // namespace
}  // namespace kr::orvane
