/*
 * Checks where halftone screens come from and what they look like. Built-in records are generated
 * by name, and their threshold values are examined for even coverage, spacing and clustering. The
 * fixture then writes screen files to a folder of its own and follows SelectScreen from the type
 * number through the choice of file to the screen in the HalftoneContext. A matrix has rows 256
 * entries apart whatever the size of the screen, so a cell is addressed as y * 256 + x.
 */
#include "engine/screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "base/le_io.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

TEST(EngineScreens, RuleScreen) {
  // Starts as zeros, so that a write outside the 16 x 16 corner would be noticed at the end.
  std::vector<std::uint8_t> m(kScreenMatrixSize, 0);
  WriteRuleScreen(m.data());
  const std::vector<int> first = {255, 63, 207, 15, 243, 51, 195, 3, 252, 60, 204, 12, 240, 48, 192, 0};
  EXPECT_EQ(std::vector<int>(m.begin(), m.begin() + 16), first);
  std::set<int> seen;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) seen.insert(m[r * 256 + c]);
  EXPECT_EQ(seen.size(), 256u);  // every value once
  EXPECT_EQ(m[16], 0);           // nothing outside 16 x 16
}

TEST(EngineScreens, BuiltInRecords) {
  const auto fine = BuiltInScreen("FINEDITHER"), fine1 = BuiltInScreen("FINEDITHER1"),
             fine2 = BuiltInScreen("FINEDITHER2");
  ASSERT_TRUE(fine && fine1 && fine2);
  EXPECT_EQ(fine->Name, "Custom Screen");
  EXPECT_EQ(fine1->Name, "Clustered Stoch. Dot");
  EXPECT_EQ(fine2->Name, "Clustered Dot");
  EXPECT_EQ(fine->S1, 128);
  EXPECT_EQ(fine1->S2, 120);
  EXPECT_EQ(fine2->S1, 8);
  EXPECT_EQ(fine2->Matrix[3 * 256 + 3], 0);
  EXPECT_EQ(fine2->Matrix[0], 252);
  EXPECT_EQ(fine2->Matrix[7 * 256 + 7], 244);
  // An unknown name gives an empty result, not a default screen.
  EXPECT_FALSE(BuiltInScreen("FINEDITHER3"));
  // Encoded and parsed again, a record is the same.
  const auto bytes = EncodeScreenRecord(*fine1);
  ASSERT_EQ(bytes.size(), kScreenRecordSize);
  const auto back = ParseScreenRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, fine1->Name);
  EXPECT_EQ(back->Matrix, fine1->Matrix);
}

// Counts how often each threshold occurs in the S1 x S2 tile; the unused rest of the matrix is
// left out.
std::map<int, int> Histogram(const ScreenRecord& r) {
  std::map<int, int> h;
  for (int y = 0; y < r.S1; ++y)
    for (int x = 0; x < r.S2; ++x) ++h[r.Matrix[y * 256 + x]];
  return h;
}

TEST(EngineScreens, GeneratedScreensCoverTheirRangeEvenly) {
  const auto fine = Histogram(*BuiltInScreen("FINEDITHER"));
  EXPECT_EQ(fine.size(), 255u);
  EXPECT_EQ(fine.begin()->first, 1);
  EXPECT_EQ(fine.rbegin()->first, 255);
  // 128 x 128 = 16384 cells over 255 values is 64 each with 64 left over, so some values occur 65
  // times.
  for (const auto& [value, count] : fine) EXPECT_TRUE(count == 64 || count == 65) << value << ": " << count;

  const auto fine1 = Histogram(*BuiltInScreen("FINEDITHER1"));
  EXPECT_EQ(fine1.size(), 100u);
  EXPECT_EQ(fine1.begin()->first, 0);
  EXPECT_EQ(fine1.rbegin()->first, 252);
  // 120 x 120 = 14400 cells over 100 values is exactly 144 each.
  for (const auto& [value, count] : fine1) EXPECT_EQ(count, 144) << value;
}

// Dots of a screen at a tone: the pixels whose threshold is at least t.
struct Pattern {
  // The tile's side, taken from S1 alone: a pattern is made only from square screens.
  int N;
  std::vector<std::uint8_t> On;
  Pattern(const ScreenRecord& r, int t) : N(r.S1), On(static_cast<std::size_t>(N) * N) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) On[y * N + x] = r.Matrix[y * 256 + x] >= t;
  }
  // Coordinates wrap round the tile. The remainder of a negative number is negative in C++, so N
  // is added before the second one: x = -1 becomes N - 1.
  bool At(int x, int y) const { return On[((y % N + N) % N) * N + (x % N + N) % N]; }
  // Smallest distance between two dots, measured across the tile edges too.
  double MinDistance() const {
    // Distances are compared squared and the root is taken once at the end. With fewer than two
    // dots this start value remains, which gives 32768.
    int best = 1 << 30;
    for (int p = 0; p < N * N; ++p)
      if (On[p])
        for (int q = p + 1; q < N * N; ++q)
          if (On[q]) {
            int dx = std::abs(p % N - q % N), dy = std::abs(p / N - q / N);
            // The way across the edge may be shorter: columns 0 and 127 of a 128 tile are 1 apart,
            // not 127.
            dx = std::min(dx, N - dx);
            dy = std::min(dy, N - dy);
            best = std::min(best, dx * dx + dy * dy);
          }
    return std::sqrt(best);
  }
  // Share of dots with a dot among their four neighbours.
  double Neighboured() const {
    int dots = 0, touching = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (At(x, y)) {
          ++dots;
          // Adds one at most for each dot, however many neighbours it has.
          touching += At(x + 1, y) || At(x - 1, y) || At(x, y + 1) || At(x, y - 1);
        }
    // A tone without dots gives 0 and avoids dividing by zero.
    return dots ? static_cast<double>(touching) / dots : 0;
  }
};

