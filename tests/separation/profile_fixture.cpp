/*
 * Writes a complete printer profile from formulas, so that tests need no data files. ModelInks
 * gives the ink for a colour, ModelLut samples it over the table's grid, and WriteProfile stores
 * that table beside an INI profile with an optional gamut boundary. ScratchFolder provides the
 * folders these files go into and must exist first, as it also redirects the environment.
 */
#include "profile_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/ini_file.h"
#include "base/le_io.h"
#include "base/numeric.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_definitions.h"
#include "records/gma_record.h"

namespace kr::fixture {

namespace {

// Rounds to the nearest whole number before clamping, so overshoot in the model saturates instead
// of wrapping.
std::uint8_t Amount(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Lists f(0) to f(255) separated by commas. For i / 2 + 128 that begins 128,128,129 and ends at
// 255.
std::string CurveText(int (*f)(int)) {
  std::string s;
  for (int i = 0; i < 256; ++i) {
    if (i) s += ',';
    s += std::to_string(f(i));
  }
  return s;
}

// A gamut solid: chroma largest at mid lightness, poles at J = 12 and 98.
constexpr double kBlackJ = 12.0, kWhiteJ = 98.0;
// The sine is zero at both poles and largest halfway, at J = 55, where chroma runs from 40 to 70
// depending on hue. Clamping keeps values outside the poles at zero.
double SolidChroma(double j, double hue) {
  const double t = (j - kBlackJ) / (kWhiteJ - kBlackJ);
  return (55.0 + 15.0 * std::cos(hue - 1.0)) * std::sin(kPi * std::clamp(t, 0.0, 1.0));
}

// Samples 201 lightness levels at 180 hues, then fills the cells no sample reached, first along
// elevation and then along hue.
void WriteGbd(const std::string& file) {
  GamutBoundary b{};
  ResetSegments(b, 0);
  for (int jj = 0; jj <= 200; ++jj) {
    const double j = kBlackJ + (kWhiteJ - kBlackJ) * jj / 200.0;
    for (int hh = 0; hh < 360; hh += 2) {
      const double h = hh * kPi / 180.0;
      const double c = SolidChroma(j, h);
      AddSample(b, j, c * std::cos(h), c * std::sin(h));
    }
  }
  for (int h = 0; h < kBoundarySteps; ++h) FillElevationGaps(b, h, kWhiteJ, kBlackJ);
  for (int e = 0; e < kBoundarySteps; ++e) FillHueGaps(b, e);
  SaveGbd(file, b, kBlackJ);
}

}  // namespace

// At J = 50 with a = b = 0, the three colours get 50 * 2.2 = 110 each and black (45 - 50) * 5,
// clamped to 0. Black starts only below J = 45. The fifth and sixth inks follow opposite diagonals
// of the a, b plane.
std::array<std::uint8_t, 6> ModelInks(double j, double a, double b) {
  const double dark = (100.0 - j) * 2.2;
  const double c = dark + std::max(0.0, -a) * 1.1 + std::max(0.0, -b) * 0.3;
  const double m = dark + std::max(0.0, a) * 1.1;
  const double y = dark + std::max(0.0, b) * 1.1;
  const double k = (45.0 - j) * 5.0;
  const double fifth = (a + b) * 0.6;
  const double sixth = (b - a) * 0.6;
  return {Amount(sixth), Amount(fifth), Amount(y), Amount(m), Amount(c), Amount(k)};
}

ProfileLut ModelLut() {
  ProfileLut lut;
  le::PutI32(lut.Header.data(), kLutTag);
  lut.Valid = true;
  for (int ia = 0; ia < 65; ++ia)
    for (int ib = 0; ib < 65; ++ib)
      for (int iJ = 0; iJ < 65; ++iJ) {
        // Index 32 is the neutral middle: a and b run from -180 to 180, J from 0 to 100.
        const double a = 180.0 * (ia - 32) / 32.0, b = 180.0 * (ib - 32) / 32.0, j = 50.0 + 50.0 * (iJ - 32) / 32.0;
        const auto v = ModelInks(j, a, b);
        std::copy(v.begin(), v.end(), lut.Entry(ia, ib, iJ));
      }
  return lut;
}

std::string WriteProfile(const std::string& folder, const ProfileOptions& o) {
  const std::string path = folder + o.Name;
  const std::string lutName = std::filesystem::path(o.Name).replace_extension(".LUT").string();
  std::filesystem::remove(path);
  IniFile ini(path);
  ini.WriteString("Profile Info", "Profile_Desc", "Test profile");
  ini.WriteString("Search Info", "Profile_Catagory", "CLR");
  ini.WriteString("Search Info", "PRN_Catagory", "ROLAND_CJ70");
  ini.WriteString("Search Info", "INK_Set", "CMYK");
  ini.WriteString("PrintedSettings", "XResolution", "720");
  if (o.NameLutInProfile) ini.WriteString("Lookup Tables", "CIECAM97LUT", lutName);
  ini.WriteString("WhitePoint", "Xn", "0.95");
  ini.WriteString("WhitePoint", "Yn", "1");
  ini.WriteString("WhitePoint", "Zn", "0.9");
  ini.WriteString("BlackPoint", "Xn", "0.02");
  ini.WriteString("BlackPoint", "Yn", "0.021");
  ini.WriteString("BlackPoint", "Zn", "0.018");
  if (o.Curves) {
    // Both curves differ clearly from identity but keep 255 fixed: black maps 0 to 128, cyan maps
    // 0 to 64.
    ini.WriteString("Curves", "Black", CurveText([](int i) { return i / 2 + 128; }));
    ini.WriteString("Curves", "Cyan", CurveText([](int i) { return 255 - (255 - i) * 3 / 4; }));
  }
  if (o.BlackGeneration) {
    ini.WriteString("Black Generation", "KR_TO_L", CurveText([](int i) { return i * 9 / 10 + 25; }));
    ini.WriteString("Black Generation", "CR_TO_L", CurveText([](int i) { return i * 8 / 10 + 51; }));
  }
  // WriteGma and WriteGbd work on the file by its path, not through `ini`, so the sections above
  // must be on disk first.
  ini.Save(true);
  GmaRecord gma{};
  ResetGma(gma);
  gma.Method = o.GmaMethod;
  WriteGma(gma, "GMA_0", path);
  if (o.WriteGbd) WriteGbd(path);
  if (o.WriteLut) WriteLutFile(folder + lutName, ModelLut());
  return path;
}

ScratchFolder::ScratchFolder(const std::string& tag) {
  namespace fs = std::filesystem;
  // Process number and tag keep parallel runs and different tests apart; anything left under the
  // same name is cleared next.
  Root = (fs::temp_directory_path() / ("kr-sep-" + std::to_string(::getpid()) + "-" + tag)).string() + "/";
  fs::remove_all(Root);
  Host = Root + "host/";
  Profiles = Host + "Profiles/";
  Temp = Root + "tmp/";
  fs::create_directories(Profiles);
  fs::create_directories(Temp);
  ::setenv("KESTRANE_HOST_DIR", Host.c_str(), 1);
  ::setenv("TMPDIR", Temp.c_str(), 1);
  ::setenv("KESTRANE_REGISTRY", (Root + "registry.ini").c_str(), 1);
}

ScratchFolder::~ScratchFolder() {
  ::unsetenv("KESTRANE_HOST_DIR");
  ::unsetenv("TMPDIR");
  ::unsetenv("KESTRANE_REGISTRY");
  // With an error code a failed removal is ignored; a throw from a destructor would end the test
  // program.
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
}

}  // namespace kr::fixture
