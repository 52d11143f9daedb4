#include <gtest/gtest.h>

#include "job_fixture.h"
#include "separation/ink_codes.h"
#include "separation/row_separation.h"
#include "separation/spot_colours.h"

using namespace kr;
using namespace kr::fixture;

namespace {

using Planes = std::array<std::uint8_t, 8>;

InkTables Filled(int inks, bool lab, std::uint8_t v = 100) {
  InkTables t;
  t.InkCount = inks;
  t.ColourMode = lab ? 2 : 0;
  t.LabMode = lab;
  t.Data.assign(static_cast<std::size_t>(inks) * kInkTableSize, v);
  return t;
}

// Nodes whose first plane differs from `v`.
std::vector<std::array<int, 3>> Changed(const InkTables& t, std::uint8_t v = 100) {
  std::vector<std::array<int, 3>> nodes;
  for (int i = 0; i < 65; ++i)
    for (int j = 0; j < 65; ++j)
      for (int k = 0; k < 65; ++k)
        if (t.Table(0)[NodeOffset(i, j, k)] != v || t.Table(1)[NodeOffset(i, j, k)] != v) nodes.push_back({i, j, k});
  return nodes;
}

Planes At(const InkTables& t, int i, int j, int k) {
  Planes p{};
  for (int n = 0; n < t.InkCount; ++n) p[static_cast<std::size_t>(n)] = t.Table(n)[NodeOffset(i, j, k)];
  return p;
}

const ProfileTransform kNoTransform;

}  // namespace

