#include "separator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cie.h"

namespace kr::orvane {

// ---------------------------------------------------------------- PrintModel

PrintModel::PrintModel(const ForwardModel& model) : M_(&model) {}

void PrintModel::SetCurve(int ink, const UnitCurve& curve) {
  Curves_[static_cast<std::size_t>(ink)] = curve;
  HasCurve_[static_cast<std::size_t>(ink)] = true;
}

Inks PrintModel::Physical(const Inks& inks) const {
  Inks p = inks;
  for (int i = 0; i < kInkCount; ++i)
    if (HasCurve_[static_cast<std::size_t>(i)]) p[static_cast<std::size_t>(i)] = Curves_[static_cast<std::size_t>(i)](inks[static_cast<std::size_t>(i)]);
  return p;
}

Lab PrintModel::Evaluate(const Inks& inks) const { return M_->Evaluate(Physical(inks)); }

Lab PrintModel::Evaluate(const Inks& inks, std::array<Lab, kInkCount>& derivative) const {
  const Lab c = M_->Evaluate(Physical(inks), derivative);
  for (int i = 0; i < kInkCount; ++i)
    if (HasCurve_[static_cast<std::size_t>(i)]) {
      const double s = Curves_[static_cast<std::size_t>(i)].Slope(inks[static_cast<std::size_t>(i)]);
      Lab& d = derivative[static_cast<std::size_t>(i)];
      d = {d.L * s, d.A * s, d.B * s};
    }
  return c;
}

// ---------------------------------------------------------------- nearest sample

// A 3-d tree over the sample colours.
struct Separator::Tree {
  struct Node {
    int Point = -1;
    int Axis = 0;
    int Left = -1, Right = -1;
  };
  std::vector<Node> Nodes;
  const std::vector<Separation>* Points = nullptr;
  int Root = -1;

  static double Coord(const Lab& c, int axis) { return axis == 0 ? c.L : (axis == 1 ? c.A : c.B); }

  int Build(std::vector<int>& idx, int lo, int hi) {
    if (lo >= hi) return -1;
    double mn[3] = {1e300, 1e300, 1e300}, mx[3] = {-1e300, -1e300, -1e300};
    for (int i = lo; i < hi; ++i)
      for (int a = 0; a < 3; ++a) {
        const double v = Coord((*Points)[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)])].Colour, a);
        mn[a] = std::min(mn[a], v);
        mx[a] = std::max(mx[a], v);
      }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (mx[a] - mn[a] > mx[axis] - mn[axis]) axis = a;
    const int mid = (lo + hi) / 2;
    std::nth_element(idx.begin() + lo, idx.begin() + mid, idx.begin() + hi, [&](int p, int q) {
      const double a = Coord((*Points)[static_cast<std::size_t>(p)].Colour, axis), b = Coord((*Points)[static_cast<std::size_t>(q)].Colour, axis);
      return a < b || (a == b && p < q);
    });
    const int node = static_cast<int>(Nodes.size());
    Nodes.push_back({idx[static_cast<std::size_t>(mid)], axis, -1, -1});
    const int left = Build(idx, lo, mid);
    const int right = Build(idx, mid + 1, hi);
    Nodes[static_cast<std::size_t>(node)].Left = left;
    Nodes[static_cast<std::size_t>(node)].Right = right;
    return node;
  }

  void Search(int node, const Lab& t, int& best, double& bestD) const {
    if (node < 0) return;
    const Node& n = Nodes[static_cast<std::size_t>(node)];
    const Lab& c = (*Points)[static_cast<std::size_t>(n.Point)].Colour;
    const double dl = c.L - t.L, da = c.A - t.A, db = c.B - t.B;
    const double d = dl * dl + da * da + db * db;
    if (d < bestD || (d == bestD && n.Point < best)) {
      bestD = d;
      best = n.Point;
    }
    const double diff = Coord(t, n.Axis) - Coord(c, n.Axis);
    const int nearSide = diff < 0 ? n.Left : n.Right;
    const int farSide = diff < 0 ? n.Right : n.Left;
    Search(nearSide, t, best, bestD);
    if (diff * diff <= bestD) Search(farSide, t, best, bestD);
  }
};

// ---------------------------------------------------------------- Separator

namespace {

// Solves the n x n system a x = b in place (partial pivoting); false when singular.
bool SolveSmall(double a[7][7], double b[7], int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (std::fabs(a[p][c]) < 1e-300) return false;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[p][k], a[c][k]);
      std::swap(b[p], b[c]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c][k] * b[k];
    b[c] = s / a[c][c];
  }
  return true;
}

double Sq(const Lab& a, const Lab& b) {
  const double dl = a.L - b.L, da = a.A - b.A, db = a.B - b.B;
  return dl * dl + da * da + db * db;
}

constexpr double kBlackTolerance = 0.05;

}  // namespace

