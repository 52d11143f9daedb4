/*
 * Tests the gamut boundary, a 21 x 21 grid of hue sectors and elevation bands around the anchor J
 * = 50, neutral, where each segment holds one boundary point. The tests follow a boundary's life:
 * reset to a sphere, samples added, points clamped into their segments, gaps filled, dents
 * smoothed, and distances read off along rays. The later ones save it as Base64 lines in an ini
 * file, load it back and check what damaged or absent data leaves behind. Resetting through the
 * gamut state also sets the printer black, so the order of resets and loads shows in that shared
 * value.
 */
#include "colour/gamut_boundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/base64.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/le_io.h"
#include "colour_test_util.h"

namespace kr {
namespace {

using test::SharedColour;
using test::TempFile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sector h runs from h to h + 1 times the sector angle, starting at hue 0, and a reset puts its
// point in the middle.
double SectorCentre(int h) { return (h + 0.5) * kSectorAngle; }
// Bands count up from straight down, so band 10 is centred on elevation 0, level with the anchor.
double BandCentre(int e) { return (e + 0.5) * kBandAngle - kPi / 2; }

GamutBoundary Reset(double r) {
  GamutBoundary b;
  ResetSegments(b, r);
  return b;
}

// Compares only the J, A and B of each segment, not its count or polar fields. A tolerance of 0
// asks for identical values.
void ExpectSameBoundary(const GamutBoundary& x, const GamutBoundary& y, double tol) {
  for (int h = 0; h < 21; ++h)
    for (int e = 0; e < 21; ++e) {
      EXPECT_NEAR(x[h][e].J, y[h][e].J, tol) << h << "," << e;
      EXPECT_NEAR(x[h][e].A, y[h][e].A, tol) << h << "," << e;
      EXPECT_NEAR(x[h][e].B, y[h][e].B, tol) << h << "," << e;
    }
}

TEST(ColourBoundary, SegmentIndexStaysInside) {
  struct Case {
    double Hue, Elevation;
    int H, E;
  };
  // Hue takes one turn at most and is then limited: -1e-12 wraps to just under 2 pi, sector 20,
  // but -100 is still negative after a turn and ends in sector 0, where a full modulo would give
  // sector 1. Exactly 2 pi stays in the last sector. NaN gives index 0 and infinities go to the
  // end they point at, so the result can index the array for all of these.
  const Case cases[] = {{kPi, 0, 10, 10},        {-kPi, 0, 10, 10},       {0, kPi / 2, 0, 20},
                        {0, -kPi / 2, 0, 0},     {kTwoPi, 0, 20, 10},     {-1e-12, 0, 20, 10},
                        {kSectorAngle, 0, 1, 10}, {kNaN, kNaN, 0, 0},      {kInf, -kInf, 20, 0},
                        {-kInf, kInf, 0, 20},    {-100, 100, 0, 20},      {1e300, 0, 20, 10}};
  for (const Case& c : cases) {
    const SegmentPos p = SegmentIndex(c.Hue, c.Elevation);
    EXPECT_EQ(p.H, c.H) << c.Hue << " " << c.Elevation;
    EXPECT_EQ(p.E, c.E) << c.Hue << " " << c.Elevation;
  }
}

TEST(ColourBoundary, SphericalCoordinates) {
  // Lightness counts from the anchor at 50, so this point has a height of 30 and a chroma of 50,
  // and the radius is about 58.31.
  const Spherical s = ToSpherical(80, -30, 40);
  EXPECT_NEAR(s.Radius, std::hypot(50.0, 30.0), 1e-12);
  const Jab back = FromSpherical(s.Hue, s.Elevation, s.Radius);
  EXPECT_NEAR(back.J, 80, 1e-12);
  EXPECT_NEAR(back.A, -30, 1e-12);
  EXPECT_NEAR(back.B, 40, 1e-12);
  // 1e200 is finite, but its square is beyond the range of a double. It gets the same all-zero
  // answer as NaN and infinity, so no infinite radius reaches later steps.
  for (const Jab bad : {Jab{kNaN, 1, 1}, Jab{50, kInf, 0}, Jab{1e200, 1e200, 0}}) {
    const Spherical z = ToSpherical(bad.J, bad.A, bad.B);
    EXPECT_EQ(z.Hue, 0);
    EXPECT_EQ(z.Elevation, 0);
    EXPECT_EQ(z.Radius, 0);
  }
}

TEST(ColourBoundary, ResetPutsEveryPointOnTheSphere) {
  ColourSpaceState cs;
  GamutState gs(cs);
  // A reset through the state also sets the printer black to 50 minus the radius, here 50 - 7 =
  // 43.
  gs.ResetBoundary(gs.MappedSourceBoundary, 7);
  EXPECT_EQ(gs.PrinterBlackJ, 43.0f);  // whichever boundary is reset
  const BoundarySegment& s = gs.MappedSourceBoundary[4][17];
  EXPECT_FLOAT_EQ(s.Hue, static_cast<float>(SectorCentre(4)));
  EXPECT_FLOAT_EQ(s.Elevation, static_cast<float>(BandCentre(17)));
  EXPECT_EQ(s.Radius, 7.0f);
  EXPECT_EQ(s.Count, 0);
  EXPECT_NEAR(ToSpherical(s.J, s.A, s.B).Radius, 7, 1e-5);
}

TEST(ColourBoundary, AddSampleKeepsTheFarthest) {
  // With radius 0 stored everywhere, the first sample accepted in a segment wins over the reset
  // point.
  GamutBoundary b = Reset(0);
  AddSample(b, 50, 0, 0);  // neutral: ignored
  AddSample(b, 50, 0.3, 0.3);  // chroma below 0.5: ignored
  for (const auto& row : b)
    for (const BoundarySegment& s : row) EXPECT_EQ(s.Count, 0);

  AddSample(b, 50, 0.5, 0);  // chroma exactly 0.5 is taken
  EXPECT_EQ(b[0][10].Count, 1);
  EXPECT_EQ(b[0][10].A, 0.5f);

  AddSample(b, 60, 20, 10);
  // J = 60 is 10 above the anchor, which is why the elevation uses 10 and not 60. The sample's
  // radius is sqrt(100 + 500), about 24.5, and the next one, at about 25.9, falls in the same
  // segment.
  const SegmentPos p = SegmentIndex(std::atan2(10, 20), std::atan2(10, std::hypot(20, 10)));
  BoundarySegment& s = b[p.H][p.E];
  EXPECT_EQ(s.Count, 1);
  AddSample(b, 60, 20, 10);  // same radius: no change
  EXPECT_EQ(s.Count, 1);
  AddSample(b, 61, 21, 10.5);  // farther in the same segment
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(s.J, 61.0f);
  AddSample(b, 59, 19, 9.5);  // nearer: ignored
  EXPECT_EQ(s.Count, 2);
  // Samples that are not finite must not replace the kept point or raise its count.
  AddSample(b, kNaN, 20, 10);
  AddSample(b, 50, kInf, 1);
  EXPECT_EQ(s.Count, 2);
}

TEST(ColourBoundary, ClampSegmentWrapsTowardTheNearEdge) {
  struct Case {
    int H;
    double Hue;        // of the stored point
    double Expected;   // hue after clamping, 0..2 pi
  };
  const Case cases[] = {
      {0, -0.001, 0.0},                        // a hair under 0 belongs at sector 0's near edge
      {0, 0.1, 0.1},                           // inside: unchanged
      {0, 0.5, kSectorAngle},                  // just past the far edge
      {20, 0.001, kTwoPi},                     // just past 2 pi: the last sector's far edge
      {20, kTwoPi - 0.1, kTwoPi - 0.1},        // inside
      {5, 1.0, 5 * kSectorAngle},              // below the sector
      {5, 2.0, 6 * kSectorAngle},              // above the sector
      {5, 5.0 - kTwoPi, 6 * kSectorAngle},     // far across: the rule sends it up, past 2 pi
  };
  for (const Case& c : cases) {
    GamutBoundary b = Reset(5);
    const Jab p = FromSpherical(c.Hue, BandCentre(10), 30);
    // Only J, A and B are set, and the polar fields still describe the reset point. The clamp
    // therefore has to work out the hue from the coordinates.
    b[c.H][10].J = static_cast<float>(p.J);
    b[c.H][10].A = static_cast<float>(p.A);
    b[c.H][10].B = static_cast<float>(p.B);
    ClampSegment(b, c.H, 10);
    const BoundarySegment& s = b[c.H][10];
    const double hue = std::atan2(s.B, s.A);
    // remainder brings the difference into -pi..pi, so hues of 0 and 2 pi count as equal. Without
    // it the far edge of sector 20 would fail, as atan2 returns about 0 there.
    EXPECT_NEAR(std::remainder(hue - c.Expected, kTwoPi), 0, 1e-5) << "sector " << c.H << " hue " << c.Hue;
    EXPECT_NEAR(ToSpherical(s.J, s.A, s.B).Radius, 30, 1e-4);
  }
  // Elevation is limited to the band; a radius below 0.5 becomes 0.5.
  GamutBoundary b = Reset(5);
  // The initialiser ends in J, A, B and Count. This point lies 40 above the anchor and almost on
  // the axis, while band 0 is the lowest, so the clamp brings it down to that band's upper edge.
  b[3][0] = {0, 0, 0, 90, 1, 1, 1};
  ClampSegment(b, 3, 0);
  EXPECT_NEAR(ToSpherical(b[3][0].J, b[3][0].A, b[3][0].B).Elevation, -kPi / 2 + kBandAngle, 1e-5);
  // This one sits on the anchor itself with radius 0, so it has to be pushed out to the minimum of
  // 0.5.
  b[3][5] = {0, 0, 0, 50, 0, 0, 1};
  ClampSegment(b, 3, 5);
  EXPECT_NEAR(ToSpherical(b[3][5].J, b[3][5].A, b[3][5].B).Radius, 0.5, 1e-6);
  ClampSegment(b, 3, 21);  // out of range: nothing
  ClampSegment(b, -1, 3);
}

TEST(ColourBoundary, RayDistanceOnAResetSphere) {
  const GamutBoundary b = Reset(5);
  struct Case {
    double Hue, Elevation, Radius, Anchor, Black, Expected, Tol;
  };
  // The outline between two stored points is a straight line, so on a sector border it passes
  // inside the sphere: 5 x cos(half a sector) is about 4.944.
  const double chord = 5 * std::cos(kSectorAngle / 2);  // between two sector centres
  // Away from the axis the answer does not depend on how far out the queried point is: radius 10
  // and radius 3 both give 5. Near the axis the ray goes to a pole, 100 - 50 = 50 upwards or 50 -
  // 45 = 5 downwards. Input that is not finite gives -1, which cannot be mistaken for a distance,
  // unlike the 0 returned at the anchor.
  const Case cases[] = {
      {SectorCentre(3), BandCentre(10), 10, 50, 45, 5, 1e-5},     // through a stored point
      {SectorCentre(12), BandCentre(14), 3, 50, 45, 5, 1e-5},
      {0, BandCentre(10), 10, 50, 45, chord, 1e-5},               // sector border: a chord
      {7 * kSectorAngle, BandCentre(10), 20, 50, 45, chord, 1e-5},
      {1.0, 1.5, 10, 50, 45, 50, 0},                              // near the axis, upwards: to white
      {1.0, -1.5, 10, 50, 45, 5, 0},                              // downwards: to the black pole
      {1.0, kPi / 2, 0.1, 50, 45, 0, 0},                          // at the anchor itself
      {kNaN, 0, 10, 50, 45, -1, 0},                               // not finite: meets nothing
      {1.0, kInf, 10, 50, 45, -1, 0},
      {1.0, 0, 10, kNaN, 45, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RayDistance(b, c.Hue, c.Elevation, c.Radius, c.Anchor, c.Black), c.Expected, c.Tol)
        << c.Hue << " " << c.Elevation;
  // Between bands the outline is a chord too, never outside the sphere.
  for (double el = -1.2; el <= 1.2; el += 0.05) {
    const double d = RayDistance(b, SectorCentre(6), el, 10, 50, 45);
    EXPECT_LE(d, 5 + 1e-5) << el;
    // The lowest possible value is the middle of a chord in both directions, so both half-angle
    // cosines apply.
    EXPECT_GE(d, 5 * std::cos(kSectorAngle / 2) * std::cos(kBandAngle / 2) - 1e-5) << el;
  }
}

TEST(ColourBoundary, BoundaryPointAtHue) {
  GamutBoundary b = Reset(5);
  // One point is moved well off the sphere, so an answer taken from any other segment would be
  // noticed.
  b[8][6].J = 30;
  b[8][6].A = static_cast<float>(20 * std::cos(SectorCentre(8)));
  b[8][6].B = static_cast<float>(20 * std::sin(SectorCentre(8)));
  const Jab at = BoundaryPointAtHue(b, 6, SectorCentre(8));  // exactly on the stored point
  EXPECT_EQ(at.J, 30.0);
  EXPECT_EQ(at.A, b[8][6].A);
  // The border hue is halfway between the two centres, so the result is the middle of the chord,
  // with radius 5 x cos(half a sector).
  const Jab between = BoundaryPointAtHue(b, 10, 9 * kSectorAngle);  // between centres 8 and 9
  const Jab expected = FromSpherical(9 * kSectorAngle, BandCentre(10), 5 * std::cos(kSectorAngle / 2));
  EXPECT_NEAR(between.J, expected.J, 1e-5);
  EXPECT_NEAR(between.A, expected.A, 1e-5);
  EXPECT_NEAR(between.B, expected.B, 1e-5);
  const Jab odd = BoundaryPointAtHue(b, 10, kNaN);  // defined, inside the array
  EXPECT_TRUE(std::isfinite(odd.J));
}

TEST(ColourBoundary, FillGapsFromNeighbours) {
  // A hole in band 10 is filled on the chord of its hue neighbours.
  GamutBoundary b = Reset(30);
  // With each count at 1 the whole grid passes as filled, so the single count cleared next is the
  // only hole.
  for (auto& row : b)
    for (BoundarySegment& s : row) s.Count = 1;
  b[5][10].Count = 0;
  // The hole's old point is put far inside, at radius 5, so that the expected radius can only come
  // from the fill. The neighbours are one whole sector away on either side, which gives 30 x
  // cos(sector angle), about 28.67.
  const Jab inner = FromSpherical(SectorCentre(5), BandCentre(10), 5);
  b[5][10].J = static_cast<float>(inner.J);
  b[5][10].A = static_cast<float>(inner.A);
  b[5][10].B = static_cast<float>(inner.B);
  FillHueGaps(b, 10);
  EXPECT_EQ(b[5][10].Count, 1);
  const Spherical s = ToSpherical(b[5][10].J, b[5][10].A, b[5][10].B);
  EXPECT_NEAR(s.Radius, 30 * std::cos(kSectorAngle), 1e-4);
  EXPECT_NEAR(s.Hue, SectorCentre(5), 1e-5);

  // The top band, empty, is filled between band 19 and the white pole.
  b[2][20].Count = 0;
  // 80 and 20 are the white and black poles of this sphere, 50 + 30 and 50 - 30. They stand in as
  // neighbours beyond the end bands, so an empty top band still has a point on each side.
  FillElevationGaps(b, 2, 80, 20);
  EXPECT_EQ(b[2][20].Count, 1);
  const Spherical top = ToSpherical(b[2][20].J, b[2][20].A, b[2][20].B);
  EXPECT_NEAR(top.Hue, SectorCentre(2), 1e-5);
  EXPECT_GE(top.Elevation, BandCentre(20) - kBandAngle / 2 - 1e-6);
  // On the line from band 19's point to (0, 0, 80).
  const Jab p19 = FromSpherical(SectorCentre(2), BandCentre(19), 30);
  // Chroma falls from c19 to 0 along the line to the pole, so 1 - c / c19 is the fraction of the
  // way covered, and J must have covered the same fraction.
  const double c19 = std::hypot(p19.A, p19.B), c = std::hypot(b[2][20].A, b[2][20].B);
  EXPECT_NEAR(b[2][20].J, p19.J + (80 - p19.J) * (1 - c / c19), 1e-3);

  // One filled segment gives no pair of neighbours: nothing is filled. Two
  // filled segments four sectors apart fill the three between them.
  GamutBoundary sparse = Reset(5);
  sparse[0][3].Count = 1;
  FillHueGaps(sparse, 3);
  for (int h = 1; h < 21; ++h) EXPECT_EQ(sparse[h][3].Count, 0) << h;
  sparse[4][3].Count = 1;
  // Only the short way round is filled. The 16 segments from 5 to 20 also lie between the two
  // filled ones, across hue 0, and must stay empty.
  FillHueGaps(sparse, 3);
  for (int h = 1; h < 21; ++h) EXPECT_EQ(sparse[h][3].Count, h <= 4 ? 1 : 0) << h;
}

TEST(ColourBoundary, TurnAngleAndSmoothing) {
  // The last argument is a reference point that decides the sign: seen from high above the plane,
  // a left turn is positive and a right turn negative. The looser tolerance on the straight line
  // allows for acos, which magnifies rounding errors near an argument of 1.
  EXPECT_NEAR(TurnAngle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}), 0, 1e-7);
  EXPECT_NEAR(TurnAngle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1000}), kPi / 2, 1e-12);
  EXPECT_NEAR(TurnAngle({0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, 0, 1000}), -kPi / 2, 1e-12);
  EXPECT_EQ(TurnAngle({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 1}), kPi / 2);  // zero lengths: acos(0)

  GamutBoundary b = Reset(30);
  EXPECT_FALSE(SmoothHue(b, 10, 0));  // a convex ring turns the same way everywhere
  const Jab dent = FromSpherical(SectorCentre(5), BandCentre(10), 20);
  b[5][10].J = static_cast<float>(dent.J);
  b[5][10].A = static_cast<float>(dent.A);
  b[5][10].B = static_cast<float>(dent.B);
  // The dent makes the ring turn the other way, so its point moves to the middle of its
  // neighbours' chord and the call returns true. The second call returns false because nothing is
  // left to move, so a caller can repeat it until then.
  EXPECT_TRUE(SmoothHue(b, 10, 0));
  EXPECT_NEAR(ToSpherical(b[5][10].J, b[5][10].A, b[5][10].B).Radius, 30 * std::cos(kSectorAngle), 1e-4);
  EXPECT_FALSE(SmoothHue(b, 10, 0));

  ColourSpaceState cs;
  GamutState gs(cs);
  // The white pole is at J = 100, so only radius 50 puts it on the sphere. With a smaller one the
  // end of the outline would jump out to the pole and the first check could not expect an even
  // curve.
  gs.ResetBoundary(gs.PrinterBoundary, 50);  // PrinterBlackJ = 0: both poles on the sphere
  EXPECT_FALSE(gs.SmoothElevation(gs.PrinterBoundary, 4, 0));
  const Jab dip = FromSpherical(SectorCentre(4), BandCentre(12), 30);
  gs.PrinterBoundary[4][12].J = static_cast<float>(dip.J);
  gs.PrinterBoundary[4][12].A = static_cast<float>(dip.A);
  gs.PrinterBoundary[4][12].B = static_cast<float>(dip.B);
  EXPECT_TRUE(gs.SmoothElevation(gs.PrinterBoundary, 4, 0));
  EXPECT_NEAR(ToSpherical(gs.PrinterBoundary[4][12].J, gs.PrinterBoundary[4][12].A, gs.PrinterBoundary[4][12].B)
                  .Radius,
              50 * std::cos(kBandAngle), 1e-3);
}

