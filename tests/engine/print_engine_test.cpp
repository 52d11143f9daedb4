/*
 * Exercises the print engine classes without a device: settings, row buffers, halftone levels, the
 * split into light inks, output and its errors, and preparation from a settings block. An engine
 * shares its HalftoneContext with the halftone routines, so each test starts from a fresh context
 * and some read the level sets or jitter straight from it. The low-level tests set dot style, ink
 * set, halftone, row and levels by hand in that order, while the later ones let PrepareEngine do
 * it. Tests of output replace the printer with a channel held in memory that records the bytes or
 * fails on request.
 */
#include "engine/print_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "engine/cj70_engine.h"
#include "memory_channel.h"
#include "records/job_status.h"

namespace kr {
namespace {

using test::ChannelLog;
using test::MemoryChannels;

TEST(EngineClasses, Defaults) {
  HalftoneContext ctx;
  TPrintEngine_Generic g(ctx);
  EXPECT_EQ(g.XResolution(), 720);
  EXPECT_EQ(g.PlaneCount(), 4);
  EXPECT_EQ(g.BitsPerDot(), 1);
  EXPECT_EQ(g.HalftoneType(), 1);
  EXPECT_EQ(g.Routine(), &ScreenRow);
  EXPECT_FALSE(g.ErrorFlag());
  EXPECT_FALSE(g.OutputOpen());
  EXPECT_EQ(g.Row(), nullptr);
  TPrintEngine_Multi m(ctx);
  EXPECT_EQ(m.XResolution(), 360);
  EXPECT_EQ(m.YResolution(), 360);
  EXPECT_EQ(m.OutputWidth(), 0);
}

// The ink count of a plane row (eight levels a word, summed per byte for 255
// words at a time) equals counting each level, at every length around the word
// and the 255-word boundaries, for levels with only the top or the low bit set.
TEST(EngineClasses, CountInkCountsEveryNonZeroLevel) {
  // The using-declarations inherit the constructors and make CountInk callable from the test; no
  // behaviour is added.
  struct Counting : TPrintEngine_Generic {
    using TPrintEngine_Generic::TPrintEngine_Generic;
    using TPrintEngine::CountInk;
  };
  HalftoneContext ctx;
  // 4144 bytes, one more than the widest row tested below (2 * 255 * 8 + 63 = 4143).
  std::vector<std::uint8_t> levels(2 * 255 * 8 + 64);
  std::uint32_t r = 12345;
  for (auto& v : levels) {
    // Unsigned arithmetic wraps by definition, so this generator yields the same levels on every
    // run and a failing width can be reproduced.
    r = r * 1103515245u + 12345u;
    const std::uint32_t k = (r >> 16) % 6;
    // Of the six values of k, 4 and 5 give an empty dot; 3 takes an arbitrary byte, which may be
    // zero as well.
    v = k == 0 ? 0x80 : k == 1 ? 0x01 : k == 2 ? 0xff : k == 3 ? static_cast<std::uint8_t>(r >> 24) : 0;
  }
  // A sum kept per byte holds at most 255 ones, so a block ends after 255 words, or 2040 levels.
  // The widths sit just below, on and just above one word and one block, and the last one runs
  // through two blocks plus 63 levels.
  for (int width : {0, 1, 7, 8, 9, 255 * 8 - 1, 255 * 8, 255 * 8 + 1, 255 * 8 + 9, 2 * 255 * 8 + 63}) {
    // A new engine for each width, so that no count from an earlier width is in the total.
    Counting e(ctx);
    std::int64_t want = 0;
    for (int x = 0; x < width; ++x) want += levels[static_cast<std::size_t>(x)] != 0;
    e.CountInk(2, levels.data(), width);
    EXPECT_EQ(e.InkedDots()[2], want) << "width " << width;
  }
  Counting full(ctx);
  // With every level set, each byte of the sum reaches its limit of 255 in a full block. 4100
  // levels are two blocks of 2040, then two words and four single levels.
  const std::vector<std::uint8_t> all(4100, 0x80);
  full.CountInk(0, all.data(), 4100);
  EXPECT_EQ(full.InkedDots()[0], 4100);
}

// The ink set fixes the number of planes and the dot style the depth: styles 0 to 2 print one bit
// a dot, 3 to 5 two bits. The dot style is set first here, as in the other tests.
TEST(EngineClasses, SetInkSet) {
  HalftoneContext ctx;
  struct Case {
    int mode, dotStyle, planes, bits;
  };
  for (const Case c : {Case{0, 0, 4, 1}, Case{1, 3, 6, 2}, Case{2, 1, 6, 1}, Case{3, 5, 8, 2}, Case{4, 4, 8, 2},
                       Case{4, 1, 8, 1}, Case{5, 2, 8, 1}}) {
    TPrintEngine_Multi m(ctx);
    m.SetDotStyle(c.dotStyle);
    m.SetInkSet(c.mode);
    EXPECT_EQ(m.PlaneCount(), c.planes) << c.mode;
    EXPECT_EQ(m.BitsPerDot(), c.bits) << c.mode << "/" << c.dotStyle;
  }
  TPrintEngine_Multi m(ctx);
  m.SetInkSet(3);
  m.SetInkSet(10);  // no layout: the plane count stays
  EXPECT_EQ(m.PlaneCount(), 8);
  EXPECT_EQ(m.InkSetMode(), 10);
}

TEST(EngineClasses, AllocateRow) {
  HalftoneContext ctx;
  TPrintEngine_Multi m(ctx);
  m.AllocateRow(4, 1, false, 100);
  const RasterRow* r = m.Row();
  ASSERT_NE(r, nullptr);
  // 100 dots at one bit fill 13 bytes, the last one partly; the rest of the formula is room for
  // the packed form of the row.
  EXPECT_EQ(r->PackingSize, 14);  // (13 * 128 div 127) + 1
  EXPECT_EQ(r->Width, 100);
  EXPECT_EQ(r->Direction, 1);
  EXPECT_EQ(r->PlaneCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r->PlaneOrder[i], i);
    // An unrotated screen: 65536 is 1.0 in 16.16 fixed point, the cosine of 0 degrees.
    EXPECT_EQ(r->Screens[i].StepA, 65536);
    EXPECT_EQ(r->Errors[i], nullptr);
    ASSERT_NE(r->Planes[i], nullptr);
    // The buffer reaches eight bytes past the width of 100, and those spare bytes are zero too.
    for (int x = 0; x < 108; ++x) ASSERT_EQ(r->Planes[i][x], 0);
  }
  EXPECT_EQ(r->Planes[4], nullptr);
  m.AllocateRow(8, 2, true, 14173);
  // 14173 dots at two bits need 3544 bytes, four dots to a byte and rounded up, which gives 3571 +
  // 1 = 3572.
  EXPECT_EQ(m.Row()->PackingSize, 3544 * 128 / 127 + 1);
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(m.Row()->Errors[i], nullptr);
    // 14180 is width + 7, the last of the eight spare entries behind the row.
    EXPECT_EQ(m.Row()->Errors[i][14180], 0);
  }
  // Clearing writes 255, which is no ink, over the width only: index 14172 is the last dot and
  // 14173 the first spare byte, still 0.
  m.ClearRow();
  EXPECT_EQ(m.Row()->Planes[7][14172], 255);
  EXPECT_EQ(m.Row()->Planes[7][14173], 0);
  // A width must be positive and a row has at most eight planes. The checks come before the old
  // row is given up, as the test after them shows.
  EXPECT_THROW(m.AllocateRow(4, 1, false, 0), Error);
  EXPECT_THROW(m.AllocateRow(4, 1, false, -5), Error);
  EXPECT_THROW(m.AllocateRow(9, 1, false, 10), Error);
  EXPECT_NE(m.Row(), nullptr);  // a refused call keeps the row
  m.ReleaseRow();
  EXPECT_EQ(m.Row(), nullptr);
}