Separator::Separator(const PrintModel& model, double totalLimit) : M_(model), Limit_(std::max(1.0, totalLimit)) {
  for (int i = 0; i < kInkCount; ++i)
    if (model.InkUsed()[static_cast<std::size_t>(i)]) Used_.push_back(i);
  if (model.InkUsed()[0]) Black_ = 0;
  const int n = static_cast<int>(Used_.size());
  const int res = n <= 3 ? 17 : (n == 4 ? 9 : (n == 5 ? 6 : 5));
  std::vector<int> digit(static_cast<std::size_t>(n), 0);
  for (;;) {
    Inks x{};
    for (int d = 0; d < n; ++d) x[static_cast<std::size_t>(Used_[static_cast<std::size_t>(d)])] = digit[static_cast<std::size_t>(d)] / double(res - 1);
    x = Project(x, -1);
    Samples_.push_back(At(x, Lab{}));
    int d = 0;
    while (d < n && ++digit[static_cast<std::size_t>(d)] == res) digit[static_cast<std::size_t>(d++)] = 0;
    if (d == n) break;
  }
  Tree_ = std::make_unique<Tree>();
  Tree_->Points = &Samples_;
  std::vector<int> idx(Samples_.size());
  std::iota(idx.begin(), idx.end(), 0);
  Tree_->Nodes.reserve(Samples_.size());
  Tree_->Root = Tree_->Build(idx, 0, static_cast<int>(idx.size()));
}

Separator::~Separator() = default;

Separation Separator::At(const Inks& x, const Lab& target) const {
  Separation s;
  s.Amounts = x;
  s.Colour = M_.Evaluate(x);
  s.Distance = DeltaE76(s.Colour, target);
  return s;
}

Inks Separator::Project(Inks x, int fixedInk) const {
  double fixedSum = 0;
  for (int i = 0; i < kInkCount; ++i) {
    double& v = x[static_cast<std::size_t>(i)];
    if (!M_.InkUsed()[static_cast<std::size_t>(i)] || !(v > 0)) v = 0;
    else if (v > 1) v = 1;
    if (i == fixedInk) fixedSum += v;
  }
  const double cap = std::max(0.0, Limit_ - fixedSum);
  auto freeSum = [&](double tau) {
    double s = 0;
    for (int i : Used_)
      if (i != fixedInk) s += std::clamp(x[static_cast<std::size_t>(i)] - tau, 0.0, 1.0);
    return s;
  };
  if (freeSum(0) <= cap) return x;
  double lo = 0, hi = 1;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    (freeSum(mid) > cap ? lo : hi) = mid;
  }
  for (int i : Used_)
    if (i != fixedInk) x[static_cast<std::size_t>(i)] = std::clamp(x[static_cast<std::size_t>(i)] - hi, 0.0, 1.0);
  return x;
}

// Levenberg-Marquardt on |f(x) - target|^2 over the inks in use (all but
// `fixedInk`), within 0..1 and the total limit. Bounds that the gradient pushes
// against are held; a reached total limit is kept as an equality.
Separation Separator::Solve(const Lab& target, const Inks& start, int fixedInk) const {
  std::vector<int> vars;
  for (int i : Used_)
    if (i != fixedInk) vars.push_back(i);
  const int nv = static_cast<int>(vars.size());
  const double ridge = nv > 3 ? 1e-4 : 0.0;  // picks the lightest of many equal mixes
  Inks x = Project(start, fixedInk);
  std::array<Lab, kInkCount> der;
  Lab c = M_.Evaluate(x, der);
  auto objective = [&](const Inks& v, const Lab& col) {
    double f = Sq(col, target);
    for (int i : vars) f += ridge * v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    return f;
  };
  double f = objective(x, c);
  double mu = 1e-3;
  int stalls = 0;
  for (int it = 0; it < 60 && nv > 0; ++it) {
    if (Sq(c, target) < 1e-12) break;
    const double r[3] = {c.L - target.L, c.A - target.A, c.B - target.B};
    double g[kInkCount], h[kInkCount][kInkCount];
    for (int p = 0; p < nv; ++p) {
      const Lab& dp = der[static_cast<std::size_t>(vars[static_cast<std::size_t>(p)])];
      g[p] = dp.L * r[0] + dp.A * r[1] + dp.B * r[2] + ridge * x[static_cast<std::size_t>(vars[static_cast<std::size_t>(p)])];
      for (int q = 0; q < nv; ++q) {
        const Lab& dq = der[static_cast<std::size_t>(vars[static_cast<std::size_t>(q)])];
        h[p][q] = dp.L * dq.L + dp.A * dq.A + dp.B * dq.B + (p == q ? ridge : 0.0);
      }
    }
    // Free variables: not held at a bound by the gradient.
    int fr[kInkCount], nf = 0;
    double sum = 0, cap = Limit_;
    for (int i = 0; i < kInkCount; ++i) sum += (i == fixedInk) ? 0.0 : x[static_cast<std::size_t>(i)];
    if (fixedInk >= 0) cap -= x[static_cast<std::size_t>(fixedInk)];
    for (int p = 0; p < nv; ++p) {
      const double v = x[static_cast<std::size_t>(vars[static_cast<std::size_t>(p)])];
      if ((v <= 0 && g[p] > 0) || (v >= 1 && g[p] < 0)) continue;
      fr[nf++] = p;
    }
    if (nf == 0) break;
    double gs = 0;
    for (int k = 0; k < nf; ++k) gs += g[fr[k]];
    const bool atLimit = sum >= cap - 1e-9 && gs < 0;
    bool moved = false;
    for (int tries = 0; tries < 12; ++tries) {
      double a[7][7] = {}, b[7] = {};
      for (int p = 0; p < nf; ++p) {
        for (int q = 0; q < nf; ++q) a[p][q] = h[fr[p]][fr[q]];
        a[p][p] += mu * (h[fr[p]][fr[p]] + 1e-6);
        b[p] = -g[fr[p]];
      }
      int n = nf;
      if (atLimit) {
        for (int p = 0; p < nf; ++p) a[p][nf] = a[nf][p] = 1.0;
        b[nf] = 0;
        n = nf + 1;
      }
      if (!SolveSmall(a, b, n)) {
        mu *= 10;
        continue;
      }
      Inks y = x;
      for (int p = 0; p < nf; ++p) y[static_cast<std::size_t>(vars[static_cast<std::size_t>(fr[p])])] += b[p];
      y = Project(y, fixedInk);
      std::array<Lab, kInkCount> derY;
      const Lab cy = M_.Evaluate(y, derY);
      const double fy = objective(y, cy);
      if (fy < f) {
        const double gain = f - fy;
        x = y;
        c = cy;
        der = derY;
        stalls = gain < 1e-10 * (1.0 + f) ? stalls + 1 : 0;
        f = fy;
        mu = std::max(mu * 0.25, 1e-9);
        moved = true;
        break;
      }
      mu *= 8;
      if (mu > 1e10) break;
    }
    if (!moved || stalls >= 3) break;
  }
  Separation s;
  s.Amounts = x;
  s.Colour = c;
  s.Distance = DeltaE76(c, target);
  return s;
}

