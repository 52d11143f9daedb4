/*
 * Checks the preview path from picture to rendered image. BuildPreviewPalette reduces a picture to
 * palette entries and one index per pixel; SetPreviewPicture builds the same data and then maps
 * the entries; RenderPreview turns the indices back into pixels through the entries' display
 * colours. The quantiser, the scaling rule and the Lab-encoded output are also tested on their
 * own. Each test makes its own state objects, so none relies on the order of the tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/errors.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "preview/color_quantizer.h"
#include "preview/preview.h"
#include "test_pictures.h"

using namespace kr;
using kr::test::MakePicture;
using kr::test::PixelAt;
using kr::test::SwatchChart;

namespace {

// Members are initialised in the order written, and Gamut and Cc are built from the ones above
// them, so the order must stay. PrepareMappedSource runs in the constructor, before a test maps a
// colour.
struct Colours {
  ColourSpaceState Colour;
  GmaState Gma;
  GamutState Gamut{Colour};
  PreviewState Preview;
  ColourContext Cc{Colour, Gamut, Gma};
  Colours() { PrepareMappedSource(Gma, Gamut); }
};

Rgb8 Entry(const PreviewState& p, std::int32_t i) {
  const auto& c = p.PreviewPalette[static_cast<std::size_t>(i)].SourceRgb;
  return {c[0], c[1], c[2]};
}

bool Same(const Rgb8& a, const Rgb8& b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

// Number of pixels whose palette colour is not the pixel's own.
int Inexact(const PreviewState& p, const KRBitmap& pic) {
  int n = 0;
  for (int y = 0; y < pic.Height; ++y)
    for (int x = 0; x < pic.Width; ++x)
      n += !Same(Entry(p, p.PreviewIndex[static_cast<std::size_t>(y) * pic.Width + x]), PixelAt(pic, x, y));
  return n;
}

// Many colours: a smooth field with a few hard edges.
OwnedBitmap Field(int bpp) {
  // Blue peaks at 39 x 6 + 15 = 249, so it stays within a byte. The hard edges come where x + y
  // reaches a multiple of 40 and where x passes 75.
  return MakePicture(150, 110, bpp, [](int x, int y) {
    return Rgb8{(x * 255) / 149, (y * 255) / 109, ((x + y) % 40) * 6 + (x > 75 ? 15 : 0)};
  });
}

}  // namespace

TEST(PreviewPalette, SwatchChartGivesSixtySixEntriesAndAnExactIndexImage) {
  Colours c;
  const OwnedBitmap chart = SwatchChart();
  BuildPreviewPalette(c.Preview, c.Colour, *chart, 1000);
  // Two fixed entries, red and black, come before the 64 chart colours.
  ASSERT_EQ(c.Preview.PreviewPalette.size(), 66u);
  EXPECT_TRUE(Same(Entry(c.Preview, 0), {255, 0, 0}));
  EXPECT_TRUE(Same(Entry(c.Preview, 1), {0, 0, 0}));
  for (std::size_t i = 0; i < c.Preview.PreviewPalette.size(); ++i) {
    EXPECT_EQ(c.Preview.PreviewPalette[i].Index, static_cast<std::int32_t>(i));
    const auto& e = c.Preview.PreviewPalette[i];
    EXPECT_EQ(e.DisplayRgb, e.SourceRgb);
  }
  EXPECT_EQ(c.Preview.Width, 80);
  EXPECT_EQ(c.Preview.Height, 320);
  EXPECT_EQ(Inexact(c.Preview, *chart), 0);
  // Pure red is entry 0 (before its quantised copy) and black entry 1.
  EXPECT_EQ(c.Preview.PreviewIndex[60], 0);  // swatch (3, 0, 0)
  EXPECT_EQ(c.Preview.PreviewIndex[0], 1);
}

TEST(PreviewPalette, PureRedPassesNoErrorOn) {
  // Red then a grey that no entry holds: with error passed on, the grey would
  // be pulled towards cyan.
  Colours c;
  auto pic = MakePicture(2, 1, 24, [](int x, int) { return x == 0 ? Rgb8{255, 0, 0} : Rgb8{128, 128, 128}; });
  BuildPreviewPalette(c.Preview, c.Colour, *pic, 1000);
  ASSERT_EQ(c.Preview.PreviewPalette.size(), 4u);  // red, black, red, grey
  // Red also has a copy at entry 2, yet the pixel gets 0: the first of equal entries wins.
  EXPECT_EQ(c.Preview.PreviewIndex, (std::vector<std::int32_t>{0, 3}));
}

TEST(PreviewPalette, ColoursAlikeInTheirTopSixBitsShareAnEntry) {
  // 64 distinct reds 0..63: groups of four share their top six bits, so the
  // octree keeps 16 leaves, each the mean (div) of its group.
  Colours c;
  auto pic = MakePicture(64, 1, 24, [](int x, int) { return Rgb8{x, 0, 0}; });
  BuildPreviewPalette(c.Preview, c.Colour, *pic, 1000);
  ASSERT_EQ(c.Preview.PreviewPalette.size(), 18u);
  // Group k holds the reds 4k to 4k + 3, whose sum is 16k + 6; integer division by 4 gives 4k + 1.
  // For k = 0 that is 6 div 4 = 1.
  for (int k = 0; k < 16; ++k) EXPECT_TRUE(Same(Entry(c.Preview, 2 + k), {4 * k + 1, 0, 0})) << k;
  EXPECT_GT(Inexact(c.Preview, *pic), 0);
}

TEST(PreviewPalette, TwentyFourAndThirtyTwoBitCopiesGiveTheSameIndices) {
  Colours a, b;
  const OwnedBitmap p24 = Field(24), p32 = Field(32);
  BuildPreviewPalette(a.Preview, a.Colour, *p24, 300);
  BuildPreviewPalette(b.Preview, b.Colour, *p32, 300);
  // Makes sure the comparison is not between two trivial palettes.
  EXPECT_GT(a.Preview.PreviewPalette.size(), 100u);
  EXPECT_EQ(a.Preview.PreviewIndex, b.Preview.PreviewIndex);
  ASSERT_EQ(a.Preview.PreviewPalette.size(), b.Preview.PreviewPalette.size());
  for (std::size_t i = 0; i < a.Preview.PreviewPalette.size(); ++i)
    EXPECT_EQ(a.Preview.PreviewPalette[i].SourceRgb, b.Preview.PreviewPalette[i].SourceRgb);
}

TEST(PreviewPalette, ColourCountLimitsThePalette) {
  struct Case {
    std::int32_t Count;
    std::size_t Max;
  };
  const OwnedBitmap pic = Field(24);
  // The limit is the count plus the two fixed entries, and a count of 0 is held to the same limit
  // as 500.
  for (const Case& k : {Case{0, 502}, Case{50, 52}, Case{500, 502}, Case{2000, 2002}}) {
    Colours c;
    BuildPreviewPalette(c.Preview, c.Colour, *pic, k.Count);
    EXPECT_LE(c.Preview.PreviewPalette.size(), k.Max) << k.Count;
    // Merging can leave fewer leaves than allowed, so the lower bound is loose: for a count of 50
    // the palette needs more than 52 x 3 / 4 = 39 entries.
    EXPECT_GT(c.Preview.PreviewPalette.size(), k.Max * 3 / 4) << k.Count;
    for (std::int32_t i : c.Preview.PreviewIndex)
      ASSERT_TRUE(i >= 0 && i < static_cast<std::int32_t>(c.Preview.PreviewPalette.size()));
  }
}

TEST(PreviewPalette, DitherLevelHasNoEffect) {
  Colours a, b;
  const OwnedBitmap pic = Field(24);
  BuildPreviewPalette(a.Preview, a.Colour, *pic, 200, 0);
  BuildPreviewPalette(b.Preview, b.Colour, *pic, 200, 5);
  EXPECT_EQ(a.Preview.PreviewIndex, b.Preview.PreviewIndex);
}

TEST(PreviewPalette, QuantiserMergesTheDeepestLevelFirst) {
  TColorQuantizer q(2);
  q.AddColour(0, 0, 0);
  q.AddColour(0, 0, 4);    // same top-six-bit leaf? no: bit 2 of blue differs at depth 5
  EXPECT_EQ(q.LeafCount(), 2);
  q.AddColour(255, 255, 255);  // a third leaf: the depth-5 parent of the first two merges
  EXPECT_EQ(q.LeafCount(), 2);
  const auto colours = q.Colours();
  ASSERT_EQ(colours.size(), 2u);
  // The merged leaf holds the mean of its colours, (0 + 4) / 2 = 2 in blue.
  EXPECT_TRUE(Same(colours[0], {0, 0, 2}));
  EXPECT_TRUE(Same(colours[1], {255, 255, 255}));
}

TEST(PreviewPalette, RenderSourceKeepsFirstAndLast) {
  struct Case {
    std::int32_t Source, Dest, D, Expected;
  };
  // The expected values follow D x (Source - 1) / (Dest - 1), rounded: in the last row 5 x 2 / 6 =
  // 1.67 gives 2. That form sends the last destination pixel to the last source pixel. With one
  // destination pixel the divisor would be zero, and the answer is source 0.
  const Case cases[] = {{320, 320, 0, 0}, {320, 320, 160, 160}, {320, 320, 319, 319}, {320, 160, 159, 319},
                        {320, 160, 1, 2},  {1, 50, 49, 0},       {50, 1, 0, 0},         {3, 7, 3, 1},
                        {3, 7, 5, 2}};
  for (const Case& c : cases) EXPECT_EQ(RenderSource(c.Source, c.Dest, c.D), c.Expected) << c.Source << " " << c.Dest << " " << c.D;
}

TEST(PreviewPalette, RenderAtOwnSizeShowsEveryPixelsDisplayColour) {
  Colours c;
  const OwnedBitmap pic = Field(24);
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  // Zero for width and height asks for the picture's own size.
  const OwnedBitmap out = RenderPreview(c.Preview, 0, 0);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->Width, 150);
  ASSERT_EQ(out->Height, 110);
  EXPECT_EQ(out->BitsPerPixel, 24);
  int wrong = 0;
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 150; ++x) {
      const auto& d = c.Preview.PreviewPalette[static_cast<std::size_t>(c.Preview.PreviewIndex[y * 150 + x])].DisplayRgb;
      wrong += !Same(PixelAt(*out, x, y), {d[0], d[1], d[2]});
    }
  EXPECT_EQ(wrong, 0);
  const OwnedBitmap big = RenderPreview(c.Preview, 300, 55);
  EXPECT_EQ(big->Width, 300);
  EXPECT_EQ(big->Height, 55);
  EXPECT_THROW(RenderPreview(c.Preview, -1, 10), Error);
}

TEST(PreviewPalette, RefreshMapsUnlessDisabledOrMethodTwo) {
  Colours c;
  c.Gma.LcMapEnabled = true;
  c.Gma.CurrentGma.Params[3] = 0.9;  // Saturation
  const OwnedBitmap pic = SwatchChart();
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  // Every entry as one thread maps it.
  int moved = 0;
  for (const PaletteEntry& e : c.Preview.PreviewPalette) {
    Jab m = e.Source;
    // MapColour changes its argument in place, so m starts as a copy of the source colour. The
    // comparisons are exact because splitting the work over threads must not alter a result.
    MapColour(c.Gma, c.Gamut, m);
    ASSERT_EQ(e.Mapped.J, m.J);
    ASSERT_EQ(e.Mapped.A, m.A);
    ASSERT_EQ(e.Mapped.B, m.B);
    const Rgb8 d = c.Colour.JabToMonitorRgb(m);
    ASSERT_TRUE(Same({e.DisplayRgb[0], e.DisplayRgb[1], e.DisplayRgb[2]}, d));
    moved += m.A != e.Source.A;
  }
  // Without this, a mapping that changed nothing would pass the comparisons above.
  EXPECT_GT(moved, 30);
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and the braced list could not be deduced.
  for (auto change : {+[](GmaRecord& r) { r.Method = 2; }, +[](GmaRecord& r) { r.Disabled = 1; }}) {
    // The record is put back after each pass, so Method 2 and Disabled are tested separately.
    GmaRecord kept = c.Gma.CurrentGma;
    change(c.Gma.CurrentGma);
    RefreshPreviewPalette(c.Preview, c.Cc);
    for (const PaletteEntry& e : c.Preview.PreviewPalette) {
      ASSERT_EQ(e.Mapped.J, e.Source.J);
      ASSERT_EQ(e.Mapped.A, e.Source.A);
    }
    c.Gma.CurrentGma = kept;
  }
}

TEST(PreviewPalette, ResetShowsTheSourceColours) {
  Colours c;
  c.Gma.LcMapEnabled = true;
  c.Gma.CurrentGma.Params[3] = 0.9;
  const OwnedBitmap pic = SwatchChart();
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  // No GMA settings are passed in, so the entries go back to their source colours even while
  // mapping is enabled.
  ResetPreviewPalette(c.Preview, c.Colour);
  for (const PaletteEntry& e : c.Preview.PreviewPalette) {
    ASSERT_EQ(e.Mapped.A, e.Source.A);
    const Rgb8 d = c.Colour.JabToMonitorRgb(e.Source);
    ASSERT_TRUE(Same({e.DisplayRgb[0], e.DisplayRgb[1], e.DisplayRgb[2]}, d));
  }
}

TEST(PreviewPalette, MonitorStepRunsBetweenBuildAndRefresh) {
  Colours c;
  std::size_t paletteAtStep = 0;
  c.Preview.ApplyMonitorSettings = [&] {
    // The palette is already built when this hook runs, so the new count of 50 takes effect only
    // with the second picture, which then has at most 50 + 2 = 52 entries.
    paletteAtStep = c.Preview.PreviewPalette.size();
    c.Preview.PaletteColourCount = 50;  // for the next picture
  };
  const OwnedBitmap pic = Field(24);
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  EXPECT_GT(paletteAtStep, 500u);  // built with the count in force (1000)
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  EXPECT_LE(c.Preview.PreviewPalette.size(), 52u);
}

TEST(PreviewPalette, DiscardedPreviewRendersNothing) {
  Colours c;
  const OwnedBitmap pic = SwatchChart();
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  ASSERT_TRUE(c.Preview.HasPreview());
  DiscardPreview(c.Preview);
  EXPECT_FALSE(c.Preview.HasPreview());
  EXPECT_EQ(c.Preview.Width, 0);
  // A discarded preview gives an empty result rather than an exception.
  EXPECT_FALSE(RenderPreview(c.Preview));
  EXPECT_FALSE(PreviewLabImage(c.Preview, c.Cc, c.Gma.CurrentGma));
  RefreshPreviewPalette(c.Preview, c.Cc);  // nothing to do
  EXPECT_FALSE(c.Preview.HasPreview());
}

TEST(PreviewPalette, LabEncoding) {
  struct Case {
    Lab In;
    std::array<std::uint8_t, 3> Expected;
  };
  // L* is scaled by 255 / 100, and a* and b* are shifted by 128; ties then go to even and the
  // result is held within 0 to 255. So an a* of 1.5 becomes 129.5 and then 130, while -200 ends at
  // 0.
  const Case cases[] = {
      {{50, 0, 0}, {128, 128, 128}},  // 127.5 to even; 2.55 x 50 would give 127
      {{100, 0, 0}, {255, 128, 128}}, {{0, -128, 127}, {0, 0, 255}},     {{-3, -200, 300}, {0, 0, 255}},
      {{20, 0.5, -0.5}, {51, 128, 128}}, {{120, 1.5, 2.5}, {255, 130, 130}},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeLab(c.In), c.Expected) << c.In.L << " " << c.In.A << " " << c.In.B;
}

TEST(PreviewPalette, LabImageOfTheMappedPreviewRestoresTheWhite) {
  Colours c;
  c.Colour.ProfileWhitePoint = {0.95, 1.0, 0.9};
  c.Colour.DeriveViewingConditions();  // as a loaded profile leaves it
  const OwnedBitmap pic = SwatchChart();
  SetPreviewPicture(c.Preview, c.Cc, *pic);
  // The white is kept together with a colour converted through it, since the field alone would not
  // show that the conversion itself is back as it was.
  const Vec3 white = c.Colour.LabWhite;
  const Lab before = c.Colour.JabToLab({60, 10, -5});
  GmaRecord r = c.Gma.CurrentGma;
  r.Method = 2;
  const OwnedBitmap lab = PreviewLabImage(c.Preview, c.Cc, r);
  ASSERT_TRUE(lab);
  EXPECT_EQ(c.Gma.CurrentGma.Method, 2);  // the record became current
  EXPECT_EQ(c.Colour.LabWhite.X, white.X);
  EXPECT_EQ(c.Colour.LabWhite.Z, white.Z);
  EXPECT_EQ(c.Colour.JabToLab({60, 10, -5}).B, before.B);
  EXPECT_EQ(lab->Width, 80);
  EXPECT_EQ(lab->Height, 320);
  // Black and white swatches: L* near 0 and near 100, a* and b* near 0.
  const Rgb8 black = PixelAt(*lab, 0, 0), whitePx = PixelAt(*lab, 79, 319);
  EXPECT_LE(black.B, 30);
  EXPECT_GE(whitePx.B, 250);
  EXPECT_NEAR(whitePx.G, 128, 2);
  EXPECT_NEAR(whitePx.R, 128, 2);
}

TEST(PreviewPalette, LabEncodeImage) {
  Colours c;
  const Vec3 white = c.Colour.LabWhite;
  for (int bpp : {24, 32}) {
    auto pic = MakePicture(3, 2, bpp, [](int x, int y) {
      const Rgb8 cs[3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
      return y == 0 ? cs[x] : Rgb8{128, 128, 128};
    });
    const OwnedBitmap out = LabEncodeImage(c.Colour, *pic);
    EXPECT_EQ(out->BitsPerPixel, 24);
    // Blue position L*, green a*, red b*.
    const Rgb8 w = PixelAt(*out, 0, 0), k = PixelAt(*out, 1, 0), r = PixelAt(*out, 2, 0);
    EXPECT_EQ(w.B, 255);
    EXPECT_EQ(w.G, 128);
    EXPECT_EQ(w.R, 128);
    EXPECT_EQ(k.B, 0);
    EXPECT_GT(r.G, 180);  // red: a* strongly positive
    EXPECT_EQ(PixelAt(*out, 0, 1).G, 128);
  }
  // Both depths have been converted by now, and neither may leave the white point changed.
  EXPECT_EQ(c.Colour.LabWhite.X, white.X);
  EXPECT_EQ(c.Colour.LabWhite.Z, white.Z);
}
