/*
 * Fits a printer model that predicts a colour from ink amounts, evaluates it with or without
 * derivatives, and stores it as bytes. Fitting first straightens each used ink's scale with a
 * curve taken from its single-ink ramp, then solves for the colours at the nodes of a regular grid
 * over the straightened amounts. L, A and B are solved separately, from a coarse grid to the final
 * one, and then interleaved for evaluation. Evaluation runs the inks through the same curves and
 * interpolates between the corners of one grid cell. Strides and corner offsets are derived from
 * the used inks and the resolution, so they are rebuilt after both fitting and loading.
 */
#include "forward_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "base/errors.h"
#include "base/le_io.h"
#include "cie.h"
#include "parallel.h"

namespace kr::orvane {

// ---------------------------------------------------------------- UnitCurve

UnitCurve::UnitCurve() {
  // The default curve is the identity, which callers also receive when there is too little data to
  // shape a curve.
  for (int i = 0; i <= 256; ++i) T_[static_cast<std::size_t>(i)] = i / 256.0;
}

// Builds a rising curve through the points and rescales it so that it runs from 0 to 1, whatever
// unit the second values have. The input may be unsorted or empty.
UnitCurve UnitCurve::Through(std::vector<std::pair<double, double>> points) {
  std::sort(points.begin(), points.end());
  if (points.empty() || points.front().first > 0.0) points.insert(points.begin(), {0.0, 0.0});
  // A running maximum removes dips, so measurement noise cannot make the curve fall.
  for (std::size_t i = 1; i < points.size(); ++i) points[i].second = std::max(points[i].second, points[i - 1].second);
  const auto& last = points.back();
  if (last.first < 1.0) {
    // A ramp that stops short of full ink is extended at its average slope: points (0, 0) and
    // (0.5, 20) give slope 40 and an end point (1, 40). A lone point at 0 uses slope 1.
    const double slope = last.first > 0 ? (last.second - points.front().second) / last.first : 1.0;
    points.push_back({1.0, last.second + slope * (1.0 - last.first)});
  }
  const double y0 = points.front().second, y1 = points.back().second;
  UnitCurve c;
  // A flat curve cannot be rescaled, so the identity is returned. The negated test also catches
  // NaN.
  if (!(y1 - y0 > 1e-12)) return c;
  // The segment index only moves forward because x rises. There are at least two points by now, so
  // the segment's end point exists.
  std::size_t seg = 0;
  for (int i = 0; i <= 256; ++i) {
    const double x = i / 256.0;
    while (seg + 2 < points.size() && points[seg + 1].first < x) ++seg;
    const auto& p = points[seg];
    const auto& q = points[seg + 1];
    // Two points at the same x have no width to divide by; the upper one is taken.
    const double t = q.first > p.first ? std::clamp((x - p.first) / (q.first - p.first), 0.0, 1.0) : 1.0;
    // With points (0, 0), (0.5, 30) and (1, 40), x = 0.25 gives t = 0.5, a height of 15 and an
    // entry of 15 / 40 = 0.375.
    c.T_[static_cast<std::size_t>(i)] = (p.second + t * (q.second - p.second) - y0) / (y1 - y0);
  }
  // Pins the ends exactly, also when rounding or points outside 0..1 would leave them slightly
  // off.
  c.T_[0] = 0.0;
  c.T_[256] = 1.0;
  return c;
}

// Takes the table as it is, without sorting or rescaling; the caller provides the rise from 0 to
// 1.
UnitCurve UnitCurve::FromTable(const std::array<double, 257>& table) {
  UnitCurve c;
  c.T_ = table;
  return c;
}

double UnitCurve::operator()(double x) const {
  const double u = std::clamp(x, 0.0, 1.0) * 256.0;
  // x = 1 gives u = 256; capping the index at 255 reads the last segment with f = 1 and keeps the
  // next entry inside the table. For x = 0.3, u = 76.8 mixes entries 76 and 77 with f = 0.8.
  const int i = std::min(static_cast<int>(u), 255);
  const double f = u - i;
  return T_[static_cast<std::size_t>(i)] + f * (T_[static_cast<std::size_t>(i) + 1] - T_[static_cast<std::size_t>(i)]);
}

// The slope is constant within a segment and jumps at the table's steps, where the segment to the
// right counts. The factor 256 is one over the segment width. Outside 0..1 it returns the slope of
// the end segment, so callers must handle clamped inputs themselves.
double UnitCurve::Slope(double x) const {
  const double u = std::clamp(x, 0.0, 1.0) * 256.0;
  const int i = std::min(static_cast<int>(u), 255);
  return (T_[static_cast<std::size_t>(i) + 1] - T_[static_cast<std::size_t>(i)]) * 256.0;
}

// ---------------------------------------------------------------- fitting

namespace {

// Shaper of one ink: the cumulative colour distance along its single-ink ramp,
// blended with the identity so that it stays strictly increasing.
UnitCurve RampShaper(const std::vector<FitSample>& samples, int ink) {
  // Repeated patches of the same amount are averaged, and the ordered map later yields the amounts
  // in rising order.
  std::map<int, std::pair<Lab, int>> ramp;  // amount 0..255 -> summed colour, count
  for (const FitSample& s : samples) {
    bool alone = true;
    for (int i = 0; i < kInkCount; ++i)
      if (i != ink && s.Amounts[static_cast<std::size_t>(i)] > 0) alone = false;
    // Paper patches pass this test for every ink, which gives each ramp its starting point at
    // amount 0.
    if (!alone) continue;
    auto& slot = ramp[static_cast<int>(std::lround(s.Amounts[static_cast<std::size_t>(ink)] * 255.0))];
    slot.first.L += s.Colour.L;
    slot.first.A += s.Colour.A;
    slot.first.B += s.Colour.B;
    ++slot.second;
  }
  // Without paper, or with fewer than three distinct steps, the ramp says too little about the
  // ink's shape and the identity is used.
  if (ramp.size() < 3 || ramp.begin()->first != 0) return {};
  std::vector<std::pair<double, double>> points;
  Lab prev;
  double length = 0;
  for (const auto& [amount, sum] : ramp) {
    const Lab c{sum.first.L / sum.second, sum.first.A / sum.second, sum.first.B / sum.second};
    // The length is summed step by step rather than measured from paper, so it cannot shrink where
    // a ramp bends back towards an earlier colour.
    if (!points.empty()) length += DeltaE76(prev, c);
    points.push_back({amount / 255.0, length});
    prev = c;
  }
  UnitCurve path = UnitCurve::Through(points);
  std::array<double, 257> t{};
  // The identity share guarantees a rise of at least 0.25 / 256 per entry even where the measured
  // ramp is flat, so different amounts stay distinguishable. A path value of 0.6 at amount 0.25
  // becomes 0.45 + 0.0625 = 0.5125.
  for (int i = 0; i <= 256; ++i) t[static_cast<std::size_t>(i)] = 0.75 * path.Table()[static_cast<std::size_t>(i)] + 0.25 * (i / 256.0);
  return UnitCurve::FromTable(t);
}

// Integer multiplication keeps node counts exact, where a floating-point power could round to a
// neighbouring number.
std::int64_t IntPow(int base, int exp) {
  std::int64_t v = 1;
  for (int i = 0; i < exp; ++i) v *= base;
  return v;
}

// A regular grid of R^n nodes over the unit cube, one value per node.
struct GridShape {
  int N = 0;  // dimensions
  int R = 0;  // nodes per dimension
  std::int64_t Nodes = 0;
  std::vector<std::int64_t> Strides;
  std::vector<std::int64_t> Corners;