TEST(EngineClasses, ScreenAngles) {
  HalftoneContext ctx;
  TPrintEngine_Multi m(ctx);
  m.AllocateRow(4, 1, false, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Angles are limited to 0..90 degrees: 120 and infinity become 90, -5 and minus infinity become
  // 0.
  const double angles[8] = {120, -5, 45, 90, nan, inf, -inf, 30};
  // A value other than zero, so that the reset of the origin by SetScreenAngles can be seen.
  m.Row()->Screens[0].XOrigin = 77;
  m.SetScreenAngles(angles);
  const auto* s = m.Row()->Screens;
  // StepA is the cosine and StepB the sine, times 65536 and rounded: 45 degrees gives 46340.95, so
  // 46341 for both, and 30 degrees gives 56756 and 32768.
  EXPECT_EQ(s[0].StepA, 0);
  EXPECT_EQ(s[0].StepB, 65536);
  EXPECT_EQ(s[0].XOrigin, 0);
  EXPECT_EQ(s[1].StepA, 65536);
  EXPECT_EQ(s[1].StepB, 0);
  EXPECT_EQ(s[2].StepA, 46341);
  EXPECT_EQ(s[2].StepB, 46341);
  EXPECT_EQ(s[3].StepA, 0);
  EXPECT_EQ(s[4].StepA, 65536);  // NaN counts as 0
  EXPECT_EQ(s[4].StepB, 0);
  EXPECT_EQ(s[5].StepB, 65536);
  EXPECT_EQ(s[6].StepA, 65536);
  EXPECT_EQ(s[7].StepA, 56756);  // all eight slots, whatever the plane count
  EXPECT_EQ(s[7].StepB, 32768);
}

TEST(EngineClasses, PlaneFlagsAndLevels) {
  const int f8 = kPlaneLevelSet1, f16 = kPlaneLevelSet2, f32 = kPlaneSplit;
  struct Case {
    int mode, dotStyle;
    std::array<int, 8> flags;  // without the bits
    int set2Levels;            // outputs of level set 2 are 0..n
  };
  // Level set 2 needs one output for each combination of ink and dot size. With two-bit dots one
  // ink has levels 0..3, dark plus light reaches 6 and dark, medium and light reach 9; with
  // one-bit dots the same ink sets reach 2 and 3. Ink sets without split planes stay at the range
  // of a single ink.
  const Case cases[] = {
      {0, 0, {f8, f8, f8, f8, 0, 0, 0, 0}, 1},         {1, 4, {f8, f8, f8, f8, f8, f8, 0, 0}, 3},
      {2, 0, {f8, f16, f16, f8, f32, f32, 0, 0}, 2},   {3, 3, {f8, f16, f16, f8, f8, f8, f32, f32}, 6},
      {4, 5, {f8, f16, f16, f8, f32, f32, f32, f32}, 9}, {5, 0, {f8, f8, f8, f8, f8, f8, f8, f8}, 1},
      {4, 0, {f8, f16, f16, f8, f32, f32, f32, f32}, 3},
  };
  for (const auto& c : cases) {
    HalftoneContext ctx;
    TPrintEngine_Multi m(ctx);
    m.SetDotStyle(c.dotStyle);
    m.SetInkSet(c.mode);
    m.SelectHalftone(0);
    // The plane and bit counts passed here follow from the dot style and ink set, so both have to
    // be set before the row is allocated.
    m.AllocateRow(m.PlaneCount(), m.BitsPerDot(), true, 10);
    m.SetupLevels();
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(m.Row()->PlaneFlags[i], c.flags[i] ? c.flags[i] + m.BitsPerDot() : 0) << c.mode << " plane " << i;
    EXPECT_EQ(ctx.Sets[1].Level[0], c.set2Levels) << c.mode;  // full ink takes the top level
    // Level set 1 serves the planes with a single ink, so its top is simply the largest dot: 3 at
    // two bits, 1 at one bit.
    EXPECT_EQ(ctx.Sets[0].Level[0], m.BitsPerDot() == 2 ? 3 : 1);
  }
}

// Type 0 selects error diffusion and type 3 a threshold screen. SetupLevels is not called, so set
// 2 still tops out at 6 here, although ink set 0 has no light inks.
TEST(EngineClasses, SelectHalftone) {
  HalftoneContext ctx;
  TPrintEngine_Multi m(ctx);
  m.SetDotStyle(4);
  m.SetInkSet(0);
  m.SelectHalftone(0);
  EXPECT_EQ(m.Routine(), &DiffuseRow);
  EXPECT_EQ(ctx.Sets[0].Level[0], 3);
  EXPECT_EQ(ctx.Sets[1].Level[0], 6);
  EXPECT_EQ(ctx.Sets[1].Value[0], 0);
  m.SelectHalftone(3);
  EXPECT_EQ(m.Routine(), &ScreenRow);
  EXPECT_EQ(m.HalftoneType(), 3);
  EXPECT_EQ(ctx.Sets[0].Position[85], 254);  // ScreenLevels(3)
}

// Ink set 0 on a row of eight planes: planes 4..7 are left alone.
TEST(EngineClasses, PrintRowTouchesOnlyTheInkSetsPlanes) {
  HalftoneContext ctx;
  TPrintEngine_Generic g(ctx);
  g.SetInkSet(0);
  g.SelectHalftone(0);
  // PrepareEngine is not used here, so the jitter table has to be built by hand before a row can
  // be halftoned.
  BuildJitterTable(ctx, 5);
  g.AllocateRow(8, 1, true, 40);
  g.SetupLevels();
  RasterRow& r = *g.Row();
  // The largest value is 39 * 6 = 234, so the ramp fits a byte and can be compared exactly below.
  for (int i = 0; i < 8; ++i)
    for (int x = 0; x < 40; ++x) r.Planes[i][x] = static_cast<std::uint8_t>(x * 6);
  g.PrintRow(r);
  for (int i = 0; i < 8; ++i)
    for (int x = 0; x < 40; ++x) {
      // Printed planes now hold levels, 0 or 1 at one bit a dot; the others must still hold their
      // tones.
      if (i < 4) ASSERT_LE(r.Planes[i][x], 1);
      else ASSERT_EQ(r.Planes[i][x], x * 6) << i;
    }
  for (int i = 4; i < 8; ++i) EXPECT_EQ(r.Errors[i][0], 0);
  EXPECT_EQ(ctx.CurrentSet, 1);  // set 2 stays current after a row
}

// Light inks: with exact tones and no noise the split levels are known.
TEST(EngineClasses, SplitsIntoLightInks) {
  struct Case {
    int mode, dotStyle;
    std::uint8_t cyan;
    std::array<int, 8> expect;  // levels of planes 0..7 for K = Y = 255
  };
  // The level is the share of ink times the top level. For ink set 4 with dot style 3 the top is
  // 9, so a tone of 85 gives (255 - 85) * 9 / 255 = 6, which the split turns into a medium dot of
  // size 3. For ink set 2 with the same dots the top is 6, and the same tone gives 4, a dark dot
  // of size 1.
  const Case cases[] = {
      {2, 0, 0, {0, 1, 0, 0, 0, 0, 0, 0}},     // level 2 -> dark
      {2, 0, 127, {0, 0, 0, 0, 1, 0, 0, 0}},   // level 1 -> light
      {3, 0, 127, {0, 0, 0, 0, 0, 0, 1, 0}},   // light Cyan in plane 6
      {4, 0, 0, {0, 1, 0, 0, 0, 0, 0, 0}},     // 3 -> dark only
      {4, 0, 85, {0, 0, 0, 0, 1, 0, 0, 0}},    // 2 -> medium (plane 4)
      {4, 0, 170, {0, 0, 0, 0, 0, 0, 1, 0}},   // 1 -> light (plane 6)
      {4, 3, 0, {0, 3, 0, 0, 0, 0, 0, 0}},     // 9 -> dark 3
      {4, 3, 85, {0, 0, 0, 0, 3, 0, 0, 0}},    // 6 -> medium 3
      {2, 3, 85, {0, 1, 0, 0, 0, 0, 0, 0}},    // 4 -> dark 1
      {2, 3, 170, {0, 0, 0, 0, 2, 0, 0, 0}},   // 2 -> light 2
  };
  for (const auto& c : cases) {
    HalftoneContext ctx;
    TPrintEngine_Multi m(ctx);
    EngineJobSettings s;
    s.InkSet = c.mode;
    s.DotStyle = c.dotStyle;
    s.DitherType = 0;
    s.NoiseLevel = 0;
    s.OutputWidth = 12;
    PrepareEngine(m, s);
    // ClearRow leaves every plane without ink, so after the next fill only plane 1 carries a tone.
    m.ClearRow();
    RasterRow& r = *m.Row();
    std::fill_n(r.Planes[1], 12, c.cyan);
    // The qualified call runs the base class's PrintRow, so the split levels can be read from the
    // planes and no output needs to be open.
    m.TPrintEngine_Generic::PrintRow(r);
    // The tone is the same across the row, so one column away from the edges stands for all of
    // them.
    for (int i = 0; i < m.PlaneCount(); ++i) EXPECT_EQ(r.Planes[i][5], c.expect[i]) << "mode " << c.mode << " cyan " << int(c.cyan) << " plane " << i;
  }
}

TEST(EngineOutput, OpenWriteClose) {
  HalftoneContext ctx;
  ChannelLog log;
  TPrintEngine_Multi m(ctx, MemoryChannels(log));
  EXPECT_FALSE(m.WriteBytes(reinterpret_cast<const std::uint8_t*>("x"), 1));  // nothing open
  EXPECT_TRUE(m.ErrorFlag());
  ASSERT_TRUE(m.OpenOutput(3, "job", "/tmp/out.prn"));
  EXPECT_EQ(log.PrinterIndex, 3);
  EXPECT_EQ(log.Document, "job");
  EXPECT_EQ(log.File, "/tmp/out.prn");
  EXPECT_TRUE(m.OutputOpen());
  // Opening clears the error left by the refused write above and starts the byte count again.
  EXPECT_FALSE(m.ErrorFlag());
  EXPECT_EQ(m.BytesSent(), 0);
  EXPECT_TRUE(m.WriteBytes(reinterpret_cast<const std::uint8_t*>("abc"), 3));
  EXPECT_EQ(m.BytesSent(), 3);
  m.CloseOutput();
  EXPECT_FALSE(m.OutputOpen());
  EXPECT_FALSE(m.ErrorFlag());
  EXPECT_EQ(log.Closes, 1);

  // A failed open leaves the engine closed, with the count at zero and the channel's message
  // available as text.
  log.FailOpen = true;
  EXPECT_FALSE(m.OpenOutput(0, "job", ""));
  EXPECT_TRUE(m.ErrorFlag());
  EXPECT_FALSE(m.OutputOpen());
  EXPECT_EQ(m.BytesSent(), 0);
  EXPECT_EQ(m.OutputErrorText(), "No such printer");

  log.FailOpen = false;
  log.FailClose = true;
  ASSERT_TRUE(m.OpenOutput(0, "job", ""));
  m.CloseOutput();  // the document could not be finished: reported through the flag
  EXPECT_TRUE(m.ErrorFlag());
  EXPECT_EQ(m.OutputErrorText(), "Input/output error");
}

// A channel that fills up after N bytes: the flag is set, bytes sent counts
// what was accepted, and every later row still runs and reports the error.
TEST(EngineOutput, DiskFullDuringTheJob) {
  const std::size_t header = 172;  // W = 64, H = 10
  // The limits fall inside the header, on both sides of its end and inside the rows. A limit equal
  // to the header is no error yet, because everything offered so far was accepted.
  for (std::size_t limit : {std::size_t{0}, std::size_t{100}, header - 1, header, header + 1, std::size_t{260}}) {
    HalftoneContext ctx;
    ChannelLog log;
    log.FailAfter = limit;
    TPrintEngine_Multi m(ctx, MemoryChannels(log));
    EngineJobSettings s;
    s.OutputWidth = 64;
    s.OutputHeight = 10;
    PrepareEngine(m, s);
    ASSERT_TRUE(m.OpenOutput(0, "job", ""));
    m.StartJob();
    EXPECT_EQ(m.ErrorFlag(), limit < header) << limit;
    for (int row = 0; row < 10; ++row) {
      m.ClearRow();
      std::fill_n(m.Row()->Planes[0], 64, static_cast<std::uint8_t>(row % 2 ? 0 : 200));
      // The direction alternates from row to row, so both passes of the halftone run while the
      // channel is failing.
      m.Row()->Direction = -m.Row()->Direction;
      m.PrintRow(*m.Row());
    }
    // Even the largest limit, 260 bytes, is less than the whole job, so the flag is set by the
    // last row in each case.
    EXPECT_TRUE(m.ErrorFlag()) << limit;
    EXPECT_EQ(m.BytesSent(), static_cast<std::int64_t>(limit));
    EXPECT_EQ(log.Bytes.size(), limit);
    // Ending and closing still have to work after the failure, and a close that succeeds must not
    // clear the flag.
    m.EndJob();
    m.CloseOutput();
    EXPECT_TRUE(m.ErrorFlag());
  }
}

// Counts what it is given without reading it.
class CountingChannel : public OutputChannel {
 public:
  bool Open(int, const std::string&, const std::string&) override { return true; }
  // Claims that all bytes were accepted, which lets a test send gigabytes without holding them in
  // memory.
  bool Write(const std::uint8_t*, std::size_t count, std::size_t& written) override {
    written = count;
    return true;
  }
  bool Close() override { return true; }
  std::string LastErrorText() const override { return {}; }
};

TEST(EngineOutput, BytesSentPastTwoGigabytes) {
  HalftoneContext ctx;
  // The engine is given a factory and obtains its channel from it.
  TPrintEngine_Multi m(ctx, [] { return std::make_unique<CountingChannel>(); });
  ASSERT_TRUE(m.OpenOutput(0, "big", ""));
  const std::uint8_t byte = 0;
  // The pointer covers one byte while the count says 1 GiB; this works only as long as nothing on
  // the way reads the data.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m.WriteBytes(&byte, std::size_t{1} << 30));
  // 3 << 30 is 3221225472, beyond the 2147483647 that a signed 32-bit field can hold.
  EXPECT_EQ(m.BytesSent(), std::int64_t{3} << 30);
  EXPECT_EQ(m.BytesSent32(), INT32_MAX);  // the status record's field saturates
  EXPECT_FALSE(m.ErrorFlag());
}

TEST(EngineRegistration, CreatesTheRegisteredClass) {
  HalftoneContext ctx;
  EngineRegistry registry;
  EXPECT_FALSE(registry.HasClass());
  // An empty registry has nothing to create and throws instead of returning a null engine.
  EXPECT_THROW(registry.CreateEngine(ctx), Error);
  RegisterDeviceEngine(registry);
  EXPECT_STREQ(registry.ClassName(), "TPrintEngine_Multi");
  ChannelLog log;
  auto engine = registry.CreateEngine(ctx, MemoryChannels(log));
  ASSERT_NE(dynamic_cast<TPrintEngine_Multi*>(engine.get()), nullptr);
  ASSERT_TRUE(engine->OpenOutput(0, "d", ""));
  engine->StartJob();
  EXPECT_EQ(log.Bytes.size(), static_cast<std::size_t>(engine->BytesSent()));
  EXPECT_EQ(log.Bytes[0], 0x1B);
}

// Whatever a settings block carries, preparation either refuses it with a
// clear message or sets up an engine whose rows stay inside their tables.
TEST(EnginePrepare, LimitsWhatTheSettingsCarry) {
  struct Bad {
    int x, y, width, height, inkSet;
    const char* text;
  };
  // Each case spoils one field and names a word that the message must contain. SetInkSet takes ink
  // set 10, as tested above, but preparation refuses it with a message of its own.
  for (const Bad b : {Bad{0, 360, 10, 1, 0, "resolution"}, Bad{360, -1, 10, 1, 0, "resolution"},
                      Bad{360, 360, 0, 1, 0, "width"}, Bad{360, 360, -4, 1, 0, "width"},
                      Bad{360, 360, 10, -1, 0, "height"}, Bad{360, 360, 10, 1, 10, "MONO"},
                      Bad{360, 360, 10, 1, -1, "ink set"}, Bad{360, 360, 10, 1, 6, "ink set"}}) {
    HalftoneContext ctx;
    TPrintEngine_Multi m(ctx);
    EngineJobSettings s;
    s.XResolution = b.x;
    s.YResolution = b.y;
    s.OutputWidth = b.width;
    s.OutputHeight = b.height;
    s.InkSet = b.inkSet;
    try {
      PrepareEngine(m, s);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << b.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(b.text), std::string::npos) << e.what();
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Types and noise levels outside their range are not refused: rows must still print without an
  // error.
  for (int dither : {-5, 0, 1, 2, 3, 4, 5, 7, 10, 11, 12, 99999}) {
    for (int noise : {-100, 0, 128, 1000000}) {
      HalftoneContext ctx;
      ChannelLog log;
      TPrintEngine_Multi m(ctx, MemoryChannels(log));
      EngineJobSettings s;
      s.DitherType = dither;
      s.NoiseLevel = noise;
      s.DotStyle = 4;
      s.InkSet = 4;
      for (double& a : s.ScreenAngles) a = nan;
      s.ScreenAngles[1] = 1e300;
      s.OutputWidth = 50;
      s.OutputHeight = 3;
      // No screen files can be found here, so the screens have to come from the built-in records.
      s.DataDir = "/nonexistent/";
      PrepareEngine(m, s);
      // However large the noise level, even 1000000, a jitter value stays within -128..128.
      for (int v : ctx.Jitter) ASSERT_LE(std::abs(v), 128);
      ASSERT_TRUE(m.OpenOutput(0, "", ""));
      for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < m.PlaneCount(); ++i)
          for (int x = 0; x < 50; ++x) m.Row()->Planes[i][x] = static_cast<std::uint8_t>(x * 5 + row);
        m.PrintRow(*m.Row());
      }
      EXPECT_FALSE(m.ErrorFlag());
    }
  }
}

