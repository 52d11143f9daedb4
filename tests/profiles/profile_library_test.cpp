/*
 * Exercises the profile folder on real files: display names, the search for the compiler program,
 * bringing in a new profile with backups of what it displaces, listing profiles, and applying one
 * to the settings. Whether a profile counts as compiled depends on a lookup table being present,
 * which is why bringing in a profile also has to deal with tables. File modes and owners matter in
 * several tests, so they are set explicitly, and one test forks a child to act as an unprivileged
 * user.
 */
#include "profiles/profile_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "profiles/apply_profile.h"
#include "records/settings_block.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so tests compare against non-empty
// contents where existence matters.
std::string ReadAll(const std::string& f) {
  std::ifstream in(f);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of its statement, so the text is written before the
// mode changes. The explicit chmod gives the exact mode whatever the umask is.
void Write(const std::string& f, const std::string& text, unsigned mode = 0644) {
  std::ofstream(f) << text;
  ::chmod(f.c_str(), mode);
}

// A folder every user can enter (the checks below run as another user too).
class Folder : public ::testing::Test {
 protected:
  Folder() {
    // mkdtemp writes the final name into this array, so it must be modifiable. The folder is
    // created with mode 0700, which would shut out other users.
    char tmpl[] = "/tmp/kr-library-XXXXXX";
    Root = std::string(::mkdtemp(tmpl)) + "/";
    ::chmod(Root.c_str(), 0755);
  }
  ~Folder() override { fs::remove_all(Root); }
  std::string Root;
};

// A letter is upper-cased at the start and after a space, hyphen, bracket, quote, apostrophe or
// dot; other letters become lower case. Underscores and digits do not start a new word, so
// "ROLAND_CJ70" becomes "Roland_cj70" and the x in "9x-ray" stays small.
TEST(TitleCase, FollowsTheWordBreaksOfTheDisplayForm) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"ROLAND_CJ70", "Roland_cj70"},
      {"semi-gloss paper", "Semi-Gloss Paper"},
      {"GLOSSY PAPER", "Glossy Paper"},  // case variants meet in one display form
      {"vinyl (matte)", "Vinyl (Matte)"},
      {"o'brien \"x\".y", "O'Brien \"X\".Y"},
      {"", ""},
      {"a", "A"},
      {"9x-ray", "9x-Ray"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleCase(c.In), c.Out) << c.In;
}

// Files are added from the lowest priority to the highest, so each new one has to displace the
// result before it.
TEST_F(Folder, CompilerIsFoundInTheProgramFolderThenPathThenAPrivateProfileFolder) {
  for (const char* d : {"prog", "path1", "path2", "profiles"}) fs::create_directories(Root + d);
  const std::string prog = Root + "prog/orvane", p2 = Root + "path2/orvane", mine = Root + "profiles/orvane";
  // The path text mixes a relative entry, an empty folder and the folder that will hold the
  // compiler. The first two must not stop the search.
  CompilerSearch s{Root + "prog", "relative:" + Root + "path1:" + Root + "path2", Root + "profiles"};
  EXPECT_EQ(LocateCompiler(s), "");
  Write(mine, "#!/bin/sh\n", 0755);
  ::chmod((Root + "profiles").c_str(), 0755);
  EXPECT_EQ(LocateCompiler(s), mine) << "the user's own, writable by nobody else";
  Write(p2, "#!/bin/sh\n", 0755);
  EXPECT_EQ(LocateCompiler(s), p2) << "PATH before the profile folder";
  Write(prog, "#!/bin/sh\n", 0644);
  EXPECT_EQ(LocateCompiler(s), p2) << "not executable";
  ::chmod(prog.c_str(), 0755);
  EXPECT_EQ(LocateCompiler(s), prog);

  // A copy in the profile folder that others could have planted or changed is never run.
  fs::remove(prog);
  // With the other two copies gone, an empty result can only mean that the copy in the profile
  // folder was refused.
  fs::remove(p2);
  // 0775 adds write permission for the group and 0757 for others; either one alone is enough for
  // refusal.
  for (unsigned fileMode : {0775u, 0757u}) {
    ::chmod(mine.c_str(), fileMode);
    EXPECT_EQ(LocateCompiler(s), "") << std::oct << fileMode;
  }
  ::chmod(mine.c_str(), 0755);
  ::chmod((Root + "profiles").c_str(), 0777);
  // The file is back at 0755, so only the folder's mode is left to cause the refusal. Whoever can
  // write to a folder can replace the files in it.
  EXPECT_EQ(LocateCompiler(s), "") << "a folder anyone can write";
  ::chmod((Root + "profiles").c_str(), 0755);
  fs::remove(mine);
  fs::create_symlink("/bin/true", mine);
  EXPECT_EQ(LocateCompiler(s), "") << "a link is not the user's file";
  // Giving a file to another user needs root, so this check runs only then.
  if (::geteuid() == 0) {
    fs::remove(mine);
    Write(mine, "#!/bin/sh\n", 0755);
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
    EXPECT_EQ(LocateCompiler(s), "") << "another user's file";
  }
}