  // The last dimension varies fastest. Bit d of a corner number means one step along dimension d:
  // for n = 2 and r = 3 the strides are 3, 1 and the corner offsets 0, 3, 1, 4.
  GridShape(int n, int r) : N(n), R(r), Nodes(IntPow(r, n)) {
    Strides.assign(static_cast<std::size_t>(n), 1);
    for (int d = n - 2; d >= 0; --d) Strides[static_cast<std::size_t>(d)] = Strides[static_cast<std::size_t>(d) + 1] * r;
    Corners.assign(std::size_t{1} << n, 0);
    for (std::size_t c = 0; c < Corners.size(); ++c)
      for (int d = 0; d < n; ++d)
        if (c & (std::size_t{1} << d)) Corners[c] += Strides[static_cast<std::size_t>(d)];
  }

  // Base node and cell fractions of point u (each 0..1).
  std::int64_t Locate(const double* u, double* frac) const {
    std::int64_t base = 0;
    for (int d = 0; d < N; ++d) {
      const double t = std::clamp(u[d], 0.0, 1.0) * (R - 1);
      // The cap at R - 2 puts u = 1 in the last cell with fraction 1, so base plus any corner
      // offset stays inside the grid. With R = 5, u = 0.6 gives t = 2.4, cell 2 and fraction 0.4.
      const int i = std::min(static_cast<int>(t), R - 2);
      frac[d] = t - i;
      base += i * Strides[static_cast<std::size_t>(d)];
    }
    return base;
  }

