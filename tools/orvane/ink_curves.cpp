#include "ink_curves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "cie.h"

namespace kr::orvane {
namespace {

// L* of one ink alone at `amount`: for black its L*, for a colour ink the
// L*-like lightness in the wide-gamut RGB channel (ROMM primaries, D50, relative
// to the paper) that the ink absorbs most. These channels are sharp and stay
// positive for every printable colour.
class RampLightness {
 public:
  RampLightness(const PrintModel& model, int ink) : M_(model), Ink_(ink) {
    if (ink != 0) {
      double solid[3];
      Channels(At(1.0), solid);
      Channel_ = static_cast<int>(std::min_element(solid, solid + 3) - solid);
    }
  }
  double operator()(double amount) const {
    const Lab c = At(amount);
    if (Channel_ < 0) return c.L;
    double v[3];
    Channels(c, v);
    return XyzToLab({0, std::max(1e-6, v[Channel_]), 0}, {1, 1, 1}).L;
  }

 private:
  Lab At(double amount) const {
    Inks x{};
    x[static_cast<std::size_t>(Ink_)] = amount;
    return M_.Evaluate(x);
  }
  static void Channels(const Lab& lab, double out[3]) {
    static const Vec3 kWhite{0.9642, 1.0, 0.8249};
    auto rgb = [](const Vec3& v, double o[3]) {
      o[0] = 1.3460 * v.X - 0.2556 * v.Y - 0.0511 * v.Z;
      o[1] = -0.5446 * v.X + 1.5082 * v.Y + 0.0205 * v.Z;
      o[2] = 1.2123 * v.Z;
    };
    double paper[3];
    rgb(kWhite, paper);
    rgb(LabToXyz(lab, kWhite), out);
    for (int i = 0; i < 3; ++i) out[i] /= paper[i];
  }
  const PrintModel& M_;
  int Ink_;
  int Channel_ = -1;
};

// The neutral greys cyan, magenta and yellow print without black, from the
// paper down to the darkest one within reach: (L*, C, M, Y) per step.
std::vector<std::array<double, 4>> GreyBalance(const Separator& separator) {
  const auto& used = separator.Model().InkUsed();
  unsigned fixed = 0;
  for (int i = 0; i < kInkCount; ++i)
    if (i == 0 || i > 3) fixed |= 1u << i;
  std::vector<std::array<double, 4>> path;
  if (!used[1] || !used[2] || !used[3]) return path;
  Inks x{};
  for (int step = 0; step <= 400; ++step) {
    const double l = 100.0 - 0.25 * step;
    const Separation s = separator.Solve({l, 0, 0}, x, fixed);
    if (s.Distance > 0.3) break;
    x = s.Amounts;
    path.push_back({l, x[1], x[2], x[3]});
  }
  return path;
}

// Lightness (0 = black, 255 = white) of every reversed amount of one ink.
std::array<double, 256> TableLightness(const Separator& separator, int ink,
                                       const std::vector<std::array<double, 4>>& grey) {
  const RampLightness ramp(separator.Model(), ink);
  // Points (amount, grey L*) along the grey balance, amounts non-decreasing.
  std::vector<std::pair<double, double>> path;
  if (ink >= 1 && ink <= 3)
    for (const auto& g : grey) {
      const double a = std::max(g[static_cast<std::size_t>(ink)], path.empty() ? 0.0 : path.back().first);
      if (path.empty() || a > path.back().first + 1e-9) path.push_back({a, g[0]});
    }
  const bool onGrey = path.size() >= 8 && path.back().first > 0.1;
  std::array<double, 256> lt{};
  for (int r = 0; r < 256; ++r) {
    const double a = (255 - r) / 255.0;
    double l;
    if (!onGrey) {
      l = ramp(a);
    } else if (a <= path.back().first) {
      std::size_t k = 1;
      while (k + 1 < path.size() && path[k].first < a) ++k;
      const auto& p = path[k - 1];
      const auto& q = path[k];
      const double t = q.first > p.first ? std::clamp((a - p.first) / (q.first - p.first), 0.0, 1.0) : 1.0;
      l = p.second + t * (q.second - p.second);
    } else {
      l = path.back().second * ramp(a) / std::max(1e-6, ramp(path.back().first));
    }
    lt[static_cast<std::size_t>(r)] = std::clamp(2.55 * l, 0.0, 255.0);
  }
  // Strictly increasing towards no ink, ending exactly at the paper, so that no
  // two amounts share a lightness more than rounding makes them.
  lt[255] = 255.0;
  for (int r = 254; r >= 0; --r)
    lt[static_cast<std::size_t>(r)] = std::min(lt[static_cast<std::size_t>(r)], lt[static_cast<std::size_t>(r) + 1] - 1e-3);
  return lt;
}

}  // namespace

Table256 IdentityTable() {
  Table256 t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i;
  return t;
}

std::array<Table256, 8> BlackGenerationTables(const Separator& separator) {
  std::array<Table256, 8> out;
  out.fill(IdentityTable());
  const std::vector<std::array<double, 4>> grey = GreyBalance(separator);
  for (int ink = 0; ink < 4; ++ink) {
    if (!separator.Model().InkUsed()[static_cast<std::size_t>(ink)]) continue;
    const std::array<double, 256> lt = TableLightness(separator, ink, grey);
    Table256& toL = out[static_cast<std::size_t>(2 * ink)];
    Table256& fromL = out[static_cast<std::size_t>(2 * ink + 1)];
    for (int r = 0; r < 256; ++r) toL[static_cast<std::size_t>(r)] = static_cast<int>(Round(lt[static_cast<std::size_t>(r)]));
    toL[255] = 255;
    // Inverse: the reversed amount whose lightness is l.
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