TEST_F(Folder, IntroduceMovesEveryTableTheNewProfileWouldFindAside) {
  fs::create_directories(Root + "in");
  fs::create_directories(Root + "profiles");
  const std::string dir = Root + "profiles/";
  // The old profile names its table; the new one would find "Glossy.LUT" beside it.
  Write(dir + "Glossy.icc", "[Lookup Tables]\nCIECAM97LUT=old.lut\n");
  // Two tables are at stake: the one the old profile names, and the one the new profile would pick
  // up by its own base name. Both must be moved away.
  Write(dir + "old.lut", "old");
  Write(dir + "Glossy.LUT", "stale");
  Write(Root + "in/Glossy.icc", "[Search Info]\nProfile_Catagory=CLR\n");
  // Lists the existing backups that would be overwritten, without changing anything. None exist
  // before the first run.
  EXPECT_TRUE(IntroduceBackupsReplaced(Root + "in/Glossy.icc", dir).empty());
  const IntroduceResult r = IntroduceProfile(Root + "in/Glossy.icc", dir);
  EXPECT_TRUE(r.Replaced);
  EXPECT_EQ(r.Target, dir + "Glossy.icc");
  EXPECT_EQ(ReadAll(dir + "Glossy.icc"), ReadAll(Root + "in/Glossy.icc"));
  // The profile's backup swaps the extension for .bak, while a table's backup adds .bak to its
  // full name.
  EXPECT_EQ(ReadAll(dir + "Glossy.bak"), "[Lookup Tables]\nCIECAM97LUT=old.lut\n");
  EXPECT_EQ(ReadAll(dir + "old.lut.bak"), "old");
  EXPECT_EQ(ReadAll(dir + "Glossy.LUT.bak"), "stale");
  EXPECT_FALSE(fs::exists(dir + "Glossy.LUT"));
  // Had the stale Glossy.LUT stayed, the new profile would count as compiled with a table made for
  // the old one.
  EXPECT_FALSE(IsProfileCompiled(dir + "Glossy.icc"));
  // Again: the backups now exist and are named before they are replaced.
  Write(dir + "Glossy.LUT", "compiled");
  const auto replaced = IntroduceBackupsReplaced(Root + "in/Glossy.icc", dir);
  // old.lut.bak exists too but is not listed: the installed profile no longer names old.lut, so
  // this run would not touch that backup.
  EXPECT_EQ(replaced, (std::vector<std::string>{dir + "Glossy.bak", dir + "Glossy.LUT.bak"}));
  // The profile itself chosen again: nothing is copied or moved.
  const IntroduceResult same = IntroduceProfile(dir + "Glossy.icc", dir);
  EXPECT_TRUE(same.SameFile);
  EXPECT_TRUE(same.Backups.empty());
  EXPECT_EQ(ReadAll(dir + "Glossy.LUT"), "compiled");
  // A table named outside the profile folder is left where it is.
  Write(Root + "shared.lut", "shared");
  // Both profiles name the same table by its full path. Other profiles may use it too, so only the
  // profile itself gets a backup.
  Write(Root + "in/Shared.icc", "[Lookup Tables]\nCIECAM97LUT=" + Root + "shared.lut\n");
  Write(dir + "Shared.icc", "[Lookup Tables]\nCIECAM97LUT=" + Root + "shared.lut\n");
  const IntroduceResult shared = IntroduceProfile(Root + "in/Shared.icc", dir);
  EXPECT_EQ(shared.Backups, (std::vector<std::string>{dir + "Shared.bak"}));
  EXPECT_EQ(ReadAll(Root + "shared.lut"), "shared");
  // A source that cannot be read changes nothing.
  EXPECT_THROW(IntroduceProfile(Root + "in/missing.icc", dir), IoError);
  // None of these paths ends in the name of a file that could be copied.
  for (const std::string& bad : {Root + "in/", Root + "in/..", std::string(".")})
    EXPECT_THROW(IntroduceProfile(bad, dir), IoError) << bad;
}

