/*
 * Checks the drawing helpers on small canvases by reading pixels back after each operation.
 * Conversion to and from the raw bitmap comes first, then lines, polygons, colour replacement and
 * text. Most canvases start white, so a pixel that is still white shows where an operation must
 * not reach.
 */
#include "graphics/canvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/bitmap.h"
#include "base/errors.h"

namespace kr {
namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255);

TEST(Canvas, BitmapRoundTripKeepsByteOrderAndStride) {
  for (int bpp : {24, 32}) {
    // 3 × 2 pixels of distinct colours; rows padded beyond the pixels.
    QImage image = NewCanvas(3, 2, kWhite);
    // Red depends on x, green on y and blue on both, so swapped channels, rows or columns would
    // show up in the bytes checked below.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) SetPixel(image, x, y, qRgb(10 + x, 100 + y, 200 + x + y));
    // The bitmap comes back as a raw pointer that the test must release with FreeBitmap. At 24
    // bits the three pixels take 9 bytes, so a stride divisible by 4 is at least 12.
    KRBitmap* b = BitmapFromImage(image, bpp);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BitsPerPixel, bpp);
    EXPECT_EQ(b->Stride % 4, 0);
    EXPECT_GE(b->Stride, 3 * bpp / 8);
    // Row 1, pixel 2 in B, G, R order, rows top down.
    const std::uint8_t* p = b->Bits + b->Stride + 2 * (bpp / 8);
    EXPECT_EQ(p[0], 203);
    EXPECT_EQ(p[1], 101);
    EXPECT_EQ(p[2], 12);
    const QImage back = ImageFromBitmap(*b);
    // QImage equality also covers size and format, so both depths must come back in the canvas's
    // own format.
    EXPECT_EQ(back, image) << bpp;
    FreeBitmap(b);
  }
  EXPECT_EQ(BitmapFromImage(QImage()), nullptr);
}

TEST(Canvas, UnusableBitmapsAreRefused) {
  std::vector<std::uint8_t> px(64);
  // One fault per entry: 16 bits per pixel, a stride of 11 where four 24-bit pixels need 12, no
  // pixel data, and zero width.
  const KRBitmap bad[] = {{4, 4, 16, 16, px.data()}, {4, 4, 24, 11, px.data()}, {4, 4, 24, 12, nullptr},
                          {0, 4, 24, 12, px.data()}};
  for (const KRBitmap& b : bad) EXPECT_THROW(ImageFromBitmap(b), Error);
  EXPECT_TRUE(NewCanvas(0, 5, kWhite).isNull());
  EXPECT_TRUE(NewCanvas(5, -1, kWhite).isNull());
}

TEST(Canvas, LinesIncludeBothEndsAndClip) {
  QImage c = NewCanvas(10, 10, kWhite);
  DrawLine(c, {1, 1}, {8, 1}, kRed);
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(GetPixel(c, x, 1), kRed) << x;
  EXPECT_EQ(GetPixel(c, 0, 1), kWhite);
  EXPECT_EQ(GetPixel(c, 9, 1), kWhite);
  DrawLine(c, {0, 0}, {9, 9}, kBlue);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetPixel(c, i, i), kBlue);
  DrawLine(c, {-20, 5}, {30, 5}, kRed);  // clipped, no crash
  EXPECT_EQ(GetPixel(c, 9, 5), kRed);
  QImage w = NewCanvas(10, 10, kWhite);
  // The extra row of a two pixel wide horizontal line lies below the given y, so row 3 stays
  // white.
  DrawLine(w, {2, 4}, {6, 4}, kRed, 2);
  EXPECT_EQ(GetPixel(w, 4, 4), kRed);
  EXPECT_EQ(GetPixel(w, 4, 5), kRed) << "two pixels wide";
  EXPECT_EQ(GetPixel(w, 4, 3), kWhite);
}

TEST(Canvas, DottedLineSetsEverySecondPixel) {
  QImage c = NewCanvas(3, 9, kWhite);
  DrawDottedLine(c, {1, 0}, {1, 8}, kRed);
  for (int y = 0; y <= 8; ++y) EXPECT_EQ(GetPixel(c, 1, y), y % 2 == 0 ? kRed : kWhite) << y;
}

