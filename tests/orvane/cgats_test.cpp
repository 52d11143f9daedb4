/*
 * Checks the reading of CGATS measurement text and its conversion into an INI-style profile. Input
 * is built in memory by Ti3 or loaded from the test data by Repro, then goes either to ParseCgats,
 * whose tables are examined directly, or to ProfileFromCgats, whose output is read back through
 * IniFile. Input that cannot be used has to end in Error with a telling message.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"
#include "cgats.h"
#include "cie.h"
#include "swatches.h"

namespace kr::orvane {
namespace {

// An ArgyllCMS-style ".ti3" with a second table after the first.
std::string Ti3(const std::string& rows, const std::string& extraKeywords = "") {
  // The field list spans two lines, so it parses only if a line break there counts as a plain
  // space. NUMBER_OF_SETS is fixed at 3, so rows should hold three sets of eight values. The CAL
  // table that follows has no CMYK fields and must not be the one imported.
  return "CTI3\n\nDESCRIPTOR \"Test press\"  # comment\nORIGINATOR \"Lab\"\n" + extraKeywords +
         "KEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
         "SAMPLE_ID CMYK_C CMYK_M CMYK_Y\nCMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n" +
         rows + "END_DATA\n\nCAL\n\nBEGIN_DATA_FORMAT\nRGB_I RGB_R\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0\nEND_DATA\n";
}

// EXPECT_TRUE marks the test failed for an unreadable file but does not stop it, so the caller
// carries on with whatever text holds.
std::string Repro(const std::string& name) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(std::string(KR_TEST_SOURCE_DIR) + "/tests/data/repro/" + name, text)) << name;
  return text;
}

// Values follow the format in Ti3: id, C, M, Y, K, then XYZ. The first set has no ink and serves
// as the paper; the third totals 55 + 40 + 30 + 100 = 225 %.
const char kRows[] =
    "1 0 0 0 0 84.48 87.62 74.57\n"
    "2 100 0 0 0 13.55 20.35 50.28\n"
    "3 55 40 30 100 1.2 1.25 1.1\n";

TEST(OrvaneCgats, ParsesKeywordsFormatAndRowsOfEveryTable) {
  const std::vector<CgatsTable> t = ParseCgats(Ti3(kRows));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].FileType, "CTI3");
  EXPECT_EQ(t[0].Keywords.at("DESCRIPTOR"), "Test press");
  EXPECT_EQ(t[0].Keywords.at("DEVICE_CLASS"), "OUTPUT");
  ASSERT_EQ(t[0].Fields.size(), 8u);
  // The lookup ignores case and counts from 0 with SAMPLE_ID first, so CMYK_K is column 4; an
  // absent field gives -1.
  EXPECT_EQ(t[0].Field("cmyk_k"), 4);
  EXPECT_EQ(t[0].Field("LAB_L"), -1);
  ASSERT_EQ(t[0].Rows.size(), 3u);
  EXPECT_EQ(t[0].Rows[2][4], "100");
  EXPECT_EQ(t[1].FileType, "CAL");
  EXPECT_EQ(t[1].Rows.size(), 1u);
}

TEST(OrvaneCgats, RefusesBrokenStructure) {
  const std::string cases[] = {
      "CTI3\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2 3\nEND_DATA\n",  // not whole rows
      "CTI3\nBEGIN_DATA\n1 2\nEND_DATA\n",                                             // no format
      "CTI3\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2\n",             // not closed
      "CTI3\nDESCRIPTOR \"open\n",                                                     // open quote
  };
  for (const std::string& c : cases) EXPECT_THROW(ParseCgats(c), Error) << c;
}

TEST(OrvaneCgats, ImportsIntoAProfileWithSwatches) {
  ImportOptions o;
  o.InkSet = 1;
  o.Resolution = 720;
  o.Media = "Glossy Film";
  const IniFile p = IniFile::FromText(ProfileFromCgats(Ti3(kRows, "TOTAL_INK_LIMIT \"300.0\"\n"), "file", o));
  EXPECT_EQ(p.ReadString("Search Info", "Profile_Catagory", ""), "CLR");
  EXPECT_EQ(p.ReadString("Search Info", "PRN_Catagory", ""), "ROLAND_CJ70");
  EXPECT_EQ(p.ReadString("Search Info", "INK_Set", ""), "CMYK_OrGr");
  EXPECT_EQ(p.ReadString("Search Info", "Output_Catagory", ""), "NORMAL");
  EXPECT_EQ(p.ReadString("Search Info", "MEDIA_Catagory", ""), "Glossy Film");
  EXPECT_FALSE(p.ReadString("Search Info", "INK_Catagory", "").empty());
  // The file's DESCRIPTOR wins over the name passed in; the L*a*b* test below has no DESCRIPTOR
  // and gets the name.
  EXPECT_EQ(p.ReadString("Profile Info", "Profile_Desc", ""), "Test press");
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "XResolution", 0), 720);
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "Inkset", -1), 1);
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "UCR_MaxInk", 0), 765);  // the file's 300 %
  for (const char* key : {"UCR_X1", "UCR_Y1", "UCR_X2", "UCR_Y2"})      // the compiler chooses the curve
    EXPECT_EQ(p.ReadString("PrintedSettings", key, "none"), "none") << key;
  EXPECT_EQ(p.ReadInteger("SWATCHES", "COUNT", 0), 3);
  // K, C, M, Y order; percent to 0..255 rounded.
  EXPECT_EQ(p.ReadString("SWATCHES", "1", "").substr(0, 20), "00,FF,00,00,00,00, C");
  // Percent times 2.55: K 100 gives 255 (FF), C 55 gives 140.25 (8C), M 40 gives 102 (66). Y 30
  // gives 76.5 and the expected 4C is 76, so a change of rounding method can break this line. Keys
  // count from 0, so this is the third data set.
  EXPECT_EQ(p.ReadString("SWATCHES", "2", "").substr(0, 36), "FF,8C,66,4C,00,00, C,1.20,1.25,1.10,");
  EXPECT_EQ(p.ReadString("SWATCHES", "0", "").substr(0, 38), "00,00,00,00,00,00, C,84.48,87.62,74.57");
}

TEST(OrvaneCgats, ReadsLabReadingsAndDefaultsTheInkLimitToTheLargestTotal) {
  const std::string lab =
      "CGATS.17\nBEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n"
      "0 0 0 0 95 0 -2\n100 0 0 0 55 -37 -50\n80 70 70 100 12 1 2\nEND_DATA\n";
  const IniFile p = IniFile::FromText(ProfileFromCgats(lab, "press", {}));
  // The last set has the largest total, 80 + 70 + 70 + 100 = 320 %, and 320 * 2.55 = 816.
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "UCR_MaxInk", 0), 816);  // 320 %
  EXPECT_EQ(p.ReadString("Profile Info", "Profile_Desc", ""), "press");
  // The paper's reading as XYZ: back to the file's L*a*b* within the two decimals written.
  const std::vector<std::string> f = SplitCommaText(p.ReadString("SWATCHES", "0", ""));
  // Six ink amounts and the C marker fill items 0 to 6, so the XYZ reading sits in 7 to 9 and
  // needs ten items.
  ASSERT_GE(f.size(), 10u);
  const Lab back = XyzToLab({*ParseFloat(f[7]), *ParseFloat(f[8]), *ParseFloat(f[9])}, kD50White);
  EXPECT_NEAR(back.L, 95, 0.01);
  EXPECT_NEAR(back.B, -2, 0.02);
}

TEST(OrvaneCgats, RefusesFilesAndOptionsItCannotUse) {
  struct Case {
    std::string Text;
    ImportOptions Options;
    std::string Message;
  };
  ImportOptions badSet;
  badSet.InkSet = 7;
  ImportOptions badLimit;
  badLimit.InkLimit = 450;
  const std::string rgb = "CTI3\nBEGIN_DATA_FORMAT\nRGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0 0 1 1 1\nEND_DATA\n";
  // 101 is just over full ink, and K 5 in the first set leaves no patch without ink. Messages are
  // matched as substrings.
  const Case cases[] = {
      {rgb, {}, "no table with CMYK device values"},
      {Ti3("1 0 0 0 0 84.48 87.62 74.57\n2 100 0 0 0 13.55 20.35 50.28\n3 101 0 0 0 1 1 1\n"), {}, "outside 0..100 %"},
      {Ti3("1 0 0 0 0 84.48 87.62 74.57\n2 100 0 0 0 13.55 -20.35 50.28\n3 1 0 0 0 1 1 1\n"), {}, "is negative"},
      {Ti3("1 0 0 0 0 84.48 87.62 74.57\n2 100 0 0 0 13.55 x 50.28\n3 1 0 0 0 1 1 1\n"), {}, "is not a number"},
      {Ti3("1 0 0 0 5 84.48 87.62 74.57\n2 100 0 0 0 13.55 20.35 50.28\n3 1 0 0 0 1 1 1\n"), {}, "no paper patch"},
      {Ti3(kRows), badSet, "is not an ink set"},
      {Ti3(kRows), badLimit, "outside 100..400 %"},
      // A reading that overflows in the conversion never becomes "inf" in SWATCHES.
      {Repro("cgats-huge-lab-l.ti3"), {}, "data set 1: L*a*b* reading 1e200 0 0 is out of range"},
  };
  for (const Case& c : cases) {
    try {
      ProfileFromCgats(c.Text, "x", c.Options);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST(OrvaneCgats, ADataFormatAfterDataBeginsTheNextTable) {
  // Rows keep the fields they were read with; the import takes the table that
  // has the device values and never indexes a row with another table's fields.
  const std::vector<CgatsTable> t = ParseCgats(Repro("cgats-refined-format-oob.ti3"));
  ASSERT_EQ(t.size(), 2u);
  // A row of another length than its table's field list would make a lookup through Field read the
  // wrong cell or past the end.
  for (const CgatsTable& table : t)
    for (const auto& row : table.Rows) EXPECT_EQ(row.size(), table.Fields.size());
  EXPECT_EQ(t[0].Fields, std::vector<std::string>{"CMYK_C"});
  EXPECT_EQ(t[1].Fields.size(), 7u);
  // Both outcomes are accepted: an import, or a refusal whose message mentions CGATS.
  try {
    ProfileFromCgats(Repro("cgats-refined-format-oob.ti3"), "x", {});
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("CGATS"), std::string::npos) << e.what();
  }
  // Either result will do, as long as the run neither crashes nor throws something other than
  // Error, and an accepted profile holds no infinite number.
  for (const char* name : {"cgats-fuzzer-crash-fa63e2e0.ti3", "cgats-fuzzer-violation-a3786006.ti3"}) {
    try {
      const std::string p = ProfileFromCgats(Repro(name), "x", {});
      EXPECT_EQ(p.find("inf"), std::string::npos) << name;
    } catch (const Error&) {
    }
  }
}

}  // namespace
}  // namespace kr::orvane