  // Multilinear weight of one corner; the weights of all corners sum to 1. Fractions 0.25 and 0.5
  // give corner 1 the weight 0.25 * 0.5 = 0.125.
  double Weight(std::size_t corner, const double* frac) const {
    double w = 1;
    for (int d = 0; d < N; ++d) w *= (corner & (std::size_t{1} << d)) ? frac[d] : 1.0 - frac[d];
    return w;
  }
};

// Normal equations of one level: (A'A / M + curvature + tiny slope term) g = A'y / M.
class LevelSystem {
 public:
  // Works out the cell corners and weights of every sample once, since the solver needs them in
  // each iteration. `u` holds shaped amounts, one row per sample, and must not be empty.
  LevelSystem(const GridShape& shape, const std::vector<std::vector<double>>& u, double lambda)
      : S_(shape), Corners_(shape.Corners.size()) {
    const std::size_t m = u.size();
    Index_.resize(m * Corners_);
    Weight_.resize(m * Corners_);
    std::vector<double> frac(static_cast<std::size_t>(shape.N));
    for (std::size_t i = 0; i < m; ++i) {
      const std::int64_t base = shape.Locate(u[i].data(), frac.data());
      for (std::size_t c = 0; c < Corners_; ++c) {
        Index_[i * Corners_ + c] = base + shape.Corners[c];
        Weight_[i * Corners_ + c] = shape.Weight(c, frac.data());
      }
    }
    // Dividing by the sample count keeps the balance between data and smoothness independent of
    // how many patches were measured.
    InvM_ = 1.0 / static_cast<double>(m);
    // Curvature integrated over the cube: squared second differences scaled by (R - 1)^(4 - n).
    Curv_ = lambda * std::pow(static_cast<double>(shape.R - 1), 4.0 - shape.N);
    // Curvature alone leaves functions that are linear along each axis free, so nodes far from any
    // patch could be undetermined. The slope term settles them while being too weak to flatten the
    // fit noticeably.
    Slope_ = Curv_ * 1e-6;
    Diag_.assign(static_cast<std::size_t>(shape.Nodes), 0.0);
    // The diagonal must contain the same terms as Apply, because the solver divides by it as its
    // preconditioner.
    for (std::size_t k = 0; k < Index_.size(); ++k) Diag_[static_cast<std::size_t>(Index_[k])] += InvM_ * Weight_[k] * Weight_[k];
    ForEachLine([&](std::int64_t p, std::int64_t st, int coord) {
      // Only inner nodes have both neighbours. The second difference 1, -2, 1 contributes its
      // squares 1, 4, 1 to the diagonal.
      if (coord >= 1 && coord <= S_.R - 2) {
        Diag_[static_cast<std::size_t>(p - st)] += Curv_;
        Diag_[static_cast<std::size_t>(p)] += 4 * Curv_;
        Diag_[static_cast<std::size_t>(p + st)] += Curv_;
      }
      // Each neighbouring pair is counted once, from its lower node, so the last node starts no
      // pair.
      if (coord <= S_.R - 2) {
        Diag_[static_cast<std::size_t>(p)] += Slope_;
        Diag_[static_cast<std::size_t>(p + st)] += Slope_;
      }
    });
  }

