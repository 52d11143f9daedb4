// The measurement round trip of the profile sheet: its patches go out as a ".ti2"
// chart, come back measured as a ".ti3" (ArgyllCMS fakeread simulates the
// printer from an ICC profile made from the FOGRA39 data; chartread, fed those
// readings by hand entry, reads the chart file as written), are imported and
// compiled by orvane, and the new profile's printer model must reproduce the
// simulated printer on the patches. The chart is the one `kestrane calibrate
// print-profile --ti2` writes with the sheet. ArgyllCMS and lcms2 serve only as tools of
// the test; without ArgyllCMS it is skipped.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "cgats.h"
#include "forward_model.h"
#include "calibration/builtin_swatches.h"
#include "graphics/swatch_sheets.h"
#include "profiles/ti2_chart.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

const char* kMeasurements = "/usr/share/color/icc/FOGRA39L.ti3";

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

struct Reading {
  double Device[4];  // C, M, Y, K percent
  double Xyz[3];
};

std::vector<Reading> ReadTi3(const fs::path& path) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(path.string(), text)) << path;
  std::vector<Reading> out;
  for (const orvane::CgatsTable& t : orvane::ParseCgats(text)) {
    const int f[7] = {t.Field("CMYK_C"), t.Field("CMYK_M"), t.Field("CMYK_Y"), t.Field("CMYK_K"),
                      t.Field("XYZ_X"),  t.Field("XYZ_Y"),  t.Field("XYZ_Z")};
    if (f[0] < 0 || f[4] < 0) continue;
    for (const auto& row : t.Rows) {
      Reading r{};
      for (int i = 0; i < 7; ++i) (i < 4 ? r.Device[i] : r.Xyz[i - 4]) = ParseFloat(row[static_cast<std::size_t>(f[i])]).value_or(-1);
      out.push_back(r);
    }
  }
  return out;
}