TEST(EngineScreens, DispersedScreenIsHomogeneousAcrossItsEdges) {
  // The 255 values occur almost equally often, so the threshold gives the coverage: 240..255 are
  // 16 values, about 1/16, and 224..255 are 32, about 1/8.
  const ScreenRecord fine = *BuiltInScreen("FINEDITHER");
  // About 1/16 and 1/8 coverage: dots keep their distance everywhere,
  // including pairs that meet across the tile's edges.
  EXPECT_GE(Pattern(fine, 240).MinDistance(), 2.5);
  // At 1/8 coverage single dots hardly ever touch.
  EXPECT_LT(Pattern(fine, 224).Neighboured(), 0.05);
}

TEST(EngineScreens, ClusteredScreenFormsClusters) {
  const ScreenRecord fine1 = *BuiltInScreen("FINEDITHER1");
  // At about 1/5 coverage most dots belong to clusters ...
  EXPECT_GT(Pattern(fine1, 204).Neighboured(), 0.9);
  // ... and the lightest dots (the cluster centres) are spread out.
  EXPECT_GE(Pattern(fine1, 250).MinDistance(), 3.0);
}

class ScreenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests out of each other's
    // folder.
    Dir = fs::temp_directory_path() / ("kr-engine-screens-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // File names are appended to DataDir directly, so it has to end with a slash.
    Files.DataDir = Dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(Dir); }

  // A valid record of s1 x s2 whose matrix is all `fill`.
  void Write(const std::string& name, int s1, int s2, std::uint8_t fill, std::size_t size = kScreenRecordSize) {
    ScreenRecord r;
    r.Name = name;
    r.S1 = s1;
    r.S2 = s2;
    std::fill(r.Matrix.begin(), r.Matrix.end(), fill);
    auto bytes = EncodeScreenRecord(r);
    // Cuts the encoded record to the wanted length, which is how the tests get short and empty
    // files.
    bytes.resize(size);
    std::ofstream(Dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }

  fs::path Dir;
  ScreenFiles Files;
  HalftoneContext Ctx;
};

TEST_F(ScreenFilesTest, FileNames) {
  // With no file present the general name is returned all the same; whether it can be read is
  // decided later.
  EXPECT_EQ(CustomScreenFile(Files), Files.DataDir + "CustomScreen.dmx");
  EXPECT_EQ(MultiScreenFile(Files, 3), Files.DataDir + "MultiScreen_3.dmx");
  Write("ROLAND_CJ70.dmx", 4, 4, 1);
  Write("ROLAND_CJ70_3.dmx", 4, 4, 1);
  EXPECT_EQ(CustomScreenFile(Files), Files.DataDir + "ROLAND_CJ70.dmx");
  EXPECT_EQ(MultiScreenFile(Files, 3), Files.DataDir + "ROLAND_CJ70_3.dmx");
  // The most specific name wins: the device with its resolution, then the device alone, then the
  // general name.
  Write("ROLAND_CJ70360x360.dmx", 4, 4, 1);
  Write("ROLAND_CJ70360x360_3.dmx", 4, 4, 1);
  EXPECT_EQ(CustomScreenFile(Files), Files.DataDir + "ROLAND_CJ70360x360.dmx");
  EXPECT_EQ(MultiScreenFile(Files, 3), Files.DataDir + "ROLAND_CJ70360x360_3.dmx");
  // There is no file for 720 x 360, so the name falls back to the one without a resolution.
  Files.XResolution = 720;
  EXPECT_EQ(CustomScreenFile(Files), Files.DataDir + "ROLAND_CJ70.dmx");
  // A folder of that name is not a screen file.
  fs::create_directory(Dir / "ROLAND_CJ70720x360.dmx");
  EXPECT_EQ(CustomScreenFile(Files), Files.DataDir + "ROLAND_CJ70.dmx");
}

