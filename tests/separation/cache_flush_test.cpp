/*
 * Checks that flushing the ink table cache deletes just the files the cache writer makes. Each
 * test gets its own folder tree from the fixture, fills the cache folder by hand and calls
 * FlushInkTableCache with the temporary folder. The result says whether the cache folder was found
 * and how many tables were deleted; the names left behind are compared as a set.
 */
#include "separation/cache_flush.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/errors.h"
#include "separation/ink_tables.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Creates the temporary folder but not the cache folder in it, because one test needs that missing
// and another puts a link there. The process id and test name keep parallel runs apart, and SetUp
// clears whatever an earlier run left under the same name.
class CacheFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("cache-flush-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Root / "tmp");
    // Temp ends in a slash since the folder functions append to it directly.
    Temp = (Root / "tmp").string() + "/";
    Cache = Root / "tmp" / "KestraneRip";
  }
  void TearDown() override { fs::remove_all(Root); }
  // Opening for writing follows links, so tests create their links after the files and never touch
  // a link's name.
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // Needs an existing cache folder; the iterator throws without one.
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Cache)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path Root, Cache;
  std::string Temp;
};

TEST_F(CacheFlush, TheWritersFolder) {
  // The writer, the room check and the flush name one folder.
  const std::string file = InkTableCacheFile(0x1234u, Temp);
  // The key is written as eight hex digits with leading zeros, so 0x1234 becomes 00001234.
  EXPECT_EQ(file, InkTableCacheFolder(Temp) + "~KR#00001234.tmp");
  EXPECT_EQ(InkTableCacheFolder(Temp), Temp + "KestraneRip/");
}

TEST_F(CacheFlush, RemovesOnlyTheUsersCacheFiles) {
  fs::create_directory(Cache);
  fs::create_directories(Root / "elsewhere");
  Touch(Root / "elsewhere" / "victim.tmp");
  Touch(Cache / "~KR#0000ABCD.tmp");
  Touch(Cache / "~KR#0000ABCD.chk");
  Touch(Cache / "~KR#FFFFFFFF.tmp");  // a table without its check file
  Touch(Cache / "~KR#00000001.chk");  // a check file alone stays (not a cache file)
  Touch(Cache / "notes.tmp");
  Touch(Cache / "~KR#00000002.tmp.bak");
  fs::create_directory(Cache / "~KR#dir.tmp");
  // This name fits the pattern, but it is a link and so must stay. The check file linked below
  // must stay too, although its table is deleted.
  fs::create_symlink(Root / "elsewhere" / "victim.tmp", Cache / "~KR#00000003.tmp");
  fs::create_symlink(Root / "elsewhere" / "victim.tmp", Cache / "~KR#FFFFFFFF.chk");

  const CacheFlushResult r = FlushInkTableCache(Temp);
  EXPECT_TRUE(r.FolderFound);
  // Counts tables only: 0000ABCD and FFFFFFFF. The check file of 0000ABCD goes with its table and
  // is not counted.
  EXPECT_EQ(r.Deleted, 2);
  EXPECT_EQ(Left(), (std::set<std::string>{"~KR#00000001.chk", "notes.tmp", "~KR#00000002.tmp.bak", "~KR#dir.tmp",
                                           "~KR#00000003.tmp", "~KR#FFFFFFFF.chk"}));
  EXPECT_TRUE(fs::exists(Root / "elsewhere" / "victim.tmp")) << "a link's target is never touched";

  // Again: nothing left to delete.
  EXPECT_EQ(FlushInkTableCache(Temp).Deleted, 0);
}

TEST_F(CacheFlush, MissingFolderIsNothing) {
  const CacheFlushResult r = FlushInkTableCache(Temp);
  EXPECT_FALSE(r.FolderFound);
  EXPECT_EQ(r.Deleted, 0);
  EXPECT_FALSE(fs::exists(Cache)) << "the flush creates nothing";
}

TEST_F(CacheFlush, LinkedFolderIsRefused) {
  fs::create_directories(Root / "elsewhere");
  // The name fits the cache pattern, so only refusing the linked folder as a whole keeps this
  // file.
  Touch(Root / "elsewhere" / "~KR#00000001.tmp");
  fs::create_directory_symlink(Root / "elsewhere", Cache);
  EXPECT_THROW(FlushInkTableCache(Temp), Error);
  EXPECT_TRUE(fs::exists(Root / "elsewhere" / "~KR#00000001.tmp"));
}

}  // namespace
}  // namespace kr