  // Spreads each measurement over its cell's corners with the weights that interpolation uses to
  // read them.
  std::vector<double> RightHandSide(const std::vector<double>& y) const {
    std::vector<double> b(static_cast<std::size_t>(S_.Nodes), 0.0);
    for (std::size_t i = 0; i < y.size(); ++i)
      for (std::size_t c = 0; c < Corners_; ++c)
        b[static_cast<std::size_t>(Index_[i * Corners_ + c])] += InvM_ * Weight_[i * Corners_ + c] * y[i];
    return b;
  }

  // Multiplies by the system matrix without ever building it. `out` must already have one entry
  // per node and must not be the same vector as `x`, because it is cleared first.
  void Apply(const std::vector<double>& x, std::vector<double>& out) const {
    std::fill(out.begin(), out.end(), 0.0);
    const std::size_t m = Index_.size() / Corners_;
    for (std::size_t i = 0; i < m; ++i) {
      const std::int64_t* idx = &Index_[i * Corners_];
      const double* w = &Weight_[i * Corners_];
      // First interpolates the grid at the sample, then spreads that value back over the same
      // corners: A followed by its transpose.
      double s = 0;
      for (std::size_t c = 0; c < Corners_; ++c) s += w[c] * x[static_cast<std::size_t>(idx[c])];
      s *= InvM_;
      for (std::size_t c = 0; c < Corners_; ++c) out[static_cast<std::size_t>(idx[c])] += w[c] * s;
    }
    ForEachLine([&](std::int64_t p, std::int64_t st, int coord) {
      const std::size_t a = static_cast<std::size_t>(p);
      const std::size_t s = static_cast<std::size_t>(st);
      if (coord >= 1 && coord <= S_.R - 2) {
        // The second difference is handed back with the same factors 1, -2, 1, which keeps the
        // matrix symmetric, as conjugate gradients require.
        const double t = Curv_ * (x[a - s] - 2 * x[a] + x[a + s]);
        out[a - s] += t;
        out[a] -= 2 * t;
        out[a + s] += t;
      }
      if (coord <= S_.R - 2) {
        const double t = Slope_ * (x[a + s] - x[a]);
        out[a + s] += t;
        out[a] -= t;
      }
    });
  }

  const std::vector<double>& Diagonal() const { return Diag_; }

 private:
  // Calls fn(node, stride, coordinate along that dimension) for every node and dimension.
  template <typename Fn>
  void ForEachLine(Fn&& fn) const {
    for (int d = 0; d < S_.N; ++d) {
      const std::int64_t st = S_.Strides[static_cast<std::size_t>(d)];
      // A block holds all nodes that share the coordinates before dimension d. For a 3 x 3 grid
      // and d = 0 the stride is 3 and the block 9, so node k * 3 + lo has coordinate k.
      const std::int64_t block = st * S_.R;
      for (std::int64_t hi = 0; hi < S_.Nodes; hi += block)
        for (int k = 0; k < S_.R; ++k)
          for (std::int64_t lo = 0; lo < st; ++lo) fn(hi + k * st + lo, st, k);
    }
  }