// The printer: an ICC profile that colprof makes from the FOGRA39 data, kept in
// the build folder between runs (it takes a few seconds).
fs::path PrinterProfile() {
  const fs::path dir = fs::path(KR_TEST_BUILD_DIR) / "tests" / "measurement-roundtrip";
  fs::create_directories(dir);
  const fs::path icc = dir / "printer-FOGRA39.icc";
  if (fs::exists(icc) && fs::file_size(icc) > 0) return icc;
  const fs::path work = dir / ("make-" + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::copy_file(kMeasurements, work / "printer.ti3", fs::copy_options::overwrite_existing);
  EXPECT_EQ(Shell("cd " + Q(work) + " && colprof -ql -b n -D 'FOGRA39 printer' printer >colprof.log 2>&1"), 0);
  fs::rename(work / "printer.icc", icc);
  fs::remove_all(work);
  return icc;
}

TEST(MeasurementRoundTrip, ChartReadBackAndCompiledReproducesTheSimulatedPrinter) {
  for (const char* tool : {"colprof", "fakeread", "chartread"})
    if (!Have(tool)) GTEST_SKIP() << tool << " (package argyll) is not installed";
  if (!fs::exists(kMeasurements)) GTEST_SKIP() << kMeasurements << " (package icc-profiles-free) is not installed";
  const fs::path orvane = fs::path(KR_TEST_BUILD_DIR) / "bin" / "orvane";
  ASSERT_TRUE(fs::exists(orvane));
  const fs::path dir = fs::temp_directory_path() / ("kr-roundtrip-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path printer = PrinterProfile();
  ASSERT_TRUE(fs::exists(printer));

  // The "Print Profile" sheet's patches as printed on a four-ink printer: a
  // line that does not parse prints no ink, Or and Gr are not printed.
  std::vector<PatchInks> patches;
  for (const std::string& l : BuiltinSwatchLines()) {
    PatchInks a{};
    if (!ParseSwatchAmounts(l, a)) a = {};
    patches.push_back(a);
  }
  // The chart as the operator gets it: printed with the sheet by kestrane; the
  // same table as the writer makes of those patches.
  const fs::path kestrane = fs::path(KR_TEST_BUILD_DIR) / "bin" / "kestrane";
  fs::create_directories(dir / "host");
  ASSERT_EQ(Shell("env QT_QPA_PLATFORM=offscreen KESTRANE_REGISTRY=" + Q(dir / "registry.ini") +
                  " KESTRANE_HOST_DIR=" + Q(dir / "host") + "/ TMPDIR=" + Q(dir) + " XDG_RUNTIME_DIR=" + Q(dir) + " " +
                  Q(kestrane) + " calibrate print-profile --request business=Acme --request email=ops@acme.example" +
                  " --ti2 " + Q(dir / "sheet.ti2") + " -o " + Q(dir / "sheet.prn") + " >" + Q(dir / "kestrane.log") + " 2>&1"),
            0);
  std::string chart;
  ASSERT_TRUE(ReadWholeFile((dir / "sheet.ti2").string(), chart));
  {
    const auto printed = orvane::ParseCgats(chart), written = orvane::ParseCgats(Ti2Chart(patches));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].Fields, written[0].Fields);
    EXPECT_EQ(printed[0].Rows, written[0].Rows);
  }
  // fakeread takes the same table as a ".ti1".
  ASSERT_EQ(chart.rfind("CTI2", 0), 0u);
  WriteFileAtomically((dir / "sim.ti1").string(), "CTI1" + chart.substr(4));

  // Simulated measurements, then the same readings typed into chartread.
  ASSERT_EQ(Shell("fakeread " + Q(printer) + " " + Q(dir / "sim") + " >/dev/null 2>&1"), 0);
  const std::vector<Reading> simulated = ReadTi3(dir / "sim.ti3");
  ASSERT_EQ(simulated.size(), patches.size());
  {
    std::ofstream feed(dir / "feed.txt");
    for (const Reading& r : simulated) feed << FormatFixed(r.Xyz[0], 6) << ' ' << FormatFixed(r.Xyz[1], 6) << ' ' << FormatFixed(r.Xyz[2], 6) << '\n';
    feed << "d\n";
  }
  // chartread 2.3.1 in hand-entry mode may crash on its way out after writing
  // the file: the file is what is checked.
  Shell("chartread -xx " + Q(dir / "sheet") + " < " + Q(dir / "feed.txt") + " >" + Q(dir / "chartread.log") + " 2>&1");
  const std::vector<Reading> read = ReadTi3(dir / "sheet.ti3");
  ASSERT_EQ(read.size(), patches.size()) << "chartread did not read the chart; see " << dir / "chartread.log";
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const PatchInks& a = patches[i];
    const double want[4] = {a[1] * 100.0 / 255, a[2] * 100.0 / 255, a[3] * 100.0 / 255, a[0] * 100.0 / 255};
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(read[i].Device[c], want[c], 1e-3) << "patch " << i + 1;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(read[i].Xyz[c], simulated[i].Xyz[c], 1e-3) << "patch " << i + 1;
  }

  // Back into a profile with its swatches, compiled.
  const fs::path profile = dir / "roundtrip.icc";
  ASSERT_EQ(Shell(Q(orvane) + " import-cgats " + Q(dir / "sheet.ti3") + " --out " + Q(profile) + " >/dev/null"), 0);
  ASSERT_EQ(Shell(Q(orvane) + " --quiet " + Q(profile)), 0);
  const IniFile ini(profile.string());
  EXPECT_EQ(ini.ReadInteger("SWATCHES", "COUNT", 0), static_cast<int>(patches.size()));
  std::string model;
  ASSERT_TRUE(ReadWholeFile((dir / ini.ReadString("Forward Model", "File", "")).string(), model));
  const orvane::ForwardModel fwd = orvane::ForwardModel::Deserialise(
      std::span(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()));

  // The judge: the simulated readings relative to the paper (lcms2 converts),
  // and for comparison lcms2's own relative-colorimetric lookup of the printer.
  cmsCIEXYZ paper{0, 0, 0};
  int papers = 0;
  for (const Reading& r : simulated)
    if (r.Device[0] + r.Device[1] + r.Device[2] + r.Device[3] == 0) {
      paper.X += r.Xyz[0] / 100;
      paper.Y += r.Xyz[1] / 100;
      paper.Z += r.Xyz[2] / 100;
      ++papers;
    }
  ASSERT_GT(papers, 0);
  paper = {paper.X / papers, paper.Y / papers, paper.Z / papers};
  const cmsHPROFILE cmyk = cmsOpenProfileFromFile(printer.c_str(), "r");
  const cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  ASSERT_NE(cmyk, nullptr);
  const cmsHTRANSFORM lookup = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(lookup, nullptr);
  std::vector<double> vsReadings, vsIcc;
  std::map<std::array<int, 4>, bool> seen;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const PatchInks& a = patches[i];
    if (!seen.emplace(std::array<int, 4>{a[0], a[1], a[2], a[3]}, true).second) continue;  // each colour once
    const Lab m = fwd.Evaluate({a[0] / 255.0, a[1] / 255.0, a[2] / 255.0, a[3] / 255.0, 0, 0});
    const cmsCIELab model{m.L, m.A, m.B};
    const cmsCIEXYZ xyz{simulated[i].Xyz[0] / 100, simulated[i].Xyz[1] / 100, simulated[i].Xyz[2] / 100};
    cmsCIELab reading;
    cmsXYZ2Lab(&paper, &reading, &xyz);
    vsReadings.push_back(cmsCIE2000DeltaE(&model, &reading, 1, 1, 1));
    const double device[4] = {simulated[i].Device[0], simulated[i].Device[1], simulated[i].Device[2], simulated[i].Device[3]};
    cmsCIELab icc;
    cmsDoTransform(lookup, device, &icc, 1);
    vsIcc.push_back(cmsCIE2000DeltaE(&model, &icc, 1, 1, 1));
  }
  cmsDeleteTransform(lookup);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(lab);
  auto figures = [](std::vector<double> e) {
    std::sort(e.begin(), e.end());
    double sum = 0;
    for (double v : e) sum += v;
    return std::array<double, 3>{sum / static_cast<double>(e.size()), e[e.size() * 95 / 100], e.back()};
  };
  const auto r = figures(vsReadings), c = figures(vsIcc);
  std::printf("measurement round trip: %zu patches, %zu colours; dE2000 model vs readings mean %.3f p95 %.3f max %.3f;"
              " model vs lcms2 relative colorimetric mean %.3f p95 %.3f max %.3f; compiler held-out mean %s\n",
              patches.size(), vsReadings.size(), r[0], r[1], r[2], c[0], c[1], c[2],
              ini.ReadString("Forward Model", "HeldOutMeanDE2000", "?").c_str());
  EXPECT_LE(r[0], 1.5);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr
