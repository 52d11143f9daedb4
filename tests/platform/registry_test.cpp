/*
 * Checks the registry store, which keeps string and binary values under keys in one text file that
 * several processes may write. Values are often read back through a second store on the same path,
 * so they must have passed through the file. The tests also damage the file by hand, repeat a name
 * in it, write from two processes at once and leave temporary files behind, and expect the other
 * values to survive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "platform/registry.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder. The "sub" folder in `Path` is deliberately not made, so the
// first write has to create it, and a test that prepares the file by hand must create it first.
class PlatformRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kr-reg-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Path = (Dir / "sub" / "registry.ini").string();
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
  std::string Path;
};

}  // namespace

TEST_F(PlatformRegistry, StoresAnyNameAndValue) {
  RegistryStore reg(Path);
  // These would break a plain name=value line: separators, brackets, outer spaces, line breaks and
  // percent signs. If "pct%41" were written unescaped, it would read back as "pctA", since 41 is
  // the hexadecimal code of A.
  const std::pair<std::string, std::string> values[] = {
      {"DocumentDir", "/home/u/Documents/"}, {"a=b", "x=y"},     {"[sect]", "[v]"},
      {" lead", " trail "},                  {"semi;colon", ";"},  {"line\nbreak", "two\nlines\r\n"},
      {"pct%41", "100%"},                    {"\xC3\xBC", "\xE2\x82\xAC"}, {"empty", ""}};
  for (const auto& [n, v] : values) reg.WriteString(kRegistryKey, n, v);
  const std::uint8_t bin[] = {0, 1, 0xFE, 0xFF, '=', '\n'};
  reg.WriteBinary(kPresetKey, "Block", bin, sizeof bin);
  // A new store has nothing in memory from the writes above, so what it returns comes from the
  // file.
  RegistryStore again(Path);
  for (const auto& [n, v] : values) EXPECT_EQ(again.ReadString(kRegistryKey, n), v) << n;
  EXPECT_EQ(again.ReadString(kRegistryKey, "DOCUMENTDIR"), "/home/u/Documents/");  // names ignore case
  EXPECT_EQ(again.ReadBinary(kPresetKey, "block"), std::vector<std::uint8_t>(bin, bin + sizeof bin));
  EXPECT_FALSE(again.ReadString(kRegistryKey, "missing"));
  EXPECT_FALSE(again.ReadBinary(kRegistryKey, "DocumentDir"));  // a string is not binary
  // The same name under another key is a different value, and asking for the wrong type also finds
  // nothing.
  EXPECT_FALSE(again.ReadString(kPresetKey, "Block"));
  // Lookups ignore case, but the listing keeps the spelling used when the value was written.
  EXPECT_EQ(again.ValueNames(kPresetKey), std::vector<std::string>{"Block"});
  again.DeleteValue(kRegistryKey, "a=b");
  EXPECT_FALSE(again.ReadString(kRegistryKey, "a=b"));
  again.DeleteKey(kPresetKey);
  EXPECT_TRUE(again.ValueNames(kPresetKey).empty());
  struct stat st {};
  ASSERT_EQ(::stat(Path.c_str(), &st), 0);
  // The owner alone may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlatformRegistry, CorruptLinesReadAsMissingAndTheRestIsKept) {
  fs::create_directories(fs::path(Path).parent_path());
  {
    std::ofstream f(Path, std::ios::binary);
    f << "garbage without equals\n\x01\x02\x03\n[software\\KestraneRip]\n"
      << "Roland_CJ70=hex:0011ZZ\n"        // bad hex
      << "Odd=hex:001\n"                   // truncated value
      << "Trunc=sz:abc%4\n"                // truncated escape
      << "Bad=%ZZ\n"                       // no type tag
      << "ImageDir=sz:/img/\n"
      << "[\n=lonely\n";
  }
  RegistryStore reg(Path);
  // One bad digit pair voids the whole value; the good bytes 00 11 before it are not returned.
  EXPECT_FALSE(reg.ReadBinary(kRegistryKey, "Roland_CJ70"));
  // Three digits make one and a half bytes, so this is missing as well.
  EXPECT_FALSE(reg.ReadBinary(kRegistryKey, "Odd"));
  EXPECT_FALSE(reg.ReadString(kRegistryKey, "Trunc"));
  EXPECT_FALSE(reg.ReadString(kRegistryKey, "Bad"));
  EXPECT_EQ(reg.ReadString(kRegistryKey, "ImageDir"), "/img/");
  const std::uint8_t block[3] = {1, 2, 3};
  // Replaces the damaged line with a good one. The checks below show that this rewrite keeps the
  // lines the store cannot read itself.
  reg.WriteBinary(kRegistryKey, "Roland_CJ70", block, 3);
  EXPECT_EQ(reg.ReadBinary(kRegistryKey, "Roland_CJ70"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(reg.ReadString(kRegistryKey, "ImageDir"), "/img/");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(Path, text));
  EXPECT_NE(text.find("garbage without equals"), std::string::npos);
  EXPECT_NE(text.find("Odd=hex:001"), std::string::npos);
}

// Both children write to the same file in turns nobody controls. A writer that saved the file from
// an outdated copy would drop the other's values, and some of the 80 would be missing below.
TEST_F(PlatformRegistry, TwoProcessesWritingAtOnceKeepEveryValue) {
  constexpr int kWriters = 2, kValues = 40;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = ::fork();
    ASSERT_GE(pids[w], 0);
    // The child must end with _exit: returning would carry on with the parent's test and its
    // TearDown, which deletes the folder. Its exit code is its one way to report, so an exception
    // becomes 1.
    if (pids[w] == 0) {
      RegistryStore reg(Path);
      try {
        for (int i = 0; i < kValues; ++i)
          reg.WriteString(kRegistryKey, "w" + std::to_string(w) + "-" + std::to_string(i), std::to_string(i * 3 + w));
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    // The exit status has a meaning just for a normal exit, so that is tested first; a child
    // killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore reg(Path);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(reg.ReadString(kRegistryKey, "w" + std::to_string(w) + "-" + std::to_string(i)),
                std::to_string(i * 3 + w));
}

TEST_F(PlatformRegistry, ANameGivenTwiceIsOneValue) {
  // A hand-edited store with a name twice: a delete removes it for good, a write
  // is what reads back, and the name is listed once.
  fs::create_directories(fs::path(Path).parent_path());
  fs::copy_file(fs::path(KR_TEST_SOURCE_DIR) / "tests/data/repro/registry-duplicate-name.ini", Path);
  RegistryStore reg(Path);
  EXPECT_EQ(reg.ReadString(kRegistryKey, "DataDir"), "/old/");
  EXPECT_EQ(reg.ValueNames(kRegistryKey), std::vector<std::string>{"DataDir"});
  // Written in another case than the file uses. If an old line stayed in front, "/old/" would
  // still be read.
  reg.WriteString(kRegistryKey, "datadir", "/new/");
  EXPECT_EQ(reg.ReadString(kRegistryKey, "DataDir"), "/new/");
  reg.DeleteValue(kRegistryKey, "DataDir");
  EXPECT_FALSE(reg.ReadString(kRegistryKey, "DataDir"));
  // The write above may already have merged the two lines, so the file is restored to test a
  // delete on the duplicates themselves.
  fs::copy_file(fs::path(KR_TEST_SOURCE_DIR) / "tests/data/repro/registry-duplicate-name.ini", Path,
                fs::copy_options::overwrite_existing);
  reg.DeleteValue(kRegistryKey, "DataDir");
  EXPECT_FALSE(reg.ReadString(kRegistryKey, "DataDir"));
}

TEST_F(PlatformRegistry, AWriteRemovesTemporaryFilesOfKilledWriters) {
  RegistryStore reg(Path);
  reg.WriteString(kRegistryKey, "a", "1");
  // Produces the id of a process that has certainly ended. The waitpid below is needed, as a child
  // not yet waited for still counts as existing.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = Path + ".tmp" + std::to_string(dead) + "-99";
  // The parent of the test is a running process other than the writer itself, so its file must be
  // left alone.
  const std::string running = Path + ".tmp" + std::to_string(::getppid()) + "-98";
  std::ofstream(stale) << "[x]";
  std::ofstream(running) << "[x]";
  reg.WriteString(kRegistryKey, "b", "2");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running)) << "a running writer's file stays";
  EXPECT_EQ(reg.ReadString(kRegistryKey, "a"), "1");
}

TEST_F(PlatformRegistry, UnwritableStoreNamesTheFile) {
  // A regular file where the folder should be: no user, root included, can write there.
  { std::ofstream(Dir / "sub") << "x"; }
  // Opening the store on an unusable path does not throw; the error comes with the first write.
  RegistryStore reg(Path);
  try {
    reg.WriteString(kRegistryKey, "a", "b");
    FAIL() << "expected IoError";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find(Path), std::string::npos) << e.what();
  }
  // The failed write must not linger in memory and read back as if it had been stored.
  EXPECT_FALSE(reg.ReadString(kRegistryKey, "a"));
}
