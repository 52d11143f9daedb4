/*
 * Checks the decoder that turns a printed byte stream back into rows, cut lines and settings, the
 * command-line tool built on it, and the preview picture. SmallJob prints a short job through the
 * real engine into memory, so encoder and decoder are tested against each other. Other streams are
 * written by hand or damaged at random to show that bad input ends in a StreamError with an offset
 * within the data. The tool is run as a separate process and judged by its exit status and its
 * combined output.
 */
#include "engine/stream_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/cj70_engine.h"
#include "memory_channel.h"
#include "preview.h"

// Declared outside the namespace, because it is the C library's variable; the decoder process
// inherits this environment.
extern char** environ;

namespace kr {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
// Kept apart from the text that follows it: in one literal a letter such as E would be read as a
// further digit of the hex escape. Being a std::string, it also lets the streams below be joined
// with +.
const std::string kEsc = "\x1b";

// Prints a job of 40 x 3 dots followed by a cut contour, and returns the bytes. The fixed settings
// make each call with the same arguments repeatable.
Bytes SmallJob(int inkSet = 0, int dotStyle = 0) {
  HalftoneContext ctx;
  test::ChannelLog log;
  TPrintEngine_Multi e(ctx, test::MemoryChannels(log));
  EngineJobSettings s;
  s.InkSet = inkSet;
  s.DotStyle = dotStyle;
  s.NoiseLevel = 4;
  s.OutputWidth = 40;
  s.OutputHeight = 3;
  PrepareEngine(e, s);
  e.OpenOutput(0, "", "");
  e.StartJob();
  for (int row = 0; row < 3; ++row) {
    e.ClearRow();
    // Only 30 of the 40 columns get a tone; the rest stay without ink from ClearRow. The largest
    // value is 29 * 8 + 7 = 239.
    for (int i = 0; i < e.PlaneCount(); ++i)
      for (int x = 0; x < 30; ++x) e.Row()->Planes[i][x] = static_cast<std::uint8_t>(x * 8 + i);
    e.PrintRow(*e.Row());
  }
  e.StartCut();
  // The two vectors come back from the decoder as three cut vertices.
  e.PrintVector(6, 0, 0);
  e.PrintVector(0, 5, 5);
  e.EndCut();
  e.EndJob();
  return log.Bytes;
}

// Copies by length, not up to a terminator, so zero bytes inside a stream survive.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(EngineDecoder, ReadsAJob) {
  const DecodedStream d = DecodeStream(SmallJob());
  EXPECT_EQ(d.Width(), 40);
  EXPECT_EQ(d.Rows, 3);
  EXPECT_EQ(d.Planes, 4);
  // Plotter units are 1016 to the inch and the sizes are dots at 360 to the inch, each with a
  // margin of two: 5 * 1016 / 360 = 14 and 42 * 1016 / 360 = 118 in whole numbers.
  EXPECT_EQ(d.PlotLength, 5 * 1016 / 360);
  EXPECT_EQ(d.PlotWidth, 42 * 1016 / 360);
  EXPECT_EQ(d.PlanesCode, -4);
  EXPECT_EQ(d.Compression, 2);
  EXPECT_EQ(d.Resets, 2);
  EXPECT_EQ(d.PageAdvances, 2);  // the cut trailer and the job trailer
  EXPECT_EQ(d.Cut.size(), 3u);
  EXPECT_EQ(d.Pjl[0], "@PJL SET PASSES=4");
  EXPECT_EQ(d.InferBitsPerDot(), 1);
}