TEST(ColourBoundary, SourceBoundaryOfTheRgbCube) {
  const SharedColour& sc = SharedColour::Get();
  const GamutState& gs = sc.Gamut;
  EXPECT_NEAR(gs.SourceBlackJ, 4.77, 0.005);
  EXPECT_EQ(gs.PrinterBlackJ, 45.0f);  // the source reset at radius 5 leaves its mark
  for (int h = 0; h < 21; ++h)
    for (int e = 0; e < 21; ++e) {
      const BoundarySegment& s = gs.SourceBoundary[h][e];
      // Each segment must have been sampled or filled, as a count of 0 would mean a gap left by
      // the build.
      EXPECT_GT(s.Count, 0) << h << "," << e;
      const Spherical p = ToSpherical(s.J, s.A, s.B);
      EXPECT_EQ(SegmentIndex(p.Hue, p.Elevation).H, h);
      EXPECT_GE(s.J, gs.SourceBlackJ - 1e-3);
      EXPECT_LE(s.J, 100.001);
    }
  // The primaries and secondaries lie on the boundary (within the outline's chords).
  ColourSpaceState cs;
  for (const Rgb8 c : {Rgb8{255, 0, 0}, Rgb8{0, 255, 0}, Rgb8{0, 0, 255}, Rgb8{255, 255, 0}, Rgb8{0, 255, 255},
                       Rgb8{255, 0, 255}}) {
    Jab j = cs.RgbToJab(c.R, c.G, c.B);
    cs.RemoveSourceBlackTint(j);
    const Spherical p = ToSpherical(j.J, j.A, j.B);
    const double d = RayDistance(gs.SourceBoundary, p.Hue, p.Elevation, p.Radius, 50, gs.SourceBlackJ);
    // Straight lines between segment points cut off the sharp corners of the cube, hence the 8
    // percent.
    EXPECT_NEAR(d, p.Radius, 0.08 * p.Radius) << c.R << "," << c.G << "," << c.B;
  }
}

