/*
 * Checks the device engine's byte stream, first as literal commands and then by decoding it. The
 * fixture tests run the engine on an in-memory channel and compare the header, a blank row and the
 * cut block with exact text. The parameterized test feeds equal rows to the device engine and a
 * generic one, decodes the device stream and expects the generic engine's dot levels back. The
 * remaining tests send a job through a real file and repeat jobs on one halftone state. An engine
 * is prepared and its output opened before anything is written.
 */
#include "engine/cj70_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "engine/stream_decoder.h"
#include "memory_channel.h"

namespace kr {
namespace {

using test::ChannelLog;
using test::MemoryChannels;
using test::Text;

const std::string kEsc = "\x1b";

// Log stands before Engine because the channel factory keeps a reference to it, and members are
// built in declaration order and destroyed in reverse.
struct StreamFixture : ::testing::Test {
  HalftoneContext Ctx;
  ChannelLog Log;
  TPrintEngine_Multi Engine{Ctx, MemoryChannels(Log)};

  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, so the
  // test body would still run on.
  void Prepare(int width, int height, int xres = 360, int yres = 360) {
    EngineJobSettings s;
    s.XResolution = xres;
    s.YResolution = yres;
    s.OutputWidth = width;
    s.OutputHeight = height;
    PrepareEngine(Engine, s);
    ASSERT_TRUE(Engine.OpenOutput(0, "job", ""));
  }
};

TEST_F(StreamFixture, JobHeader) {
  Prepare(1000, 500);
  Engine.StartJob();
  // The raster is declared two dots larger each way, 1002 by 502. PS gives the height first, in
  // units of 1/1016 inch: 502 * 1016 / 360 = 1416.8 is cut to 1416, and 1002 * 1016 / 360 = 2827.9
  // to 2827.
  const std::string expect = kEsc + "E" + kEsc + "%0BBP5,1;IN;PS1416,2827;" + kEsc +
                             "%-12345X@PJL SET PASSES=4\n@PJL SET BIDIRECTION=OFF\n@PJL SET OVERPRINT=1\n"
                             "@PJL ENTER LANGUAGE=RESET\n" +
                             kEsc + "%1A" + kEsc + "*v1N" + kEsc + "&a1N" + kEsc + "*r1002S" + kEsc + "*r502T" +
                             kEsc + "*t360R" + kEsc + "*r-4U" + kEsc + "*b2M" + kEsc + "*r1A";
  EXPECT_EQ(expect.size(), 178u);
  EXPECT_EQ(Text(Log.Bytes), expect);
  EXPECT_EQ(Log.WriteSizes, std::vector<std::size_t>{178});
  EXPECT_EQ(Engine.BytesSent(), 178);
}

TEST_F(StreamFixture, HeaderAtLowResolution) {
  Prepare(1000, 500, 180, 180);
  Engine.StartJob();
  const std::string s = Text(Log.Bytes);
  // Half the resolution doubles the plot size, 502 * 1016 / 180 = 2833.5, while the raster
  // resolution sent stays at 360.
  EXPECT_NE(s.find("PS2833,5655;"), std::string::npos);
  EXPECT_NE(s.find(kEsc + "*t360R"), std::string::npos);
  EXPECT_NE(s.find("PASSES=4"), std::string::npos);
}

TEST_F(StreamFixture, BlankRow) {
  Prepare(20, 1);
  Engine.ClearRow();
  Engine.PrintRow(*Engine.Row());
  std::string expect;
  // Twenty blank dots still pack to two zero bytes, and PackBits puts the literal header 1 before
  // them, so each plane carries three data bytes. The last plane ends its command with W, the
  // others with V. The explicit length 3 is needed because the string holds zero bytes.
  for (const char* t : {"V", "V", "V", "W"}) expect += kEsc + "*b3" + t + std::string("\x01\x00\x00", 3);
  EXPECT_EQ(Text(Log.Bytes), expect);
  EXPECT_EQ(Log.WriteSizes.size(), 8u);  // command, then data, per plane
}

TEST_F(StreamFixture, CutBlockAndTrailer) {
  Prepare(20, 1);
  Engine.StartPage();
  Engine.EndPage();
  EXPECT_TRUE(Log.Bytes.empty());
  Engine.StartCut();
  struct Case {
    int flags;
    float first, second;
  };
  // The pen is lifted only when the bits worth 2 and 4 are both set, as in 6 and 7; with one of
  // them alone the engine draws. The second argument becomes X and the first Y, at 40 units per
  // millimetre, so (10, 25.5) gives 1020,400. Exact halves round to even: 0.0625 * 40 = 2.5 gives
  // 2, while 0.0125f lies just above 0.0125 and gives 1.
  for (const Case c : {Case{6, 10.0f, 25.5f}, Case{0, 10.0f, 25.5f}, Case{2, 10.0f, 25.5f}, Case{4, 1, 1},
                       Case{7, 0, 1}, Case{0, 0.0625f, 0.0f}, Case{0, 0.0375f, 0.0125f}})
    Engine.PrintVector(c.flags, c.first, c.second);
  Engine.EndCut();
  Engine.EndJob();
  EXPECT_EQ(Text(Log.Bytes), kEsc + "*rC" + kEsc + "%0B!ST1;SP1;PU0,0;" +
                                 "PU;PA1020,400;PD1020,400;PD1020,400;PD40,40;PU;PA40,0;PD0,2;PD1,2;" + kEsc +
                                 "PG;" + kEsc + "*rC" + kEsc + "%0BPG;" + kEsc + "E");
  EXPECT_EQ(Log.WriteSizes.size(), 10u);  // one write per operation
}

// Rows written by the device engine and read back by the decoder give exactly
// the levels a generic engine with the same settings leaves in its planes.
struct RoundTripCase {
  int inkSet, dotStyle, dither, noise;
  double angle;
};

// GoogleTest finds this by argument-dependent lookup and prints it in failures, in place of a raw
// byte dump.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << "ink set " << c.inkSet << ", dot style " << c.dotStyle << ", dither " << c.dither << ", noise " << c.noise
      << ", angle step " << c.angle;
}

class EngineRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EngineRoundTrip, DecoderReadsBackThePlanes) {
  const RoundTripCase c = GetParam();
  // 157 is a multiple of neither 8 nor 4, so the row does not end on a byte boundary at either
  // packing.
  constexpr int kWidth = 157, kRows = 23;
  // Each engine gets its own context, since both draw random numbers and must see the same
  // sequence.
  HalftoneContext devCtx, refCtx;
  ChannelLog log;
  TPrintEngine_Multi device(devCtx, MemoryChannels(log));
  TPrintEngine_Generic reference(refCtx);
  EngineJobSettings s;
  s.InkSet = c.inkSet;
  s.DotStyle = c.dotStyle;
  s.DitherType = c.dither;
  s.NoiseLevel = c.noise;
  for (int i = 0; i < 8; ++i) s.ScreenAngles[i] = c.angle * i;
  s.OutputWidth = kWidth;
  s.OutputHeight = kRows;
  PrepareEngine(device, s);
  // The reference takes over the device's bits per dot before it is prepared, so that both
  // halftone to the same number of levels.
  reference.SetBitsPerDot(device.BitsPerDot());
  PrepareEngine(reference, s);
  ASSERT_EQ(reference.PlaneCount(), device.PlaneCount());

