#include "calibration/builtin_swatches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kr {
namespace {

using Inks = std::array<int, 6>;  // K, C, M, Y, Or, Gr; 0..255 ink amounts

constexpr const char* kSpacer = "0,0,0,0,0,0, S,100.00,100.00,100.00,FFFFFF";

// A rough reading of the patch for the line's measured and display fields:
// each ink absorbs part of the light in the three thirds of the spectrum.
// Not used for printing.
std::string Patch(const Inks& a) {
  static constexpr double kAbsorb[6][3] = {
      {0.92, 0.92, 0.92}, {0.85, 0.25, 0.05}, {0.10, 0.80, 0.20},
      {0.02, 0.10, 0.90}, {0.05, 0.55, 0.95}, {0.80, 0.15, 0.70}};
  double rgb[3] = {0.87, 0.86, 0.84};  // paper
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) rgb[c] *= 1.0 - kAbsorb[i][c] * a[static_cast<std::size_t>(i)] / 255.0;
  // Paper reads 79.48, 82.35, 70.61 (X, Y, Z); scale the others alike.
  const double x = 79.48 * (0.45 * rgb[0] + 0.35 * rgb[1] + 0.20 * rgb[2]) / 0.8575;
  const double y = 82.35 * (0.25 * rgb[0] + 0.60 * rgb[1] + 0.15 * rgb[2]) / 0.8590;
  const double z = 70.61 * (0.05 * rgb[0] + 0.15 * rgb[1] + 0.80 * rgb[2]) / 0.8450;
  auto byte = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255); };
  char text[96];
  std::snprintf(text, sizeof text, "%02X,%02X,%02X,%02X,%02X,%02X, C,%.2f,%.2f,%.2f,%02X%02X%02X", a[0], a[1], a[2],
                a[3], a[4], a[5], x, y, z, byte(rgb[2]), byte(rgb[1]), byte(rgb[0]));
  return text;
}

// Steps 00, 0F, 1F, ..., EF, FF.
int RampStep(int i) { return i == 0 ? 0 : i == 16 ? 255 : 16 * i - 1; }

std::vector<std::string> Build() {
  std::vector<std::string> lines;
  lines.emplace_back();  // an empty patch
  for (int ink = 0; ink < 6; ++ink) {
    for (int i = 0; i <= 16; ++i) {
      Inks a{};
      a[static_cast<std::size_t>(ink)] = RampStep(i);
      lines.push_back(Patch(a));
    }
    lines.emplace_back(kSpacer);
  }
  // C+M, C+Y, M+Y; the spacer after the last one opens the run of spacers
  // below, so the K/C/M/Y grid starts a sheet row.
  constexpr int kPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (const auto& pair : kPairs) {
    for (int i = 0; i <= 16; ++i) {
      Inks a{};
      a[static_cast<std::size_t>(pair[0])] = a[static_cast<std::size_t>(pair[1])] = RampStep(i);
      lines.push_back(Patch(a));
    }
    if (&pair != &kPairs[2]) lines.emplace_back(kSpacer);
  }
  for (int i = 0; i < 18; ++i) lines.emplace_back(kSpacer);
  // K, C, M, Y at 00, 60, FF, K fastest; five heavy mixes are lighter.
  constexpr int kLevels[3] = {0x00, 0x60, 0xFF};
  for (int n = 0; n < 81; ++n) {
    Inks a{kLevels[n % 3], kLevels[n / 3 % 3], kLevels[n / 9 % 3], kLevels[n / 27], 0, 0};
    struct Swap {
      Inks From, To;
    };
    static const Swap kLighter[] = {
        {{0xFF, 0xFF, 0xFF, 0x60, 0, 0}, {0xFF, 0xD6, 0xD6, 0x50, 0, 0}},
        {{0xFF, 0xFF, 0x60, 0xFF, 0, 0}, {0xFF, 0xD6, 0x50, 0xD6, 0, 0}},
        {{0xFF, 0x60, 0xFF, 0xFF, 0, 0}, {0xFF, 0x50, 0xD6, 0xD6, 0, 0}},
        {{0x60, 0xFF, 0xFF, 0xFF, 0, 0}, {0x60, 0xDF, 0xDF, 0xDF, 0, 0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, {0xFF, 0xAA, 0xAA, 0xAA, 0, 0}}};
    for (const Swap& s : kLighter)
      if (a == s.From) a = s.To;
    lines.push_back(Patch(a));
  }
  for (int i = 0; i < 9; ++i) lines.emplace_back(kSpacer);
  // Every set of C, M, Y, Or, Gr, each without and with K; the more inks a
  // patch carries, the less of each.
  for (int q = 0; q < 64; ++q) {
    const bool k = (q & 1) != 0;
    const int mask = q >> 1;
    const int n = __builtin_popcount(static_cast<unsigned>(mask));
    static constexpr int kWithoutK[6] = {0xFF, 0xFF, 0xFF, 0xBF, 0xAA, 0x99};
    static constexpr int kWithK[6] = {0xFF, 0xFF, 0xBF, 0x7F, 0x7F, 0x66};
    const int amount = (k ? kWithK : kWithoutK)[n];
    Inks a{k ? 0xFF : 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
      if (mask & (1 << i)) a[static_cast<std::size_t>(i + 1)] = amount;
    lines.push_back(Patch(a));
  }
  return lines;
}

}  // namespace

const std::vector<std::string>& BuiltinSwatchLines() {
  static const std::vector<std::string> lines = Build();
  return lines;
}

}  // namespace kr
