/*
 * Checks the layout arithmetic for windows inside a panel: snapping a moved window to its
 * neighbours, tiling, cascading, and the offsets and numbers given to windows in a list. Positions
 * go in and come out as plain values, so no real window or display is needed and the tests share
 * no state.
 */
#include "preview/gma_window_geometry.h"

#include <gtest/gtest.h>

namespace kr {
namespace {

TEST(GmaWindowSnap, Table) {
  // The other window: 300..443 x 200..322; the moved one is 143 x 122.
  const WindowRect other{300, 200, 143, 122};
  // Edges snap when they are less than 6 px apart, so 5 moves and 6 stays.
  struct Case {
    const char* What;
    int X, Y;
    WindowPoint Want;
  } cases[] = {
      {"left edge 5 px right of its right edge lands flush", 448, 230, {443, 230}},
      {"left edge 5 px left of its right edge lands flush", 438, 230, {443, 230}},
      {"6 px away stays (T = 6)", 449, 230, {449, 230}},
      {"right edge 4 px short of its left edge", 300 - 143 - 4, 230, {300 - 143, 230}},
      {"tops 3 px apart align as well", 446, 203, {443, 200}},
      {"below, 5 px gap: top meets its bottom", 350, 327, {350, 322}},
      {"above, 2 px gap: bottom meets its top", 350, 200 - 122 - 2, {350, 200 - 122}},
      {"below and lefts 2 px apart: flush and aligned", 302, 325, {300, 322}},
      {"vertical ranges far apart: no sideways snap", 448, 600, {448, 600}},
      {"negative position raised to 0", -20, -7, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapWindowPosition(c.X, c.Y, 143, 122, {&other, 1}), c.Want) << c.What;
}

TEST(GmaWindowSnap, EachWindowInTurnFromWhereTheLastLeftIt) {
  // Snapped against a first, then against b from there.
  const WindowRect others[] = {{0, 0, 100, 100}, {0, 100, 100, 100}};
  // 104 is 4 px from the first window's right edge and 3 is 3 px from its top, giving (100, 0).
  // From there the bottom is at 50, too far from the second window's top at 100 to change
  // anything.
  EXPECT_EQ(SnapWindowPosition(104, 3, 50, 50, others), (WindowPoint{100, 0}));
  EXPECT_EQ(SnapWindowPosition(300, 300, 50, 50, others), (WindowPoint{300, 300}));
}

TEST(GmaWindowTile, RowsAcrossThePanel) {
  const WindowRect w[] = {{0, 0, 143, 122}, {0, 0, 143, 122}, {0, 0, 143, 122}, {0, 0, 72, 61}};
  // The third would start at 286 and end at 429, past 300, so it opens a new row at 122. The
  // fourth ends at 143 + 72 = 215 and stays in that row.
  const auto p = TilePositions(w, 300);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (WindowPoint{0, 0}));
  EXPECT_EQ(p[1], (WindowPoint{143, 0}));
  EXPECT_EQ(p[2], (WindowPoint{0, 122}));
  EXPECT_EQ(p[3], (WindowPoint{143, 122}));
  // A window wider than the panel still starts at the top.
  const WindowRect wide[] = {{0, 0, 500, 100}, {0, 0, 500, 100}};
  const auto q = TilePositions(wide, 300);
  EXPECT_EQ(q[0], (WindowPoint{0, 0}));
  EXPECT_EQ(q[1], (WindowPoint{0, 100}));
  EXPECT_EQ(CascadePositions(3), (std::vector<WindowPoint>{{0, 0}, {50, 50}, {100, 100}}));
}

TEST(GmaWindowList, PlacementOffsetAndNumbers) {
  EXPECT_EQ(NextPlacementOffset(0, 1, 447), 18);
  EXPECT_EQ(NextPlacementOffset(234, 5, 447), 0);  // 252 > 247
  EXPECT_EQ(NextPlacementOffset(228, 5, 447), 246);
  EXPECT_EQ(NextPlacementOffset(90, 0, 447), 0);
  EXPECT_EQ(NumberedDescription("Photo [3]", 2), "Photo [2]");
  EXPECT_EQ(NumberedDescription("Photo", 0), "Photo [0]");
  EXPECT_EQ(NumberedDescription("A [1] [2]", 7), "A [7]");
  // The record holds 40 characters: a long description loses its number.
  EXPECT_EQ(NumberedDescription(std::string(38, 'x'), 12), std::string(38, 'x') + " [");
}

}  // namespace
}  // namespace kr