  ASSERT_TRUE(device.OpenOutput(0, "round trip", ""));
  device.StartJob();
  device.StartPage();
  std::vector<std::vector<std::uint8_t>> expected;  // row-major planes of levels
  JitterRng data(static_cast<std::uint64_t>(c.inkSet * 100 + c.dither));
  for (int row = 0; row < kRows; ++row) {
    device.ClearRow();
    reference.ClearRow();
    // Ink sets 1, 3 and 5 get image data in up to six planes and the others in up to four; planes
    // beyond these stay as ClearRow left them.
    for (int i = 0; i < device.PlaneCount() && i < 4 + 2 * (c.inkSet == 1 || c.inkSet == 3 || c.inkSet == 5); ++i)
      for (int x = 0; x < kWidth; ++x) {
        // A ramp across the row with noise, blank towards the right end.
        const int v = x > kWidth - 30 ? 255 : std::min(255, x * 255 / kWidth + static_cast<int>(data.Below(40)));
        device.Row()->Planes[i][x] = reference.Row()->Planes[i][x] = static_cast<std::uint8_t>(v);
      }
    for (TPrintEngine_Generic* e : {static_cast<TPrintEngine_Generic*>(&device), &reference}) {
      // Rows alternate in direction, and both engines must turn together, because error diffusion
      // depends on the direction of travel.
      e->Row()->Direction = -e->Row()->Direction;
      e->Row()->RowNumber = row;
      e->PrintRow(*e->Row());
    }
    // PrintRow leaves the dot levels in the row's own planes, so they are copied before the next
    // ClearRow. Plane p of a row ends up at index row * planes + p.
    for (int i = 0; i < reference.PlaneCount(); ++i)
      expected.emplace_back(reference.Row()->Planes[i], reference.Row()->Planes[i] + kWidth);
  }
  device.EndPage();
  device.StartCut();
  device.PrintVector(6, 1, 2);
  device.PrintVector(0, 1, 12);
  device.PrintVector(0, 11, 12);
  device.EndCut();
  device.EndJob();
  device.CloseOutput();
  ASSERT_FALSE(device.ErrorFlag());
  EXPECT_EQ(device.BytesSent(), static_cast<std::int64_t>(log.Bytes.size()));