TEST(ColourBoundary, BoundaryRadiusAndMaxChroma) {
  ColourSpaceState cs;
  GamutState gs(cs);
  gs.ResetBoundary(gs.PrinterBoundary, 5);
  EXPECT_NEAR(gs.BoundaryRadius(gs.PrinterBoundary, SectorCentre(3), BandCentre(9), 100, 45), 5, 1e-5);
  // This elevation is the border between bands 8 and 9, so the chord runs across half a band: 5 x
  // cos(half a band), about 4.986.
  const double between = gs.BoundaryRadius(gs.PrinterBoundary, SectorCentre(3), 9 * kBandAngle - kPi / 2, 100, 45);
  EXPECT_NEAR(between, 5 * std::cos(kBandAngle / 2), 1e-4);
  EXPECT_EQ(gs.BoundaryRadius(gs.PrinterBoundary, 1, 1.5, 0.5, 45), 50);
  EXPECT_EQ(gs.BoundaryRadius(gs.PrinterBoundary, 1, -1.5, 0.5, 45), 5);
  // Band 10 is centred on elevation 0, so the cosine is 1 and the expected chroma is the whole
  // radius.
  EXPECT_NEAR(gs.MaxChromaAtHue(SectorCentre(7)), 5 * std::cos(BandCentre(10)), 1e-5);
}

