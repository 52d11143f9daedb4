/*
 * Checks that a list of GmaRecord values survives the trip to a window list file and back, and
 * what happens when the file is damaged, absent or cannot be written. The tests save with
 * SaveWindowListFile, sometimes edit the result through IniFile, then read it with
 * ReadWindowListFile. Each test works in a temporary folder that the fixture makes and removes.
 */
#include "preview/gmw_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

struct GmwFiles : ::testing::Test {
  fs::path Dir;
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("gmw-test-" + std::to_string(getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string File(const char* name) const { return (Dir / name).string(); }
  // The value goes into two different arrays with opposite signs, so a reader that mixed them up
  // would be caught.
  static GmaRecord Record(const char* desc, double v) {
    GmaRecord r{};
    ResetGma(r);
    r.Desc.Assign(desc);
    r.Method = 1;
    r.RenderingIntent = 2;
    r.Params[0] = v;
    r.Hues[3].Values[1] = -v;
    return r;
  }
  static std::string Read(const std::string& path) {
    std::string s;
    ReadWholeFile(path, s);
    return s;
  }
};

TEST_F(GmwFiles, RoundTrip) {
  const GmaRecord recs[] = {Record("Photo [0]", 0.25), Record("Accurate [1]", 0.5)};
  const std::string f = File("a.gmw");
  SaveWindowListFile(f, "Fixture.icc", recs);
  const WindowListFile w = ReadWindowListFile(f);
  EXPECT_EQ(w.ProfileName, "Fixture.icc");
  EXPECT_EQ(w.StoredCount, 2);
  ASSERT_EQ(w.Records.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(w.Records[i].Desc.Str(), recs[i].Desc.Str());
    EXPECT_EQ(w.Records[i].Method, 1);
    EXPECT_EQ(w.Records[i].RenderingIntent, 2);
    EXPECT_DOUBLE_EQ(w.Records[i].Params[0], recs[i].Params[0]);
    EXPECT_DOUBLE_EQ(w.Records[i].Hues[3].Values[1], recs[i].Hues[3].Values[1]);
  }
  // An empty list writes COUNT 0 and reads nothing.
  SaveWindowListFile(f, "Fixture.icc", {});
  const WindowListFile e = ReadWindowListFile(f);
  EXPECT_EQ(e.StoredCount, 0);
  EXPECT_TRUE(e.Records.empty());
  EXPECT_NE(Read(f).find("COUNT=0"), std::string::npos);
}

TEST_F(GmwFiles, CountIsCappedAtTheSectionsPresentAndTheLimit) {
  const GmaRecord recs[] = {Record("a", 0.1), Record("b", 0.2), Record("c", 0.3)};
  const std::string f = File("huge.gmw");
  SaveWindowListFile(f, "P.icc", recs);
  {
    IniFile ini(f);
    // The stored count is reported as it stands, but the records come from the sections that
    // exist, so even this huge number gives three.
    ini.WriteString(kGmwSection, "COUNT", "2147483647");
    ini.Save();
  }
  const WindowListFile w = ReadWindowListFile(f);
  EXPECT_EQ(w.StoredCount, 2147483647);
  EXPECT_EQ(w.Records.size(), 3u);
  {
    // A gap ends the list: GMW_1 missing leaves one.
    IniFile ini(f);
    // GMW_2 is still there, but reading stops at the first missing section.
    ini.EraseSection("GMW_1");
    ini.Save();
  }
  EXPECT_EQ(ReadWindowListFile(f).Records.size(), 1u);
  std::vector<GmaRecord> many(kGmaWindowLimit + 5, Record("m", 0.1));
  SaveWindowListFile(f, "P.icc", many);
  EXPECT_EQ(ReadWindowListFile(f).Records.size(), static_cast<std::size_t>(kGmaWindowLimit));
  EXPECT_TRUE(ReadWindowListFile(File("missing.gmw")).Records.empty());
}

TEST_F(GmwFiles, DamagedDefinitionLoadsNothing) {
  const GmaRecord recs[] = {Record("a", 0.1), Record("b", 0.2)};
  const std::string f = File("bad.gmw");
  SaveWindowListFile(f, "P.icc", recs);
  IniFile ini(f);
  // "zz" is not a number. Section GMW_0 is intact, yet the error leaves the caller with no list at
  // all rather than a partial one.
  ini.WriteString("GMW_1", "GMA", "0.1,zz,0.3,0.4,0.5,0.6,0");
  ini.Save();
  try {
    ReadWindowListFile(f);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("GMW_1"), std::string::npos) << e.what();
  }
}

TEST_F(GmwFiles, FailedSaveKeepsTheOldFile) {
  const GmaRecord one[] = {Record("old", 0.1)};
  const std::string f = File("keep.gmw");
  SaveWindowListFile(f, "P.icc", one);
  const std::string before = Read(f);
  // The new text cannot be written past the file size limit.
  std::vector<GmaRecord> many(20, Record("new", 0.2));
  // The default action of SIGXFSZ ends the process. With the signal ignored, the oversized write
  // fails with an error that the save can report as IoError.
  auto* old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Ten bytes beyond the old file leaves no room for twenty records. Only the soft limit is
  // lowered, so the process may raise it again afterwards.
  small.rlim_cur = static_cast<rlim_t>(before.size() + 10);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
  bool threw = false;
  try {
    SaveWindowListFile(f, "P.icc", many);
  } catch (const IoError&) {
    threw = true;
  }
  // The limit and the signal handler belong to the whole process, so both are restored before the
  // checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);
  EXPECT_TRUE(threw);
  EXPECT_EQ(Read(f), before);
  int files = 0;
  for (const auto& e : fs::directory_iterator(Dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST_F(GmwFiles, SampleFileNames) {
  const std::string dir = Dir.string() + "/";
  EXPECT_EQ(NextSampleFileName(dir), dir + "GMW0001.GMW");
  std::ofstream(dir + "GMW0001.GMW") << "x";
  std::ofstream(dir + "GMW0003.GMW") << "x";
  // The lowest free number wins: 2 is taken from the gap although 3 is in use.
  EXPECT_EQ(NextSampleFileName(dir), dir + "GMW0002.GMW");
}

}  // namespace
}  // namespace kr
