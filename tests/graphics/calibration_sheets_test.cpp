// Calibration sheets: geometry per kind and ink codes at chosen places.
#include "graphics/calibration_sheets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"

namespace kr {
namespace {

InkCodePixel At(const KRBitmap& b, int x, int y) {
  const std::uint8_t* p = b.Bits + y * b.Stride + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr InkCodePixel kNone{0, 0, 0, 1};
constexpr InkCodePixel kBlack{255, 0, 0, 1};

TEST(CalibrationSheets, GeometryPerKind) {
  const std::vector<std::string> none;
  struct Case {
    const char* Name;
    std::function<SheetBitmap()> Build;
    int Width, Height;
  } cases[] = {
      {"ramp s6", [&] { return RampSheet(none, 6, 4); }, 709, 960},
      {"ramp s0 means 6", [&] { return RampSheet(none, 0, 4); }, 709, 960},
      {"ramp s2", [&] { return RampSheet(none, 2, 4); }, 237, 320},
      {"single ramp s6", [] { return SingleRampSheet(6); }, 709, 114},
      {"patch kind 0", [&] { return PatchSheet(none, 6, 0, PatchKind::Grid4); }, 709, 1080},
      {"patch kind 10", [&] { return PatchSheet(none, 6, 0, PatchKind::Grid5); }, 667, 1080},
      {"patch kind 20", [&] { return PatchSheet(none, 6, 0, PatchKind::Grid6); }, 793, 1080},
      {"test colour s6", [&] { return TestColourSheet(none, 6, 14, PrimaryCombinationTable("CMYK"), 0); }, 709,
       960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const SheetBitmap b = c.Build();
    EXPECT_EQ(b->Width, c.Width);
    EXPECT_EQ(b->Height, c.Height);
    EXPECT_EQ(b->BitsPerPixel, 32);
  }
  EXPECT_THROW(SheetScale(-1), Error);
  EXPECT_THROW(PatchKindFromNumber(5), Error);
  EXPECT_EQ(PatchKindFromNumber(20), PatchKind::Grid6);
}

struct PixelCase {
  int X, Y;
  InkCodePixel Expected;
};

void ExpectPixels(const KRBitmap& b, std::initializer_list<PixelCase> cases) {
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.X << " y " << c.Y);
    EXPECT_EQ(At(b, c.X, c.Y), c.Expected);
  }
}

// Six ramps without header: ramp k starts at y = 18 + 98 k; its second strip 43 rows lower.
TEST(CalibrationSheets, RampOfSixInks) {
  const SheetBitmap b = RampSheet({}, 6, 6);
  ExpectPixels(*b, {
                       {36, 17, kNone},                  // above the first ramp
                       {36, 18, {255, 0, 0, 1}},         // K, step 0: full ink
                       {36, 54, {255, 0, 0, 1}},         // u + 1 rows
                       {36, 55, kNone},
                       {36, 61, {127, 0, 0, 1}},         // step 16: v = 127.5 -> 128, t = 127
                       {36 + 42 * 9, 61, {56, 0, 0, 1}},  // step 25: v = 199
                       {36 + 42 * 9 + 36, 61, kNone},    // its separator is empty
                       {36 + 42 * 10 + 36, 61, kBlack},  // step 26 (v = 207): black separator
                       {36 + 42 * 10 + 41, 97, kBlack},
                       {36 + 42 * 15 + 36 + 6, 61, kBlack},  // the last separator ends at the edge
                       {35, 18, kNone},
                       {36, 116, {255, 0, 0, 0}},   // C
                       {36, 214, {0, 255, 0, 0}},   // M
                       {36, 312, {0, 0, 255, 0}},   // Y
                       {36, 410, {0, 255, 0, 50}},  // Or
                       {36, 508, {0, 0, 255, 50}},  // Gr
                       {36, 605, kNone},
                   });
}

TEST(CalibrationSheets, RampOfFourHasWholeUnitGapsAfterTheFirst) {
  const SheetBitmap b = RampSheet({}, 6, 4);
  ExpectPixels(*b, {{36, 133, kNone}, {36, 134, {255, 0, 0, 0}}, {36, 116, kNone}});
  const SheetBitmap small = RampSheet({}, 1, 6);
  ExpectPixels(*small, {{6, 3, {255, 0, 0, 1}}, {6, 20, kNone}, {6, 21, {255, 0, 0, 0}}});
  // Ramps past the sixth carry no ink but keep their black separators; a ramp
  // that would end within 3u of the bottom is left out (ramp 9 at y = 900).
  const SheetBitmap many = RampSheet({}, 6, 20);
  ExpectPixels(*many, {{492, 802 + 43, kBlack}, {36, 802 + 43, kNone}, {492, 900 + 43, kNone}});
}

TEST(CalibrationSheets, SingleRamp) {
  const SheetBitmap b = SingleRampSheet(6);
  ExpectPixels(*b, {
                       {36, 0, {255, 0, 0, 1}},
                       {71, 36, {255, 0, 0, 1}},
                       {72, 0, kNone},          // separator of step 0
                       {36, 37, kNone},         // the skipped rows
                       {36, 43, {127, 0, 0, 1}},
                       {36 + 42 * 10 + 36, 43, kBlack},  // step 26
                       {36 + 42 * 9 + 36, 43, kNone},    // step 25
                       {36, 79, {127, 0, 0, 1}},
                       {36, 80, kNone},
                   });
}

TEST(CalibrationSheets, PatchKinds) {
  const SheetBitmap k0 = PatchSheet({}, 6, 14, PatchKind::Grid4);
  ExpectPixels(*k0, {
                        {36, 35, kNone},
                        {36, 36, {0, 0, 0, 14}},
                        {36 + 42 * 5, 36, {85, 85, 0, 14}},
                        {36 + 42 * 15, 36 + 73 * 3, {255, 255, 255, 14}},
                        {72, 36, kBlack},   // the separator after column 0 is black
                        {77, 72, kBlack},
                        {114, 36, kNone},   // the others are empty
                        {36 + 42 * 5, 36 + 73 * 4, {212, 212, 191, 14}},  // 212.5 -> 212
                        {36 + 42 * 10, 36 + 73 * 6, {234, 234, 234, 14}},
                    });
  const SheetBitmap k10 = PatchSheet({}, 6, 7, PatchKind::Grid5);
  ExpectPixels(*k10, {
                         {36 + 42 * 1, 36, {63, 0, 0, 7}},
                         {36 + 42 * 5, 36, {0, 63, 0, 7}},
                         {36 + 42 * 4, 36 + 73 * 8, {255, 255, 255, 7}},  // patch 124
                         {36 + 42 * 5, 36 + 73 * 8, {0, 0, 0, 7}},        // 125..134 blank
                         {36 + 42 * 14, 36 + 73 * 8, {0, 0, 0, 7}},
                         {72, 36, kNone},
                     });
  const SheetBitmap k20 = PatchSheet({}, 6, 0, PatchKind::Grid6);
  ExpectPixels(*k20, {
                         {36 + 42 * 1, 36, {51, 0, 0, 0}},
                         {36 + 42 * 17, 36 + 73 * 11, {255, 255, 255, 0}},  // patch 215
                         {36 + 42 * 17 + 36 + 6, 36 + 73 * 11, kNone},
                     });
}

TEST(CalibrationSheets, PrimaryCombinationTables) {
  EXPECT_EQ(PrimaryCombinationTable("CMYK").size(), 15u);
  EXPECT_EQ(PrimaryCombinationTable("CMYKOrGr").size(), 42u);
  const auto rb = PrimaryCombinationTable("CMYKOrGrRdBl");
  ASSERT_EQ(rb.size(), 93u);
  struct Case {
    std::size_t Index;
    InkCodePixel Expected;
  } cases[] = {
      {0, {0, 0, 0, 7}},       // no ink: first entry 7, nothing set
      {1, {255, 0, 0, 7}},     // K
      {2, {0, 255, 0, 7}},     // C
      {4, {0, 0, 255, 7}},     // M
      {7, {255, 255, 255, 7}},  // K C M
      {8, {0, 0, 255, 11}},    // Y: entry 1 = 11 (K, C, Y)
      {42, {0, 0, 255, 84}},   // Rd alone (i = 64): entry 20 = 67 (K, C, Rd), spot code 64 + 20
  };
  for (const Case& c : cases) EXPECT_EQ(rb[c.Index], c.Expected) << c.Index;
  const auto cmyk = PrimaryCombinationTable("CMYK");
  EXPECT_EQ(cmyk[3], (InkCodePixel{255, 255, 0, 3}));
  EXPECT_EQ(cmyk[14], (InkCodePixel{255, 255, 255, 14}));
  EXPECT_THROW(PrimaryCombinationTable("RGB"), Error);
}

TEST(CalibrationSheets, TestColourSheet) {
  const auto table = PrimaryCombinationTable("CMYK");
  const SheetBitmap all = TestColourSheet({}, 6, 14, table, 0);
  ExpectPixels(*all, {
                         {36, 17, kNone},
                         {36, 18, {0, 0, 0, 0}},
                         {36 + 42 * 3, 18, table[3]},
                         {36 + 42 * 14, 54, table[14]},
                         {36 + 42 * 15, 18, {0, 0, 0, 0}},  // beyond the last index
                         {72, 18, kNone},                   // no separators
                         {36, 61, kNone},                   // a single row
                     });
  const SheetBitmap one = TestColourSheet({}, 6, 14, table, 2);
  ExpectPixels(*one, {{36, 18, table[2]}, {36 + 42 * 15, 18, table[2]}});
}

TEST(CalibrationSheets, HeaderBlockIsBlackOnlyText) {
  const std::vector<std::string> header{"KESTRANERIP Test File", " ", "Created: 25/12/2026"};
  const int h = HeaderBlockHeight(header, 6);
  ASSERT_GT(h, 3 * 10);
  EXPECT_EQ(h % 3, 0);
  const SheetBitmap b = RampSheet(header, 6, 4);
  int inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < b->Width; ++x) {
      const InkCodePixel p = At(*b, x, y);
      ASSERT_EQ(p[3], 1);
      ASSERT_TRUE(p[0] == 0 || p[0] == 255) << x << "," << y;
      ASSERT_EQ(p[1] | p[2], 0);
      if (p[0] == 255) {
        ++inked;
        EXPECT_GE(x, 36);
      }
    }
  EXPECT_GT(inked, 100);
  // The second line is blank; the first ramp starts u / 2 below the block.
  for (int x = 0; x < b->Width; ++x) EXPECT_EQ(At(*b, x, h / 3 + h / 6)[0], 0);
  ExpectPixels(*b, {{36, h + 17, kNone}, {36, h + 18, {255, 0, 0, 1}}});
  // The patch sheet's first row starts a unit below it.
  const SheetBitmap p = PatchSheet(header, 6, 0, PatchKind::Grid4);
  ExpectPixels(*p, {{36, h + 35, kNone}, {36, h + 36, {0, 0, 0, 0}}});
}

}  // namespace
}  // namespace kr