TEST_F(Folder, IntroduceIntoAFolderThatCannotBeWrittenLeavesTheOriginal) {
  fs::create_directories(Root + "in");
  fs::create_directories(Root + "ro");
  const std::string dir = Root + "ro/";
  Write(dir + "Glossy.icc", "original");
  Write(dir + "Glossy.LUT", "table");
  Write(Root + "in/Glossy.icc", "new");
  ::chmod(dir.c_str(), 0555);
  // As an unprivileged user (root writes anywhere), in a child process.
  const pid_t pid = ::fork();
  // The child reports by exit code: 0 for an IoError naming the target, 3 when the user could not
  // be changed, 4 for a message without the target, 5 for no exception. _exit skips destructors
  // and exit handlers, so the child cannot remove the folder the parent still needs.
  if (pid == 0) {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      IntroduceProfile(Root + "in/Glossy.icc", dir);
    } catch (const IoError& e) {
      ::_exit(std::string(e.what()).find(dir + "Glossy.icc") != std::string::npos ? 0 : 4);
    }
    ::_exit(5);
  }
  // The parent waits for the child before restoring write permission. Without that permission an
  // unprivileged fixture could not delete the folder's contents.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "threw IoError naming the target";
  EXPECT_EQ(ReadAll(dir + "Glossy.icc"), "original");
  EXPECT_EQ(ReadAll(dir + "Glossy.LUT"), "table");
  // Comparing the full list of names also catches a leftover backup or partial copy. It is sorted
  // because directory iteration has no fixed order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Glossy.LUT", "Glossy.icc"}));
}

TEST_F(Folder, ListedProfileStatesAndTheCompiledCheck) {
  const std::string dir = Root;
  Write(dir + "ok.icc",
        "[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\nMEDIA_Catagory=paper\nINK_Catagory=dye\n"
        "INK_Set=cmyk_orgr\nOutput_Catagory=hires\nGeneric_Profile=0\n[Lookup Tables]\nCIECAM97LUT=t.lut\n");
  const ListedProfile ok = ReadListedProfile(dir + "ok.icc");
  EXPECT_EQ(ok.Kind, ListedProfile::State::Listed);
  // The groups are printer, media, ink, ink set and output. The ink set appears in upper case, the
  // others in title case.
  EXPECT_EQ(ok.Groups, (std::array<std::string, 5>{"Roland_cj70", "Paper", "Dye", "CMYK_ORGR", "Hires"}));
  EXPECT_EQ(ok.Description, "ok");
  EXPECT_FALSE(ok.Generic);
  // Naming a table is not enough: t.lut does not exist yet. Once it is written, the same profile
  // counts as compiled. The relative name is resolved against the profile's own folder.
  EXPECT_FALSE(IsProfileCompiled(dir + "ok.icc"));
  Write(dir + "t.lut", "x");
  EXPECT_TRUE(IsProfileCompiled(dir + "ok.icc"));
  EXPECT_EQ(CompiledTableOf(dir + "ok.icc"), dir + "t.lut");
  // Missing output category: not listed (the browser reads no default).
  Write(dir + "no_output.icc", "[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=A\nMEDIA_Catagory=B\n"
                               "INK_Catagory=C\nINK_Set=D\n");
  EXPECT_EQ(ReadListedProfile(dir + "no_output.icc").Kind, ListedProfile::State::NotListed);
  Write(dir + "clr_lower.icc", "[Search Info]\nProfile_Catagory=clr\n");
  EXPECT_EQ(ReadListedProfile(dir + "clr_lower.icc").Kind, ListedProfile::State::NotListed);
  EXPECT_EQ(ReadListedProfile(dir + "gone.icc").Kind, ListedProfile::State::Unreadable);
  ::mkfifo((dir + "fifo.icc").c_str(), 0644);
  EXPECT_EQ(ReadListedProfile(dir + "fifo.icc").Kind, ListedProfile::State::Unreadable) << "never blocks on a FIFO";
  Write(dir + "UPPER.ICC", "");
  // The extension matches in either case, t.lut is left out, and the FIFO is listed although it
  // cannot be read. Names sort by byte value, so capitals come first.
  const auto files = ProfileFolderFiles(dir);
  EXPECT_EQ(files, (std::vector<std::string>{dir + "UPPER.ICC", dir + "clr_lower.icc", dir + "fifo.icc",
                                             dir + "no_output.icc", dir + "ok.icc"}));
}

