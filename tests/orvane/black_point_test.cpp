// The black point: the darkest neutral within the ink limit, the gamut's pole
// and the table's neutral nodes below it, and what black prints through the
// driver. Made-up printers whose darkest colour is neutral, chromatic, far from
// neutral, or has no neutral at all.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "base/ini_file.h"
#include "black_point.h"
#include "cie.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "compiler.h"
#include "lut_file.h"
#include "separation/ink_tables.h"
#include "separator.h"
#include "swatches.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

using Densities = std::array<double, 3>;  // the black ink's red, green and blue band densities

// Every combination of `levels` steps of `inks` on the synthetic press with a
// black of `black`.
std::vector<std::string> Swatches(const Densities& black, const std::vector<int>& inks, int levels) {
  return test::GridSwatches([&](const std::array<double, 6>& a) { return test::TintedBlackXyz(a, black); }, inks, levels);
}

constexpr Densities kNeutralBlack = test::kNeutralBlack;
// A black that lets blue through, so the darkest mixes lean blue.
constexpr Densities kBlueBlack = {1.5, 1.45, 0.95};
// A brown black: the darkest patch is far from neutral.
constexpr Densities kBrownBlack = {1.7, 1.1, 0.45};

struct Case {
  const char* Name;
  Densities Density;
  std::vector<int> Inks;
  int MaxInk;                // UCR_MaxInk
  bool Neutral;              // a neutral black exists within the limit
  double MinDarkestChroma;   // the darkest colour is at least this far from neutral
};

const Case kCases[] = {
    {"neutral black", kNeutralBlack, {0, 1, 2, 3}, 765, true, 0},
    {"chromatic darkest", kBlueBlack, {0, 1, 2, 3}, 765, true, 3},
    {"far from neutral, limit 235 %", kBrownBlack, {0, 1, 2, 3}, 600, true, 10},
    {"cyan and magenta only", kNeutralBlack, {1, 2}, 510, false, 20},
};

double Chroma(const Lab& c) { return std::hypot(c.A, c.B); }

