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

extern char** environ;

namespace kr {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
const std::string kEsc = "\x1b";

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
    for (int i = 0; i < e.PlaneCount(); ++i)
      for (int x = 0; x < 30; ++x) e.Row()->Planes[i][x] = static_cast<std::uint8_t>(x * 8 + i);
    e.PrintRow(*e.Row());
  }
  e.StartCut();
  e.PrintVector(6, 0, 0);
  e.PrintVector(0, 5, 5);
  e.EndCut();
  e.EndJob();
  return log.Bytes;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(EngineDecoder, ReadsAJob) {
  const DecodedStream d = DecodeStream(SmallJob());
  EXPECT_EQ(d.Width(), 40);
  EXPECT_EQ(d.Rows, 3);
  EXPECT_EQ(d.Planes, 4);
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
  for (int row = 0; row < 2000; ++row) s += kEsc + "*b2V\x00\x80"s + kEsc + "*b2W\x00\x00"s;
  s += kEsc + "*rC" + kEsc + "%0BPG;" + kEsc + "E";
  const DecodedStream d = DecodeStream(B(s));
  EXPECT_EQ(d.Width(), 16777214);
  const auto dots = CountDots(d, 1);
  EXPECT_EQ(dots[0][1], 2000);
  EXPECT_EQ(dots[0][0], std::int64_t{2000} * (16777214 - 1));
  EXPECT_EQ(dots[1][1], 0);
}

// Every prefix of a stream is refused with an offset inside it; random
// corruptions decode or are refused, never anything else.
TEST(EngineDecoder, TruncatedAndCorruptedStreams) {
  for (const Bytes& job : {SmallJob(), SmallJob(4, 4)}) {
    for (std::size_t n = 0; n < job.size(); ++n) {
      try {
        DecodeStream(std::span(job.data(), n));
        ADD_FAILURE() << "prefix of " << n << " bytes accepted";
      } catch (const StreamError& e) {
        ASSERT_LE(e.Offset(), n);
      }
    }
    std::mt19937 rng(7);
    for (int iter = 0; iter < 3000; ++iter) {
      Bytes bad = job;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < edits; ++k) {
        const std::size_t at = rng() % bad.size();
        switch (rng() % 4) {
          case 0: bad[at] = static_cast<std::uint8_t>(rng()); break;
          case 1: bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
          case 2: bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>("0123456789;,-\x1b*bV"[rng() % 17])); break;
        }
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
  const std::string head = kEsc + "E" + kEsc + "%1A" + kEsc + "*r12S" + kEsc + "*b2M" + kEsc + "*r1A";
  struct Case {
    std::string stream;
    std::size_t offset;
    const char* text;
  };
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
      EXPECT_EQ(std::string(e.what()).rfind("offset " + std::to_string(c.offset) + ": ", 0), 0u) << e.what();
    }
  }
}

// The command-line decoder, run as a user would.
struct RunResult {
  int Status = -1;
  std::string Out;
};

RunResult RunDecoder(const std::vector<std::string>& args) {
  const char* build = std::getenv("KR_BUILD_DIR");
  const std::string tool = std::string(build ? build : ".") + "/bin/cj70-decode";
  const std::string out = (std::filesystem::temp_directory_path() / ("kr-decode-" + std::to_string(::getpid()))).string();
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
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
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(job.data()), 250);

  RunResult r = RunDecoder({good, "--json", "--png", png});
  ASSERT_EQ(r.Status, 0) << r.Out;
  for (const char* key : {"\"width\":40", "\"rows\":3", "\"planes\":8", "\"bits_per_dot\":2", "\"dots\":[", "\"cut_vertices\":3"})
    EXPECT_NE(r.Out.find(key), std::string::npos) << key << " in " << r.Out;
  std::ifstream pngFile(png, std::ios::binary);
  char sig[8] = {};
  pngFile.read(sig, 8);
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

}  // namespace
}  // namespace kr