  // Only a reference is kept, so the shape must outlive the system.
  const GridShape& S_;
  std::size_t Corners_;
  std::vector<std::int64_t> Index_;
  std::vector<double> Weight_;
  std::vector<double> Diag_;
  double InvM_ = 0, Curv_ = 0, Slope_ = 0;
};

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Preconditioned conjugate gradients from the start value in `x`.
void SolveLevel(const LevelSystem& sys, const std::vector<double>& b, std::vector<double>& x, int maxIterations) {
  const std::size_t n = b.size();
  const std::vector<double>& diag = sys.Diagonal();
  std::vector<double> r(n), z(n), p(n), q(n);
  // The first residual is taken from the caller's start value, so a good guess from a coarser grid
  // saves iterations.
  sys.Apply(x, q);
  for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - q[i];
  const double bnorm = std::sqrt(Dot(b, b));
  // With a zero right-hand side the relative stopping test has no scale, so the start value is
  // left as it is.
  if (bnorm == 0) return;
  // Dividing by the diagonal evens out nodes with many patches and nodes with few. It needs
  // positive entries, which the smoothness terms supply even for nodes no patch touches, provided
  // their weight is above 0.
  for (std::size_t i = 0; i < n; ++i) z[i] = r[i] / diag[i];
  p = z;
  double rz = Dot(r, z);
  for (int it = 0; it < maxIterations; ++it) {
    if (std::sqrt(Dot(r, r)) < 1e-6 * bnorm) break;
    sys.Apply(p, q);
    const double pq = Dot(p, q);
    // A direction without positive curvature, or NaN, would spoil the step length; stopping here
    // keeps the last good `x`.
    if (!(pq > 0)) break;
    const double alpha = rz / pq;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
    }
    for (std::size_t i = 0; i < n; ++i) z[i] = r[i] / diag[i];
    const double rzNew = Dot(r, z);
    // This factor makes the next direction conjugate to the previous one, so progress already made
    // is not undone.
    const double beta = rzNew / rz;
    rz = rzNew;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
  }
}

// Value of a one-channel grid at point u.
double Interpolate(const GridShape& s, const std::vector<double>& g, const double* u) {
  double frac[kInkCount];
  const std::int64_t base = s.Locate(u, frac);
  double v = 0;
  for (std::size_t c = 0; c < s.Corners.size(); ++c) v += s.Weight(c, frac) * g[static_cast<std::size_t>(base + s.Corners[c])];
  return v;
}

// The coarse grid's function sampled at the nodes of the fine grid.
std::vector<double> Prolong(const GridShape& coarse, const std::vector<double>& g, const GridShape& fine) {
  std::vector<double> out(static_cast<std::size_t>(fine.Nodes));
  double u[kInkCount];
  for (std::int64_t p = 0; p < fine.Nodes; ++p) {
    std::int64_t rest = p;
    for (int d = 0; d < fine.N; ++d) {
      const std::int64_t st = fine.Strides[static_cast<std::size_t>(d)];
      // Splits the node number into grid coordinates, largest stride first. With 5 nodes per side
      // in two dimensions, node 7 is coordinate 1 and 2, or u = 0.25 and 0.5.
      u[d] = static_cast<double>(rest / st) / (fine.R - 1);
      rest %= st;
    }
    out[static_cast<std::size_t>(p)] = Interpolate(coarse, g, u);
  }
  return out;
}

}  // namespace

