// A calibration sheet printed through the plug-in in ink-code mode and read
// back with the stream decoder: ink lands exactly where the sheet names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/memory_channel.h"
#include "engine/stream_decoder.h"
#include "graphics/calibration_sheets.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "separation/table_progress.h"

using namespace kr;
namespace fs = std::filesystem;

// The job runs end to end in memory: the sheet goes through PrintBitmapJob, the bytes land in the
// log, DecodeStream turns them back into plane rows, and sheet pixels are then compared with the
// dots at matching positions.
TEST(CalibrationPrint, SingleRampReachesOnlyTheBlackPlaneWhereTheSheetHasInk) {
  const fs::path dir = fs::temp_directory_path() / ("kr-calprint-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "host");
  fs::create_directories(dir / "tmp");
  ::setenv("KESTRANE_REGISTRY", (dir / "registry.ini").c_str(), 1);
  ::setenv("KESTRANE_HOST_DIR", (dir / "host").c_str(), 1);
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  SetPrompts(std::make_unique<ScriptedPrompts>());
  // Declared outside the inner block so that it outlives the plug-in, whose output channels write
  // into it.
  test::ChannelLog log;
  {
    auto p = std::make_unique<Plugin>();
    p->InitializePlugin();
    p->Channels = test::MemoryChannels(log);
    p->TableProgressDisplay = std::make_unique<NullTableProgress>();
    p->StatusDisplayImpl.reset();
    p->Status.SetDisplay(nullptr);

    const SheetBitmap sheet = SingleRampSheet(2);  // 237 x 38
    // A true result means failure, hence ASSERT_FALSE with LastError as the explanation; the 5
    // selects ink-code mode.
    ASSERT_FALSE(p->PrintBitmapJob(sheet->Bits, sheet->Width, sheet->Height, sheet->Stride, 100, 100, 5,
                                   "KestraneRip Test Page", "Test Page", 0))
        << p->LastError;

    const DecodedStream d = DecodeStream(log.Bytes);
    // Without rows or width there would be no dot to sample below, so the test stops here.
    ASSERT_GT(d.Rows, 0);
    ASSERT_GT(d.Width(), 0);
    const int bits = d.InferBitsPerDot();
    const std::int64_t outW = d.Width(), outH = d.Rows;
    std::set<int> inkedPlanes;
    int checkedInk = 0, checkedEmpty = 0;
    auto level = [&](int x, int y) { return sheet->Bits[y * sheet->Stride + x * 4]; };
    // One sample at the centre of each sheet pixel's replicated block, for
    // pixels two or more from another level (error diffusion may spread a dot
    // across an edge).
    auto uniform = [&](int x, int y) {
      // Looks at a 5 x 5 window without bounds checks; the loops below keep x and y two pixels
      // inside the sheet for this reason.
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (level(x + dx, y + dy) != level(x, y)) return false;
      return true;
    };
    for (int y = 2; y + 2 < sheet->Height; ++y) {
      // Scales the pixel's centre, y + 1/2, to output rows in whole numbers. If outH were 380 for
      // the 38 sheet rows, y = 2 would give 5 * 380 / 76 = 25, the middle of rows 20 to 29.
      const std::int64_t oy = (2 * y + 1) * outH / (2 * sheet->Height);
      std::vector<std::vector<std::uint8_t>> planes;
      for (int pl = 0; pl < d.Planes; ++pl) planes.push_back(UnpackLevels(d.PlaneRow(oy, pl), bits, outW));
      for (int x = 2; x + 2 < sheet->Width; ++x) {
        if (!uniform(x, y)) continue;
        const std::uint8_t* px = sheet->Bits + y * sheet->Stride + x * 4;
        ASSERT_EQ(px[3], 1);
        const std::int64_t ox = (2 * x + 1) * outW / (2 * sheet->Width);
        for (int pl = 0; pl < d.Planes; ++pl) {
          const int dot = planes[static_cast<std::size_t>(pl)][static_cast<std::size_t>(ox)];
          // Level 0 must leave the sampled dot empty in each plane. Levels between 0 and 255 may
          // or may not have a dot at this spot, so they just feed inkedPlanes.
          if (px[0] == 0) {
            EXPECT_EQ(dot, 0) << "no ink at " << x << "," << y << " plane " << pl;
          }
          if (dot != 0) inkedPlanes.insert(pl);
        }
        if (px[0] == 0) ++checkedEmpty;
        if (px[0] == 255) {
          int any = 0;
          for (int pl = 0; pl < d.Planes; ++pl) any |= planes[static_cast<std::size_t>(pl)][static_cast<std::size_t>(ox)];
          EXPECT_NE(any, 0) << "full black at " << x << "," << y;
          ++checkedInk;
        }
      }
    }
    // A size of 1 fails both when no plane received a dot and when a second plane did.
    EXPECT_EQ(inkedPlanes.size(), 1u) << "black-only codes reach one plane";
    // Guards against a pass in which the uniform test skipped nearly all pixels and little was
    // compared.
    EXPECT_GT(checkedInk, 50);
    EXPECT_GT(checkedEmpty, 100);
  }
  SetPrompts(nullptr);
  ::unsetenv("TMPDIR");
  fs::remove_all(dir);
}