// Every case reads 720 from the file, but the output category may then select a print mode that
// replaces both resolution and passes: DRAFT ends at 180 with 2 passes, HIRES at 360 with 4.
// CUSTOM leaves the 720 and the 9 passes set beforehand.
TEST_F(Folder, ApplyProfileSetsProfileGcrResolutionInkSetAndPrintMode) {
  const struct {
    const char* Output;
    const char* InkSet;
    std::int32_t XRes, Passes;
    std::int32_t InkSetIndex;
  } cases[] = {
      {"CUSTOM", "CMYK_OrGr", 720, 9, 1},   // the profile's resolution, passes kept
      {"DRAFT", "CMYK", 180, 2, 0},         // the print mode overwrites it again
      {"HIRES", "cmyk", 360, 4, 2},         // names compare exactly: none matches
  };
  for (const auto& c : cases) {
    const std::string file = Root + "p.icc";
    Write(file, std::string("[Search Info]\nINK_Set=") + c.InkSet + "\nOutput_Catagory=" + c.Output +
                    "\n[PrintedSettings]\nXResolution=720\nUCR_X1=0.3\nUCR_Y1=0.25\nUCR_X2=0.75\nUCR_Y2=0.5\n"
                    "UCR_MaxInk=700\nUCR_MODE=0\n");
    SettingsBlock s{};
    s.Passes = 9;
    // Mode starts at 1 while the file says UCR_MODE=0, so the check below can tell which of the
    // two was kept.
    GcrRecord working{0.1, 0.2, 0.3, 0.4, 1020, 1};
    ApplyProfile(s, working, file);
    EXPECT_EQ(s.ProfileName.Str(), file);
    // The value passes through a float, and 0.3f differs from the double 0.3. The other three
    // fractions are exact in both types.
    EXPECT_EQ(working.X1, 0.3f);
    EXPECT_EQ(working.Y1, 0.25);
    EXPECT_EQ(working.X2, 0.75);
    EXPECT_EQ(working.Y2, 0.5);
    EXPECT_EQ(working.MaxInk, 700);
    EXPECT_EQ(working.Mode, 1) << "the working mode is kept";
    // The settings must carry the updated working record byte for byte, not the values from before
    // the call.
    EXPECT_EQ(std::memcmp(&s.GcrSettings, &working, sizeof working), 0);
    EXPECT_EQ(s.XResolution, c.XRes) << c.Output;
    EXPECT_EQ(s.YResolution, c.XRes) << c.Output;
    EXPECT_EQ(s.Passes, c.Passes) << c.Output;
    EXPECT_EQ(s.InkSet, c.InkSetIndex) << c.InkSet;
  }
}

}  // namespace
}  // namespace kr
