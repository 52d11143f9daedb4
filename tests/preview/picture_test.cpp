/*
 * Checks how a host's bitmap becomes the small picture behind the preview, using pictures built in
 * memory from known colours. The size that FitSize computes can be passed on to ReducePicture,
 * while PreparePreviewPicture has to deliver a fitted 24-bit picture in one call. CheckPicture is
 * tested apart, on hand-made bitmap headers. Expected colours come from worked-out weights or from
 * pictures so simple that averaging cannot change them.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "preview/picture.h"
#include "test_pictures.h"

using namespace kr;
using kr::test::MakePicture;
using kr::test::PixelAt;

TEST(PreviewPicture, FitSize) {
  struct Case {
    std::int32_t W, H;
    PictureSize Expected;
  };
  // The longer side comes down to 320 and the other follows in proportion, rounded to the nearest
  // pixel: 14173 x 10000 gives 10000 * 320 / 14173 = 225.8, so 226. A picture that already fits,
  // such as 200 x 100, is not enlarged.
  const Case cases[] = {
      {640, 480, {320, 240}},   {200, 100, {200, 100}},   {320, 320, {320, 320}}, {321, 320, {320, 319}},
      {14173, 10000, {320, 226}}, {1, 1, {1, 1}},
      // A side that would round to nothing keeps one pixel.
      {1, 20000, {1, 320}},     {20000, 1, {320, 1}},     {30000, 40, {320, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitSize(c.W, c.H, 320, 320), c.Expected) << c.W << " x " << c.H;
}

TEST(PreviewPicture, UnusablePicturesAreRefusedWithAReason) {
  auto good = MakePicture(4, 3, 24, [](int, int) { return Rgb8{1, 2, 3}; });
  EXPECT_NO_THROW(CheckPicture(good.get()));
  struct Case {
    const char* What;
    KRBitmap Bitmap;
    const char* Message;
  };
  std::uint8_t pixels[64] = {};
  // Each entry breaks one rule and keeps the others, so the message shows which check refused it.
  // Four pixels need 12 bytes at 24 bits and 16 at 32 bits; the 48-bit entry is one pixel wide so
  // that its 6 bytes fit the stride of 8.
  const Case cases[] = {
      {"no pixels", {4, 3, 24, 12, nullptr}, "no pixel data"},
      {"zero width", {0, 3, 24, 12, pixels}, "no pixels"},
      {"negative height", {4, -3, 24, 12, pixels}, "no pixels"},
      {"short stride", {4, 3, 24, 11, pixels}, "shorter than its width"},
      {"short 32-bit stride", {4, 3, 32, 12, pixels}, "shorter than its width"},
      {"negative stride", {4, 3, 24, -12, pixels}, "shorter than its width"},
      {"1 bit", {4, 3, 1, 4, pixels}, "1 bits per pixel"},
      {"8 bits", {4, 3, 8, 4, pixels}, "8 bits per pixel"},
      {"16 bits", {4, 3, 16, 8, pixels}, "16 bits per pixel"},
      {"48 bits", {1, 1, 48, 8, pixels}, "48 bits per pixel"},
  };
  for (const Case& c : cases) {
    try {
      CheckPicture(&c.Bitmap);
      ADD_FAILURE() << c.What << " was accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.What << ": " << e.what();
    }
  }
  EXPECT_THROW(CheckPicture(nullptr), Error);
}

TEST(PreviewPicture, AreaAverageWeights) {
  // Three columns onto two: column 0 takes 170/256 of pixel 0 and 86/256 of
  // pixel 1, column 1 85/256 of pixel 1 and 171/256 of pixel 2; each pixel is
  // seeded with white of weight 1.
  const Rgb8 src[3] = {{0, 10, 255}, {255, 20, 0}, {60, 200, 0}};
  auto pic = MakePicture(3, 1, 24, [&](int x, int) { return src[x]; });
  const OwnedBitmap out = ReducePicture(*pic, 2, 1);
  // The divisor is 256 * 256 + 1, the full weight plus the white seed. For a.R this gives (255 +
  // 256 * 86 * 255) / 65537 = 85. A constant value v stays exact, since 65536 * v + 255 equals
  // 65537 * v + (255 - v) and the division drops the rest.
  auto expect = [](int w0, int v0, int w1, int v1) { return (255 + 256 * (w0 * v0 + w1 * v1)) / 65537; };
  const Rgb8 a = PixelAt(*out, 0, 0), b = PixelAt(*out, 1, 0);
  EXPECT_EQ(a.R, expect(170, 0, 86, 255));
  EXPECT_EQ(a.G, expect(170, 10, 86, 20));
  EXPECT_EQ(a.B, expect(170, 255, 86, 0));
  EXPECT_EQ(b.R, expect(85, 255, 171, 60));
  EXPECT_EQ(b.G, expect(85, 20, 171, 200));
  EXPECT_EQ(b.B, expect(85, 0, 171, 0));
}

TEST(PreviewPicture, AUniformPictureStaysUniformToTheLastRowAndColumn) {
  for (int bpp : {24, 32}) {
    // The three pad bytes make each row longer than its pixels, so a reader that steps by width
    // instead of Stride would drift into wrong colours.
    auto pic = MakePicture(997, 641, bpp, [](int, int) { return Rgb8{10, 200, 254}; }, 3);
    const PictureSize s = FitSize(997, 641, 320, 320);
    const OwnedBitmap out = ReducePicture(*pic, s.Width, s.Height);
    ASSERT_EQ(out->BitsPerPixel, 24);
    int wrong = 0;
    for (int y = 0; y < out->Height; ++y)
      for (int x = 0; x < out->Width; ++x) {
        const Rgb8 c = PixelAt(*out, x, y);
        wrong += c.R != 10 || c.G != 200 || c.B != 254;
      }
    EXPECT_EQ(wrong, 0) << bpp;
  }
}

TEST(PreviewPicture, WideSourcesUseWholeIntervals) {
  // 320 x 256 x i passes 2^31 beyond 26214 columns: the halves must stay halves.
  auto pic = MakePicture(30000, 2, 24, [](int x, int) { return x < 15000 ? Rgb8{0, 0, 0} : Rgb8{250, 250, 250}; });
  const OwnedBitmap out = ReducePicture(*pic, 320, 1);
  // Each result column covers 30000 / 320 = 93.75 source columns, so column 160 starts at exactly
  // 15000, on the colour change, and no column mixes the two values.
  for (int x = 0; x < 320; ++x) EXPECT_EQ(PixelAt(*out, x, 0).R, x < 160 ? 0 : 250) << x;
}

TEST(PreviewPicture, ThreadedBandsGiveTheOneThreadRows) {
  // Columns alike, rows different: each reduced row equals the reduction of one column.
  auto rowColour = [](int, int y) { return Rgb8{(y * 7) % 256, (y * 13) % 256, y % 256}; };
  auto big = MakePicture(1200, 1000, 32, rowColour);
  auto column = MakePicture(1, 1000, 24, rowColour);
  const OwnedBitmap a = ReducePicture(*big, 320, 267);
  const OwnedBitmap b = ReducePicture(*column, 1, 267);
  // Both reductions turn 1000 rows into 267, so row y averages the same source rows in each and
  // must match exactly.
  for (int y = 0; y < 267; ++y) {
    const Rgb8 e = PixelAt(*b, 0, y);
    for (int x : {0, 100, 319}) {
      const Rgb8 c = PixelAt(*a, x, y);
      ASSERT_TRUE(c.R == e.R && c.G == e.G && c.B == e.B) << x << "," << y;
    }
  }
}

TEST(PreviewPicture, PreparedPictureIs24BitAndFitted) {
  struct Case {
    std::int32_t W, H, Bpp;
    PictureSize Expected;
  };
  const Case cases[] = {{1, 1, 32, {1, 1}}, {1, 20000, 24, {1, 320}}, {20000, 1, 32, {320, 1}},
                        {640, 480, 32, {320, 240}}, {200, 100, 32, {200, 100}}};
  for (const Case& c : cases) {
    // Blue is the same in each pixel, so it must come out as 77 whatever area is averaged.
    auto pic = MakePicture(c.W, c.H, c.Bpp, [](int x, int y) { return Rgb8{x % 256, y % 256, 77}; });
    const OwnedBitmap out = PreparePreviewPicture(*pic);
    EXPECT_EQ(out->BitsPerPixel, 24);
    EXPECT_EQ((PictureSize{out->Width, out->Height}), c.Expected) << c.W << " x " << c.H;
    EXPECT_EQ(PixelAt(*out, 0, 0).B, 77);
  }
}
