// Whole jobs through the dlopened plug-in, per colour mode and ink set, read
// back with the stream decoder; and kestrane stopped with Ctrl-C mid-job.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/stream_decoder.h"
#include "roland_cj70.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string BuildDir() { return std::getenv("KR_BUILD_DIR") ? std::getenv("KR_BUILD_DIR") : KR_TEST_BUILD_DIR; }

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct ShortArg {
  uint8_t B[256] = {};
  explicit ShortArg(const std::string& s) {
    B[0] = static_cast<uint8_t>(s.size());
    std::memcpy(B + 1, s.data(), s.size());
  }
};

// Pixel x of a host row: the three channels and the code byte.
using PixelFn = std::function<void(int x, uint8_t& c1, uint8_t& c2, uint8_t& c3, uint8_t& c4)>;

class IntegrationJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kr-modes-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "tmp");
    ::setenv("KESTRANE_REGISTRY", (Dir / "registry.ini").c_str(), 1);
    ::setenv("KESTRANE_HOST_DIR", Dir.c_str(), 1);
    ::setenv("TMPDIR", (Dir / "tmp").c_str(), 1);
    ::setenv("KESTRANE_QUIET", "1", 1);
    Lib = ::dlopen((BuildDir() + "/lib/libRoland_CJ70.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Lib, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (Lib) ::dlclose(Lib);
    ::unsetenv("TMPDIR");
    fs::remove_all(Dir);
  }
  template <typename F>
  F* Sym(const char* name) {
    return reinterpret_cast<F*>(::dlsym(Lib, name));
  }
#define SYM(name) Sym<decltype(::name)>(#name)

  // Prints a w x h job of `mode` with `inkSet` to a file and decodes it.
  kr::DecodedStream Job(int w, int h, int mode, int inkSet, const PixelFn& px, int dotStyle = 0) {
    SYM(Set_Plugin_Datatype)(23, ShortArg("0").B);
    SYM(Initialize_Plugin)();
    KRSettingsBlock s;
    SYM(Get_Plugin_Data)(&s);
    s.InkSet = inkSet;
    s.DotStyle = dotStyle;
    s.NoiseLevel = 0;
    SYM(Set_Plugin_Data)(&s, sizeof s);
    const fs::path out = Dir / "job.prn";
    SYM(Set_Plugin_Datatype)(14, ShortArg(out.string()).B);
    EXPECT_EQ(SYM(Prepare_PrintJob)(w, h, w, h, mode, ShortArg("t").B), 0) << LastError();
    EXPECT_EQ(SYM(Plugin_OpenPrinter)(), 0) << LastError();
    EXPECT_EQ(SYM(Plugin_StartDoc)(ShortArg("t").B), 0);
    SYM(Plugin_StartPage)(1);
    std::vector<uint8_t> c1(w), c2(w), c3(w), c4(w);
    for (int x = 0; x < w; ++x) px(x, c1[x], c2[x], c3[x], c4[x]);
    for (int r = 0; r < h; ++r) {
      EXPECT_EQ(SYM(Plugin_PrintRow)(c1.data(), c2.data(), c3.data(), c4.data(), w, w, -1), 0) << LastError();
      EXPECT_EQ(SYM(Plugin_PrintRow)(c1.data(), c2.data(), c3.data(), c4.data(), w, w, r), 0) << LastError();
    }
    SYM(Plugin_EndPage)();
    SYM(Plugin_EndDoc)();
    SYM(Plugin_ClosePrinter)();
    SYM(Finalize_PrintJob)();
    EXPECT_EQ(SYM(Plugin_Status)(), 1);
    return kr::DecodeStream(ReadFile(out));
  }
  std::string LastError() {
    uint8_t b[256];
    SYM(Plugin_LastError)(b);
    return std::string(reinterpret_cast<char*>(b + 1), b[0]);
  }
  static std::vector<std::int64_t> Inked(const kr::DecodedStream& d, int bits) {
    std::vector<std::int64_t> out;
    for (const auto& lv : kr::CountDots(d, bits)) out.push_back(lv[1] + lv[2] + lv[3]);
    return out;
  }
  fs::path Dir;
  void* Lib = nullptr;
};

}  // namespace

TEST_F(IntegrationJobs, EveryInkSetGivesItsPlanes) {
  // Engine planes per ink set: 4 for CMYK, 6 with two extra or light inks, 8 with both.
  const std::pair<int, int> sets[] = {{0, 4}, {1, 6}, {2, 6}, {3, 8}, {4, 8}, {5, 8}};
  for (const auto& [inkSet, planes] : sets) {
    const auto d = Job(64, 6, 1, inkSet, [](int x, uint8_t& b, uint8_t& g, uint8_t& r, uint8_t& c) {
      b = g = r = static_cast<uint8_t>(x * 4);  // a grey ramp, dark at the left
      c = 0;
    });
    EXPECT_EQ(d.Planes, planes) << inkSet;
    EXPECT_EQ(d.Rows, 6) << inkSet;
    EXPECT_EQ(d.Width(), 64) << inkSet;
    const auto inked = Inked(d, 1);
    EXPECT_GT(inked[0], 0) << "black in the dark end, ink set " << inkSet;
  }
}