class ColourGbd : public ::testing::Test {
 protected:
  ColourSpaceState cs;
  // Built on cs, so cs has to be declared first: members are constructed in order of declaration
  // and destroyed in reverse.
  GamutState gs{cs};
  TempFile file{"profile.ini"};
};

TEST_F(ColourGbd, SaveAndLoadReproduceTheBoundary) {
  SaveGbd(file.Path(), gs.SourceBoundary, 12.25);
  const IniFile ini(file.Path());
  // A line of 60 Base64 characters carries 45 bytes, so 118 full lines hold 5310, and the last
  // line of 4 characters adds one to three more.
  ASSERT_EQ(ini.ReadInteger("GBD", "COUNT", 0), 119);
  for (int i = 0; i < 118; ++i) EXPECT_EQ(ini.ReadString("GBD", std::to_string(i), "").size(), 60u) << i;
  EXPECT_EQ(ini.ReadString("GBD", "118", "").size(), 4u);
  const auto image = Base64Decode(ini.ReadString("GBD", "0", ""));
  ASSERT_TRUE(image);
  // The image starts with 20 and 20, one less than the 21 steps of each side, followed by the
  // black J as a float.
  EXPECT_EQ(le::GetI32(image->data()), 20);
  EXPECT_EQ(le::GetI32(image->data() + 4), 20);
  EXPECT_EQ(le::GetF32(image->data() + 8), 12.25f);
  EXPECT_EQ(le::GetI32(image->data() + 12), 0);

  GamutBoundary loaded;
  EXPECT_EQ(gs.LoadGbd(file.Path(), loaded), 12.25);
  ExpectSameBoundary(loaded, gs.SourceBoundary, 1e-4);
  // The sample counts of the original are not restored: each loaded point comes back with a count
  // of 1, which marks it as filled.
  for (const auto& row : loaded)
    for (const BoundarySegment& s : row) EXPECT_EQ(s.Count, 1);

  // A shorter save leaves stale keys beyond its count; they are not read.
  IniFile extra(file.Path());
  // Key 119 is the first one past 0 to 118, and its text is not Base64, so reading it would make
  // the load fail.
  extra.WriteString("GBD", "119", "!!!!");
  extra.WriteString("GBD", "1000", "AAAA");
  extra.Save();
  EXPECT_EQ(gs.LoadGbd(file.Path(), loaded), 12.25);
}