  const DecodedStream d = DecodeStream(log.Bytes);
  // Width() comes back without the two extra dots of the header, while RasterHeight still includes
  // them.
  EXPECT_EQ(d.Width(), kWidth);
  EXPECT_EQ(d.RasterHeight, kRows + 2);
  EXPECT_EQ(d.Rows, kRows);
  EXPECT_EQ(d.Planes, device.PlaneCount());
  EXPECT_EQ(d.RasterResolution, 360);
  EXPECT_EQ(d.Pjl.size(), 4u);
  EXPECT_EQ(d.CutBlocks, 1);
  ASSERT_EQ(d.Cut.size(), 4u);  // the start at the origin and three moves
  EXPECT_FALSE(d.Cut[1].PenDown);
  EXPECT_EQ(d.Cut[2].X, 480);
  EXPECT_TRUE(d.Cut[3].PenDown);
  // The pen travels up to (80, 40), then draws to (480, 40) and (480, 440). That is 800 units, or
  // 20 mm at 40 units per millimetre; the move from the origin is not counted.
  EXPECT_DOUBLE_EQ(d.CutLengthMm(), 20.0);
  for (int row = 0; row < kRows; ++row)
    for (int p = 0; p < d.Planes; ++p)
      ASSERT_EQ(UnpackLevels(d.PlaneRow(row, p), device.BitsPerDot(), kWidth), expected[row * d.Planes + p])
          << "row " << row << " plane " << p;
  EXPECT_EQ(d.InferBitsPerDot(), device.BitsPerDot());
  const auto dots = CountDots(d, device.BitsPerDot());
  std::int64_t inked = 0;
  // Level 0 is blank and left out of the sum. Without this check a stream with no ink at all could
  // pass.
  for (const auto& plane : dots) inked += plane[1] + plane[2] + plane[3];
  EXPECT_GT(inked, 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRoundTrip,
                         ::testing::Values(RoundTripCase{0, 0, 0, 5, 0}, RoundTripCase{0, 4, 0, 0, 0},
                                           RoundTripCase{1, 0, 1, 3, 15}, RoundTripCase{2, 3, 0, 8, 0},
                                           RoundTripCase{3, 0, 5, 2, 11.25}, RoundTripCase{4, 4, 2, 4, 7.5},
                                           RoundTripCase{4, 0, 0, 6, 0}, RoundTripCase{5, 5, 3, 1, 45},
                                           RoundTripCase{2, 0, 4, 0, 0}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) {
                           // GoogleTest requires unique names of letters, digits and underscores;
                           // the index keeps two cases apart that differ only in noise or angle.
                           const RoundTripCase& c = i.param;
                           return "InkSet" + std::to_string(c.inkSet) + "Dot" + std::to_string(c.dotStyle) +
                                  "Dither" + std::to_string(c.dither) + "_" + std::to_string(i.index);
                         });

// The same job through the installed file output, read back from the file.
TEST(EngineFileOutput, JobToAFile) {
  // The process id keeps test runs at the same time from writing to one file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kr-engine-job-" + std::to_string(::getpid()) + ".prn")).string();
  HalftoneContext ctx;
  TPrintEngine_Multi engine(ctx);  // the default channel
  EngineJobSettings s;
  s.OutputWidth = 300;
  s.OutputHeight = 4;
  PrepareEngine(engine, s);
  ASSERT_TRUE(engine.OpenOutput(-1, "file job", path)) << engine.OutputErrorText();
  engine.StartJob();
  for (int row = 0; row < 4; ++row) {
    engine.ClearRow();
    // Value 0 is full ink. Row n inks plane n alone, so a plane sent in the wrong place shows up
    // in the decoded rows.
    std::fill_n(engine.Row()->Planes[row], 300, std::uint8_t{0});
    engine.PrintRow(*engine.Row());
  }
  engine.EndJob();
  engine.CloseOutput();
  ASSERT_FALSE(engine.ErrorFlag()) << engine.OutputErrorText();
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the checks below, so that a failure there leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), engine.BytesSent());
  const DecodedStream d = DecodeStream(bytes);
  ASSERT_EQ(d.Rows, 4);
  for (int row = 0; row < 4; ++row)
    for (int p = 0; p < 4; ++p) {
      const auto levels = UnpackLevels(d.PlaneRow(row, p), 1, 300);
      EXPECT_EQ(std::count(levels.begin(), levels.end(), 1), p == row ? 300 : 0) << row << "/" << p;
    }
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// The same job gives the same bytes: in a fresh process state, and again as the
// next job on the state the previous job left behind.
std::vector<std::uint8_t> Job(HalftoneContext& ctx, int dither, std::uint64_t seed) {
  // Engine and log are new in each call; ctx alone carries state from one job to the next.
  test::ChannelLog log;
  TPrintEngine_Multi e(ctx, test::MemoryChannels(log));
  EngineJobSettings s;
  s.InkSet = 4;
  s.DotStyle = 4;
  s.DitherType = dither;
  s.NoiseLevel = 6;
  s.JitterSeed = seed;
  for (int i = 0; i < 8; ++i) s.ScreenAngles[i] = 7.5 * i;
  s.OutputWidth = 90;
  s.OutputHeight = 12;
  PrepareEngine(e, s);
  e.OpenOutput(0, "", "");
  e.StartJob();
  for (int row = 0; row < 12; ++row) {
    e.ClearRow();
    // The pattern is shifted by row and by plane, so neighbouring rows and planes get different
    // data.
    for (int i = 0; i < 4; ++i)
      for (int x = 0; x < 90; ++x) e.Row()->Planes[i][x] = static_cast<std::uint8_t>((x * 3 + row * 7 + i * 50) % 256);
    e.Row()->Direction = -e.Row()->Direction;
    e.PrintRow(*e.Row());
  }
  e.EndJob();
  return log.Bytes;
}

TEST(EngineDeterminism, SameJobSameBytes) {
  for (int dither : {0, 1, 2, 3, 4, 5, 7}) {
    HalftoneContext fresh, reused;
    const auto first = Job(fresh, dither, kJobJitterSeed);
    // Other seeds and dither types leave a used generator and other tables in the context, which
    // the next job must replace completely.
    Job(reused, 5, 99);  // an earlier, different job on the same state
    Job(reused, 0, 98);
    EXPECT_EQ(Job(reused, dither, kJobJitterSeed), first) << dither;
    HalftoneContext other;
    EXPECT_NE(Job(other, dither, kJobJitterSeed + 1), first) << dither;  // the seed does reach the dots
  }
}

}  // namespace
}  // namespace kr