ForwardModel ForwardModel::Fit(const std::vector<FitSample>& samples, const FitOptions& options) {
  // An empty set is refused first, because the means and the 1 / M scaling below divide by the
  // sample count.
  if (samples.empty()) throw Error("No measurements to fit the printer model to.");
  ForwardModel m;
  for (const FitSample& s : samples)
    for (int i = 0; i < kInkCount; ++i)
      if (s.Amounts[static_cast<std::size_t>(i)] > 0) m.Used_[static_cast<std::size_t>(i)] = true;
  for (int i = 0; i < kInkCount; ++i)
    if (m.Used_[static_cast<std::size_t>(i)]) {
      // Maps a grid dimension to its ink in ascending ink order. Loading rebuilds the same order
      // from the used flags, so the two must agree. An ink that no sample uses gets no dimension
      // and has no effect on the result.
      m.Dims_.push_back(i);
      m.Shapers_.push_back(RampShaper(samples, i));
    }
  const int n = m.Dimensions();
  if (n == 0) throw Error("The measurements carry no ink: every patch is paper.");
  // Takes the largest resolution whose grid fits the node budget. The small addition rescues exact
  // roots that come out just low, such as 4913 nodes in three dimensions, which must give 17 and
  // not 16.
  int r = static_cast<int>(std::floor(std::pow(static_cast<double>(options.MaxNodes), 1.0 / n) + 1e-9));
  // Three nodes are the least that have a second difference, so this minimum wins even over a
  // smaller node budget or MaxResolution.
  r = std::clamp(r, 3, std::max(3, options.MaxResolution));
  m.R_ = r;

  std::vector<std::vector<double>> u(samples.size(), std::vector<double>(static_cast<std::size_t>(n)));
  std::array<std::vector<double>, 3> y;
  for (auto& c : y) c.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (int d = 0; d < n; ++d)
      u[i][static_cast<std::size_t>(d)] =
          m.Shapers_[static_cast<std::size_t>(d)](samples[i].Amounts[static_cast<std::size_t>(m.Dims_[static_cast<std::size_t>(d)])]);
    y[0][i] = samples[i].Colour.L;
    y[1][i] = samples[i].Colour.A;
    y[2][i] = samples[i].Colour.B;
  }

  // Halves the intervals until 3 nodes or no further useful step: 17 gives 17, 9, 5, 3, solved in
  // reverse. From 4 the next size would be 2, so only 4 itself is solved.
  std::vector<int> levels{r};
  while (levels.back() > 3) {
    const int next = (levels.back() + 1) / 2;
    if (next < 3 || next >= levels.back()) break;
    levels.push_back(next);
  }
  std::reverse(levels.begin(), levels.end());

  std::array<std::vector<double>, 3> solution;
  // Each channel builds its own systems and writes only its own slot of `solution`, so the threads
  // share nothing but read-only input.
  ParallelFor(3, std::min(3, std::max(1, options.Threads)), [&](int channel) {
    const auto& yc = y[static_cast<std::size_t>(channel)];
    double mean = 0;
    for (double v : yc) mean += v;
    mean /= static_cast<double>(yc.size());
    std::vector<double> g;
    std::unique_ptr<GridShape> prev;
    for (int level : levels) {
      // The shape lives on the heap so that its address, which the system refers to, stays valid
      // when ownership passes to `prev` for the next level.
      auto shape = std::make_unique<GridShape>(n, level);
      if (prev) g = Prolong(*prev, g, *shape);
      else g.assign(static_cast<std::size_t>(shape->Nodes), mean);
      LevelSystem sys(*shape, u, options.Smoothness);
      // The final level may take more iterations because its result is kept; the coarser ones only
      // supply start values.
      SolveLevel(sys, sys.RightHandSide(yc), g, level == levels.back() ? 4000 : 2000);
      prev = std::move(shape);
    }
    solution[static_cast<std::size_t>(channel)] = std::move(g);
  });

  // Needs the used inks and the resolution, both set above.
  m.Layout();
  m.Grid_.resize(static_cast<std::size_t>(IntPow(r, n)) * 3);
  // Interleaves the channels so that evaluation reads L, A and B of a node side by side.
  for (std::size_t p = 0; p < m.Grid_.size() / 3; ++p)
    for (int c = 0; c < 3; ++c) m.Grid_[p * 3 + static_cast<std::size_t>(c)] = solution[static_cast<std::size_t>(c)][p];
  return m;
}

void ForwardModel::Layout() {
  const GridShape shape(Dimensions(), R_);
  Strides_ = shape.Strides;
  CornerOffsets_ = shape.Corners;
  // Corner offsets count doubles, three per node, while the strides still count nodes. Evaluation
  // therefore multiplies its base by 3 but adds the corner offsets as they are.
  for (auto& c : CornerOffsets_) c *= 3;
}

// ---------------------------------------------------------------- evaluation

