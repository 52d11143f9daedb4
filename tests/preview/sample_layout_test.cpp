/*
 * Checks the arithmetic that lays out preview tiles on a sheet, once field by field and then as a
 * table of edge cases. The tile's width in mm over its width in pixels sets the scale; gap and
 * page width are converted to pixels with it, and columns, rows and total size follow from those.
 */
#include "preview/sample_layout.h"

#include <gtest/gtest.h>

namespace kr {
namespace {

TEST(SampleLayout, NineDefinitionsOnLetter) {
  const SampleLayout l = CalcSampleLayout(
      {.PreviewWidth = 200, .PreviewHeight = 150, .TileMm = 25.4, .GapMm = 12.7, .PageMm = 200, .Count = 9});
  EXPECT_DOUBLE_EQ(l.MmPerPixel, 25.4 / 240);
  EXPECT_EQ(l.Gap, 120);
  EXPECT_EQ(l.Page, 1890);
  EXPECT_EQ(l.TileWidth, 240);
  EXPECT_EQ(l.TileHeight, 190);
  // Five tiles and four gaps take 5 * 240 + 4 * 120 = 1680 of the 1890 pixels; a sixth would need
  // 2040. Nine tiles then need two rows.
  EXPECT_EQ(l.Columns, 5);
  EXPECT_EQ(l.Rows, 2);
  EXPECT_EQ(l.TotalWidth, 1680);
  EXPECT_EQ(l.TotalHeight, 540);
  EXPECT_NEAR(l.WidthMm, 177.8, 1e-9);
  EXPECT_NEAR(l.HeightMm, 57.15, 1e-9);
  EXPECT_EQ(l.PreviewOffset, 20);
  EXPECT_DOUBLE_EQ(l.Dpi, 240);
  EXPECT_EQ(SampleTilePosition(l, 4).X, 1440);
  EXPECT_EQ(SampleTilePosition(l, 5).X, 0);
  EXPECT_EQ(SampleTilePosition(l, 5).Y, 40 + 310);
}

// In the second case 50 mm is only 210 pixels at 76.2 / 320 mm each, less than one 320-pixel tile,
// yet one column remains.
TEST(SampleLayout, Table) {
  struct Case {
    const char* What;
    SampleLayoutInput In;
    int Columns, Rows, Width, Height;
    double Dpi;
  } cases[] = {
      {"no definitions", {.PreviewWidth = 200, .PreviewHeight = 150, .Count = 0}, 0, 0, 0, 0, 240},
      {"one tile wider than the page",
       {.PreviewWidth = 320, .PreviewHeight = 200, .TileMm = 76.2, .GapMm = 12.7, .PageMm = 50, .Count = 3},
       1, 3, 320, 40 + 3 * 240 + 2 * 53, 320 / 3.0},
      {"tile size 0: s = 1, no resolution",
       {.PreviewWidth = 200, .PreviewHeight = 150, .TileMm = 0, .GapMm = 10, .PageMm = 600, .Count = 3},
       2, 2, 490, 40 + 190 + 10 + 190, 0},
      {"header adds 120",
       {.PreviewWidth = 200, .PreviewHeight = 150, .IncludeHeader = true, .Count = 1},
       1, 1, 240, 40 + 310, 240},
      {"wide preview keeps the tile its size in mm",
       {.PreviewWidth = 320, .PreviewHeight = 240, .TileMm = 50.8, .GapMm = 0, .PageMm = 101.6, .Count = 4},
       2, 2, 640, 40 + 560, 160},
  };
  for (const auto& c : cases) {
    const SampleLayout l = CalcSampleLayout(c.In);
    EXPECT_EQ(l.Columns, c.Columns) << c.What;
    EXPECT_EQ(l.Rows, c.Rows) << c.What;
    EXPECT_EQ(l.TotalWidth, c.Width) << c.What;
    EXPECT_EQ(l.TotalHeight, c.Height) << c.What;
    EXPECT_NEAR(l.Dpi, c.Dpi, 1e-9) << c.What;
    // With a tile size of 0 the scale is 1, so the product would be the tile's width in pixels and
    // not 0.
    if (c.In.TileMm > 0) {
      EXPECT_NEAR(l.TileWidth * l.MmPerPixel, c.In.TileMm, 1e-9) << c.What;
    }
  }
}

}  // namespace
}  // namespace kr