// A stream may claim any width up to the limit: counting follows its bytes.
TEST(EngineDecoder, WideClaimsCostOnlyTheirBytes) {
  std::string s = kEsc + "E" + kEsc + "%1A" + kEsc + "*r16777216S" + kEsc + "*b2M" + kEsc + "*r1A";
  // The s suffix keeps the zero bytes, where a plain literal would end at the first one. Each row
  // has two planes of one packed byte: control byte 0 announces a single literal, 0x80 sets the
  // first dot and 0x00 none.
  for (int row = 0; row < 2000; ++row) s += kEsc + "*b2V\x00\x80"s + kEsc + "*b2W\x00\x00"s;
  s += kEsc + "*rC" + kEsc + "%0BPG;" + kEsc + "E";
  const DecodedStream d = DecodeStream(B(s));
  // The raster width in the stream is two more than the width of the picture.
  EXPECT_EQ(d.Width(), 16777214);
  const auto dots = CountDots(d, 1);
  EXPECT_EQ(dots[0][1], 2000);
  // Of the claimed dots only one a row is set; the others count as level 0, although the stream
  // has no bytes for them.
  EXPECT_EQ(dots[0][0], std::int64_t{2000} * (16777214 - 1));
  EXPECT_EQ(dots[1][1], 0);
}

// Every prefix of a stream is refused with an offset inside it; random
// corruptions decode or are refused, never anything else.
TEST(EngineDecoder, TruncatedAndCorruptedStreams) {
  for (const Bytes& job : {SmallJob(), SmallJob(4, 4)}) {
    for (std::size_t n = 0; n < job.size(); ++n) {
      try {
        // Must throw for each length short of the whole job, since a stream is complete only with
        // its trailer.
        DecodeStream(std::span(job.data(), n));
        ADD_FAILURE() << "prefix of " << n << " bytes accepted";
      } catch (const StreamError& e) {
        ASSERT_LE(e.Offset(), n);
      }
    }
    // A fixed seed, and the standard fixes the sequence of this generator, so a failing iteration
    // can be repeated.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 3000; ++iter) {
      Bytes bad = job;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < edits; ++k) {
        const std::size_t at = rng() % bad.size();
        // Overwrites a byte, flips one bit, deletes a byte or inserts one. Inserted bytes come
        // from 17 characters that occur in commands, which reaches deeper into the parser than
        // arbitrary values.
        switch (rng() % 4) {
          case 0: bad[at] = static_cast<std::uint8_t>(rng()); break;
          case 1: bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
          case 2: bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>("0123456789;,-\x1b*bV"[rng() % 17])); break;
        }
        // A deletion may empty the stream, and the next edit would then take a remainder by zero.
        if (bad.empty()) bad.push_back(0);
      }
      try {
        DecodeStream(bad);
      } catch (const StreamError& e) {
        ASSERT_LE(e.Offset(), bad.size());
      } catch (const std::exception& e) {
        FAIL() << "iteration " << iter << ": " << e.what();
      }
    }
  }
}

TEST(EngineDecoder, ClearMessages) {
  // The common start of a raster: a width of 12, so 10 dots, packed transfers, and raster graphics
  // switched on.
  const std::string head = kEsc + "E" + kEsc + "%1A" + kEsc + "*r12S" + kEsc + "*b2M" + kEsc + "*r1A";
  struct Case {
    std::string stream;
    std::size_t offset;
    const char* text;
  };
  // Offsets depend on the fault: a cut stream reports its end, a bad command its start and a bad
  // control byte its own place. In the plane count case the first row takes 5 + 3 bytes and the
  // next plane 5 + 2, so the transfer that ends the second row starts at 15. Control byte 5
  // announces six literals where one follows, and 0xFE a repeat with no byte to repeat.
  const Case cases[] = {
      {head + kEsc + "*b5V" + "\x01\x02", head.size() + 7, "truncated inside a raster transfer"},
      {head + kEsc + "*z1Q", head.size(), "unknown command"},
      {head + kEsc + "*b2W" + "\x05\x01", head.size() + 5, "overruns"},
      {head + kEsc + "*b1W" + "\xFE", head.size() + 5, "without its byte"},
      {head + kEsc + "*b3W\x01\x00\x00"s + kEsc + "*b2V\x00\x00"s + kEsc + "*b2W\x00\x00"s, head.size() + 15,
       "planes"},
      {kEsc + "E" + kEsc + "*b2W\x00\x00"s, 2, "outside raster graphics"},
      {kEsc + "%0BPS1,x;", 8, "bad parameter"},
      {kEsc + "%0BQQ;", 4, "unknown HP-GL/2 command"},
      {kEsc + "%-12345X@PJL SET", 17, "truncated inside a PJL line"},
      {head, head.size(), "inside raster graphics"},
      {kEsc + "E", 2, "without the job trailer"},
      {head + kEsc + "*b10W\x08\x01\x01\x01\x01\x01\x01\x01\x01\x01", head.size(), "longer than the raster width"},
      {"x", 0, "unexpected byte"},
      {kEsc, 1, "truncated inside an escape"},
      {kEsc + "*r1234567890123456S", 3, "number too long"},
  };
  for (const auto& c : cases) {
    try {
      DecodeStream(B(c.stream));
      ADD_FAILURE() << c.text << " accepted";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.Offset(), c.offset) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only there, so this checks that the message
      // begins with the offset.
      EXPECT_EQ(std::string(e.what()).rfind("offset " + std::to_string(c.offset) + ": ", 0), 0u) << e.what();
    }
  }
}