TEST_F(ScreenFilesTest, SelectScreenByType) {
  struct Case {
    int type, s1, s2;
  };
  // Types 0 and 1 use the rule screen and 4 and 5 the clustered one. Types from 6 up, apart from
  // 10 and 11 below, take the 128 x 128 screen, as type 2 does.
  for (const Case c : {Case{0, 16, 16}, Case{1, 16, 16}, Case{2, 128, 128}, Case{3, 8, 8}, Case{4, 120, 120},
                       Case{5, 120, 120}, Case{6, 128, 128}, Case{9, 128, 128}, Case{12, 128, 128},
                       Case{1000, 128, 128}}) {
    SelectScreen(Ctx, c.type, Files);
    EXPECT_EQ(Ctx.S1, c.s1) << c.type;
    EXPECT_EQ(Ctx.S2, c.s2) << c.type;
    EXPECT_EQ(Ctx.Screen, Ctx.BuiltIn.data()) << c.type;
  }
  SelectScreen(Ctx, 3, Files);
  EXPECT_EQ(Ctx.Screen[3 * 256 + 3], 0);
  // The size stays at 8 from type 3 selected just before, which shows that nothing was replaced.
  for (int type : {10, 11, -1, -1000}) {  // change nothing
    SelectScreen(Ctx, type, Files);
    EXPECT_EQ(Ctx.S1, 8) << type;
  }
  // A start value other than zero, so that its reset by the selection can be seen.
  Ctx.X0 = 5;
  SelectScreen(Ctx, 0, Files);  // error diffusion still resets to the rule screen
  EXPECT_EQ(Ctx.S1, 16);
  EXPECT_EQ(Ctx.X0, 0u);
  EXPECT_EQ(Ctx.Screen[0], 255);
  EXPECT_FALSE(Ctx.Slots[0].Matrix);
}

TEST_F(ScreenFilesTest, CustomFileOfTheResolutionWins) {
  // Size and fill differ between the two files, so the checks show which one was loaded.
  Write("ROLAND_CJ70.dmx", 10, 10, 1);
  Write("ROLAND_CJ70360x360.dmx", 12, 12, 2);
  SelectScreen(Ctx, 4, Files);
  EXPECT_EQ(Ctx.S1, 12);
  EXPECT_EQ(Ctx.Screen[0], 2);
}

TEST_F(ScreenFilesTest, PerPlaneScreens) {
  // The sides differ on purpose: a swap of S1 and S2 would show.
  Write("MultiScreen_0.dmx", 6, 9, 7);
  SelectScreen(Ctx, 5, Files);
  ASSERT_TRUE(Ctx.Slots[0].Matrix);
  EXPECT_EQ(Ctx.Slots[0].S1, 6);
  EXPECT_EQ(Ctx.Slots[0].S2, 9);
  EXPECT_EQ((*Ctx.Slots[0].Matrix)[0], 7);
  const auto fine1 = BuiltInScreen("FINEDITHER1");
  // Only plane 0 has a file; each of the other slots falls back to the clustered built-in screen.
  for (int i = 1; i < 8; ++i) {
    ASSERT_TRUE(Ctx.Slots[i].Matrix);
    EXPECT_EQ(Ctx.Slots[i].S1, 120);
    EXPECT_TRUE(std::equal(Ctx.Slots[i].Matrix->begin(), Ctx.Slots[i].Matrix->end(), fine1->Matrix.begin()));
  }
  // Slot 0 is also the current screen.
  EXPECT_EQ(Ctx.S1, 6);
  EXPECT_EQ(Ctx.BuiltIn[0], 7);
}

// Files that are not usable screens count as absent; a short record is padded with 0.
TEST_F(ScreenFilesTest, BadScreenFiles) {
  const auto fine1 = BuiltInScreen("FINEDITHER1");
  struct Case {
    int s1, s2;
    std::size_t size;
  };
  // A side must lie in 1..256, so 0, -3, 257 and 100000 are refused; the last two cases have valid
  // sides but too few bytes.
  for (const Case c : {Case{0, 16, kScreenRecordSize}, Case{16, 0, kScreenRecordSize}, Case{-3, 16, kScreenRecordSize},
                       Case{257, 16, kScreenRecordSize}, Case{16, 100000, kScreenRecordSize}, Case{16, 16, 59},
                       Case{16, 16, 0}}) {
    // Each pass overwrites the same file, so the fallback is tried again for each kind of damage.
    Write("CustomScreen.dmx", c.s1, c.s2, 9, c.size);
    SelectScreen(Ctx, 4, Files);
    EXPECT_EQ(Ctx.S1, 120) << c.s1 << "x" << c.s2 << " " << c.size;
    EXPECT_TRUE(std::equal(fine1->Matrix.begin(), fine1->Matrix.end(), Ctx.BuiltIn.begin()));
    Write("MultiScreen_2.dmx", c.s1, c.s2, 9, c.size);
    SelectScreen(Ctx, 5, Files);
    EXPECT_EQ(Ctx.Slots[2].S1, 120);
  }
  // 256 is the largest side allowed. The file ends after 300 matrix bytes, so entry 299 is the
  // last one read and 300 the first one padded.
  Write("CustomScreen.dmx", 256, 256, 9, kScreenHeaderSize + 300);
  SelectScreen(Ctx, 4, Files);
  EXPECT_EQ(Ctx.S1, 256);
  EXPECT_EQ(Ctx.BuiltIn[299], 9);
  EXPECT_EQ(Ctx.BuiltIn[300], 0);
  EXPECT_EQ(Ctx.BuiltIn[kScreenMatrixSize - 1], 0);
}

}  // namespace
}  // namespace kr