Lab ForwardModel::Evaluate(const Inks& inks) const {
  const int n = Dimensions();
  double frac[kInkCount];
  std::int64_t base = 0;
  for (int d = 0; d < n; ++d) {
    // The curve clamps its input, so ink amounts outside 0..1 give the colour at the nearest
    // limit.
    const double t = Shapers_[static_cast<std::size_t>(d)](inks[static_cast<std::size_t>(Dims_[static_cast<std::size_t>(d)])]) * (R_ - 1);
    const int i = std::min(static_cast<int>(t), R_ - 2);
    frac[d] = t - i;
    base += i * Strides_[static_cast<std::size_t>(d)];
  }
  const double* g = Grid_.data() + base * 3;
  double l = 0, a = 0, b = 0;
  for (std::size_t c = 0; c < CornerOffsets_.size(); ++c) {
    double w = 1;
    for (int d = 0; d < n; ++d) w *= (c & (std::size_t{1} << d)) ? frac[d] : 1.0 - frac[d];
    const double* v = g + CornerOffsets_[c];
    l += w * v[0];
    a += w * v[1];
    b += w * v[2];
  }
  return {l, a, b};
}

// Returns the same colour as the plain version and the change of L, A and B per unit of each ink.
// The interpolation is differentiated in grid steps, then the chain rule brings in the ink's
// curve.
Lab ForwardModel::Evaluate(const Inks& inks, std::array<Lab, kInkCount>& derivative) const {
  const int n = Dimensions();
  double frac[kInkCount], scale[kInkCount];
  std::int64_t base = 0;
  for (int d = 0; d < n; ++d) {
    const UnitCurve& sh = Shapers_[static_cast<std::size_t>(d)];
    const double x = inks[static_cast<std::size_t>(Dims_[static_cast<std::size_t>(d)])];
    const double t = sh(x) * (R_ - 1);
    const int i = std::min(static_cast<int>(t), R_ - 2);
    frac[d] = t - i;
    // Beyond the limits the colour no longer changes, so the derivative is 0. Exactly at 0 or 1
    // the slope of the adjoining segment is kept, so a search standing on a limit still sees which
    // way to move back inside.
    scale[d] = (x < 0.0 || x > 1.0) ? 0.0 : sh.Slope(x) * (R_ - 1);
    base += i * Strides_[static_cast<std::size_t>(d)];
  }
  const double* g = Grid_.data() + base * 3;
  double out[3] = {0, 0, 0};
  double der[kInkCount][3] = {};
  for (std::size_t c = 0; c < CornerOffsets_.size(); ++c) {
    double f[kInkCount];
    double w = 1;
    for (int d = 0; d < n; ++d) {
      f[d] = (c & (std::size_t{1} << d)) ? frac[d] : 1.0 - frac[d];
      w *= f[d];
    }
    const double* v = g + CornerOffsets_[c];
    for (int k = 0; k < 3; ++k) out[k] += w * v[k];
    for (int d = 0; d < n; ++d) {
      // Differentiating the weight replaces factor d with +1 or -1. The other factors are
      // multiplied afresh rather than dividing w by f[d], which is 0 whenever the point lies on a
      // node.
      double wd = (c & (std::size_t{1} << d)) ? 1.0 : -1.0;
      for (int e = 0; e < n; ++e)
        if (e != d) wd *= f[e];
      for (int k = 0; k < 3; ++k) der[d][k] += wd * v[k];
    }
  }
  // Inks without a grid dimension keep this default, since the loop below visits only the used
  // ones.
  derivative.fill(Lab{});
  for (int d = 0; d < n; ++d) {
    Lab& dl = derivative[static_cast<std::size_t>(Dims_[static_cast<std::size_t>(d)])];
    dl = {der[d][0] * scale[d], der[d][1] * scale[d], der[d][2] * scale[d]};
  }
  return {out[0], out[1], out[2]};
}

// ---------------------------------------------------------------- storage

namespace {
// Eight bytes without a terminating zero, so it is copied and compared by length, not as a string.
constexpr char kMagic[8] = {'K', 'R', 'F', 'W', 'D', 'M', '0', '1'};
}