TEST(OrvaneBlackPoint, IsTheDarkestNeutralAndBlackPrintsIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir;
    const std::string path = dir / "B.icc";
    WriteFileAtomically(path, "[PrintedSettings]\nUCR_MaxInk=" + std::to_string(c.MaxInk) + "\n" +
                                  test::SwatchSection(Swatches(c.Density, c.Inks, c.Inks.size() > 2 ? 5 : 9)));
    CompileOptions o;
    o.Threads = 4;
    const CompileResult r = CompileProfile(path, o);

    // The black point: neutral, or the darkest colour with a warning.
    EXPECT_EQ(r.BlackNeutral, c.Neutral);
    EXPECT_GE(Chroma(r.Darkest), c.MinDarkestChroma);
    EXPECT_GE(r.Black.L, r.Darkest.L - 1e-9);
    if (c.Neutral) {
      EXPECT_LE(Chroma(r.Black), 1.0);
      EXPECT_TRUE(r.Warnings.empty());
    } else {
      EXPECT_NEAR(DeltaE76(r.Black, r.Darkest), 0, 1e-9);
      // One warning for the black; the presets may add theirs (two inks reach few primaries).
      int black = 0;
      for (const std::string& w : r.Warnings) {
        if (w.find("no neutral black within the ink limit") != std::string::npos) ++black;
        else EXPECT_NE(w.find("preset"), std::string::npos) << w;
      }
      EXPECT_EQ(black, 1);
    }
    std::ostringstream report;
    PrintReport(report, path, r);
    EXPECT_EQ(report.str().find("warning: the inks make no neutral black") != std::string::npos, !c.Neutral) << report.str();

    // No mix within the limit with C* <= 1 is darker than the neutral black.
    const std::string m = [&] {
      std::string s;
      EXPECT_TRUE(ReadWholeFile(r.ModelFile, s));
      return s;
    }();
    const ForwardModel model = ForwardModel::Deserialise(std::vector<std::uint8_t>(m.begin(), m.end()));
    const PrintModel print(model);
    const Separator sep(print, c.MaxInk / 255.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 20000 && c.Neutral; ++i) {
      const Lab col = print.Evaluate(sep.Limit({0.5 + 0.5 * u(rng), u(rng), u(rng), u(rng), 0, 0}));
      if (Chroma(col) <= 1.0) {
        EXPECT_GE(col.L, r.Black.L - 0.02);
      }
    }

    // The profile: "BlackPoint", the figures, the gamut's pole on the table step at or below the black.
    const IniFile p(path);
    const ColourSpaceState colour;
    const Lab written = XyzToLab({p.ReadFloat("BlackPoint", "Xn", 0), p.ReadFloat("BlackPoint", "Yn", 0), p.ReadFloat("BlackPoint", "Zn", 0)},
                                 colour.LabWhite);
    EXPECT_NEAR(DeltaE76(written, r.Black), 0, 1e-6);
    EXPECT_EQ(p.ReadInteger("Forward Model", "BlackPointNeutral", -1), c.Neutral ? 1 : 0);
    EXPECT_NEAR(p.ReadFloat("Forward Model", "BlackPointL", -1), r.Black.L, 5e-4);
    EXPECT_NEAR(p.ReadFloat("Forward Model", "BlackPointChroma", -1), Chroma(r.Black), 5e-4);
    EXPECT_NEAR(p.ReadFloat("Forward Model", "DarkestChroma", -1), Chroma(r.Darkest), 5e-4);
    EXPECT_NEAR(p.ReadFloat("Forward Model", "RGB0LightnessGap", -1), r.Rgb0L - r.Black.L, 5e-4);
    EXPECT_NEAR(p.ReadFloat("Forward Model", "Lab0LightnessGap", -1), r.Lab0L - r.Black.L, 5e-4);
    ColourSpaceState scratch;
    GamutState state(scratch);
    GamutBoundary b{};
    EXPECT_NEAR(state.LoadGbd(path, b), r.GamutBlackJ, 1e-4);
    EXPECT_LE(r.GamutBlackJ, r.BlackJ + 1e-9);
    EXPECT_GT(r.GamutBlackJ, r.BlackJ - 100.0 / 64);
    const double step = r.GamutBlackJ / (100.0 / 64);
    EXPECT_NEAR(step, std::round(step), 1e-9);

    // The neutral nodes at J 0 and at the pole print the black point.
    std::string lut;
    ASSERT_TRUE(ReadWholeFile(r.LutFile, lut));
    const std::vector<NodeInks> nodes = ReadLutImage({lut.begin(), lut.end()});
    for (const int iJ : {0, static_cast<int>(std::lround(step))}) {
      const NodeInks& n = nodes[LutEntry(32, 32, iJ)];
      const Inks x{n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, n[3] / 255.0, n[4] / 255.0, n[5] / 255.0};
      EXPECT_NEAR(print.Evaluate(x).L, r.Black.L, 0.3) << "node J " << iJ;
    }
    // RGB 0 and L* 0 through the driver, gamut mapping on.
    EXPECT_NEAR(r.Rgb0L, r.Black.L, 0.3);
    EXPECT_NEAR(r.Lab0L, r.Black.L, 0.3);
  }
}

// An 8 x 8 uncompressed TIFF of zeros: RGB black (photometric 2) or CIELab
// L* 0 a* 0 b* 0 (photometric 8).
std::string BlackTiff(int photometric) {
  std::string t = std::string("II*\0", 4);
  const auto u16 = [&](int v) { t += static_cast<char>(v & 255), t += static_cast<char>((v >> 8) & 255); };
  const auto u32 = [&](std::uint32_t v) { u16(static_cast<int>(v & 0xffff)), u16(static_cast<int>(v >> 16)); };
  const int n = 10;
  const std::uint32_t bits = 8 + 2 + n * 12 + 4, strip = bits + 6;
  u32(8);
  u16(n);
  const auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
    u16(tag), u16(type), u32(count), type == 3 && count == 1 ? (u16(static_cast<int>(value)), u16(0)) : u32(value);
  };
  entry(256, 3, 1, 8), entry(257, 3, 1, 8), entry(258, 3, 3, bits), entry(259, 3, 1, 1), entry(262, 3, 1, photometric);
  entry(273, 4, 1, strip), entry(277, 3, 1, 3), entry(278, 3, 1, 8), entry(279, 4, 1, 192), entry(284, 3, 1, 1);
  u32(0);
  u16(8), u16(8), u16(8);
  return t + std::string(192, '\0');
}

