// A made-up printer for the compiler tests: six inks with band densities on a
// paper, dot gain, Beer-Lambert mixing, read as XYZ x 100. Smooth and monotone
// like a real press, and known exactly, so fits and inversions can be checked.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cie.h"
#include "colour/colour_types.h"
#include "swatches.h"

namespace kr::orvane::test {

// The black ink's band densities (red, green, blue) of the synthetic printer.
inline constexpr std::array<double, 3> kNeutralBlack{1.45, 1.5, 1.4};  // = kSyntheticInks[0]

// Band densities (red, green, blue) of each ink: K, C, M, Y, Orange, Green.
using InkDensities = std::array<std::array<double, 3>, 6>;
inline constexpr InkDensities kSyntheticInks = {{{1.45, 1.5, 1.4},
                                                 {1.3, 0.35, 0.12},
                                                 {0.12, 1.2, 0.4},
                                                 {0.02, 0.08, 1.05},
                                                 {0.05, 0.7, 1.2},
                                                 {1.1, 0.15, 0.9}}};

// Measured XYZ x 100 of six amounts 0..1 of inks with the band densities
// `density`: dot gain, Beer-Lambert mixing on the paper, surface reflection.
inline Vec3 PressXyz(const InkDensities& density, const std::array<double, 6>& a) {
  const double paper[3] = {0.88, 0.9, 0.84};
  double band[3];
  for (std::size_t c = 0; c < 3; ++c) {
    double d = 0;
    for (std::size_t i = 0; i < 6; ++i) d += density[i][c] * (a[i] + 0.18 * a[i] * (1 - a[i]));  // dot gain
    band[c] = paper[c] * std::pow(10.0, -d) + 0.004;  // surface reflection
  }
  return {100 * (0.4124 * band[0] + 0.3576 * band[1] + 0.1805 * band[2]),
          100 * (0.2126 * band[0] + 0.7152 * band[1] + 0.0722 * band[2]),
          100 * (0.0193 * band[0] + 0.1192 * band[1] + 0.9505 * band[2])};
}

// The synthetic printer when its black ink has the band densities `black`.
inline Vec3 TintedBlackXyz(const std::array<double, 6>& a, const std::array<double, 3>& black) {
  InkDensities density = kSyntheticInks;
  density[0] = black;
  return PressXyz(density, a);
}

// Measured XYZ x 100 of six amounts 0..1 (K, C, M, Y, Orange, Green).
inline Vec3 SyntheticXyz(const std::array<double, 6>& a) { return TintedBlackXyz(a, kNeutralBlack); }

inline SwatchLine SyntheticLine(const std::array<int, 6>& amounts) {
  SwatchLine l;
  l.Amounts = amounts;
  std::array<double, 6> a{};
  for (int i = 0; i < 6; ++i) a[static_cast<std::size_t>(i)] = amounts[static_cast<std::size_t>(i)] / 255.0;
  l.Values = SyntheticXyz(a);
  return l;
}

// Swatch lines of every combination of `levels` steps of `inks` (indices
// 0..5), measured through `printer` (amounts 0..1 -> XYZ x 100). With `sigma`
// above 0, Gaussian L*a*b* noise of that size per component is added to every
// patch but the first (the paper).
template <class Printer>
std::vector<std::string> GridSwatches(const Printer& printer, const std::vector<int>& inks, int levels, double sigma = 0,
                                      unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
  const Vec3 paper = printer(std::array<double, 6>{});
  std::vector<std::string> lines;
  std::vector<int> digit(inks.size(), 0);
  for (;;) {
    SwatchLine l;
    std::array<double, 6> a{};
    for (std::size_t d = 0; d < inks.size(); ++d) {
      const auto i = static_cast<std::size_t>(inks[d]);
      l.Amounts[i] = static_cast<int>(std::lround(digit[d] * 255.0 / (levels - 1)));
      a[i] = l.Amounts[i] / 255.0;
    }
    l.Values = printer(a);
    if (sigma > 0 && !lines.empty()) {
      Lab lab = XyzToLab(l.Values, paper);
      lab = {lab.L + noise(random), lab.A + noise(random), lab.B + noise(random)};
      l.Values = LabToXyz(lab, paper);
    }
    lines.push_back(FormatSwatchLine(l));
    std::size_t d = 0;
    while (d < inks.size() && ++digit[d] == levels) digit[d++] = 0;
    if (d == inks.size()) break;
  }
  return lines;
}

// Swatch lines over the inks of `inks` (indices 0..5): every combination of
// `levels` steps, then a 17-step ramp of each ink.
inline std::vector<std::string> SyntheticSwatches(const std::vector<int>& inks, int levels) {
  std::vector<std::string> lines = GridSwatches(SyntheticXyz, inks, levels);
  for (int ink : inks)
    for (int s = 1; s <= 16; ++s) {
      std::array<int, 6> amounts{};
      amounts[static_cast<std::size_t>(ink)] = std::min(255, s * 16);
      lines.push_back(FormatSwatchLine(SyntheticLine(amounts)));
    }
  return lines;
}

// "[SWATCHES]" with COUNT and the lines, plus `extra` sections.
inline std::string SwatchSection(const std::vector<std::string>& lines) {
  std::string s = "[SWATCHES]\nCOUNT=" + std::to_string(lines.size()) + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) s += std::to_string(i) + "=" + lines[i] + "\n";
  return s;
}

// A private folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    Path_ = std::filesystem::temp_directory_path() /
            ("kr_orvane_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(Path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path_, ec);
  }
  std::string operator/(const std::string& name) const { return (Path_ / name).string(); }
  const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

}  // namespace kr::orvane::test