TEST(Canvas, PolygonFillAndOutline) {
  QImage c = NewCanvas(20, 20, kWhite);
  const std::vector<QPoint> square{{2, 2}, {12, 2}, {12, 12}, {2, 12}};
  // The point list does not repeat its first corner. Pixel (2, 7) lies on the edge from the last
  // point back to the first, so its blue shows that the outline is closed.
  FillPolygon(c, square, kRed, kBlue);
  EXPECT_EQ(GetPixel(c, 7, 7), kRed);
  EXPECT_EQ(GetPixel(c, 2, 7), kBlue);
  EXPECT_EQ(GetPixel(c, 12, 12), kBlue);
  EXPECT_EQ(GetPixel(c, 15, 7), kWhite);
  EXPECT_EQ(GetPixel(c, 7, 14), kWhite);
}

TEST(Canvas, ReplacementByExactColourAndByFlood) {
  QImage c = NewCanvas(12, 6, kWhite);
  DrawLine(c, {5, 0}, {5, 5}, kBlue);  // splits the white into two regions
  SetPixel(c, 1, 1, qRgb(254, 255, 255));         // nearly white: not replaced
  // QImage shares pixels until one copy is written to, so the replacement below leaves c as it is
  // for the flood test.
  QImage all = c;
  ReplaceColour(all, kWhite, [](int x, int y) { return qRgb(x, y, 7); });
  EXPECT_EQ(GetPixel(all, 3, 4), qRgb(3, 4, 7));
  EXPECT_EQ(GetPixel(all, 9, 2), qRgb(9, 2, 7));
  EXPECT_EQ(GetPixel(all, 1, 1), qRgb(254, 255, 255));
  EXPECT_EQ(GetPixel(all, 5, 3), kBlue);
  // The seed is right of the line at x = 5; the flood must reach the far corners of that side.
  FloodReplace(c, {8, 3}, kRed);
  EXPECT_EQ(GetPixel(c, 11, 0), kRed);
  EXPECT_EQ(GetPixel(c, 6, 5), kRed);
  EXPECT_EQ(GetPixel(c, 3, 3), kWhite) << "the flood stops at the line";
  FloodReplace(c, {40, 3}, kRed);  // outside: nothing
}

TEST(Canvas, NamedFontsResolveToMetricCompatibleFaces) {
  const struct {
    const char* Family;
    const char* Face;
  } cases[] = {{"Arial", "Liberation Sans"}, {"Courier New", "Liberation Mono"}, {"Times New Roman", "Liberation Serif"}};
  for (const auto& c : cases) EXPECT_EQ(ResolvedFamily({.Family = c.Family}), c.Face) << c.Family;
  const FontStyle mono{.Family = "Courier New", .PixelSize = 20};
  // In a fixed-width face narrow and wide letters take the same room, while the default family
  // must be proportional. This tests the metrics themselves, beyond the resolved name.
  EXPECT_EQ(TextSize("iiii", mono).width(), TextSize("WWWW", mono).width());
  EXPECT_LT(TextSize("iiii", {.PixelSize = 20}).width(), TextSize("WWWW", {.PixelSize = 20}).width());
}

TEST(Canvas, TextIsDrawnInsideItsBoxAndRepeatsExactly) {
  const FontStyle font{.Family = "Arial", .PixelSize = 16, .Bold = true};
  // Starts from a fresh canvas on each call, so the two results can be compared pixel for pixel.
  auto draw = [&] {
    QImage c = NewCanvas(80, 30, kWhite);
    DrawText(c, {5, 5}, "Test", font, qRgb(0, 0, 0));
    return c;
  };
  const QImage c = draw();
  const QSize box = TextSize("Test", font);
  int inside = 0, outside = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      // A blended edge pixel is not exactly white either, so faint smoothing outside the box would
      // count as well.
      if (GetPixel(c, x, y) == kWhite) continue;
      (QRect(5, 5, box.width(), box.height()).contains(x, y) ? inside : outside)++;
    }
  // Without a minimum of inked pixels, a call that drew nothing would pass the outside check.
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(draw(), c) << "the same text gives the same pixels";
}

}  // namespace
}  // namespace kr