TEST_F(ColourGbd, SaveFailureIsReported) {
  EXPECT_THROW(SaveGbd(file.Path() + ".missing/inner/profile.ini", gs.SourceBoundary, 10), IoError);
}

TEST_F(ColourGbd, NoLinesLeaveTheBoundaryReset) {
  const GamutBoundary reset = Reset(5);
  // No file text, a count of 0, no count at all, and counted lines that are blank all mean that
  // there is no gamut, which is not an error.
  for (const char* text : {"", "[GBD]\nCOUNT=0\n0=AAAA\n", "[GBD]\n0=AAAA\n", "[GBD]\nCOUNT=2\n0=\n1=  \n"}) {
    IniFile ini = IniFile::FromText(text, file.Path());
    ini.Save(true);
    // Starting from radius 9 shows that the load itself resets the boundary to 5. The returned
    // black is 50, although the same reset leaves 45 in PrinterBlackJ.
    GamutBoundary b = Reset(9);
    EXPECT_EQ(gs.LoadGbd(file.Path(), b), 50.0) << text;
    ExpectSameBoundary(b, reset, 0);
    EXPECT_EQ(gs.PrinterBlackJ, 45.0f);
  }
}

TEST_F(ColourGbd, DamagedSectionsFailAndLeaveTheBoundaryReset) {
  SaveGbd(file.Path(), gs.SourceBoundary, 12.25);
  const IniFile good(file.Path());
  std::vector<std::string> lines;
  for (int i = 0; i < 119; ++i) lines.push_back(good.ReadString("GBD", std::to_string(i), ""));

  // The image keeps its full size and is encoded properly, so only a check of the header can
  // refuse it.
  auto wrongHeader = [&] {
    std::vector<std::uint8_t> img = GbdImage(gs.SourceBoundary, 12.25);
    le::PutI32(img.data(), 19);
    return GbdLines(img);
  };
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    const char* Detail;  // in the message besides the system's text
  };
  std::vector<Case> cases;
  {
    auto bad = lines;
    bad[3][10] = '!';
    cases.push_back({"bad Base64", bad, "Base64"});
  }
  // 100 lines decode without trouble but give just 4500 bytes, so it is the length that must be
  // refused.
  cases.push_back({"short image", std::vector<std::string>(lines.begin(), lines.begin() + 100), "bytes"});
  cases.push_back({"one line", std::vector<std::string>(lines.begin(), lines.begin() + 1), "bytes"});
  cases.push_back({"wrong header", wrongHeader(), ""});
  cases.push_back({"tiny", {"AAA="}, ""});

  for (const Case& c : cases) {
    TempFile damaged("damaged.ini");
    IniFile ini(damaged.Path());
    ini.WriteInteger("GBD", "COUNT", static_cast<int>(c.Lines.size()));
    for (std::size_t i = 0; i < c.Lines.size(); ++i) ini.WriteString("GBD", std::to_string(i), c.Lines[i]);
    ini.Save();
    // Starting from a real boundary would expose a load that fails after leaving old or half-read
    // points in place.
    GamutBoundary b = gs.SourceBoundary;
    try {
      gs.LoadGbd(damaged.Path(), b);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const Error& e) {
      const std::string msg = e.what();
      // rfind with position 0 is a prefix test. An empty Detail in the next check matches whatever
      // the message says.
      EXPECT_EQ(msg.rfind("GAMUT NVAL WRONG SIZE", 0), 0u) << c.Name << ": " << msg;
      EXPECT_NE(msg.find(c.Detail), std::string::npos) << c.Name << ": " << msg;
    }
    ExpectSameBoundary(b, Reset(5), 0);
  }
}