TEST(SeparationSpots, ForceRequestsAnswerInkQuestions) {
  InkTables t = Filled(4, false);
  const GcrRecord g = GcrNoBg;
  struct Case {
    int Request, Ink, InkSetIndex;
    bool Expected;
  };
  const Case cases[] = {{1, 1, 0, true},  {1, 4, 9, true},  {1, 5, 0, false}, {1, 0, 0, false},
                        {2, 4, 0, true},  {2, 5, 0, false}, {2, 6, 1, true},  {2, 7, 1, false},
                        {2, 8, 5, true},  {2, 9, 5, false}, {2, 1, 2, false}, {2, 0, 5, false},
                        {7, 1, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ForceInkColor(t, g, kNoTransform, c.InkSetIndex, c.Request, c.Ink, 0, 0, 0, 0), c.Expected)
        << c.Request << " " << c.Ink << " " << c.InkSetIndex;
  EXPECT_TRUE(Changed(t).empty());
}

TEST(SeparationSpots, ForceRegionsAndNodes) {
  const GcrRecord g = GcrNoBg;
  InkTables t = Filled(4, false);
  EXPECT_FALSE(ForceInkColor(t, g, kNoTransform, 0, 3, 9, 128, 128, 128, 3));
  EXPECT_FALSE(ForceInkColor(t, g, kNoTransform, 0, 3, -1, 128, 128, 128, 3));
  EXPECT_TRUE(Changed(t).empty()) << "ink 9 changes nothing";

  // Radius 0 at the very top: only node (64, 64, 64).
  EXPECT_FALSE(ForceInkColor(t, g, kNoTransform, 0, 3, 2, 255, 255, 255, 0));
  EXPECT_EQ(Changed(t), (std::vector<std::array<int, 3>>{{64, 64, 64}}));
  EXPECT_EQ(At(t, 64, 64, 64), (Planes{255, 0, 255, 255, 0, 0, 0, 0})) << "solid cyan";

  // Radius 2 about 1 on the first axis: positions 0..3, nodes 0 and 1.
  t = Filled(4, false);
  ForceInkColor(t, g, kNoTransform, 0, 3, 1, 1, 128, 128, 2);
  const auto nodes = Changed(t);
  EXPECT_EQ(nodes.size(), 8u);
  for (const auto& n : nodes) {
    EXPECT_TRUE(n[0] == 0 || n[0] == 1);
    EXPECT_TRUE(n[1] == 32 || n[1] == 33);
  }
  EXPECT_EQ(At(t, 1, 33, 32), (Planes{0, 255, 255, 255, 0, 0, 0, 0})) << "solid black";
  // A region wholly outside 0..255, and a huge radius, are handled.
  t = Filled(4, false);
  ForceInkColor(t, g, kNoTransform, 0, 3, 1, 400, 128, 128, 2);
  EXPECT_TRUE(Changed(t).empty());
  ForceInkColor(t, g, kNoTransform, 0, 3, 1, 0, 0, 0, 2147483647);
  EXPECT_EQ(Changed(t).size(), 65u * 65 * 65);

  // Seventh and eighth inks by spot 50, with eight tables.
  InkTables eight = Filled(8, false);
  ForceInkColor(eight, g, kNoTransform, 5, 3, 8, 0, 0, 0, 0);
  EXPECT_EQ(At(eight, 0, 0, 0), (Planes{255, 255, 255, 255, 255, 255, 255, 0}));
  ForceInkColor(eight, g, kNoTransform, 5, 3, 0, 0, 0, 0, 0);
  EXPECT_EQ(At(eight, 0, 0, 0), (Planes{255, 255, 255, 255, 255, 255, 255, 255})) << "ink 0: no ink";

  // Request 4: no ink anywhere, black in the region.
  t = Filled(4, false);
  EXPECT_FALSE(ForceInkColor(t, g, kNoTransform, 0, 4, 0, 10, 10, 10, 0));
  EXPECT_EQ(Changed(t, 255), (std::vector<std::array<int, 3>>{{3, 3, 3}}));
  EXPECT_EQ(At(t, 3, 3, 3), (Planes{0, 255, 255, 255, 0, 0, 0, 0}));
  InkTables none;
  EXPECT_FALSE(ForceInkColor(none, g, kNoTransform, 0, 4, 0, 10, 10, 10, 0));
  EXPECT_FALSE(ForceInkColor(none, g, kNoTransform, 0, 3, 1, 10, 10, 10, 0));
}

// In Lab jobs a radius-0 edit at a pixel's colour reaches the node that
// pixel prints with.
TEST(SeparationSpots, LabRegionsUseTheLabNodes) {
  const GcrRecord g = GcrNoBg;
  InkTables lab = Filled(4, true);
  ForceInkColor(lab, g, kNoTransform, 0, 3, 4, 3, 254, 255, 0);
  EXPECT_EQ(Changed(lab), (std::vector<std::array<int, 3>>{{0, 63, 64}}));
  RowBuffers rows;
  PrepareRowBuffers(rows, 1, 1, 4);
  const std::uint8_t l = 3, a = 254, b = 255, code = 0;
  SeparateRow(rows, lab, InkGenerator(g, InkCurves{}), 2, &l, &a, &b, &code, 1);
  EXPECT_EQ(rows.InkPlanes[3][0], 0) << "solid yellow";
  // RGB tables keep the nearest node.
  InkTables rgb = Filled(4, false);
  ForceInkColor(rgb, g, kNoTransform, 0, 3, 4, 3, 254, 255, 0);
  EXPECT_EQ(Changed(rgb), (std::vector<std::array<int, 3>>{{1, 64, 64}}));
  EXPECT_EQ(RegionNode(255, true), 64);
  EXPECT_EQ(RegionNode(252, true), 63);
  EXPECT_EQ(RegionNode(6, true), 1);
  EXPECT_EQ(RegionNode(6, false), 2);
}

TEST(SeparationSpots, InsertSpotColorWritesTheColourWithoutMapping) {
  Job j("spot");
  j.UseProfile();
  InkTables none;
  InsertSpotColor(none, j.Settings, j.Working, j.Cc, j.Transform, 128, 128, 128, 0, 50, 60, 0);
  EXPECT_FALSE(j.Transform.TransformLoaded) << "nothing happens without tables";

  // The expected inks: the colour through the profile's table, unmapped.
  LoadProfileTransform(j.Transform, j.Cc, j.Settings.ProfileName.Str(), true, 0);
  GmaRecord off = j.Settings.GmaData;
  off.Disabled = 1;
  ApplyJobGma(j.Cc, off);
  Planes expected = NodeInks(j.Transform, j.Cc, j.Working, 50, 60, 0, true);
  expected[6] = expected[7] = 255;
  FreeProfileTransform(j.Transform);

  j.Settings.GmaData.Disabled = 0;
  j.Settings.GmaData.Reserved3[0] = 9;  // marks the job's record
  for (bool lab : {false, true}) {
    InkTables t = Filled(8, lab);
    const int refreshes = j.PaletteRefreshes;
    InsertSpotColor(t, j.Settings, j.Working, j.Cc, j.Transform, 128, 130, 255, 0, 50, 60, 0);
    const std::array<int, 3> node = lab ? std::array{32, 32, 64} : std::array{32, 33, 64};
    EXPECT_EQ(Changed(t), (std::vector<std::array<int, 3>>{node})) << lab;
    EXPECT_EQ(At(t, node[0], node[1], node[2]), expected) << lab;
    // Afterwards: the job's record restored and applied again (after the
    // unmapped one), the transform without its table.
    EXPECT_EQ(j.Settings.GmaData.Disabled, 0);
    EXPECT_EQ(j.Settings.GmaData.Reserved3[0], 9);
    // Two applications of a record and two profile loads (each makes the
    // profile's "GMA_0" current) refresh the preview palette.
    EXPECT_EQ(j.PaletteRefreshes, refreshes + 4);
    EXPECT_TRUE(j.Transform.TransformLoaded);
    EXPECT_FALSE(j.Transform.Lut);
  }
}
