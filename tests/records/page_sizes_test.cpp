/*
 * Checks the tables and text rules behind page sizes, resolution fields and print modes. Standard
 * sizes are turned into tab-separated items and parsed back to millimetres, which ties
 * StandardPageSizeItem and ParseStandardPageSizeItem to one format. The remaining tests feed typed
 * text to ParseIntegerField and mode names to ApplyPrintMode, with cases on both sides of each
 * limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "records/page_sizes.h"
#include "records/print_modes.h"
#include "records/settings_block.h"

using namespace kr;

namespace {

TEST(RecordsPageSizes, EveryItemCarriesItsValuesAndParsesBackToMillimetres) {
  std::set<std::string_view> names;
  for (const StandardPageSize& size : kStandardPageSizes) {
    SCOPED_TRACE(std::string(size.Name));
    EXPECT_TRUE(names.insert(size.Name).second) << "duplicate name";
    const std::string item = StandardPageSizeItem(size);
    // An item without a tab makes find return npos, and substr then yields the whole text, so this
    // holds for name-only items too.
    EXPECT_EQ(item.substr(0, item.find('\t')), size.Name);
    const auto mm = ParseStandardPageSizeItem(item);
    // A size with unit 0 has no fixed measures: its item is the bare name and parsing it gives no
    // value.
    if (size.Unit == 0) {
      EXPECT_EQ(item, size.Name);
      EXPECT_FALSE(mm);
      continue;
    }
    ASSERT_TRUE(mm);
    const double factor = size.Unit == 'i' ? 25.4 : 1.0;
    EXPECT_DOUBLE_EQ(mm->Width, size.W * factor);
    EXPECT_DOUBLE_EQ(mm->Height, size.H * factor);
  }
  // Every insert above succeeded, so 42 names also means 42 table entries, and index 41 below is
  // the last one.
  EXPECT_EQ(names.size(), 42u);
  EXPECT_EQ(kStandardPageSizes[41].Name, "Custom");
}

// Inches are converted, so 8.5 by 11 becomes 215.9 by 279.4. Any other unit text tried here leaves
// the numbers as millimetres, while a missing part or a word in place of a number gives no value.
TEST(RecordsPageSizes, ItemTextRules) {
  struct Case {
    const char* Item;
    bool Has;
    double W, H;
  } cases[] = {
      {"ANSI A\t8.5\t11\ti", true, 215.9, 279.4},
      {"X\t8.5 11 i", true, 215.9, 279.4},   // blanks split too
      {"X\t10\t20\tm", true, 10, 20},
      {"X\t10\t20\tI", true, 10, 20},        // only exactly "i" is inches
      {"X\t10\t20\tinch", true, 10, 20},
      {"X\t10\t20", false, 0, 0},            // fewer than three parts
      {"Custom", false, 0, 0},               // no tab
      {"X\tten\t20\ti", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    const auto mm = ParseStandardPageSizeItem(c.Item);
    ASSERT_EQ(mm.has_value(), c.Has);
    if (!c.Has) continue;
    EXPECT_NEAR(mm->Width, c.W, 1e-9);
    EXPECT_NEAR(mm->Height, c.H, 1e-9);
  }
}

// The limits are 1 and 9600, both included. Blanks around the number are accepted, but a trailing
// letter, a fraction or a value too large for an int is refused and not cut down to its leading
// digits.
TEST(RecordsPageSizes, IntegerFieldsAcceptWholeNumbersInRangeOnly) {
  struct Case {
    const char* Text;
    bool Ok;
    int Value;
  } cases[] = {{"360", true, 360}, {" 720 ", true, 720}, {"1", true, 1}, {"9600", true, 9600},
               {"", false, 0},     {"  ", false, 0},     {"0", false, 0}, {"-360", false, 0},
               {"9601", false, 0}, {"36o", false, 0},    {"3.5", false, 0}, {"99999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts with old text to show that success clears the reason; on failure it must name the
    // field.
    std::string why = "stale";
    const auto v = ParseIntegerField(kXDpiField, c.Text, why);
    ASSERT_EQ(v.has_value(), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(*v, c.Value);
      EXPECT_TRUE(why.empty());
    } else {
      EXPECT_NE(why.find("X Dpi"), std::string::npos) << why;
    }
  }
}

// Names are compared exactly. CUSTOM leaves the block alone, DRAFT sets 180 dpi and 2 passes, and
// the other names tried, even draft, custom and the empty one, get the values of NORMAL.
TEST(RecordsPrintModes, ApplyingByName) {
  struct Case {
    const char* Name;
    int X, Y, Passes, Dot;
  } cases[] = {{"DRAFT", 180, 180, 2, 0}, {"NORMAL", 360, 360, 4, 0}, {"HIRES", 360, 360, 4, 0},
               {"draft", 360, 360, 4, 0}, {"", 360, 360, 4, 0},       {"CUSTOM", 720, 1440, 8, 3},
               {"custom", 360, 360, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SettingsBlock s{};
    // None of these values belongs to DRAFT or NORMAL, so a field that the mode failed to set
    // would show. InkSet has to survive every mode.
    s.XResolution = 720;
    s.YResolution = 1440;
    s.Passes = 8;
    s.DotStyle = 3;
    s.InkSet = 2;
    ApplyPrintMode(s, c.Name);
    EXPECT_EQ(s.XResolution, c.X);
    EXPECT_EQ(s.YResolution, c.Y);
    EXPECT_EQ(s.Passes, c.Passes);
    EXPECT_EQ(s.DotStyle, c.Dot);
    EXPECT_EQ(s.InkSet, 2);
  }
}

}  // namespace