TEST(EnginePrepare, FromJobStatus) {
  JobStatus j;
  j.XResolution = 180;
  j.YResolution = 360;
  j.DotStyle = 3;
  j.InkSet = 1;
  j.DitherType = 4;
  j.NoiseLevel = 9;
  j.ScreenAngles[2] = 15;
  j.OutputWidth = 33;
  j.OutputHeight = 44;
  const EngineJobSettings s = EngineJobSettings::FromJobStatus(j, "/data/");
  EXPECT_EQ(s.XResolution, 180);
  EXPECT_EQ(s.DotStyle, 3);
  EXPECT_EQ(s.InkSet, 1);
  EXPECT_EQ(s.DitherType, 4);
  EXPECT_EQ(s.NoiseLevel, 9);
  EXPECT_EQ(s.ScreenAngles[2], 15);
  EXPECT_EQ(s.OutputHeight, 44);
  EXPECT_EQ(s.DataDir, "/data/");
  HalftoneContext ctx;
  TPrintEngine_Multi m(ctx);
  PrepareEngine(m, s);
  // Ink set 1 has six planes and dot style 3 two bits, so both fields of the job status have
  // reached the engine.
  EXPECT_EQ(m.PlaneCount(), 6);
  EXPECT_EQ(m.BitsPerDot(), 2);
  EXPECT_EQ(m.Row()->Errors[0], nullptr);  // screens need no error buffers
  EXPECT_EQ(ctx.S1, 120);
}

}  // namespace
}  // namespace kr
