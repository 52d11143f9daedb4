/*
 * Writes GmaRecord values into INI sections of a profile file and reads them back, checking the
 * exact text, the parsing rules and the fallbacks. WriteGma and ReadGma work on a named section,
 * while SelectGmaByIntent picks the section by its RI# value from the profile the plug-in
 * currently points to. The last test covers a separate log entry that holds an address. The
 * profile here is plain INI text, rewritten by the tests that need particular contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "colour/gma_definitions.h"
#include "job/plugin_instance.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// The folder name joins the process id and the test name, so tests running in parallel processes
// do not share a profile.
class JobGma : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kr-gma-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Profile = (Dir / "p.icc").string();
  }
  void TearDown() override { fs::remove_all(Dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // reader opens the file; earlier contents are replaced.
  void WriteProfile(const std::string& text) { std::ofstream(Profile) << text; }
  fs::path Dir;
  std::string Profile;
};

}  // namespace

TEST_F(JobGma, WrittenDefinitionsReadBack) {
  WriteProfile("[Profile Info]\nName=keep\n");
  GmaRecord r;
  ResetGma(r);
  r.Desc.Assign("Photo look");
  r.RenderingIntent = 3;
  r.Method = 1;
  r.Params[0] = 0.125;
  r.Params[2] = 0.6;
  r.Hues[5].Values[0] = -0.25;
  r.Hues[11].Values[9] = 1;
  r.Disabled = 1;
  WriteGma(r, "GMA_3", Profile);
  const IniFile ini(Profile);
  EXPECT_EQ(ini.ReadString("Profile Info", "Name", ""), "keep");
  // The keys are compared in file order, and the Disabled flag set above has no key among them.
  EXPECT_EQ(ini.Keys("GMA_3"), (std::vector<std::string>{"DESC", "RI#", "M#", "GMA", "H0", "H1", "H2", "H3", "H4",
                                                          "H5", "H6", "H7", "H8", "H9", "H10", "H11"}));
  // Values are written with four decimals and a closing 0, so six parameters make seven items.
  // Items not set above show the reset values, such as 0.85 and 0.38.
  EXPECT_EQ(ini.ReadString("GMA_3", "GMA", ""), "0.1250,0.8500,0.6000,0.5000,0.5000,0.3800,0");
  EXPECT_EQ(ini.ReadString("GMA_3", "H5", ""), "-0.2500,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0");

  GmaRecord back;
  back.Disabled = 0;
  bool lc = false;
  ReadGma(back, "gma_3", Profile, lc);
  EXPECT_TRUE(lc);
  EXPECT_EQ(back.Desc.Str(), "Photo look");
  EXPECT_EQ(back.RenderingIntent, 3);
  EXPECT_EQ(back.Method, 1);
  // Exact comparison works because the chosen values need no more than four decimals, so the text
  // parses to the same double.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.Params[i], r.Params[i]);
  for (int k = 0; k < 12; ++k)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(back.Hues[k].Values[i], r.Hues[k].Values[i]);
  EXPECT_EQ(back.Disabled, 0);  // not written, so the reader's own value stays
  EXPECT_EQ(back.Hues[3].Name.Str(), "Yellow");

  // Braces zero the record first: ResetGma leaves Params[0] as it was, and the 0.0000 expected
  // below comes from this.
  GmaRecord fresh{};
  ResetGma(fresh);
  WriteGma(fresh, "GMA_0", Profile);
  EXPECT_EQ(IniFile(Profile).ReadString("GMA_0", "GMA", ""), "0.0000,0.8500,0.4400,0.5000,0.5000,0.3800,0");
}

TEST_F(JobGma, ReadingFollowsTheListRules) {
  WriteProfile(
      "[A]\nDESC=" + std::string(50, 'd') +
      "\nGMA=0.1,0.2,0.3,0.4,0.5\nH3=0.1,0.2,0.3,0.4\nH4=x,0.5\nDISSABLED=2\n"
      "[B]\nGMA=0.1,0.2,oops,0.4,0.5,0.6,0\nRI#=4\n"
      "[C]\nRI#=abc\nM#=1\n");
  GmaRecord r;
  // A marker that ResetGma does not overwrite, so the check below shows that the short GMA list
  // did not touch it either.
  r.Params[0] = 7;
  bool lc = false;
  ReadGma(r, "A", Profile, lc);
  EXPECT_EQ(r.Desc.Str(), std::string(40, 'd'));
  EXPECT_EQ(r.Params[0], 7);  // five items: the reset values stay
  EXPECT_EQ(r.Params[1], 0.85);
  // Unlike GMA, a short hue list is accepted: its four items are taken and the rest are 0.
  EXPECT_EQ(r.Hues[3].Values[3], 0.4);
  EXPECT_EQ(r.Hues[3].Values[4], 0);
  EXPECT_EQ(r.Hues[4].Values[0], 0);  // a non-number reads as 0
  EXPECT_EQ(r.Hues[4].Values[1], 0.5);
  EXPECT_EQ(r.Disabled, 1);
  // A non-number in GMA stops the read; what was read before stays.
  EXPECT_THROW(ReadGma(r, "B", Profile, lc), ConvertError);
  // RI# is read before GMA, so it already holds the new value when "oops" throws. The parameters
  // are not stored as a group: 0.1 arrived, while the third still has its reset value.
  EXPECT_EQ(r.RenderingIntent, 4);
  EXPECT_EQ(r.Params[0], 0.1);
  EXPECT_EQ(r.Params[2], 0.44);
  ReadGma(r, "C", Profile, lc);
  EXPECT_EQ(r.RenderingIntent, 0);
  EXPECT_EQ(r.Method, 1);
  // Missing file or section: the reset record.
  lc = false;
  ReadGma(r, "GMA_0", (Dir / "none.icc").string(), lc);
  EXPECT_TRUE(lc);
  EXPECT_EQ(r.Desc.Str(), "UNTITLED");
}

TEST_F(JobGma, SelectionByIntentTakesTheFirstMatch) {
  WriteProfile("[GMA_0]\nDESC=zero\nRI#=0\n[GMA_2]\nDESC=two\nRI#=3\n[GMA_3]\nDESC=three\nRI#=3\n[GMA_20]\nDESC=last\nRI#=5\n"
               "[GMA_21]\nRI#=6\n");
  Plugin p;
  p.Gamut.CurrentProfilePath = Profile;
  GmaRecord r;
  p.SelectGmaByIntent(r, 3);
  EXPECT_EQ(r.Desc.Str(), "two");
  p.SelectGmaByIntent(r, 5);
  EXPECT_EQ(r.Desc.Str(), "last");
  p.SelectGmaByIntent(r, 6);  // beyond GMA_20: no match
  EXPECT_EQ(r.Desc.Str(), "zero");
  p.SelectGmaByIntent(r, 1);
  EXPECT_EQ(r.Desc.Str(), "zero");
  EXPECT_TRUE(p.Gma.LcMapEnabled);
  // The section lookup gives the same fallback name when no section carries the intent.
  EXPECT_EQ(SelectGmaSection(Profile, 9), "GMA_0");
}

TEST_F(JobGma, LoaderAddressIsLoggedInSixteenHexDigits) {
  ::setenv("KESTRANE_REGISTRY", (Dir / "registry.ini").c_str(), 1);
  int target = 0;
  Plugin::LogLoaderAddress(&target);
  // The log file is found beside the registry file, which is why the registry path is pointed into
  // Dir first.
  const std::string v = IniFile((Dir / "KESTRANERIPLOG.INI").string()).ReadString("ADDRESS", "@GMA_LOAD_PROFILE", "");
  EXPECT_EQ(v.size(), 16u);
  EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos) << v;
  EXPECT_EQ(std::stoull(v, nullptr, 16), reinterpret_cast<std::uintptr_t>(&target));
  ::unsetenv("KESTRANE_REGISTRY");
}
