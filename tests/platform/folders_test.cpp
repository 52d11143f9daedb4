/*
 * Checks how folder settings are looked up, stored and created, how a program finds its data
 * folder, and how the prompt classes answer without a user. A lookup tries the stored folder, then
 * a default subfolder of the host folder, then the host folder itself, and skips those that do not
 * exist. The fixture therefore gives each test its own host folder, named through an environment
 * variable, and its own registry file. The environment belongs to the whole process, so what a
 * test sets there reaches the code under test without being passed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "platform/folders.h"
#include "platform/prompts.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// Builds a fresh tree for each test: `Dir` holds everything, `Host` is the host folder inside it,
// and `Reg` stores its file beside the host folder, so the defaults are found in a folder without
// stray files.
class PlatformFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; a tree left by an earlier run with
    // the same id is removed first.
    Dir = fs::temp_directory_path() / ("kr-folders-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "host");
    // Ends in a slash because the folder functions return their results that way, so the tests can
    // compare and append directly.
    Host = (Dir / "host").string() + "/";
    ::setenv("KESTRANE_HOST_DIR", Host.c_str(), 1);
    Reg = std::make_unique<RegistryStore>((Dir / "registry.ini").string());
  }
  void TearDown() override {
    ::unsetenv("KESTRANE_HOST_DIR");
    fs::remove_all(Dir);
  }
  fs::path Dir;
  std::string Host;
  std::unique_ptr<RegistryStore> Reg;
};

}  // namespace

TEST_F(PlatformFolders, LookupFallsBackToDefaultsAndAddsTheSlash) {
  // Nothing stored and no Profiles folder: the host folder itself.
  EXPECT_EQ(SystemFolder(*Reg, "ProfileDir"), Host);
  // Creating the folder is enough to change the answer: existence is tested at each lookup and not
  // remembered from the call above.
  fs::create_directories(Dir / "host" / "Profiles");
  EXPECT_EQ(SystemFolder(*Reg, "ProfileDir"), Host + "Profiles/");
  // A stored folder that exists is returned with a trailing slash.
  fs::create_directories(Dir / "work");
  Reg->WriteString(kRegistryKey, "ProfileDir", (Dir / "work").string());
  EXPECT_EQ(SystemFolder(*Reg, "ProfileDir"), (Dir / "work").string() + "/");
  // A stored folder that was deleted falls back to the default.
  fs::remove_all(Dir / "work");
  EXPECT_EQ(SystemFolder(*Reg, "ProfileDir"), Host + "Profiles/");
  const std::pair<const char*, const char*> subfolders[] = {{"DocumentDir", "Documents"}, {"ImageDir", "Images"},
                                                            {"EMFDir", "Layers"},         {"DataDir", "Data"},
                                                            {"CacheDir", "Cache"},        {"RipDir", "Ripped"}};
  // Each name is asked for before and after its subfolder is made, which shows that the host
  // folder is the answer just as long as the subfolder is missing.
  for (const auto& [name, sub] : subfolders) {
    EXPECT_EQ(DefaultSystemFolder(name), Host) << name;
    fs::create_directories(Dir / "host" / sub);
    EXPECT_EQ(DefaultSystemFolder(name), Host + sub + "/") << name;
  }
}

TEST_F(PlatformFolders, StoringCreatesTheFolderOrStoresEmpty) {
  // None of the three levels exists yet, so storing has to create the parents too.
  const std::string deep = (Dir / "a" / "b" / "c").string();
  StoreSystemFolder(*Reg, "CacheDir", deep);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "CacheDir"), deep + "/");
  EXPECT_EQ(SystemFolder(*Reg, "CacheDir"), deep + "/");
  // Under a regular file the folder cannot be made: an empty value, so the default is used.
  { std::ofstream(Dir / "file") << "x"; }
  StoreSystemFolder(*Reg, "CacheDir", (Dir / "file" / "x").string());
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "CacheDir"), "");
  // The failed store has replaced the earlier good value, and no Cache subfolder exists, so the
  // lookup ends at the host folder.
  EXPECT_EQ(SystemFolder(*Reg, "CacheDir"), Host);
}

TEST_F(PlatformFolders, SeveralFoldersAreStoredTogetherOrNotAtAll) {
  const std::string home = (Dir / "home").string();
  fs::create_directories(home);
  const char* oldHome = std::getenv("HOME");
  // Copied to a string because the setenv below may invalidate the pointer from getenv. HOME then
  // points into the test tree, so "~" cannot touch the real home folder.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  Reg->WriteString(kRegistryKey, "DataDir", "/kept/");
  // A relative folder would be made under whatever the current folder is: refused, nothing stored.
  EXPECT_THROW(StoreSystemFolders(*Reg, {{"ImageDir", (Dir / "img").string()}, {"DataDir", "data/here"}}), Error);
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "ImageDir"), std::nullopt);
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "DataDir"), "/kept/");
  EXPECT_FALSE(fs::exists(Dir / "img"));
  StoreSystemFolders(*Reg, {{"ImageDir", (Dir / "img").string()}, {"DataDir", "~/data"}, {"RipDir", ""}});
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "ImageDir"), (Dir / "img").string() + "/");
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "DataDir"), home + "/data/") << "~ is the home folder";
  EXPECT_TRUE(fs::is_directory(home + "/data"));
  EXPECT_EQ(Reg->ReadString(kRegistryKey, "RipDir"), "");
  EXPECT_EQ(ExpandFolderText("~"), home);
  // "~" is expanded when it stands alone or before a slash; the name of another user's home stays
  // as typed.
  EXPECT_EQ(ExpandFolderText("~other/x"), "~other/x");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST_F(PlatformFolders, TemporaryAndPrivateFolders) {
  const std::string tmp = (Dir / "tmp").string();
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // TemporaryFolder returns TMPDIR without asking whether it exists, whereas the default for
  // TempDir falls back to the host folder until it does.
  EXPECT_EQ(TemporaryFolder(), tmp + "/");
  EXPECT_EQ(DefaultSystemFolder("TempDir"), Host);  // TMPDIR does not exist yet
  fs::create_directories(tmp);
  EXPECT_EQ(DefaultSystemFolder("TempDir"), tmp + "/");
  ::unsetenv("TMPDIR");

  const std::string priv = (Dir / "KestraneRip").string();
  EXPECT_EQ(EnsurePrivateFolder(priv), priv + "/");
  struct stat st {};
  ASSERT_EQ(::stat(priv.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opens the existing folder to its group (0770), so the next call has to correct the mode of a
  // folder it did not create.
  fs::permissions(priv, fs::perms::owner_all | fs::perms::group_all);
  EnsurePrivateFolder(priv);  // tightened again
  ASSERT_EQ(::stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::create_directories(Dir / "target");
  fs::create_symlink(Dir / "target", Dir / "link");
  // The link leads to a proper folder and is still refused, so the link itself must be examined
  // and not its target.
  EXPECT_THROW(EnsurePrivateFolder((Dir / "link").string()), Error);
  { std::ofstream(Dir / "plain") << "x"; }
  EXPECT_THROW(EnsurePrivateFolder((Dir / "plain").string()), Error);
  // Giving a folder to another owner needs root, so this case is skipped for other users.
  if (::geteuid() == 0) {
    fs::create_directories(Dir / "foreign");
    ASSERT_EQ(::chown((Dir / "foreign").c_str(), 65534, 65534), 0);
    EXPECT_THROW(EnsurePrivateFolder((Dir / "foreign").string()), Error);
  }
}

TEST_F(PlatformFolders, BareProfileNamesGoToTheProfilesFolder) {
  // The fixture makes no Profiles folder, yet it appears in the result: completing a name does not
  // check the disk as SystemFolder does.
  EXPECT_EQ(CompleteProfileName("Glossy.icc"), Host + "Profiles/Glossy.icc");
  EXPECT_EQ(CompleteProfileName("/opt/p/Glossy.icc"), "/opt/p/Glossy.icc");
  EXPECT_EQ(CompleteProfileName(""), "");
  // The limit covers the whole result, folder included, so 300 letters are cut to fit 255.
  EXPECT_EQ(CompleteProfileName(std::string(300, 'a')).size(), 255u);
}

TEST(PlatformPrompts, ScriptedAnswersInOrderThenDefaults) {
  ScriptedPrompts p;
  p.SetNextAnswer(Answer::No);
  p.SetNextText("typed");
  // The scripted No differs from the default Yes, which shows where the answer came from. It is
  // used up here, so the next message gets its default.
  EXPECT_EQ(p.Message("Update System Paths?", MessageKind::Confirmation, Buttons::YesNo, Answer::Yes), Answer::No);
  EXPECT_EQ(p.Message("again", MessageKind::Warning, Buttons::YesNo, Answer::Yes), Answer::Yes);
  EXPECT_EQ(p.Input("c", "p", "d"), "typed");
  EXPECT_EQ(p.OpenFile({}), std::nullopt);
  // Two messages were shown; the Input and OpenFile calls are not counted among them.
  ASSERT_EQ(p.Messages.size(), 2u);
  EXPECT_EQ(p.Messages[0].Text, "Update System Paths?");
  ConsolePrompts console;
  EXPECT_EQ(console.Message("shown on stderr", MessageKind::Error, Buttons::Ok, Answer::Ok), Answer::Ok);
  EXPECT_EQ(console.Input("c", "p", "default"), "default");
}

TEST_F(PlatformFolders, InstalledProgramsUseThePackageDataFolder) {
  // A build tree: the program folder itself.
  fs::create_directories(Dir / "build" / "bin");
  EXPECT_EQ(HostFolderOfProgram((Dir / "build" / "bin").string()), (Dir / "build" / "bin").string() + "/");
  // An installed tree, wherever it is unpacked: bin/../share/roland-cj70/.
  fs::create_directories(Dir / "root" / "usr" / "bin");
  fs::create_directories(Dir / "root" / "usr" / "share" / "roland-cj70");
  EXPECT_EQ(HostFolderOfProgram((Dir / "root" / "usr" / "bin").string()),
            (Dir / "root" / "usr" / "share" / "roland-cj70").string() + "/");
  // A trailing slash must not change the result; the plain parent of "bin/" would be bin itself
  // and not usr.
  EXPECT_EQ(HostFolderOfProgram((Dir / "root" / "usr" / "bin").string() + "/"),
            (Dir / "root" / "usr" / "share" / "roland-cj70").string() + "/");
}
