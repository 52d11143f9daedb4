#include "ink_curves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "cie.h"

namespace kr::orvane {
namespace {

// Lightness (0 = black, 255 = white) of every reversed amount of one ink.
std::array<double, 256> RampLightness(const PrintModel& model, int ink) {
  // Relative linear RGB of the working space: the paper is (1, 1, 1).
  const Vec3 white{0.9505, 1.0, 1.089};
  auto channels = [&](const Lab& lab, double out[3]) {
    const Vec3 v = LabToXyz(lab, white);
    out[0] = 3.2406 * v.X - 1.5372 * v.Y - 0.4986 * v.Z;
    out[1] = -0.9689 * v.X + 1.8758 * v.Y + 0.0415 * v.Z;
    out[2] = 0.0557 * v.X - 0.2040 * v.Y + 1.0570 * v.Z;
  };
  auto colourAt = [&](double amount) {
    Inks x{};
    x[static_cast<std::size_t>(ink)] = amount;
    return model.Evaluate(x);
  };
  int channel = -1;  // -1: the ink's L*
  if (ink != 0) {
    double solid[3];
    channels(colourAt(1.0), solid);
    channel = static_cast<int>(std::min_element(solid, solid + 3) - solid);
  }
  std::array<double, 256> lt{};
  for (int r = 0; r < 256; ++r) {
    const Lab c = colourAt((255 - r) / 255.0);
    double l = c.L;
    if (channel >= 0) {
      double rgb[3];
      channels(c, rgb);
      l = XyzToLab({0, std::max(0.0, rgb[channel]), 0}, {1, 1, 1}).L;
    }
    lt[static_cast<std::size_t>(r)] = std::clamp(255.0 * l / 100.0, 0.0, 255.0);
  }
  // Non-decreasing towards no ink, ending exactly at the paper.
  lt[255] = 255.0;
  for (int r = 254; r >= 0; --r) lt[static_cast<std::size_t>(r)] = std::min(lt[static_cast<std::size_t>(r)], lt[static_cast<std::size_t>(r) + 1]);
  return lt;
}

}  // namespace

Table256 IdentityTable() {
  Table256 t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i;
  return t;
}

std::array<Table256, 8> BlackGenerationTables(const PrintModel& model) {
  std::array<Table256, 8> out;
  out.fill(IdentityTable());
  for (int ink = 0; ink < 4; ++ink) {
    if (!model.InkUsed()[static_cast<std::size_t>(ink)]) continue;
    const std::array<double, 256> lt = RampLightness(model, ink);
    Table256& toL = out[static_cast<std::size_t>(2 * ink)];
    Table256& fromL = out[static_cast<std::size_t>(2 * ink + 1)];
    for (int r = 0; r < 256; ++r) toL[static_cast<std::size_t>(r)] = static_cast<int>(Round(lt[static_cast<std::size_t>(r)]));
    toL[255] = 255;
    // Inverse: the reversed amount whose lightness is l (plateaus take their lightest end).
    for (int l = 0; l < 256; ++l) {
      int v;
      if (l <= lt[0]) {
        v = 0;
      } else {
        int r = 0;
        while (r < 255 && lt[static_cast<std::size_t>(r) + 1] < l) ++r;
        // lt[r] < l <= lt[r + 1]
        const double lo = lt[static_cast<std::size_t>(r)], hi = lt[static_cast<std::size_t>(r) + 1];
        const double t = hi > lo ? (l - lo) / (hi - lo) : 1.0;
        v = static_cast<int>(Round(r + t));
      }
      fromL[static_cast<std::size_t>(l)] = std::clamp(v, 0, 255);
    }
    fromL[255] = 255;
  }
  return out;
}

UnitCurve LinearisationCurve(const ForwardModel& model, int ink) {
  constexpr int kSteps = 1024;
  std::vector<double> length(kSteps + 1, 0.0);
  Inks x{};
  Lab prev = model.Evaluate(x);
  for (int i = 1; i <= kSteps; ++i) {
    x[static_cast<std::size_t>(ink)] = i / double(kSteps);
    const Lab c = model.Evaluate(x);
    length[static_cast<std::size_t>(i)] = length[static_cast<std::size_t>(i) - 1] + DeltaE2000(prev, c);
    prev = c;
  }
  const double totalLength = length.back();
  if (!(totalLength > 1e-6)) return {};
  // Points (sent amount, printed amount): the printed amount reaching each
  // fraction of the ramp's total colour difference.
  std::vector<std::pair<double, double>> points;
  int j = 0;
  for (int i = 0; i <= 256; ++i) {
    const double want = totalLength * i / 256.0;
    while (j < kSteps && length[static_cast<std::size_t>(j) + 1] < want) ++j;
    double printed = 1.0;
    if (j < kSteps) {
      const double lo = length[static_cast<std::size_t>(j)], hi = length[static_cast<std::size_t>(j) + 1];
      printed = (j + (hi > lo ? std::clamp((want - lo) / (hi - lo), 0.0, 1.0) : 0.0)) / kSteps;
    }
    points.push_back({i / 256.0, printed});
  }
  points.front().second = 0.0;
  points.back().second = 1.0;
  return UnitCurve::Through(points);
}

Table256 OutputCurve(const UnitCurve& amounts) {
  Table256 t{};
  for (int v = 0; v < 256; ++v) {
    const double sent = (255 - v) / 255.0;
    t[static_cast<std::size_t>(v)] = 255 - static_cast<int>(Round(255.0 * amounts(sent)));
  }
  t[255] = 255;
  t[0] = 255 - static_cast<int>(Round(255.0 * amounts(1.0)));
  return t;
}

std::string TableText(const Table256& table) {
  std::string s;
  for (int i = 0; i < 256; ++i) {
    if (i) s += ',';
    s += std::to_string(table[static_cast<std::size_t>(i)]);
  }
  return s;
}

}  // namespace kr::orvane