// The command-line decoder, run as a user would.
struct RunResult {
  // Stays -1 if the process could not be started.
  int Status = -1;
  std::string Out;
};

// Runs the tool with the arguments, waits for it and returns its exit status with everything it
// printed. The output file is named after this process, so calls have to follow one another.
RunResult RunDecoder(const std::vector<std::string>& args) {
  const char* build = std::getenv("KR_BUILD_DIR");
  const std::string tool = std::string(build ? build : ".") + "/bin/cj70-decode";
  const std::string out = (std::filesystem::temp_directory_path() / ("kr-decode-" + std::to_string(::getpid()))).string();
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `all`, which must stay unchanged until the process has
  // been started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The order matters: standard output is opened on the file first, then standard error is made a
  // copy of it, so both end up in the same text.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal has no exit status; 128 keeps a crash from looking like success.
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  posix_spawn_file_actions_destroy(&fa);
  std::ifstream in(out);
  r.Out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  return r;
}

TEST(EngineDecoderTool, SummaryJsonPngAndErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("kr-decode-tool-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Bytes job = SmallJob(4, 4);
  const std::string good = (dir / "job.prn").string(), bad = (dir / "cut.prn").string(),
                    png = (dir / "job.png").string();
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
  // Only the first 250 bytes of the job, so the file ends before its trailer.
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(job.data()), 250);

  RunResult r = RunDecoder({good, "--json", "--png", png});
  ASSERT_EQ(r.Status, 0) << r.Out;
  for (const char* key : {"\"width\":40", "\"rows\":3", "\"planes\":8", "\"bits_per_dot\":2", "\"dots\":[", "\"cut_vertices\":3"})
    EXPECT_NE(r.Out.find(key), std::string::npos) << key << " in " << r.Out;
  std::ifstream pngFile(png, std::ios::binary);
  char sig[8] = {};
  pngFile.read(sig, 8);
  // A PNG signature has these letters in its second to fourth byte.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");

  r = RunDecoder({good});
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("width"), std::string::npos);

  r = RunDecoder({bad});
  EXPECT_NE(r.Status, 0);
  EXPECT_NE(r.Out.find("offset"), std::string::npos) << r.Out;

  r = RunDecoder({(dir / "missing.prn").string()});
  EXPECT_NE(r.Status, 0);
  std::filesystem::remove_all(dir);
}

