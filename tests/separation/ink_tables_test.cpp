/*
 * Runs ink-table builds end to end and checks the plane bytes, the cache files on disk, the
 * warnings shown and the progress reported. Typically a test makes a Job, adjusts its settings,
 * flags or files, calls BuildTables, then looks at the result record, `j.Tables` and the cache
 * folder. State carries over within a test: later builds meet the cache, flags and prompts that
 * earlier ones left, so the order of the steps matters. A Job must exist before InkTableCacheFile
 * is called, because its scratch folder points TMPDIR at the place where the cache folder is made.
 * In the ink planes 255 means no ink and 0 full ink.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "job_fixture.h"
#include "separation/ink_codes.h"

using namespace kr;
using namespace kr::fixture;
namespace fs = std::filesystem;

namespace {

using Planes = std::array<std::uint8_t, 8>;

// Collects one node's byte from each plane. Planes past InkCount stay 0, so an expected value for
// a four-ink table must end in four zeros. Call it on built tables only: after FreeInkTables,
// Table(0) is null.
Planes NodeAt(const InkTables& t, int i, int j, int k) {
  Planes p;
  p.fill(0);
  for (int n = 0; n < t.InkCount && n < 8; ++n) p[static_cast<std::size_t>(n)] = t.Table(n)[NodeOffset(i, j, k)];
  return p;
}

// Moves the time forward by three seconds, enough to show as a change even where file times are
// kept in whole seconds.
void Touch(const std::string& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
}

// The error-code overload yields nothing for a folder that cannot be opened, so an empty result
// means either an empty folder or none at all. Sorting is needed for comparisons because directory
// order is unspecified.
std::vector<std::string> FolderFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The nodes whose three indices are all 63 or 64, the last two steps of a 65-node axis. Node (62,
// 63, 63) is just outside the group and keeps its ink.
constexpr int kWhiteNodes[8][3] = {{64, 64, 64}, {64, 64, 63}, {64, 63, 64}, {64, 63, 63},
                                   {63, 64, 64}, {63, 64, 63}, {63, 63, 64}, {63, 63, 63}};

}  // namespace

TEST(SeparationInkTables, CacheKeyAndFileName) {
  Job j("key");
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(InkTableCacheKey(abc, 3, 0), 1677554u);
  const std::string file = InkTableCacheFile(1677554u);
  // The key is written as eight upper-case hex digits: 1677554 is 0x1998F2, padded to 001998F2.
  EXPECT_EQ(file, j.Scratch.Temp + "KestraneRip/~KR#001998F2.tmp");
  struct stat st {};
  // Asking for the file name also creates the folder, so its mode can be checked without running a
  // build.
  ASSERT_EQ(::stat((j.Scratch.Temp + "KestraneRip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SettingsBlock a{};
  ResetGma(a.GmaData);
  a.ProfileName.Assign("/p/A.icc");
  // Each comparison changes one thing against `a`, so a differing key can only come from that
  // field, mode or ink count.
  SettingsBlock b = a;
  b.GmaData.Reserved3[6] = 1;
  EXPECT_NE(JobCacheKey(a, 0, 4), JobCacheKey(b, 0, 4)) << "a reserved GMA byte";
  b = a;
  b.GcrSettings.Mode = 1;
  EXPECT_NE(JobCacheKey(a, 0, 4), JobCacheKey(b, 0, 4));
  EXPECT_NE(JobCacheKey(a, 0, 4), JobCacheKey(a, 1, 4));
  EXPECT_NE(JobCacheKey(a, 0, 4), JobCacheKey(a, 0, 6));
  // The seed: 10 N + mode, plus 1 in Lab mode, then the name's characters.
  SettingsBlock empty{};
  // The hashed bytes are the GMA record followed directly by the GCR record. With six inks in Lab
  // mode the seed is 10 * 6 + 2 + 1 = 63; with four inks in mode 1 it is 10 * 4 + 1 = 41. The
  // empty profile name adds nothing to either.
  std::uint8_t rest[sizeof(GmaRecord) + sizeof(GcrRecord)];
  std::memcpy(rest, &empty.GmaData, sizeof(GmaRecord));
  std::memcpy(rest + sizeof(GmaRecord), &empty.GcrSettings, sizeof(GcrRecord));
  EXPECT_EQ(JobCacheKey(empty, 2, 6), InkTableCacheKey(rest, sizeof rest, 63));
  EXPECT_EQ(JobCacheKey(empty, 1, 4), InkTableCacheKey(rest, sizeof rest, 41));
}

TEST(SeparationInkTables, CacheFolderMustBePrivate) {
  Job j("private");
  fs::create_directories(j.Scratch.Root + "elsewhere");
  // The link leads to an ordinary folder of the same user, yet it must be refused: being a link is
  // reason enough.
  fs::create_directory_symlink(j.Scratch.Root + "elsewhere", j.Scratch.Temp + "KestraneRip");
  EXPECT_THROW(InkTableCacheFile(1), Error);
  // A build refuses too, and leaves no tables.
  EXPECT_THROW(j.BuildTables(0, 4), Error);
  EXPECT_TRUE(j.Tables.Empty());
  // This removes the link and not the folder behind it, which frees the name for a real folder.
  fs::remove(j.Scratch.Temp + "KestraneRip");
  fs::create_directory(j.Scratch.Temp + "KestraneRip");
  // Giving a folder to another user normally takes root, so for other users this part is passed
  // over without failing.
  if (::geteuid() == 0 && ::chown((j.Scratch.Temp + "KestraneRip").c_str(), 4321, 4321) == 0) {
    EXPECT_THROW(InkTableCacheFile(1), Error) << "another user's folder";
  }
}

TEST(SeparationInkTables, SimpleNodeInks) {
  const InkCurves curves;
  struct Case {
    int R, G, B;
    Planes Expected;
  };
  // Planes run black, cyan, magenta, yellow. In the last row the plain inks are 127, 191 and 255;
  // black takes the common 127, and the rest is stretched over the remaining 128: magenta 255 * 64
  // / 128 = 127, yellow 255 * 128 / 128 = 255. Stored inverted, that is 128, 255, 128, 0.
  const Case cases[] = {
      {0, 0, 0, {0, 255, 255, 255, 255, 255, 255, 255}},
      {255, 255, 255, {255, 255, 255, 255, 255, 255, 255, 255}},
      {255, 0, 0, {255, 255, 0, 0, 255, 255, 255, 255}},
      {128, 64, 0, {128, 255, 128, 0, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(SimpleNodeInks(GcrNoBg, curves, c.R, c.G, c.B), c.Expected) << c.R;
  // Black generation and the limit apply (but not to pure black).
  GcrRecord limited = GcrNoBg;
  // The inks before the limit are black 127, magenta 127 and yellow 255. Black is kept whole,
  // which leaves 300 - 127 = 173 for the 382 of colour, so yellow shrinks to 255 * 173 / 382 = 115
  // and is stored as 140.
  limited.MaxInk = 300;
  EXPECT_EQ(SimpleNodeInks(limited, curves, 128, 64, 0)[3], 255 - 255 * 173 / 382);
  EXPECT_EQ(SimpleNodeInks(GcrTotal, curves, 0, 0, 0), (Planes{0, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(SeparationInkTables, NoProfileBuildWarnsFillsAndCaches) {
  Job j("noprofile");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  const auto r = j.BuildTables(0, 4);
  EXPECT_TRUE(r.Tables);
  EXPECT_TRUE(r.NoProfile);
  EXPECT_FALSE(r.FromCache);
  EXPECT_TRUE(r.Saved);
  ASSERT_EQ(j.Prompts->Messages.size(), 1u);
  EXPECT_EQ(j.Prompts->Messages[0].Text, "No Profile selected!\nYou will not obtain correct results.");
  EXPECT_EQ(j.Prompts->Messages[0].Kind, MessageKind::Warning);
  // The working record is the job's; the transform stays loaded without its table.
  EXPECT_TRUE(GcrEqual(j.Working, GcrStandard));
  EXPECT_TRUE(j.Transform.TransformLoaded);
  EXPECT_FALSE(j.Transform.Lut);

  // Every node from the simple conversion, the white nodes forced to no ink.
  const InkGenerator gen(j.Working, j.Transform.Curves);
  // SimpleNodeInks marks its unused planes with 255 but NodeAt leaves them 0, so the last four are
  // zeroed before comparing.
  auto first4 = [](Planes p) { return Planes{p[0], p[1], p[2], p[3], 0, 0, 0, 0}; };
  // The strides keep the check short while still reaching across the cube. Index k stops before
  // 63, so no sampled node is one of the forced white nodes, where the comparison would not hold.
  for (int i = 0; i < 65; i += 7)
    for (int jj = 0; jj < 65; jj += 5)
      for (int k = 0; k < 63; k += 3)
        ASSERT_EQ(NodeAt(j.Tables, i, jj, k),
                  first4(SimpleNodeInks(gen, RgbNodeValue(i), RgbNodeValue(jj), RgbNodeValue(k))))
            << i << " " << jj << " " << k;
  const Planes white{255, 255, 255, 255, 0, 0, 0, 0};
  // Proves that forcing matters: without it, near-white input would pick up ink from the
  // conversion.
  EXPECT_NE(first4(SimpleNodeInks(gen, 252, 252, 252)), white) << "the table would print ink there";
  for (const auto& n : kWhiteNodes) EXPECT_EQ(NodeAt(j.Tables, n[0], n[1], n[2]), white);
  EXPECT_NE(NodeAt(j.Tables, 62, 63, 63), white);

  // Progress as the build runs: the bar at every slab, 65 tiles in order.
  EXPECT_EQ(j.Progress.Calls, "BE");
  ASSERT_EQ(j.Progress.Positions.size(), 65u);
  // The bar is a whole percentage of the 64 steps, rounded down: 100 * 1 / 64 gives 1 and 100 * 64
  // / 64 gives 100.
  EXPECT_EQ(j.Progress.Positions[1], 1);
  EXPECT_EQ(j.Progress.Positions[64], 100);
  ASSERT_EQ(j.Progress.Tiles.size(), 65u);
  for (int t = 0; t < 65; ++t) EXPECT_EQ(j.Progress.Tiles[static_cast<std::size_t>(t)], t);

  // The next job reads the cache: same tables, no build.
  const std::vector<std::uint8_t> built = j.Tables.Data;
  // The cache file is the bare table bytes with no header; what validates them is kept in a
  // separate ".chk" file.
  EXPECT_EQ(fs::file_size(r.CacheFile), 4 * kInkTableSize);
  // Cleared so that the empty call list below proves the second job never started a build.
  j.Progress = {};
  const auto again = j.BuildTables(0, 4);
  EXPECT_TRUE(again.FromCache);
  EXPECT_FALSE(again.Saved);
  EXPECT_EQ(again.CacheFile, r.CacheFile);
  EXPECT_EQ(j.Progress.Calls, "");
  EXPECT_EQ(j.Tables.Data, built);

  // Colour mode 1: the same tables under another key.
  const auto mode1 = j.BuildTables(1, 4);
  EXPECT_NE(mode1.CacheFile, r.CacheFile);
  EXPECT_FALSE(mode1.FromCache);
  EXPECT_EQ(j.Tables.Data, built);
}

TEST(SeparationInkTables, ModesFlagsAndInkCounts) {
  Job j("modes");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  // These modes are valid but have no ink tables, so the result is empty rather than an error. An
  // ink count of 5, below, does throw.
  for (int mode : {3, 4, 5, 6}) {
    const auto r = j.BuildTables(mode, 4);
    EXPECT_FALSE(r.Tables) << mode;
    EXPECT_TRUE(j.Tables.Empty()) << mode;
  }
  EXPECT_TRUE(j.Prompts->Messages.empty()) << "no warning without tables";
  EXPECT_THROW(j.BuildTables(0, 5), Error);

  // Method 2 ("no profile" on purpose): the simple conversion, no warning.
  j.Settings.GmaData.Method = 2;
  // With the cache off no file name is worked out either, which is why CacheFile is empty here but
  // filled in when only the room is lacking.
  j.Flags.DisableCachedLUT = true;
  auto r = j.BuildTables(0, 6);
  EXPECT_TRUE(r.NoProfile);
  EXPECT_TRUE(j.Prompts->Messages.empty());
  EXPECT_EQ(r.CacheFile, "");
  EXPECT_FALSE(r.Saved);
  EXPECT_EQ(FolderFiles(j.Scratch.Temp + "KestraneRip"), std::vector<std::string>{});
  EXPECT_EQ(j.Tables.InkCount, 6);
  // The simple conversion inks black, cyan, magenta and yellow only, so the fifth plane is blank
  // even at the black node.
  EXPECT_EQ(NodeAt(j.Tables, 0, 0, 0)[4], 255);

  // No room on the TempDir drive: built, not saved.
  j.Flags.DisableCachedLUT = false;
  j.Room = false;
  r = j.BuildTables(0, 8);
  EXPECT_FALSE(r.Saved);
  EXPECT_FALSE(fs::exists(r.CacheFile));
  EXPECT_EQ(j.Tables.InkCount, 8);

  // DisableGMA marks the job's definition disabled, and it stays so.
  j.Flags.DisableGMA = true;
  // The flag is written into the job's own settings and the current GMA state, so it outlives this
  // build.
  j.BuildTables(0, 4);
  EXPECT_EQ(j.Settings.GmaData.Disabled, 1);
  EXPECT_EQ(j.Gma.CurrentGma.Disabled, 1);

  FreeInkTables(j.Tables);
  EXPECT_TRUE(j.Tables.Empty());
  EXPECT_EQ(j.Tables.Table(0), nullptr);
}

TEST(SeparationInkTables, LabTablesWithoutProfileHaveNoInk) {
  Job j("labnone");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  const auto r = j.BuildTables(2, 4);
  EXPECT_TRUE(r.Tables);
  EXPECT_TRUE(j.Tables.LabMode);
  EXPECT_EQ(j.Prompts->Messages.size(), 1u);
  // Without a profile, Lab input gets blank planes, whereas RGB input falls back to the simple
  // conversion.
  EXPECT_TRUE(std::all_of(j.Tables.Data.begin(), j.Tables.Data.end(), [](std::uint8_t v) { return v == 255; }));
}

// Worker threads build exactly the single-threaded tables, and report the
// same progress.
TEST(SeparationInkTables, ThreadedBuildIsByteIdentical) {
  Job j("threads");
  j.UseProfile();
  // With the cache on, the second build would read the first one's file and the worker threads
  // would never run.
  j.Flags.DisableCachedLUT = true;
  j.BuildTables(0, 6, 1);
  const std::vector<std::uint8_t> single = j.Tables.Data;
  // A copy, taken before the recorder is cleared; the recorder only appends, so both runs must
  // start from empty lists.
  const RecordingProgress singleProgress = j.Progress;
  j.Progress = {};
  j.BuildTables(0, 6, 5);
  EXPECT_TRUE(j.Tables.Data == single);
  EXPECT_EQ(j.Progress.Calls, singleProgress.Calls);
  EXPECT_EQ(j.Progress.Positions, singleProgress.Positions);
  EXPECT_EQ(j.Progress.Tiles, singleProgress.Tiles);
  // The tables hold ink and the profile's table was used.
  EXPECT_TRUE(std::any_of(single.begin(), single.end(), [](std::uint8_t v) { return v < 128; }));
  EXPECT_TRUE(j.Prompts->Messages.empty());
}

TEST(SeparationInkTables, ShortOrAlteredCacheFilesAreRebuilt) {
  Job j("short");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  const auto first = j.BuildTables(0, 4);
  const std::vector<std::uint8_t> good = j.Tables.Data;
  const std::string file = first.CacheFile;

  struct Damage {
    const char* Name;
    void (*Apply)(const std::string& file);
  };
  // Each entry harms the cache in one way: wrong length in three forms, right length with one byte
  // inverted, and tables without their validation. Inverting all bits guarantees a changed byte
  // whatever was stored. The ".chk" name is the cache name with its four-character ".tmp" ending
  // replaced.
  const Damage damages[] = {
      {"cut short", [](const std::string& f) { fs::resize_file(f, 3 * kInkTableSize + 100); }},
      {"one byte long", [](const std::string& f) { fs::resize_file(f, 4 * kInkTableSize + 1); }},
      {"empty", [](const std::string& f) { fs::resize_file(f, 0); }},
      {"same size, other bytes",
       [](const std::string& f) {
         std::fstream s(f, std::ios::in | std::ios::out | std::ios::binary);
         s.seekg(1000);
         const char v = static_cast<char>(s.get());
         // A file stream needs a seek between reading and writing; this one also returns to the
         // byte just read.
         s.seekp(1000);
         s.put(static_cast<char>(~v));
       }},
      {"validation missing", [](const std::string& f) { fs::remove(f.substr(0, f.size() - 4) + ".chk"); }},
  };
  // The cases share one file. Each rebuild leaves a good copy behind, so the next damage starts
  // from a sound cache.
  for (const Damage& d : damages) {
    d.Apply(file);
    const auto r = j.BuildTables(0, 4);
    EXPECT_FALSE(r.FromCache) << d.Name;
    EXPECT_TRUE(r.Saved) << d.Name;
    EXPECT_TRUE(j.Tables.Data == good) << d.Name;
    EXPECT_EQ(fs::file_size(file), 4 * kInkTableSize) << d.Name;
    EXPECT_TRUE(j.BuildTables(0, 4).FromCache) << d.Name << ": the rewritten file is used again";
  }
}

TEST(SeparationInkTables, ACacheThatCannotBeWrittenIsSkippedAndTheJobGoesOn) {
  Job j("interrupt");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  const std::string folder = j.Scratch.Temp + "KestraneRip";
  ::setenv("KESTRANE_QUIET", "1", 1);
  // The file system takes only part of the file: the write fails part-way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, the signal
  // gives way to an ordinary write error that the build can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard limit stays, so the old value can be restored without
  // privileges. Four planes of 65 * 65 * 65 nodes need at least 1098500 bytes, well over 600000.
  struct rlimit small = old;
  small.rlim_cur = 600000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  InkTableBuildResult r;
  bool threw = false;
  // Exceptions are held back until the limit, the signal handler and the environment are restored,
  // since they belong to the whole test process.
  try {
    r = j.BuildTables(0, 4);
  } catch (const std::exception&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ::unsetenv("KESTRANE_QUIET");
  EXPECT_FALSE(threw) << "the job prints from the tables in memory";
  EXPECT_TRUE(r.Tables);
  EXPECT_FALSE(r.Saved);
  EXPECT_NE(r.Warning.find(r.CacheFile), std::string::npos) << r.Warning;
  ASSERT_FALSE(j.Tables.Empty());
  const std::vector<std::uint8_t> inMemory = j.Tables.Data;
  // A failed save must clean up after itself, temporary file included, so that the next job finds
  // nothing to mistake for a cache.
  EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{}) << "no short file, no table without its validation";

  const auto again = j.BuildTables(0, 4);
  EXPECT_TRUE(again.Saved);
  EXPECT_TRUE(again.Warning.empty());
  EXPECT_EQ(j.Tables.Data, inMemory);
  EXPECT_EQ(FolderFiles(folder).size(), 2u);  // the tables and their validation
  EXPECT_TRUE(j.BuildTables(0, 4).FromCache);
}

TEST(SeparationInkTables, TemporaryFilesOfKilledWritersAreRemoved) {
  Job j("stale-temp");
  j.Settings.ProfileName.Assign(j.Scratch.Profiles + "Missing.icc");
  const auto first = j.BuildTables(0, 4);
  const std::string folder = j.Scratch.Temp + "KestraneRip/";
  // A writer killed part-way leaves "<file>.tmp<pid>-<n>"; a running one's stays.
  const pid_t dead = fork();
  // _exit skips exit handlers and stream flushing, which would otherwise repeat the test process's
  // own in the child. Once waitpid has reaped the child, its process number belongs to no running
  // process.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = first.CacheFile + ".tmp" + std::to_string(dead) + "-42";
  // The parent of the test process is still running, so its number stands for a writer at work.
  const std::string live = first.CacheFile + ".tmp" + std::to_string(::getppid()) + "-7";
  std::ofstream(stale) << "partial";
  std::ofstream(live) << "partial";
  j.Settings.GcrSettings.MaxInk -= 1;  // another key: the cache is written again
  EXPECT_TRUE(j.BuildTables(0, 4).Saved);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
}

TEST(SeparationInkTables, AProfileEditedToTheSameSizeAndTimeIsRebuilt) {
  Job j("same-stamp");
  const std::string profile = j.UseProfile();
  j.Flags.DisableGMA = true;
  EXPECT_FALSE(j.BuildTables(0, 4, 0).FromCache);
  EXPECT_TRUE(j.BuildTables(0, 4, 0).FromCache);
  // Change one letter, keep the size and put the time back.
  const auto when = fs::last_write_time(profile);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(profile, text));
  const auto at = text.find("Test profile");
  ASSERT_NE(at, std::string::npos);
  text[at] = 'B';
  { std::ofstream(profile, std::ios::binary | std::ios::trunc) << text; }
  // The stream above closes at its brace. Were it still open, its final write would come after
  // this and stamp a new time.
  fs::last_write_time(profile, when);
  EXPECT_FALSE(j.BuildTables(0, 4, 0).FromCache) << "same size and time, other content";
}

TEST(SeparationInkTables, ChangedProfileOrLutIsRebuilt) {
  Job j("stale");
  const std::string profile = j.UseProfile();
  const std::string lut = j.Scratch.Profiles + "Fixture.LUT";
  j.Flags.DisableGMA = true;  // keeps the builds short
  EXPECT_FALSE(j.BuildTables(0, 4, 0).FromCache);
  const std::vector<std::uint8_t> original = j.Tables.Data;
  EXPECT_TRUE(j.BuildTables(0, 4, 0).FromCache);

  Touch(profile);
  EXPECT_TRUE(j.BuildTables(0, 4, 0).FromCache) << "only the time changed: the same content gives the same tables";
  { std::ofstream(profile, std::ios::app) << "; edited\n"; }
  EXPECT_FALSE(j.BuildTables(0, 4, 0).FromCache) << "profile modified";
  EXPECT_TRUE(j.BuildTables(0, 4, 0).FromCache);

  // A recompiled table with other inks: the next job prints the new inks.
  ProfileLut dark = ModelLut();
  // Each table entry takes eight bytes, so this sets the black byte of every node to full ink.
  for (std::size_t e = 0; e < dark.Data.size(); e += 8) dark.Data[e + LutBlack] = 255;
  WriteLutFile(lut, dark);
  const auto r = j.BuildTables(0, 4, 0);
  EXPECT_FALSE(r.FromCache) << "table recompiled";
  EXPECT_NE(j.Tables.Data, original);
  // Full black, 255 in the profile's table, comes out inverted as 0 in the plane.
  EXPECT_EQ(NodeAt(j.Tables, 20, 20, 20)[0], 0);
  EXPECT_TRUE(j.BuildTables(0, 4, 0).FromCache);
}

TEST(SeparationInkTables, NoProfileStateIsPartOfTheCache) {
  Job j("state");
  j.Flags.DisableGMA = true;
  // The profile is missing when the first job builds: simple conversion.
  const std::string name = j.Scratch.Profiles + "Fixture.icc";
  j.Settings.ProfileName.Assign(name);
  auto r = j.BuildTables(0, 4, 0);
  EXPECT_TRUE(r.NoProfile);
  const std::vector<std::uint8_t> simple = j.Tables.Data;
  // Installed afterwards, under the same name: the same key, but rebuilt.
  j.UseProfile();
  // The cache file records whether a profile was used as well as the key, so tables from the
  // simple conversion are not taken for profiled ones.
  r = j.BuildTables(0, 4, 0);
  EXPECT_FALSE(r.NoProfile);
  EXPECT_FALSE(r.FromCache);
  const std::vector<std::uint8_t> profiled = j.Tables.Data;
  EXPECT_NE(profiled, simple);
  // UseDefaultProfile switches the same key between the two.
  j.Flags.UseDefaultProfile = true;
  r = j.BuildTables(0, 4, 0);
  EXPECT_FALSE(r.FromCache);
  EXPECT_TRUE(j.Tables.Data == simple);
  j.Flags.UseDefaultProfile = false;
  // One key has one file, and the simple tables have just overwritten it. Going back to the
  // profile is therefore another rebuild, although the same tables were saved earlier.
  r = j.BuildTables(0, 4, 0);
  EXPECT_FALSE(r.FromCache);
  EXPECT_TRUE(j.Tables.Data == profiled);
}

TEST(SeparationInkTables, LabTablesFollowTheViewingCondition) {
  Job j("viewing");
  j.UseProfile();
  j.Flags.DisableGMA = true;
  EXPECT_FALSE(j.BuildTables(2, 4, 0).FromCache);
  const std::vector<std::uint8_t> first = j.Tables.Data;
  EXPECT_TRUE(j.BuildTables(2, 4, 0).FromCache);
  // In Lab tables the first index is lightness and 32 is the middle of the a and b axes, so this
  // is the lightest neutral node.
  EXPECT_EQ(NodeAt(j.Tables, 64, 32, 32), (Planes{255, 255, 255, 255, 0, 0, 0, 0})) << "paper white";
  // The profile's white point has been loaded; re-deriving the viewing
  // condition changes how L*a*b* maps to the table.
  j.Colour.DeriveViewingConditions();
  const auto r = j.BuildTables(2, 4, 0);
  EXPECT_FALSE(r.FromCache);
  EXPECT_NE(j.Tables.Data, first);
  EXPECT_TRUE(j.BuildTables(2, 4, 0).FromCache);
}

TEST(SeparationInkTables, BuildErrorsPassOnAndFreeTheTables) {
  Job j("errors");
  const std::string profile = j.UseProfile();
  IniFile ini(profile);
  ini.WriteString("GBD", "COUNT", "1");
  ini.WriteString("GBD", "0", "AAAA");  // a gamut of the wrong size
  ini.Save();
  // Leftover tables from an earlier job: the failed build must drop them, so the caller cannot
  // print with inks that belong to other settings.
  j.Tables.InkCount = 4;
  j.Tables.Data.assign(4 * kInkTableSize, 1);
  EXPECT_THROW(j.BuildTables(0, 4), Error);
  EXPECT_TRUE(j.Tables.Empty());
  // The gamut is loaded before progress begins, so this failure leaves no progress display open.
  EXPECT_EQ(j.Progress.Calls, "");
}
