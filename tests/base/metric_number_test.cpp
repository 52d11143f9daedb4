/*
 * Pins how a typed length is read into millimetres and how a length is written out again.
 * ParseLengthEntry sorts a text into a number, a bare unit or nothing usable, and the table
 * compares the value or the unit's factor accordingly. The other tests cover the opposite
 * direction with FormatLength and LengthHint, then the limits on decimals and range and the text
 * meant for the clipboard.
 */
#include "base/metric_number.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kr;

namespace {

// Display decides the value where the text names no unit: "7" shown in centimetres is 7 x 10 = 70
// mm, and "1.5" shown in inches is 1.5 x 25.4 = 38.1 mm.
struct CommitCase {
  const char* Text;
  LengthUnit Display;
  LengthEntry::Kind What;
  double Mm;  // the value for Number, the unit's factor for Unit
};

TEST(MetricNumber, CommitTable) {
  using K = LengthEntry::Kind;
  // Shown text reads back with its rounding: 1257 mm is displayed as "49.488 in", and 49.488 x
  // 25.4 gives 1256.9952 mm, not 1257.
  const CommitCase cases[] = {
      {"12 cm", LengthUnit::umm, K::Number, 120.0},
      {"5 mm", LengthUnit::uin, K::Number, 5.0},
      {"2 yd", LengthUnit::umm, K::Number, 1828.8},
      {"3 ft", LengthUnit::umm, K::Number, 914.4},
      {"1 m", LengthUnit::umm, K::Number, 1000.0},
      {"12 in", LengthUnit::umm, K::Number, 304.8},
      {"8.5\"", LengthUnit::umm, K::Number, 215.9},  // the double quote means inches
      {"1\"", LengthUnit::umm, K::Number, 25.4},
      {"1'", LengthUnit::umm, K::Number, 304.8},     // the single quote means feet
      {"12 CM", LengthUnit::umm, K::Number, 120.0},
      {"7", LengthUnit::ucm, K::Number, 70.0},       // no unit: the display unit
      {"1.5", LengthUnit::uin, K::Number, 38.1},
      {"1e3", LengthUnit::umm, K::Number, 13.0},     // the letter e is dropped
      {"-20", LengthUnit::umm, K::Number, -20.0},
      {"abc", LengthUnit::umm, K::Number, 0.0},      // no digits: 0
      {"1257.0 mm", LengthUnit::uin, K::Number, 1257.0},
      {"49.488 in", LengthUnit::umm, K::Number, 1256.9952},
      {"0.500 M", LengthUnit::um, K::Number, 500.0},  // the shown text reads back
      {"1.000 Y", LengthUnit::uy, K::Number, 914.4},
      {"", LengthUnit::umm, K::Keep, 0},
      {"1.2.3", LengthUnit::umm, K::Keep, 0},        // does not convert
      {"-", LengthUnit::umm, K::Keep, 0},
      {"5-3", LengthUnit::umm, K::Keep, 0},
      {"in", LengthUnit::umm, K::Unit, 25.4},
      {"I", LengthUnit::umm, K::Unit, 25.4},
      {"\"", LengthUnit::umm, K::Unit, 25.4},
      {"'", LengthUnit::umm, K::Unit, 304.8},
      {"ft", LengthUnit::umm, K::Unit, 304.8},
      {"MM", LengthUnit::uin, K::Unit, 1.0},
      {" cm ", LengthUnit::umm, K::Unit, 10.0},
      {"m", LengthUnit::umm, K::Unit, 1000.0},
      {"y", LengthUnit::umm, K::Unit, 914.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const LengthEntry e = ParseLengthEntry(c.Text, c.Display);
    // This has to stop the test on a mismatch, because What decides which field of the entry is
    // compared below.
    ASSERT_EQ(e.What, c.What);
    if (c.What == K::Number) {
      EXPECT_FLOAT_EQ(e.Mm, static_cast<float>(c.Mm));
      // A trip through float changes nothing, so the value was already rounded; 38.1 kept in full
      // double precision would fail here.
      EXPECT_EQ(e.Mm, static_cast<float>(e.Mm));  // single precision
    }
    if (c.What == K::Unit) {
      // Comparing factors lets several spellings share one expectation: "in", "I" and the double
      // quote come to 25.4.
      EXPECT_EQ(LengthUnitFactor(e.Unit), c.Mm);
    }
  }
}

TEST(MetricNumber, NumbersBeyondSinglePrecisionKeepTheValue) {
  // A one with sixty zeros is 1e60, far above the largest float of about 3.4e38, so the entry is
  // dropped instead of becoming infinity.
  const std::string huge = "1" + std::string(60, '0');
  EXPECT_EQ(ParseLengthEntry(huge, LengthUnit::umm).What, LengthEntry::Kind::Keep);
}

TEST(MetricNumber, FormatsPerUnitWithAPointAndAHint) {
  // Without a third argument the unit sets the decimals: three for inches, one for millimetres,
  // two for centimetres.
  EXPECT_EQ(FormatLength(1257, LengthUnit::uin), "49.488 in");
  EXPECT_EQ(FormatLength(12, LengthUnit::umm), "12.0 mm");
  EXPECT_EQ(FormatLength(12, LengthUnit::ucm), "1.20 cm");
  EXPECT_EQ(FormatLength(500, LengthUnit::um), "0.500 M");
  EXPECT_EQ(FormatLength(914.4, LengthUnit::uy), "1.000 Y");
  EXPECT_EQ(FormatLength(304.8, LengthUnit::uf), "1.000 F");
  // An explicit count replaces the unit's own, and a count of 0 drops the decimal point as well.
  EXPECT_EQ(FormatLength(12, LengthUnit::umm, 0), "12 mm");
  EXPECT_EQ(FormatLength(25.4, LengthUnit::uin, 5), "1.00000 in");
  EXPECT_EQ(LengthHint(914.4), "914.4 mm\n36.000 inches\n3.000 feet\n1.000 Yards");
}

TEST(MetricNumber, DecimalsAndRange) {
  // Both -1 and 255 stand for "as the unit has it" and come back as the same constant.
  EXPECT_EQ(NormaliseLengthDecimals(-1, 32767), kLengthUnitDecimals);
  EXPECT_EQ(NormaliseLengthDecimals(255, 32767), kLengthUnitDecimals);
  // With a second argument as large as 32767 the ceiling is 14 decimals; a second argument of 6
  // brings 10 down to 4.
  EXPECT_EQ(NormaliseLengthDecimals(20, 32767), 14);
  EXPECT_EQ(NormaliseLengthDecimals(3, 32767), 3);
  EXPECT_EQ(NormaliseLengthDecimals(10, 6), 4);
  EXPECT_TRUE(LengthInRange(-5, 0, 0));  // no range: anything, negative too
  // Both ends belong to the range, so 10 and 20 pass while 9.99 and 20.01 do not.
  EXPECT_TRUE(LengthInRange(10, 10, 20));
  EXPECT_TRUE(LengthInRange(20, 10, 20));
  EXPECT_FALSE(LengthInRange(9.99, 10, 20));
  EXPECT_FALSE(LengthInRange(20.01, 10, 20));
}

TEST(MetricNumber, ClipboardText) {
  // The grouping comma and the mm are dropped; a text without digits still yields a 0, which is
  // why "- " becomes "-0".
  EXPECT_EQ(LengthClipboardText("1,257.0 mm"), "1257.0");
  EXPECT_EQ(LengthClipboardText(" mm"), "0");
  EXPECT_EQ(LengthClipboardText("- "), "-0");
  EXPECT_EQ(LengthClipboardText("0.500 M"), "0.500M");
}

}  // namespace