std::vector<std::uint8_t> ForwardModel::Serialise() const {
  const int n = Dimensions();
  // Order: mark, dimension count, resolution, one flag per ink, 257 doubles per used ink, then the
  // grid. Strides are left out because they follow from the counts. Any change here must be
  // matched in Deserialise, which expects exactly this size.
  std::vector<std::uint8_t> out(8 + 4 + 4 + 4 * kInkCount + static_cast<std::size_t>(n) * 257 * 8 + Grid_.size() * 8);
  std::uint8_t* p = out.data();
  std::memcpy(p, kMagic, 8);
  p += 8;
  le::PutI32(p, n);
  le::PutI32(p + 4, R_);
  p += 8;
  for (int i = 0; i < kInkCount; ++i, p += 4) le::PutI32(p, Used_[static_cast<std::size_t>(i)] ? 1 : 0);
  for (const UnitCurve& s : Shapers_)
    for (double v : s.Table()) {
      le::PutF64(p, v);
      p += 8;
    }
  for (double v : Grid_) {
    le::PutF64(p, v);
    p += 8;
  }
  return out;
}

ForwardModel ForwardModel::Deserialise(std::span<const std::uint8_t> bytes) {
  const auto bad = [] { return Error("Not a printer model file written by this compiler."); };
  // The fixed header must be present before any field is read: 16 bytes for the mark and two
  // counts, plus the ink flags.
  if (bytes.size() < 16 + 4 * kInkCount || std::memcmp(bytes.data(), kMagic, 8) != 0) throw bad();
  const std::uint8_t* p = bytes.data() + 8;
  ForwardModel m;
  const int n = le::GetI32(p), r = le::GetI32(p + 4);
  p += 8;
  // Evaluation keeps its fractions in arrays of kInkCount entries, which bounds n. The limits on
  // both numbers are checked before they determine the grid's size.
  if (n < 1 || n > kInkCount || r < 3 || r > 65) throw bad();
  for (int i = 0; i < kInkCount; ++i, p += 4) {
    m.Used_[static_cast<std::size_t>(i)] = le::GetI32(p) != 0;
    if (m.Used_[static_cast<std::size_t>(i)]) m.Dims_.push_back(i);
  }
  // The flags must name exactly n inks, or curves and grid dimensions would be matched to the
  // wrong inks.
  if (static_cast<int>(m.Dims_.size()) != n) throw bad();
  m.R_ = r;
  const std::size_t nodes = static_cast<std::size_t>(IntPow(r, n));
  // Requiring the exact length, checked before the grid is allocated, keeps the reads below within
  // the data and rejects both cut-off files and trailing bytes.
  if (bytes.size() != 16 + 4 * kInkCount + static_cast<std::size_t>(n) * 257 * 8 + nodes * 3 * 8) throw bad();
  for (int d = 0; d < n; ++d) {
    std::array<double, 257> t{};
    for (double& v : t) {
      v = le::GetF64(p);
      p += 8;
    }
    m.Shapers_.push_back(UnitCurve::FromTable(t));
  }
  m.Grid_.resize(nodes * 3);
  for (double& v : m.Grid_) {
    v = le::GetF64(p);
    p += 8;
  }
  m.Layout();
  return m;
}

// Takes its own copy because it sorts. An empty list returns the default figures with a count of
// 0.
ErrorStats Summarise(std::vector<double> errors) {
  ErrorStats s;
  s.Count = static_cast<int>(errors.size());
  if (errors.empty()) return s;
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double e : errors) sum += e;
  s.Mean = sum / static_cast<double>(errors.size());
  s.Max = errors.back();
  // The 95th percentile by nearest rank, without interpolation: 30 errors give ceil(28.5) = 29, so
  // index 28. For small sets it is the maximum, as with 10 errors and index 9.
  s.P95 = errors[std::min(errors.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(errors.size()))) - 1)];
  return s;
}

}  // namespace kr::orvane