TEST(EngineDecoderTool, RefusesWhatItCannotReadOrDrawNamingTheFileAndTheWay) {
  const auto dir = std::filesystem::temp_directory_path() / ("kr-decode-refuse-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A directory: a clear error, not an abort.
  RunResult r = RunDecoder({dir.string()});
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_NE(r.Out.find(dir.string() + ": is a directory"), std::string::npos) << r.Out;
  // Cut segments far beyond the media: the preview is refused before it is
  // drawn, with the scale that fits; with that scale it is drawn at once.
  const std::string cut = std::string(KR_TEST_SOURCE_DIR) + "/tests/data/repro/prn-cut-1000-long-segments.prn";
  const std::string png = (dir / "cut.png").string();
  r = RunDecoder({cut, "--png", png});
  EXPECT_EQ(r.Status, 1);
  // At scale 0.7 the width falls to about 992126 pixels. The refusal comes before any file is
  // written, as the check for the picture shows.
  EXPECT_NE(r.Out.find(cut + ": the preview would be 1417323 x 1 pixels"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("use --scale 0.7"), std::string::npos) << r.Out;
  EXPECT_FALSE(std::filesystem::exists(png));
  r = RunDecoder({cut, "--png", png, "--scale", "0.7"});
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_TRUE(std::filesystem::exists(png));
  // An ambiguous bit depth is a warning naming the file, in either output form.
  const Bytes job = SmallJob(0, 0);
  const std::string prn = (dir / "one.prn").string();
  std::ofstream(prn, std::ios::binary).write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
  bool ambiguous = false;
  // The expected answer comes from the decoder itself, so the tool's warning is compared with what
  // the library reports for the same job.
  DecodeStream(job).InferBitsPerDot(&ambiguous);
  // The second name only labels the plain form: it is not passed to the tool, which then gets the
  // file alone.
  for (const char* form : {"--json", "--bits-guess"}) {
    r = RunDecoder(std::string(form) == "--json" ? std::vector<std::string>{prn, "--json"} : std::vector<std::string>{prn});
    EXPECT_EQ(r.Out.find("warning: " + prn) != std::string::npos, ambiguous) << r.Out;
    r = RunDecoder({prn, "--bits", "1"});
    EXPECT_EQ(r.Out.find("warning"), std::string::npos) << "the bits were given";
  }
  EXPECT_TRUE(ambiguous) << "the fixture should need the guess";
  std::filesystem::remove_all(dir);
}

TEST(EngineDecoderPreview, PixelsAreSquareAndScaled) {
  DecodedStream d = DecodeStream(SmallJob(0, 0));  // 40 x 3
  // Without cut lines the size of the preview depends on the raster alone.
  d.Cut.clear();
  ASSERT_EQ(d.Width(), 40);
  ASSERT_EQ(d.Rows, 3);
  struct Case {
    double X, Y, Scale;
    std::int64_t W, H;
  };
  // The lower of the two resolutions sets the pixel size and the scale is applied to it. At 720 x
  // 360 the 40 columns become 20; at 360 x 720 the three rows make 1.5 and are rounded up to 2, as
  // they are at scale 0.5.
  const Case cases[] = {
      {360, 360, 1, 40, 3}, {720, 360, 1, 20, 3}, {360, 720, 1, 40, 2}, {1440, 720, 1, 20, 3}, {360, 360, 0.5, 20, 2},
  };
  for (const Case& c : cases) {
    const cj70decode::PreviewOptions o{.Bits = 1, .InkSet = 0, .XDpi = c.X, .YDpi = c.Y, .Scale = c.Scale};
    const auto size = cj70decode::PreviewSizeOf(d, o);
    EXPECT_EQ(size.Width, c.W) << c.X << "x" << c.Y << " at " << c.Scale;
    EXPECT_EQ(size.Height, c.H) << c.X << "x" << c.Y << " at " << c.Scale;
    const auto img = cj70decode::RenderPreview(d, o);
    EXPECT_EQ(img.Width, c.W);
    EXPECT_EQ(img.Rgb.size(), static_cast<std::size_t>(c.W * c.H * 3));
  }
  // Averaging: a half-inked pair of columns at 720 x 360 is one mid-tone pixel.
  d.Planes = 1;
  d.Rows = 1;
  // The raster width includes the two extra columns, so the picture is 4 dots wide.
  d.RasterWidth = 4 + 2;
  d.PlaneRows = {{0b10100000}};  // dots at columns 0 and 2 of 4
  const auto img = cj70decode::RenderPreview(d, {.Bits = 1, .InkSet = 0, .XDpi = 720, .YDpi = 360, .Scale = 1});
  ASSERT_EQ(img.Width, 2);
  // Each pixel averages one dot and one gap, so both must have the same tone, 140 give or take one
  // for rounding.
  for (int x = 0; x < 2; ++x) EXPECT_NEAR(img.Rgb[static_cast<std::size_t>(x) * 3], std::lround(255 * 0.55), 1) << x;
}

TEST(EngineDecoderPreview, CutSegmentsCostThePixelsTheyCover) {
  // A square contour drawn once, and the same contour followed by a thousand
  // segments from far off the media that retrace its top edge: the same
  // pixels, plus the top edge's line out to the image border, drawn at once.
  const std::int64_t u = 28;  // at 1016 dpi a plotter unit is a pixel
  auto stream = [&](int repeats) {
    DecodedStream d;
    const std::vector<std::pair<std::int64_t, std::int64_t>> square = {{u, u}, {8 * u, u}, {8 * u, 6 * u}, {u, 6 * u}, {u, u}};
    // The last field tells whether a line is drawn to the point; the first point is only moved to.
    d.Cut.push_back({square[0].first, square[0].second, false});
    for (std::size_t i = 1; i < square.size(); ++i) d.Cut.push_back({square[i].first, square[i].second, true});
    for (int k = 0; k < repeats; ++k) {
      // The far point has the same height as the top edge, so each segment runs along that edge
      // and out past the left border, and the next one returns to the corner.
      d.Cut.push_back({-1'000'000'000'000, u, true});
      d.Cut.push_back({8 * u, u, true});
    }
    return d;
  };
  const cj70decode::PreviewOptions o{.Bits = 1, .InkSet = 0, .XDpi = 1016, .YDpi = 1016, .Scale = 1};
  const auto once = cj70decode::RenderPreview(stream(0), o);
  auto many = cj70decode::RenderPreview(stream(1000), o);
  // The far points must not enlarge the picture, or the comparison of pixels below would have no
  // meaning.
  ASSERT_EQ(once.Width, many.Width);
  ASSERT_EQ(once.Height, many.Height);
  // Tells whether a pixel has the exact colour of cut lines; three bytes a pixel, rows from the
  // top without gaps.
  auto red = [](const cj70decode::PreviewImage& im, int x, int y) {
    const std::uint8_t* p = &im.Rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(im.Width) + static_cast<std::size_t>(x)) * 3];
    return p[0] == 230 && p[1] == 0 && p[2] == 0;
  };
  const int a = 28;  // the square's corner in pixels
  for (int x = a; x <= 8 * a; ++x) EXPECT_TRUE(red(once, x, a)) << x;      // top edge
  for (int y = a; y <= 6 * a; ++y) EXPECT_TRUE(red(once, 8 * a, y)) << y;  // right edge
  for (int x = a; x <= 8 * a; ++x) EXPECT_TRUE(red(once, x, 6 * a)) << x;  // bottom edge
  EXPECT_FALSE(red(once, 2 * a, 2 * a));                                   // inside
  EXPECT_FALSE(red(once, a / 2, a));
  // Left of the square the long segments add 28 red pixels. Each is checked and then painted
  // white, after which both pictures must be equal byte for byte.
  for (int x = 0; x < a; ++x) {
    EXPECT_TRUE(red(many, x, a)) << x;
    std::uint8_t* p = &many.Rgb[(static_cast<std::size_t>(a) * static_cast<std::size_t>(many.Width) + static_cast<std::size_t>(x)) * 3];
    p[0] = p[1] = p[2] = 255;
  }
  EXPECT_TRUE(many.Rgb == once.Rgb);
}

}  // namespace
}  // namespace kr