Separation Separator::Nearest(const Lab& target, const Separation* warm) const {
  Separation best;
  bool have = false;
  if (warm) {
    best = Solve(target, warm->Amounts, -1);
    have = true;
    if (best.Distance < 1e-3) return best;
  }
  int idx = 0;
  double d = 1e300;
  Tree_->Search(Tree_->Root, target, idx, d);
  const Separation s = Solve(target, Samples_[static_cast<std::size_t>(idx)].Amounts, -1);
  if (!have || s.Distance < best.Distance) best = s;
  return best;
}

Separation Separator::MaximumBlack(const Lab& target, const Separation& nearest) const {
  if (Black_ < 0 || nearest.Amounts[static_cast<std::size_t>(Black_)] >= 1.0) return nearest;
  const double tolerance = nearest.Distance + kBlackTolerance;
  auto withBlack = [&](double k, const Inks& from) {
    Inks x = from;
    x[static_cast<std::size_t>(Black_)] = k;
    return Solve(target, x, Black_);
  };
  const Separation full = withBlack(1.0, nearest.Amounts);
  if (full.Distance <= tolerance) return full;
  double lo = nearest.Amounts[static_cast<std::size_t>(Black_)], hi = 1.0;
  Separation best = nearest;
  for (int it = 0; it < 11; ++it) {
    const double mid = 0.5 * (lo + hi);
    const Separation s = withBlack(mid, best.Amounts);
    if (s.Distance <= tolerance) {
      lo = mid;
      best = s;
    } else {
      hi = mid;
    }
  }
  return best;
}

Separation Separator::Darkest() const {
  std::vector<int> order(Samples_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const double la = Samples_[static_cast<std::size_t>(a)].Colour.L, lb = Samples_[static_cast<std::size_t>(b)].Colour.L;
    return la < lb || (la == lb && a < b);
  });
  Separation best;
  best.Colour.L = 1e300;
  for (std::size_t s = 0; s < std::min<std::size_t>(4, order.size()); ++s) {
    Inks x = Samples_[static_cast<std::size_t>(order[s])].Amounts;
    std::array<Lab, kInkCount> der;
    Lab c = M_.Evaluate(x, der);
    double step = 0.05;
    for (int it = 0; it < 400 && step > 1e-9; ++it) {
      Inks y = x;
      double norm = 0;
      for (int i : Used_) norm += der[static_cast<std::size_t>(i)].L * der[static_cast<std::size_t>(i)].L;
      norm = std::sqrt(norm);
      if (norm == 0) break;
      for (int i : Used_) y[static_cast<std::size_t>(i)] -= step * der[static_cast<std::size_t>(i)].L / norm;
      y = Project(y, -1);
      std::array<Lab, kInkCount> derY;
      const Lab cy = M_.Evaluate(y, derY);
      if (cy.L < c.L) {
        x = y;
        c = cy;
        der = derY;
        step *= 1.5;
      } else {
        step *= 0.5;
      }
    }
    if (c.L < best.Colour.L) {
      best.Amounts = x;
      best.Colour = c;
    }
  }
  best.Distance = 0;
  return best;
}

}  // namespace kr::orvane
