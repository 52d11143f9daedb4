/*
 * Checks how profiles are scored and searched, how their fields, defaults and ink set names are
 * read, how the details text is built, and how a GMA record is stored inside a profile. The
 * fixture gives each test a temporary folder and points KESTRANE_HOST_DIR at its host subfolder. A
 * bare profile name is therefore looked up in host/Profiles, while a full path is used as it
 * stands. Tests that need a profile write a small INI file first, then call the reader and compare
 * its result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/ini_file.h"
#include "profiles/profile_file.h"
#include "profiles/profile_info.h"
#include "records/settings_block.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// Dir ends in a slash, so the tests build paths by simply appending a name. The environment
// variable has to be set before a test body runs, because bare profile names are resolved through
// it.
class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's folders.
    Dir = (fs::temp_directory_path() /
           ("kr-profiles-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string() +
          "/";
    // Files left by an earlier run with the same process id would become extra candidates in the
    // closest-profile search, so the folder starts out empty.
    fs::remove_all(Dir);
    // Creating the nested path also creates Dir itself.
    fs::create_directories(Dir + "host/Profiles");
    ::setenv("KESTRANE_HOST_DIR", (Dir + "host").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KESTRANE_HOST_DIR");
    fs::remove_all(Dir);
  }
  // A profile with the given search fields.
  std::string Write(const std::string& name, const std::string& prn, int inkset, int res, const std::string& ink,
                    const std::string& media, const std::string& output) {
    // The category is fixed to CLR, as in Wanted(), so it never causes a mismatch here. Only the X
    // resolution is written. The returned full path has the same form as the result of
    // FindClosestProfile, so the two can be compared directly.
    IniFile ini(Dir + name);
    ini.WriteString("Search Info", "Profile_Catagory", "CLR");
    ini.WriteString("Search Info", "PRN_Catagory", prn);
    ini.WriteString("Search Info", "INK_Catagory", ink);
    ini.WriteString("Search Info", "MEDIA_Catagory", media);
    ini.WriteString("Search Info", "Output_Catagory", output);
    ini.WriteInteger("PrintedSettings", "Inkset", inkset);
    ini.WriteInteger("PrintedSettings", "XResolution", res);
    ini.Save(true);
    return Dir + name;
  }
  std::string Dir;
};

// The request the candidates are measured against. Tests change one copy of it, or write files
// that differ from it in chosen fields.
ProfileInfo Wanted() {
  ProfileInfo w;
  w.ProfileCategory = "CLR";
  w.PrinterCategory = "ROLAND_CJ70";
  w.InkSetNumber = 0;
  w.XResolution = w.YResolution = 720;
  w.InkCategory = "DYE";
  w.MediaCategory = "GLOSS";
  w.OutputCategory = "NORMAL";
  return w;
}

}  // namespace

// The score names the first stage that fails: -1 for category or printer, 0 for ink set number, 1
// for resolution, 2 for ink category, 3 for media, 4 for output, and 5 when all agree. Several
// cases therefore break a later field as well, to prove that it no longer counts. The resolution
// may be off by less than 20: 739 against 720 passes, 740 and 700 do not.
TEST_F(Profiles, MatchScores) {
  struct Case {
    const char* Name;
    void (*Change)(ProfileInfo&);
    int Score;
  };
  const Case cases[] = {
      {"full match", [](ProfileInfo&) {}, 5},
      {"printer differs, all else equal", [](ProfileInfo& p) { p.PrinterCategory = "OTHER"; }, -1},
      {"category differs", [](ProfileInfo& p) { p.ProfileCategory = "TRC"; }, -1},
      {"case matters", [](ProfileInfo& p) { p.PrinterCategory = "roland_cj70"; }, -1},
      {"ink set number", [](ProfileInfo& p) { p.InkSetNumber = 1; p.InkCategory = "X"; }, 0},
      {"resolution 740", [](ProfileInfo& p) { p.XResolution = 740; }, 1},
      {"resolution 700", [](ProfileInfo& p) { p.XResolution = 700; }, 1},
      {"resolution 739 goes on", [](ProfileInfo& p) { p.XResolution = 739; }, 5},
      {"ink category", [](ProfileInfo& p) { p.InkCategory = "PIGMENT"; p.MediaCategory = "X"; }, 2},
      {"media category", [](ProfileInfo& p) { p.MediaCategory = "MATTE"; p.OutputCategory = "X"; }, 3},
      {"output category", [](ProfileInfo& p) { p.OutputCategory = "HIRES"; }, 4},
      {"only the X resolution counts", [](ProfileInfo& p) { p.YResolution = 1; }, 5},
  };
  // Each case starts from a fresh copy, so changes do not add up from one case to the next.
  for (const Case& c : cases) {
    ProfileInfo candidate = Wanted();
    c.Change(candidate);
    EXPECT_EQ(ProfileMatchScore(Wanted(), candidate), c.Score) << c.Name;
  }
}

TEST_F(Profiles, FindClosestKeepsTheFirstOfEqualScores) {
  const GcrRecord gcr = StartupWorkingGcr();
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir, gcr), "") << "no profile at all";
  fs::create_directories(Dir + "dir.icc");  // a folder is no profile
  // A regular file with another extension must be passed over too.
  IniFile(Dir + "notes.txt").Save(true);
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir, gcr), "");

  // All score -1: still the first file.
  const std::string b = Write("b.icc", "OTHER", 0, 720, "DYE", "GLOSS", "NORMAL");
  // Written after b.icc but expected to win the tie, so the order is that of the names and not of
  // creation.
  const std::string a = Write("a.icc", "OTHER", 0, 720, "DYE", "GLOSS", "NORMAL");
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir, gcr), a);
  // A higher score wins; an equal later one does not replace it.
  const std::string c = Write("c.ICC", "ROLAND_CJ70", 0, 720, "DYE", "MATTE", "NORMAL");  // 3
  // Both files stop at the media category, so the differing output of d.icc does not lower its
  // score. The upper-case extension of c.ICC counts as a profile as well.
  Write("d.icc", "ROLAND_CJ70", 0, 720, "DYE", "MATTE", "HIRES");                          // 3
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir, gcr), c);
  // 735 is 15 away from 720, inside the tolerance, so this file still gets the full 5.
  const std::string e = Write("e.icc", "ROLAND_CJ70", 0, 735, "DYE", "GLOSS", "NORMAL");  // 5
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir, gcr), e);
  EXPECT_EQ(FindClosestProfile(Wanted(), Dir.substr(0, Dir.size() - 1), gcr), e) << "folder without the slash";
}

// A file that does not exist raises no error: the fields take fixed defaults, and the UCR values
// come from the working record passed in.
TEST_F(Profiles, ReadProfileInfoDefaultsAndConversions) {
  const GcrRecord w{0.15, 0.7, 0.4, 0.9, 800, 0};
  const ProfileInfo none = ReadProfileInfo(Dir + "missing.icc", w);
  EXPECT_EQ(none.ProfileCategory, "");
  EXPECT_TRUE(none.GenericProfile);
  EXPECT_EQ(none.OutputCategory, "CUSTOM");
  EXPECT_EQ(none.XResolution, 1);
  EXPECT_EQ(none.YResolution, 1);
  // The profile holds these values as float and the record as double. 0.15 has no exact form in
  // either, so the expected value must be narrowed in the same way before comparing.
  EXPECT_EQ(none.UcrX1, static_cast<float>(w.X1));
  EXPECT_EQ(none.UcrY2, static_cast<float>(w.Y2));
  EXPECT_EQ(none.UcrMaxInk, w.MaxInk);
  EXPECT_EQ(none.UcrMode, w.Mode);
  EXPECT_EQ(none.InkSetNumber, 0);

  IniFile ini(Dir + "host/Profiles/P.icc");
  ini.WriteString("Search Info", "INK_Set", "CMYK_OrGr plus a long tail of text");
  ini.WriteString("Search Info", "Generic_Profile", "0");
  // No YResolution key is written, and the X value is expected in both fields.
  ini.WriteString("PrintedSettings", "XResolution", "1440");
  ini.WriteString("PrintedSettings", "UCR_X1", "0.3");
  ini.WriteString("PrintedSettings", "UCR_MaxInk", "700");
  ini.WriteString("PrintedSettings", "Inkset", "1");
  ini.Save(true);
  const ProfileInfo p = ReadProfileInfo("P.icc", w);  // a bare name: the host's Profiles folder
  // The name is cut to 20 characters, which ends it in the middle of "long".
  EXPECT_EQ(p.InkSetName, "CMYK_OrGr plus a lon");
  EXPECT_EQ(p.InkSetName.size(), 20u);
  EXPECT_FALSE(p.GenericProfile);
  EXPECT_EQ(p.XResolution, 1440);
  EXPECT_EQ(p.YResolution, 1440);
  EXPECT_EQ(p.UcrX1, 0.3f);
  EXPECT_EQ(p.UcrY1, static_cast<float>(w.Y1)) << "missing key: the working record";
  EXPECT_EQ(p.UcrMaxInk, 700);
  EXPECT_EQ(p.InkSetNumber, 1);
}

TEST_F(Profiles, InkSetIndexOfAName) {
  // Index 2 is left out because it is also the answer for an unknown name, so it would not prove a
  // match.
  for (int i : {0, 1, 5, 10}) EXPECT_EQ(ProfileInkSetIndex(InkSetName(i)), i) << InkSetName(i);
  EXPECT_EQ(ProfileInkSetIndex("cmyk"), 2) << "exact comparison";
  EXPECT_EQ(ProfileInkSetIndex("?"), 2) << "the unused entries are no ink set";
  EXPECT_EQ(ProfileInkSetIndex(""), 2);
  EXPECT_EQ(ProfileInkSetIndex(InkSetName(11)), 2) << "entries 0..10 only";
}

TEST_F(Profiles, DetailsText) {
  IniFile ini(Dir + "host/Profiles/Gloss.icc");
  ini.WriteString("Profile Info", "Profile_Desc", "Glossy film");
  ini.WriteString("Profile Info", "Ink_Set", "CMYK");
  ini.WriteString("Profile Info", "Media_Name", "Film 3");
  ini.WriteString("Profile Info", "DPI", "720x720");
  ini.Save(true);
  // The layout is fixed at twelve entries: a label, a tab and the value, with an empty label on
  // continuation lines. Keys absent from the file show as "Unknown", "?" or "Normal" instead of
  // shortening the list.
  const std::vector<std::string> expected = {"Desc\tGlossy film", "",        "Name\tGloss.icc", "Ink\tCMYK",
                                             "\tUnknown",         "\t?",     "\t?",             "Media\tUnknown",
                                             "\t?",               "\tFilm 3", "DPI\tNormal",    "\t720x720"};
  EXPECT_EQ(ProfileDetails("Gloss.icc"), expected);
  const auto missing = ProfileDetails(Dir + "none.icc");
  ASSERT_EQ(missing.size(), 12u);
  EXPECT_EQ(missing[0], "Desc\tGeneric");
  EXPECT_EQ(missing[3], "Ink\tCMYK ???");
}

// 0.25 and -0.5 have exact binary forms, so exact comparison after the trip through text is
// justified.
TEST_F(Profiles, DefaultGmaSectionRoundTrip) {
  GmaRecord r{};
  ResetGma(r);
  r.Desc.Assign("Profile default");
  r.Method = 1;
  r.Params[GmaContrast] = 0.25;
  r.Hues[3].Values[2] = -0.5;
  WriteProfileGma("G.icc", r);
  EXPECT_TRUE(IniFile(Dir + "host/Profiles/G.icc").SectionExists("GAM_0"));
  GmaRecord back{};
  // Starts as false, so the later check proves that the read set it.
  bool lc = false;
  ReadProfileGma("G.icc", back, lc);
  EXPECT_TRUE(lc);
  EXPECT_EQ(back.Desc.Str(), "Profile default");
  EXPECT_EQ(back.Method, 1);
  EXPECT_EQ(back.Params[GmaContrast], 0.25);
  EXPECT_EQ(back.Hues[3].Values[2], -0.5);
  IniFile ini(Dir + "host/Profiles/G.icc");
  // The third item is not a number. The read must throw instead of taking a default for it.
  ini.WriteString("GAM_0", "GMA", "1,2,x,4,5,6,0");
  ini.Save();
  EXPECT_THROW(ReadProfileGma("G.icc", back, lc), ConvertError);
}