TEST_F(IntegrationJobs, ColourModesSeparateAsExpected) {
  // RGB white prints nothing; RGB black prints black.
  auto white = Job(40, 4, 1, 0, [](int, uint8_t& b, uint8_t& g, uint8_t& r, uint8_t& c) { b = g = r = 255, c = 0; });
  for (auto n : Inked(white, 1)) EXPECT_EQ(n, 0);
  auto black = Job(40, 4, 0, 0, [](int, uint8_t& b, uint8_t& g, uint8_t& r, uint8_t& c) { b = g = r = 0, c = 0; });
  EXPECT_EQ(Inked(black, 1)[0], 40 * 4);
  // L*a*b* paper white (L* byte 255, a* = b* = 0) prints nothing; L* 0 prints ink.
  auto labWhite = Job(40, 4, 2, 0, [](int, uint8_t& l, uint8_t& a, uint8_t& b, uint8_t& c) { l = 255, a = b = 128, c = 0; });
  for (auto n : Inked(labWhite, 1)) EXPECT_EQ(n, 0);
  // Ink codes: code 1 is black only, code 2 cyan only (solid, no profile curves).
  auto codes = Job(40, 4, 5, 0, [](int x, uint8_t& w1, uint8_t& w2, uint8_t& w3, uint8_t& c) {
    w1 = 255, w2 = w3 = 0;
    c = x < 20 ? 1 : 2;
  });
  const auto inked = Inked(codes, 1);
  EXPECT_EQ(inked[0], 20 * 4);  // black on the left half
  EXPECT_EQ(inked[1], 20 * 4);  // cyan on the right half
  EXPECT_EQ(inked[2], 0);
  EXPECT_EQ(inked[3], 0);
  // Two bits per dot with a variable-dot style.
  auto v = Job(40, 4, 1, 0, [](int, uint8_t& b, uint8_t& g, uint8_t& r, uint8_t& c) { b = g = r = 0, c = 0; }, 3);
  EXPECT_EQ(v.InferBitsPerDot(), 2);
}

TEST_F(IntegrationJobs, CtrlCInKestraneLeavesAValidShorterStream) {
  const std::string kestrane = BuildDir() + "/bin/kestrane";
  const fs::path out = Dir / "abort.prn";
  const std::string chart = std::string(KR_TEST_SOURCE_DIR) + "/data/sample-chart.png";
  std::vector<std::string> args = {kestrane, "print", chart, "--dpi", "25", "-o", out.string(), "--quiet"};  // 1219 mm: within the media;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, kestrane.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Wait until rows are flowing, then press Ctrl-C.
  // (The print file exists only once the job is open, after the handler is in place.)
  for (int i = 0; i < 1500 && (!fs::exists(out) || fs::file_size(out) < 300000); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(out));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto d = kr::DecodeStream(ReadFile(out));  // throws on a broken stream
  EXPECT_GT(d.Rows, 0);
  EXPECT_LT(d.Rows, d.RasterHeight - 2);  // shorter than the whole image
  EXPECT_GE(d.PageAdvances, 1);           // the trailer was written
}

TEST_F(IntegrationJobs, KestraneCutsTheContourAfterTheImage) {
  const fs::path cut = Dir / "square.cut";
  std::ofstream(cut) << "M 10 10\nL 60 10\nL 60 40\nL 10 40\nL 10 10\n";
  const fs::path out = Dir / "cut.prn";
  const std::string chart = std::string(KR_TEST_SOURCE_DIR) + "/data/sample-chart.png";
  const std::string cmd = BuildDir() + "/bin/kestrane print '" + chart + "' --dpi 600 -o '" + out.string() +
                          "' --cut '" + cut.string() + "' --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto d = kr::DecodeStream(ReadFile(out));
  EXPECT_EQ(d.CutBlocks, 1);
  ASSERT_EQ(d.Cut.size(), 6u);  // the pen-up start at the origin, then the five points
  EXPECT_EQ(d.Cut[1].X, 400);   // 10 mm at 40 units per millimetre, x first
  EXPECT_EQ(d.Cut[1].Y, 400);
  EXPECT_FALSE(d.Cut[1].PenDown);
  EXPECT_TRUE(d.Cut[2].PenDown);
  EXPECT_EQ(d.Cut[2].X, 2400);
  EXPECT_NEAR(d.CutLengthMm(), 160.0, 1e-9);
}