// The claim through the plug-in itself: kestrane prints black with the compiled
// profile (fresh settings, gamut mapping on) and the job's ink-table node for
// black, evaluated with the profile's model, is the black point.
TEST(OrvaneBlackPoint, BlackPrintsTheBlackPointThroughThePlugin) {
  test::TempDir dir;
  const std::string path = dir / "B.icc";
  WriteFileAtomically(path, "[Profile Info]\nProfile_Desc=Blue black\n[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\n"
                            "[PrintedSettings]\nXResolution=360\nUCR_MaxInk=765\n" +
                                test::SwatchSection(Swatches(kBlueBlack, {0, 1, 2, 3}, 5)));
  CompileOptions o;
  o.Threads = 4;
  const CompileResult r = CompileProfile(path, o);
  ASSERT_TRUE(r.BlackNeutral);
  std::string m;
  ASSERT_TRUE(ReadWholeFile(r.ModelFile, m));
  const ForwardModel model = ForwardModel::Deserialise(std::vector<std::uint8_t>(m.begin(), m.end()));
  const char* env = std::getenv("KR_BUILD_DIR");
  const std::string build = env ? env : KR_TEST_BUILD_DIR;
  struct Job {
    const char* Name;  // also the job's folder
    int Photometric;
    std::size_t Node;  // the black node of the job's tables: RGB (0, 0, 0); L*a*b* (L 0, a 0, b 0)
  };
  for (const Job& job : {Job{"rgb0", 2, 0}, Job{"lab0", 8, 32 * 65 + 32}}) {
    SCOPED_TRACE(job.Name);
    const std::string run = dir / job.Name;
    std::filesystem::create_directories(run + "/tmp");
    std::filesystem::create_directories(run + "/host");
    WriteFileAtomically(run + "/in.tif", BlackTiff(job.Photometric));
    const std::string command = "KESTRANE_REGISTRY='" + run + "/registry.ini' KESTRANE_HOST_DIR='" + run + "/host/' TMPDIR='" + run +
                                "/tmp' '" + build + "/bin/kestrane' --plugin '" + build + "/lib/libRoland_CJ70.so' print '" + run +
                                "/in.tif' --profile '" + path + "' -o '" + run + "/out.prn' --quiet 2>'" + run + "/err.txt'";
    const int status = std::system(command.c_str());
    std::string err;
    ReadWholeFile(run + "/err.txt", err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << err;
    std::string cache;
    for (const auto& e : std::filesystem::directory_iterator(run + "/tmp/KestraneRip"))
      if (e.path().extension() == ".tmp") {
        ASSERT_TRUE(ReadWholeFile(e.path().string(), cache));
      }
    ASSERT_GE(cache.size(), 4 * kInkTableSize);
    Inks x{};
    for (std::size_t i = 0; i < 4; ++i) x[i] = (255 - static_cast<std::uint8_t>(cache[i * kInkTableSize + job.Node])) / 255.0;
    EXPECT_NEAR(model.Evaluate(x).L, r.Black.L, 0.3);
    EXPECT_NEAR(model.Evaluate(x).L, job.Photometric == 2 ? r.Rgb0L : r.Lab0L, 0.02);
  }
}

// The tool says so on stderr when there is no neutral black, and still compiles.
TEST(OrvaneBlackPoint, TheToolWarnsWhenThereIsNoNeutralBlack) {
  test::TempDir dir;
  const std::string path = dir / "CM.icc";
  WriteFileAtomically(path, "[PrintedSettings]\nUCR_MaxInk=510\n" + test::SwatchSection(Swatches(kNeutralBlack, {1, 2}, 9)));
  const char* env = std::getenv("KR_BUILD_DIR");
  const std::string tool = std::string(env ? env : KR_TEST_BUILD_DIR) + "/bin/orvane";
  const int status = std::system((tool + " --quiet " + path + " 2>" + (dir / "err.txt")).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string err;
  ASSERT_TRUE(ReadWholeFile(dir / "err.txt", err));
  EXPECT_NE(err.find("orvane: warning: " + path + ": the inks make no neutral black within the ink limit"), std::string::npos) << err;
  EXPECT_EQ(IniFile(path).ReadInteger("Forward Model", "BlackPointNeutral", -1), 0);
}

}  // namespace
}  // namespace kr::orvane
