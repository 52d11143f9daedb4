// Swatch sheets and the swatch reader.
#include "graphics/swatch_sheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ini_file.h"

namespace kr {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Gives the three bytes of a pixel in memory order, without sorting them into red, green and blue.
// Rows are stepped by Stride, as they may be padded beyond 3 * Width; x and y must lie inside the
// image.
Rgb At(const KRBitmap& b, int x, int y) {
  const std::uint8_t* p = b.Bits + y * b.Stride + x * 3;
  return {p[0], p[1], p[2]};
}

// Amounts are hexadecimal with one or two digits, quotes and blanks around them are accepted, and
// text after the sixth is ignored. A line is refused for fewer than six amounts, one above FF such
// as 100, a digit that is not hexadecimal, or an empty field.
TEST(SwatchSheets, ParsesTheSixAmounts) {
  struct Case {
    const char* Line;
    bool Parses;
    std::array<std::uint8_t, 6> Amounts;
  } cases[] = {
      {"00,FF,00,00,00,00, C,11.46,16.77,47.31,B58100", true, {0, 255, 0, 0, 0, 0}},
      {"0,0,0,0,0,0, S,100.00,100.00,100.00,FFFFFF", true, {0, 0, 0, 0, 0, 0}},
      {"10,2a,\"3B\" 4c,5d,6e", true, {0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E}},
      {"", false, {}},
      {"00,FF,00,00,00", false, {}},
      {"00,FF,100,00,00,00, C", false, {}},
      {"00,FG,00,00,00,00, C", false, {}},
      {"00,,00,00,00,00, C", false, {}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 6> v{};
    EXPECT_EQ(ParseSwatchAmounts(c.Line, v), c.Parses) << c.Line;
    // After a refusal nothing is asked of v, so callers should not rely on its contents then.
    if (c.Parses) {
      EXPECT_EQ(v, c.Amounts) << c.Line;
    }
  }
}

TEST(SwatchSheets, PatchesOnTheTwoImages) {
  const std::vector<std::string> lines{"", "11,22,33,44,55,66, C", "bad", "FF,00,00,00,00,00, C"};
  const SwatchSheet s = BuildSwatchSheet(lines, "", "");
  ASSERT_EQ(s.A->Width, 800);
  ASSERT_EQ(s.A->Height, 1100);
  ASSERT_EQ(s.B->BitsPerPixel, 24);
  struct Case {
    int X, Y;
    Rgb A, B;
  } cases[] = {
      {4, 48, {0, 0, 0}, {0, 0, 0}},                        // empty first line: an empty patch
      {48, 48, {0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}},     // line 1 keeps its place
      {83, 83, {0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}},     // 36 pixels square
      {84, 48, {0, 0, 0}, {0, 0, 0}},                       // the gap
      {48, 84, {0, 0, 0}, {0, 0, 0}},
      {47, 48, {0, 0, 0}, {0, 0, 0}},
      {92, 48, {0, 0, 0}, {0, 0, 0}},                       // a line that does not parse
      {136, 48, {255, 0, 0}, {0, 0, 0}},                    // K in byte 0 of image A
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(*s.A, c.X, c.Y), c.A) << c.X << "," << c.Y;
    EXPECT_EQ(At(*s.B, c.X, c.Y), c.B) << c.X << "," << c.Y;
  }
}

TEST(SwatchSheets, RowsOfEighteenAndAPageOf432) {
  const std::vector<std::string> lines(433, "00,00,80,00,00,07, C");
  const SwatchSheet s = BuildSwatchSheet(lines, "", "");
  EXPECT_EQ(At(*s.A, 44 * 17 + 4, 48), (Rgb{0, 0, 0x80}));
  EXPECT_EQ(At(*s.A, 4, 44 + 48), (Rgb{0, 0, 0x80}));            // line 18 starts row 1
  // 431 = 23 * 18 + 17, which is row 23, column 17. The offsets 39 and 83 pick the patch's bottom
  // right pixel at 787, 1095, still inside 800 x 1100.
  EXPECT_EQ(At(*s.B, 44 * 17 + 39, 44 * 23 + 83), (Rgb{0, 0, 7}));  // line 431
}

TEST(SwatchSheets, Over432LinesGiveASecondPageHeadedPP2) {
  std::vector<std::string> lines(433, "00,FF,00,00,00,00, C");
  // Index 432 is the first line after a full page of 18 * 24. Its FF is the fourth amount, so it
  // appears in byte 0 of image B.
  lines[432] = "00,00,00,FF,00,00, C";
  const SwatchHeadingFacts facts{.ProfileFile = "Paper.icc", .X1 = 0.5, .Y1 = 0.25, .X2 = 1, .Y2 = 0.125,
                                 .XResolution = 720, .YResolution = 360};
  // 0.125 is exact in binary and lies midway between two decimals; the expected text takes the
  // even digit, 0.12.
  EXPECT_EQ(SwatchHeading1(facts, 2), "Profile (Paper.icc)  ROLAND_CJ70 UCR: 0.50,0.25,1.00,0.12  Res: 720 x 360 PP.2");
  const std::vector<SwatchSheet> pages = SwatchPages(lines, facts, "Send to: Kestrane Corporation Ltd.");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(At(*pages[0].A, 48, 48), (Rgb{0, 255, 0}));
  EXPECT_EQ(At(*pages[1].B, 4, 48), (Rgb{255, 0, 0}));   // the one patch of page 2
  EXPECT_EQ(At(*pages[1].A, 48, 48), (Rgb{0, 0, 0}));
  // Headings in K only (pure blue) within the top 48 rows.
  for (const SwatchSheet& page : pages) {
    // Counted afresh for each page, so a heading on the first page alone is not enough.
    int k = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 800; ++x) {
        const Rgb p = At(*page.A, x, y);
        ASSERT_EQ(p[1] | p[2], 0);
        k += p[0] == 255;
        ASSERT_EQ(At(*page.B, x, y), (Rgb{0, 0, 0}));
      }
    EXPECT_GT(k, 200);
  }
}

// A huge COUNT must not decide how many lines are returned, while a smaller one does cut the list.
// In the case with x=y the keys 0, 2 and x make three, so a cap at the number of keys still
// reaches 2=c. A missing or negative COUNT gives an empty list.
TEST(SwatchSheets, ReaderCapsCountAndKeepsEmptyLines) {
  struct Case {
    const char* Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"[SWATCHES]\nCOUNT=3\n0=a\n1=\n2=c\n", {"a", "", "c"}},
      {"[SWATCHES]\nCOUNT=2000000000\n0=a\n1=b\n", {"a", "b"}},          // COUNT capped at the keys present
      {"[SWATCHES]\nCOUNT=1\n0=a\n1=b\n", {"a"}},
      {"[SWATCHES]\nCOUNT=3\n0=a\n2=c\nx=y\n", {"a", "", "c"}},          // a missing key keeps its place
      {"[SWATCHES]\n0=a\n", {}},                                          // no COUNT
      {"[SWATCHES]\nCOUNT=-5\n0=a\n", {}},
      {"[OTHER]\nCOUNT=2\n0=a\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadProfileSwatches(IniFile::FromText(c.Text)), c.Lines) << c.Text;
}

}  // namespace
}  // namespace kr
