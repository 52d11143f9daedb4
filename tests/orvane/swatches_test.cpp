/*
 * Checks the text form of ink swatches: writing a patch as a line, picking numbered lines out of a
 * [SWATCHES] section, and parsing them into a measurement set. Many of the tests start from a list
 * known to be good, a paper patch followed by a ramp of one ink, and then add, remove or damage a
 * line. Key handling goes through ReadSwatchLines; the refusal tests number their lines directly
 * and hand them to ParseMeasurements.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/ini_file.h"
#include "swatches.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

std::vector<RawSwatch> Lines(const std::vector<std::string>& texts) {
  std::vector<RawSwatch> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({static_cast<int>(i), texts[i]});
  return out;
}

// A valid set of `n` colour patches after a paper patch.
std::vector<std::string> Valid(int n = kMinimumPatches) {
  std::vector<std::string> v{"00,00,00,00,00,00, C,79.48,82.35,70.61,FFFFFF"};
  // Ink 1 rises by 12 per patch, so no two patches are alike. `n` may go up to 21 (252); 22 would
  // give 264, above the FF limit of an amount.
  for (int i = 1; i <= n; ++i) v.push_back(FormatSwatchLine(test::SyntheticLine({0, i * 12, 0, 0, 0, 0})));
  return v;
}

TEST(OrvaneSwatches, FormatsTheSwatchLineLayout) {
  SwatchLine l;
  l.Amounts = {0, 255, 0, 0, 0, 0};
  l.Values = {11.456, 16.77, 47.3149};
  l.Display = 0xB58100;
  EXPECT_EQ(FormatSwatchLine(l), "00,FF,00,00,00,00, C,11.46,16.77,47.31,B58100");
  l.Spacer = true;
  l.Amounts = {0x0F, 0x1F, 0xA0, 0, 0, 0xEF};
  // Six amounts with their commas take 18 characters and " S," three more, so 21 characters cover
  // the part that changed.
  EXPECT_EQ(FormatSwatchLine(l).substr(0, 21), "0F,1F,A0,00,00,EF, S,");
}

TEST(OrvaneSwatches, ReadsPatchesSkippingSpacersAndEmptyLines) {
  IniFile ini = IniFile::FromText(
      "[SWATCHES]\nCOUNT=5\n0=\n1=00,00,00,00,00,00, C,80.00,82.00,70.00,FFFFFF\n"
      "2=0,0,0,0,0,0, S,100.00,100.00,100.00,FFFFFF\n4=FF,00,00,00,00,00, C,1.50,1.60,1.40,000000\n"
      "5=00,FF,00,00,00,00, C,11.46,16.77,47.31,B58100\n");
  const std::vector<RawSwatch> raw = ReadSwatchLines(ini);
  ASSERT_EQ(raw.size(), 3u);  // key 0 empty, key 3 missing, key 5 beyond COUNT
  EXPECT_EQ(raw[2].Key, 4);
  std::vector<RawSwatch> lines = raw;
  // Two patches are too few to parse, so the valid lines are added. Their keys start at 3 + 10 =
  // 13, clear of keys 1, 2 and 4.
  for (const std::string& s : Valid()) lines.push_back({static_cast<int>(lines.size()) + 10, s});
  const MeasurementSet set = ParseMeasurements(lines);
  EXPECT_EQ(set.Patches.size(), 2u + Valid().size());
  EXPECT_EQ(set.PaperPatches, 2);
  // The paper is the mean of both paper patches, 82.175; the spacer's 100.00 must not enter it.
  EXPECT_NEAR(set.Paper.Y, (82.00 + 82.35) / 2, 1e-9);
  EXPECT_TRUE(set.InkUsed[0]);
  EXPECT_TRUE(set.InkUsed[1]);
  EXPECT_FALSE(set.InkUsed[4]);
  EXPECT_DOUBLE_EQ(set.Patches[1].Inks[0], 1.0);
  // Dropping the spacer moves this patch to index 1, but it keeps the key it had in the file.
  EXPECT_EQ(set.Patches[1].Key, 4);
}

TEST(OrvaneSwatches, ACountBeyondTheKeysPresentReadsOnlyThoseKeys) {
  std::string text;
  ASSERT_TRUE(ReadWholeFile(std::string(KR_TEST_SOURCE_DIR) + "/tests/data/repro/orvane-swatches-count-max.icc", text));
  const std::vector<RawSwatch> raw = ReadSwatchLines(IniFile::FromText(text));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].Key, 0);
}

TEST(OrvaneSwatches, RefusesBadLinesNamingThem) {
  struct Case {
    std::string Line, Message;
  };
  const Case cases[] = {
      {"00,FF,00,00,00,00,11.46,16.77,47.31", "line 7: no patch kind"},
      {"00,FF,00,00, C,11.46,16.77,47.31,B58100", "line 7: inconsistent ink counts: 4 ink amounts"},
      {"00,FF,00,00,00,00,00, C,11.46,16.77,47.31", "inconsistent ink counts: 7"},
      {"00,FG,00,00,00,00, C,11.46,16.77,47.31", "Cyan amount \"FG\" is not a hexadecimal"},
      {"00,100,00,00,00,00, C,11.46,16.77,47.31", "Cyan amount \"100\""},
      {"-1,00,00,00,00,00, C,11.46,16.77,47.31", "Black amount \"-1\" is negative"},
      {"00,FF,00,00,00,00, C,11.46,-0.01,47.31", "measured value \"-0.01\" is negative"},
      {"00,FF,00,00,00,00, C,11.46,abc,47.31", "measured value \"abc\" is not a number"},
      {"00,FF,00,00,00,00, C,11.46,16.77", "the three measured values are missing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> v = Valid();
    v.insert(v.begin() + 7, c.Line);
    try {
      ParseMeasurements(Lines(v));
      // ADD_FAILURE does not leave the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.Line;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("SWATCHES line 7"), std::string::npos) << e.what();
    }
  }
}

TEST(OrvaneSwatches, RefusesSetsWithoutPaperOrWithTooFewPatches) {
  std::vector<std::string> noPaper = Valid();
  noPaper.erase(noPaper.begin());
  // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          ParseMeasurements(Lines(noPaper));
        } catch (const Error& e) {
          EXPECT_NE(std::string(e.what()).find("no paper patch"), std::string::npos);
          throw;
        }
      },
      Error);
  EXPECT_NO_THROW(ParseMeasurements(Lines(Valid(kMinimumPatches))));
  EXPECT_THROW(
      {
        try {
          ParseMeasurements(Lines(Valid(kMinimumPatches - 1)));
        } catch (const Error& e) {
          EXPECT_NE(std::string(e.what()).find("Too few patches: 19"), std::string::npos);
          throw;
        }
      },
      Error);
  EXPECT_THROW(ParseMeasurements({}), Error);
  // A lone hex digit C among the amounts is an amount, not the patch kind.
  std::vector<std::string> v = Valid();
  v.push_back("C,0,0,0,0,0, C,50.00,50.00,50.00");
  // The leading C is hexadecimal 12, hence 12 / 255.
  EXPECT_DOUBLE_EQ(ParseMeasurements(Lines(v)).Patches.back().Inks[0], 12 / 255.0);
}

}  // namespace
}  // namespace kr::orvane
