/*
 * Checks how one row of pixels becomes ink planes, engine bytes and preview pixels.
 * PrepareRowBuffers has to size a RowBuffers for a width, height and ink count first; SeparateRow
 * then fills InkPlanes, either from 65 x 65 x 65 node tables or, in mode 5, from a code in the
 * fourth channel. HandRowToEngine and UpdatePreviewRow read those planes afterwards and scale them
 * to the engine's width and to the preview. The tables built here store their own node
 * coordinates, so the value in a plane tells which node a pixel selected.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/errors.h"
#include "separation/ink_codes.h"
#include "separation/ink_tables.h"
#include "separation/row_separation.h"

using namespace kr;

namespace {

// Tables that reveal the node: table 0 holds i, 1 holds j, 2 holds k, the
// others i + j + k + 10 n.
InkTables NodeTables(int inks, int colourMode = 0) {
  InkTables t;
  t.InkCount = inks;
  t.ColourMode = colourMode;
  // SeparateRow refuses mode 2 when the tables lack this flag, so it has to follow the colour
  // mode.
  t.LabMode = colourMode == 2;
  t.Data.resize(static_cast<std::size_t>(inks) * kInkTableSize);
  for (int i = 0; i < 65; ++i)
    for (int j = 0; j < 65; ++j)
      for (int k = 0; k < 65; ++k) {
        const std::size_t e = NodeOffset(i, j, k);
        const int v[3] = {i, j, k};
        // Values are cut to a byte: the last node of an eighth table would be 64 x 3 + 70 = 262,
        // stored as 6. The nodes looked up below stay under 256, for example 25 + 10 + 20 + 70 =
        // 125.
        for (int n = 0; n < inks; ++n)
          t.Table(n)[e] = static_cast<std::uint8_t>(n < 3 ? v[n] : i + j + k + 10 * n);
      }
  return t;
}

// Input channels in the order SeparateRow takes them: blue, green, red (or L*, a*, b*), then the
// code that mode 5 reads. Separate passes on bare pointers, so a row must be at least as wide as
// the length given with it.
struct Row {
  std::vector<std::uint8_t> Ch[4];
  explicit Row(int w, std::uint8_t fill = 0) {
    for (auto& c : Ch) c.assign(static_cast<std::size_t>(w), fill);
  }
};

const InkCurves kCurves;
const GcrRecord kGcr = GcrNoBg;

void Separate(RowBuffers& rows, const InkTables& t, int mode, const Row& r, int length) {
  const InkGenerator gen(kGcr, kCurves);
  SeparateRow(rows, t, gen, mode, r.Ch[0].data(), r.Ch[1].data(), r.Ch[2].data(), r.Ch[3].data(), length);
}

// Widens the first `count` bytes of a plane to int, to compare them with the int lists in the
// cases. `count` must not exceed the plane's size, which is W + 8.
std::vector<int> Plane(const RowBuffers& rows, int n, int count) {
  return std::vector<int>(rows.InkPlanes[static_cast<std::size_t>(n)].begin(),
                          rows.InkPlanes[static_cast<std::size_t>(n)].begin() + count);
}

}  // namespace

TEST(SeparationRows, NodeAndCarryTables) {
  struct Case {
    int X, Node, Carry;
  };
  // Up to 254 the node is X / 4 and the carry the remainder: 251 gives 62 and 3. 255 breaks the
  // pattern (64 and 0, not 63 and 3), so full scale reaches the last node. The tables go on past a
  // byte because a pixel of 255 plus a carry of 3 looks up 258.
  const Case cases[] = {{0, 0, 0},    {3, 0, 3},    {4, 1, 0},    {251, 62, 3}, {252, 63, 0},
                        {253, 63, 1}, {254, 63, 2}, {255, 64, 0}, {258, 64, 0}, {260, 64, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(NodeIndexTable[static_cast<std::size_t>(c.X)], c.Node) << c.X;
    EXPECT_EQ(CarryTable[static_cast<std::size_t>(c.X)], c.Carry) << c.X;
  }
}

TEST(SeparationRows, CarrySequencesAlongTheRow) {
  const InkTables t = NodeTables(4);
  RowBuffers rows;
  PrepareRowBuffers(rows, 8, 100, 4);
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Red;  // ch3, the slowest axis: table 0 shows its node
    std::vector<int> Nodes;
  };
  // The carry left by a pixel is added to the next one before the lookup. For 253: 253 gives node
  // 63, carry 1; 254 gives 63, carry 2; 255 gives 64, carry 0, and the pattern starts again. For
  // 2: node 0 with carry 2, then 4 gives node 1 with carry 0.
  const Case cases[] = {
      {"253: carry 1, 2, then dropped at 255", {253, 253, 253, 253, 253, 253, 253, 253}, {63, 63, 64, 63, 63, 64, 63, 63}},
      {"255 always selects 64", {254, 255, 254, 255, 255, 1, 255, 3}, {63, 64, 63, 64, 64, 0, 64, 0}},
      {"252 after a 251 reaches 255", {251, 252, 252, 0, 0, 0, 0, 0}, {62, 64, 63, 0, 0, 0, 0, 0}},
      {"2 accumulates", {2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 0, 1, 0, 1, 0, 1}},
  };
  // The cases share one RowBuffers, which also shows that the carry starts at 0 in each call: the
  // second case ends with a carry of 3, and 251 + 3 = 254 would open the third with node 63
  // instead of 62.
  for (const Case& c : cases) {
    Row r(8);
    r.Ch[2] = c.Red;
    Separate(rows, t, 0, r, 8);
    EXPECT_EQ(Plane(rows, 0, 8), c.Nodes) << c.Name;
  }
  // Mode 1 behaves as mode 0; the carry never passes between rows or calls.
  Row r(8, 253);
  Separate(rows, t, 1, r, 8);
  EXPECT_EQ(Plane(rows, 0, 8), (std::vector<int>{63, 63, 64, 63, 63, 64, 63, 63}));
  // Each axis keeps a carry of its own; with equal channels all three step together, so the fourth
  // table gives 63 x 3 + 30 = 219 twice and then 64 x 3 + 30 = 222.
  EXPECT_EQ(Plane(rows, 1, 8), Plane(rows, 0, 8));
  EXPECT_EQ(Plane(rows, 2, 8), Plane(rows, 0, 8));
  EXPECT_EQ(Plane(rows, 3, 3), (std::vector<int>{63 * 3 + 30, 63 * 3 + 30, 64 * 3 + 30}));
}

TEST(SeparationRows, AxesOfTheColourModes) {
  RowBuffers rows;
  PrepareRowBuffers(rows, 4, 4, 4);
  Row r(4);
  r.Ch[0].assign(4, 8);    // Blue or L*
  r.Ch[1].assign(4, 40);   // Green or a*
  r.Ch[2].assign(4, 200);  // Red or b*
  const InkTables rgb = NodeTables(4, 0);
  // Red selects the slowest axis and blue the fastest: 200 / 4 = 50, 40 / 4 = 10, 8 / 4 = 2. Three
  // different values would expose swapped axes.
  Separate(rows, rgb, 0, r, 4);
  EXPECT_EQ((std::array{rows.InkPlanes[0][0], rows.InkPlanes[1][0], rows.InkPlanes[2][0]}),
            (std::array<std::uint8_t, 3>{50, 10, 2}));
  // Lab: ch1 slowest, no carry, so a constant row gives one node; 255 gives 64.
  const InkTables lab = NodeTables(4, 2);
  // With a carry, 253 would reach node 64 at the third pixel and 3 would reach node 1 at the
  // second (3 + 3 = 6), so these values tell the Lab path from the RGB path.
  r.Ch[0].assign(4, 255);
  r.Ch[1].assign(4, 253);
  r.Ch[2].assign(4, 3);
  Separate(rows, lab, 2, r, 4);
  EXPECT_EQ(Plane(rows, 0, 4), (std::vector<int>{64, 64, 64, 64}));
  EXPECT_EQ(Plane(rows, 1, 4), (std::vector<int>{63, 63, 63, 63}));
  EXPECT_EQ(Plane(rows, 2, 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(SeparationRows, InkCountsAndRowLengths) {
  for (int inks : {4, 5, 6, 8}) {
    const InkTables t = NodeTables(inks);
    RowBuffers rows;
    PrepareRowBuffers(rows, 6, 6, inks);
    Row r(10);
    for (int x = 0; x < 10; ++x) {
      r.Ch[0][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(16 * x);
      r.Ch[1][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(8 * x);
      r.Ch[2][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(20 * x);
    }
    Separate(rows, t, 0, r, 10);  // cut to W = 6
    for (int n = 0; n < inks; ++n)
      for (int x = 0; x < 6; ++x) {
        const int i = 5 * x, j = 2 * x, k = 4 * x;  // multiples of 4: no carry
        const int v[3] = {i, j, k};
        EXPECT_EQ(rows.InkPlanes[static_cast<std::size_t>(n)][static_cast<std::size_t>(x)],
                  n < 3 ? v[n] : i + j + k + 10 * n)
            << inks << " inks, plane " << n << ", x " << x;
      }
    EXPECT_EQ(rows.InkPlanes[0][6], 255) << "beyond W stays as prepared";
    // A shorter row leaves the rest of each plane from the previous row.
    Row zero(3);
    Separate(rows, t, 0, zero, 3);
    EXPECT_EQ(rows.InkPlanes[0][2], 0);
    // Still node 5 x 3 = 15 of the longer row. A caller that sends rows of varying length must not
    // expect the tail to be blank.
    EXPECT_EQ(rows.InkPlanes[0][3], 15);
  }
}

TEST(SeparationRows, InkCodeRows) {
  RowBuffers rows;
  // Mode 5 reads no ink tables, so an empty InkTables is enough here.
  const InkTables none;
  const InkGenerator gen(kGcr, kCurves);
  Row r(3);
  r.Ch[0] = {255, 0, 255};
  r.Ch[1] = {0, 0, 0};
  r.Ch[2] = {0, 0, 0};
  r.Ch[3] = {1, 1, 2};
  for (int inks : {4, 6, 8}) {
    PrepareRowBuffers(rows, 3, 3, inks);
    SeparateRow(rows, none, gen, 5, r.Ch[0].data(), r.Ch[1].data(), r.Ch[2].data(), r.Ch[3].data(), 3);
    for (int x = 0; x < 3; ++x) {
      // The expected values come from DecodeInkCode itself; what is tested is that each pixel
      // passes its own channels and code, and that the results land in the right planes.
      const auto expected = DecodeInkCode(gen, r.Ch[0][static_cast<std::size_t>(x)], 0, 0, r.Ch[3][static_cast<std::size_t>(x)]);
      for (int n = 0; n < inks; ++n)
        EXPECT_EQ(rows.InkPlanes[static_cast<std::size_t>(n)][static_cast<std::size_t>(x)], expected[static_cast<std::size_t>(n)]);
    }
  }
  // Other ink counts print nothing.
  PrepareRowBuffers(rows, 3, 3, 5);
  // A mark other than the prepared 255, to show that the row is actually blanked and not just left
  // alone.
  rows.InkPlanes[0][0] = 7;
  SeparateRow(rows, none, gen, 5, r.Ch[0].data(), r.Ch[1].data(), r.Ch[2].data(), r.Ch[3].data(), 3);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(Plane(rows, n, 3), (std::vector<int>{255, 255, 255}));
  // An invalid code fails the row.
  PrepareRowBuffers(rows, 3, 3, 4);
  // The bad code sits in the middle pixel, so a valid first pixel does not save the row.
  r.Ch[3][1] = 0x7F;
  EXPECT_THROW(SeparateRow(rows, none, gen, 5, r.Ch[0].data(), r.Ch[1].data(), r.Ch[2].data(), r.Ch[3].data(), 3),
               Error);
}

TEST(SeparationRows, TablePathNeedsTables) {
  RowBuffers rows;
  PrepareRowBuffers(rows, 4, 4, 4);
  const Row r(4);
  const InkTables none;
  const InkTables four = NodeTables(4);
  // Mode 5 is left out of the list because it works without tables.
  for (int mode : {0, 2, 3, 4, 6, -1}) EXPECT_THROW(Separate(rows, none, mode, r, 4), Error) << mode;
  EXPECT_THROW(Separate(rows, four, 3, r, 4), Error);
  EXPECT_THROW(Separate(rows, four, 2, r, 4), Error) << "RGB tables for a Lab row";
  PrepareRowBuffers(rows, 4, 4, 6);
  // Six planes would need tables 4 and 5, which this set does not hold.
  EXPECT_THROW(Separate(rows, four, 0, r, 4), Error) << "fewer tables than planes";
}

TEST(SeparationRows, PreviewSizes) {
  struct Case {
    int W, H, PW, PH;
  };
  // The expected sizes take height 200 and width W x 200 / H, rounded down; above 210 the width is
  // held at 210 and the height follows, as in 1000 x 210 / 2000 = 105. A very narrow page can get
  // width 0, and a page without width or height gets no preview.
  const Case cases[] = {{1000, 1000, 200, 200}, {2000, 1000, 210, 105}, {1050, 1000, 210, 200},
                        {100, 10000, 2, 200},   {1, 1, 200, 200},       {1, 100000, 0, 200},
                        {0, 100, 0, 0},         {100, 0, 0, 0}};
  for (const Case& c : cases) {
    RowBuffers rows;
    PrepareRowBuffers(rows, c.W, c.H, 4);
    EXPECT_EQ(rows.PreviewWidth, c.PW) << c.W << " x " << c.H;
    EXPECT_EQ(rows.PreviewHeight, c.PH) << c.W << " x " << c.H;
    // Preview planes and ink planes are both 8 bytes longer than their pixels.
    EXPECT_EQ(rows.PreviewPlanes[3].size(), static_cast<std::size_t>(c.PW * c.PH + 8));
    EXPECT_EQ(rows.InkPlanes[3].size(), static_cast<std::size_t>(c.W + 8));
    // No preview row has been drawn yet, so row 0 does not count as a repeat.
    EXPECT_EQ(rows.LastPreviewRow, -1);
  }
  RowBuffers rows;
  PrepareRowBuffers(rows, 10, 10, 4);
  FreeRowBuffers(rows);
  EXPECT_EQ(rows.InkCount, 0);
  EXPECT_TRUE(rows.InkPlanes[0].empty());
  // Eight planes are the most a RowBuffers takes.
  EXPECT_THROW(PrepareRowBuffers(rows, 10, 10, 9), Error);
}

TEST(SeparationRows, HandRowToEngineScales) {
  for (int w : {1, 2, 7, 100}) {
    for (int wo : {1, 2, 7, 13, 100, 333}) {
      RowBuffers rows;
      PrepareRowBuffers(rows, w, 10, 4);
      // At x = 99 the value 297 + n wraps in the byte, which is why the comparison below masks
      // with 255.
      for (int n = 0; n < 4; ++n)
        for (int x = 0; x < w; ++x)
          rows.InkPlanes[static_cast<std::size_t>(n)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 3 + n);
      std::vector<std::uint8_t> engine[6];
      std::uint8_t* planes[6];
      for (int n = 0; n < 6; ++n) {
        // 7 is neither blank nor an expected leftover, so plane 5 shows whether it was cleared.
        engine[n].assign(static_cast<std::size_t>(wo), 7);
        planes[n] = engine[n].data();
      }
      HandRowToEngine(rows, planes, 6, wo);
      for (int n = 0; n < 4; ++n)
        for (int x = 0; x < wo; ++x) {
          // First and last columns map onto each other and the rest round down: from 7 to 13
          // columns, x = 3 reads 3 x 6 / 12 = 1. A single column on either side reads column 0,
          // since wo - 1 would otherwise divide by zero.
          const int s = (w == 1 || wo == 1) ? 0 : x * (w - 1) / (wo - 1);
          ASSERT_EQ(engine[n][static_cast<std::size_t>(x)], (s * 3 + n) & 255) << w << " -> " << wo << " x " << x;
        }
      EXPECT_EQ(engine[5], std::vector<std::uint8_t>(static_cast<std::size_t>(wo), 255)) << "cleared";
    }
  }
  // Other ink counts leave the engine row blank.
  RowBuffers rows;
  PrepareRowBuffers(rows, 4, 4, 5);
  rows.InkPlanes[0][0] = 0;
  std::vector<std::uint8_t> e(4, 0);
  std::uint8_t* p[1] = {e.data()};
  HandRowToEngine(rows, p, 1, 4);
  EXPECT_EQ(e, std::vector<std::uint8_t>(4, 255));
}

TEST(SeparationRows, PreviewRowsUndoTheOutputCurves) {
  RowBuffers rows;
  PrepareRowBuffers(rows, 5, 10, 4);  // preview 100 x 200
  ASSERT_EQ(rows.PreviewWidth, 100);
  InkCurves curves;
  // Black curve v -> v / 2 + 128: its inverse maps 128 + v / 2 back to the
  // last input reaching it; values never reached keep the identity.
  for (int i = 0; i < 256; ++i) curves.Output[0][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 2 + 128);
  for (int x = 0; x < 5; ++x) {
    rows.InkPlanes[0][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(130 + x);
    rows.InkPlanes[1][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(10 * x);
  }
  // Below 128, the lowest value this curve puts out, so the inverse has no entry for it.
  rows.InkPlanes[0][4] = 20;
  EXPECT_TRUE(UpdatePreviewRow(rows, curves, 3));
  EXPECT_EQ(rows.LastPreviewRow, 3);
  // Preview rows are stored one after another, so row 3 of a preview 100 wide starts at 300.
  const auto& p0 = rows.PreviewPlanes[0];
  EXPECT_EQ(p0[300], 5);      // 130 <- inputs 4 and 5, the later one wins
  EXPECT_EQ(p0[300 + 99], 20);  // last column: source pixel 4, 20 is never reached
  EXPECT_EQ(rows.PreviewPlanes[1][300 + 25], 10);  // column 25 -> source 25 x 4 div 99 = 1
  // The last pixel of row 2 is still blank: only the requested row is drawn, and skipped rows are
  // not filled in.
  EXPECT_EQ(rows.PreviewPlanes[1][299], 255);
  EXPECT_FALSE(UpdatePreviewRow(rows, curves, 3)) << "same row again";
  EXPECT_FALSE(UpdatePreviewRow(rows, curves, 200)) << "outside the preview";
  EXPECT_FALSE(UpdatePreviewRow(rows, curves, -5));
  EXPECT_EQ(PreviewRowFor(rows, 0, 400), 0);
  EXPECT_EQ(PreviewRowFor(rows, 1, 400), 1);
  // 399 x 200 / 400 = 199.5 goes up to 200, one past the last row; UpdatePreviewRow refuses that
  // row, as checked above.
  EXPECT_EQ(PreviewRowFor(rows, 399, 400), 200);
  EXPECT_EQ(PreviewRowFor(rows, 0, 0), -1);
  // A preview one column wide reads source column 0.
  PrepareRowBuffers(rows, 3, 300, 4);
  // 3 x 200 / 300 = 2 columns; the next size gives 200 / 150 = 1, where the column formula would
  // divide by width - 1 = 0.
  ASSERT_EQ(rows.PreviewWidth, 2);
  PrepareRowBuffers(rows, 1, 150, 4);
  ASSERT_EQ(rows.PreviewWidth, 1);
  rows.InkPlanes[2][0] = 77;
  EXPECT_TRUE(UpdatePreviewRow(rows, InkCurves{}, 0));
  EXPECT_EQ(rows.PreviewPlanes[2][0], 77);
}
