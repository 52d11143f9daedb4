#include <gtest/gtest.h>

#include "cie.h"

namespace kr::orvane {
namespace {

struct De2000Case {
  Lab A, B;
  double Expected;
};

// Pairs from the published CIEDE2000 test data (Sharma, Wu, Dalal 2005),
// covering the hue wrap, the a' rescaling near neutral and the blue rotation term.
TEST(OrvaneCie, DeltaE2000MatchesPublishedPairs) {
  const De2000Case cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
      {{50, 2.8361, -74.0200}, {50, 0, -82.7485}, 3.4412},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, -1, 2}, {50, 0, 0}, 2.3669},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0000},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(DeltaE2000(c.A, c.B), c.Expected, 5e-5) << c.A.L << " " << c.A.A << " " << c.A.B;
    EXPECT_NEAR(DeltaE2000(c.B, c.A), c.Expected, 5e-5);
  }
  EXPECT_EQ(DeltaE2000({40, 10, -5}, {40, 10, -5}), 0.0);
}

TEST(OrvaneCie, LabOfTheWhiteAndRoundTrips) {
  const Vec3 paper{84.48, 87.62, 74.57};
  const Lab w = XyzToLab(paper, paper);
  EXPECT_NEAR(w.L, 100, 1e-12);
  EXPECT_NEAR(w.A, 0, 1e-12);
  EXPECT_NEAR(w.B, 0, 1e-12);
  // A FOGRA-style reading against D50 gives the published L*a*b*.
  const Lab cyan = XyzToLab({7.13, 15.92, 5.88}, kD50White);
  EXPECT_NEAR(cyan.L, 46.87, 0.01);
  EXPECT_NEAR(cyan.A, -61.12, 0.01);
  EXPECT_NEAR(cyan.B, 25.46, 0.02);
  // Both sides of the linear toe.
  for (const Vec3 x : {Vec3{30, 20, 10}, Vec3{0.2, 0.5, 0.1}, Vec3{0, 0, 0}}) {
    const Vec3 back = LabToXyz(XyzToLab(x, kD50White), kD50White);
    EXPECT_NEAR(back.X, x.X, 1e-9);
    EXPECT_NEAR(back.Y, x.Y, 1e-9);
    EXPECT_NEAR(back.Z, x.Z, 1e-9);
  }
}

}  // namespace
}  // namespace kr::orvane