TEST_F(ColourGbd, LoadProfileGamut) {
  const GamutBoundary printer = test::ShrunkBoundary(gs.SourceBoundary, 0.8, 0.7);
  SaveGbd(file.Path(), printer, 13.5);
  IniFile ini(file.Path());
  // The white point is scaled to Yn = 1 on loading: 1.9 / 2 = 0.95 and 1.8 / 2 = 0.9. The black
  // point is taken as written, and its absent Xn reads as 0.
  ini.WriteString("WhitePoint", "Xn", "1.9");
  ini.WriteString("WhitePoint", "Yn", "2");
  ini.WriteString("WhitePoint", "Zn", "1.8");
  ini.WriteString("BlackPoint", "Yn", "0.004");
  ini.WriteString("GMA_0", "DESC", "Profile default");
  ini.WriteString("GMA_0", "M#", "1");
  ini.Save();

  GmaState gma;
  gs.LoadProfileGamut(file.Path(), cs, gma);
  EXPECT_EQ(gs.CurrentProfilePath, file.Path());
  EXPECT_EQ(gs.PrinterBlackJ, 13.5f);
  ExpectSameBoundary(gs.PrinterBoundary, printer, 1e-4);
  EXPECT_DOUBLE_EQ(cs.ProfileWhitePoint.X, 0.95);
  EXPECT_EQ(cs.ProfileWhitePoint.Y, 1.0);
  EXPECT_DOUBLE_EQ(cs.ProfileWhitePoint.Z, 0.9);
  EXPECT_EQ(cs.ProfileBlackPoint.Y, 0.004);
  EXPECT_EQ(cs.ProfileBlackPoint.X, 0.0);
  EXPECT_EQ(gma.CurrentGma.Desc.Str(), "Profile default");
  EXPECT_EQ(gma.CurrentGma.Method, 1);
  EXPECT_TRUE(gma.LcMapEnabled);
  // The mapped source follows the new definition (pre-mapping now on).
  EXPECT_NE(gs.MappedSourceBlackJ, 0.0f);
  EXPECT_NE(gs.MappedSourceBoundary[3][3].J, gs.SourceBoundary[3][3].J);

  // A definition that fails to read part-way still leaves the mapped source
  // matching what was read.
  TempFile broken("broken.ini");
  SaveGbd(broken.Path(), printer, 13.5);
  IniFile b(broken.Path());
  // The fourth field is not a number, so the conversion throws after the three before it.
  b.WriteString("GMA_0", "GMA", "0,0.85,0.44,x,0.5,0.38,0");
  b.Save();
  // The earlier load left both of these set. Clearing them proves that the failing load switches
  // the mapping on and rebuilds the mapped source before the error gets out.
  gma.LcMapEnabled = false;
  gs.MappedSourceBlackJ = 0;
  EXPECT_THROW(gs.LoadProfileGamut(broken.Path(), cs, gma), ConvertError);
  EXPECT_TRUE(gma.LcMapEnabled);
  EXPECT_NE(gs.MappedSourceBlackJ, 0.0f);

  // A profile without a gamut: the reset sphere and black 50, defaults elsewhere.
  TempFile bare("bare.ini");
  // TempFile makes only the folder, so this path names a file that does not exist, and the load
  // has to accept that. Values from the profile loaded before must give way to the defaults.
  gs.LoadProfileGamut(bare.Path(), cs, gma);
  EXPECT_EQ(gs.PrinterBlackJ, 50.0f);
  ExpectSameBoundary(gs.PrinterBoundary, Reset(5), 0);
  EXPECT_DOUBLE_EQ(cs.ProfileWhitePoint.X, 0.968);
  EXPECT_EQ(gma.CurrentGma.Desc.Str(), "UNTITLED");
}

}  // namespace
}  // namespace kr
