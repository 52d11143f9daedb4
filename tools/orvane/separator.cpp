/*
 * Finds the ink amounts that print nearest to a colour, within 0..1 per ink and the total limit.
 * The constructor samples a coarse grid of mixes and builds a 3-d tree over their colours; Nearest
 * starts from that tree or from a neighbour's solution and refines with Solve. MaximumBlack then
 * raises the black of such a result while the colour holds. Darkest and DarkestNeutral descend
 * from the darkest samples instead. The samples store evaluated colours, so the model's curves
 * must be set before the Separator is built.
 */
#include "separator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cie.h"

namespace kr::orvane {

// ---------------------------------------------------------------- PrintModel

PrintModel::PrintModel(const ForwardModel& model) : M_(&model) {}

// From here on the ink's amounts are read as requested amounts, which Physical turns into printed
// ones before the model sees them. An ink without a curve passes unchanged.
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

// The model differentiates by the printed amount, but callers vary the requested one. By the chain
// rule each derivative is therefore multiplied by the curve's slope, taken at the requested amount
// and not at the printed one.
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

// A 3-d tree over the sample colours. Every node keeps the bounding box of its
// subtree, so that searches from colours far outside the gamut prune well.
struct Separator::Tree {
  struct Node {
    int Point = -1;
    int Axis = 0;
    int Left = -1, Right = -1;
    double Min[3] = {0, 0, 0}, Max[3] = {0, 0, 0};
  };
  std::vector<Node> Nodes;
  const std::vector<Separation>* Points = nullptr;
  int Root = -1;

  static double Coord(const Lab& c, int axis) { return axis == 0 ? c.L : (axis == 1 ? c.A : c.B); }

  // Builds the subtree over idx[lo, hi) and returns its index in Nodes, or -1 for an empty range.
  // The median sample becomes the node and the halves its children: for 0..5 sample 2 is the node,
  // 0..2 goes left and 3..5 right, which keeps the depth logarithmic.
  int Build(std::vector<int>& idx, int lo, int hi) {
    if (lo >= hi) return -1;
    Node node;
    for (int a = 0; a < 3; ++a) {
      node.Min[a] = 1e300;
      node.Max[a] = -1e300;
    }
    for (int i = lo; i < hi; ++i)
      for (int a = 0; a < 3; ++a) {
        const double v = Coord((*Points)[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)])].Colour, a);
        node.Min[a] = std::min(node.Min[a], v);
        node.Max[a] = std::max(node.Max[a], v);
      }
    // Splitting along the widest side keeps the boxes compact, so more of them can be skipped in a
    // search.
    for (int a = 1; a < 3; ++a)
      if (node.Max[a] - node.Min[a] > node.Max[node.Axis] - node.Min[node.Axis]) node.Axis = a;
    const int axis = node.Axis;
    const int mid = (lo + hi) / 2;
    std::nth_element(idx.begin() + lo, idx.begin() + mid, idx.begin() + hi, [&](int p, int q) {
      const double a = Coord((*Points)[static_cast<std::size_t>(p)].Colour, axis), b = Coord((*Points)[static_cast<std::size_t>(q)].Colour, axis);
      // Ties are ordered by index, so that samples of equal colour, which the ink limit can
      // produce, always give the same tree.
      return a < b || (a == b && p < q);
    });
    node.Point = idx[static_cast<std::size_t>(mid)];
    const int at = static_cast<int>(Nodes.size());
    Nodes.push_back(node);
    const int left = Build(idx, lo, mid);
    const int right = Build(idx, mid + 1, hi);
    // The children are linked through the index, since the recursive calls append to Nodes and a
    // reference taken earlier could be left dangling.
    Nodes[static_cast<std::size_t>(at)].Left = left;
    Nodes[static_cast<std::size_t>(at)].Right = right;
    return at;
  }

  // Squared distance from t to the node's box.
  static double BoxDistance(const Node& n, const double t[3]) {
    double d = 0;
    for (int a = 0; a < 3; ++a) {
      const double e = t[a] < n.Min[a] ? n.Min[a] - t[a] : (t[a] > n.Max[a] ? t[a] - n.Max[a] : 0.0);
      d += e * e;
    }
    return d;
  }

  // The sample nearest to t among those closer than sqrt(bestD) (ties: the lower index).
  void Search(int node, const double t[3], int& best, double& bestD) const {
    if (node < 0) return;
    const Node& n = Nodes[static_cast<std::size_t>(node)];
    // Only a strictly farther box is skipped: one at equal distance may still hold a lower index
    // that wins the tie. With best still -1 a tie with the starting bound does not count, so a
    // sample must be truly closer than that.
    if (BoxDistance(n, t) > bestD) return;
    const Lab& c = (*Points)[static_cast<std::size_t>(n.Point)].Colour;
    const double dl = c.L - t[0], da = c.A - t[1], db = c.B - t[2];
    const double d = dl * dl + da * da + db * db;
    if (d < bestD || (d == bestD && n.Point < best)) {
      bestD = d;
      best = n.Point;
    }
    // The side of the split that holds t is searched first, as it tends to shrink bestD enough to
    // skip the other side.
    const bool lowFirst = t[n.Axis] < Coord(c, n.Axis);
    Search(lowFirst ? n.Left : n.Right, t, best, bestD);
    Search(lowFirst ? n.Right : n.Left, t, best, bestD);
  }
};

// ---------------------------------------------------------------- Separator

namespace {

// Solves the n x n system a x = b in place (partial pivoting); false when singular.
bool SolveSmall(double a[7][7], double b[7], int n) {
  // Elimination overwrites both a and b, and the solution ends up in b, so the caller has to fill
  // them anew for another attempt.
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

// Squared difference, without the root, so that it stays smooth at zero and can serve as the
// objective in Solve.
double Sq(const Lab& a, const Lab& b) {
  const double dl = a.L - b.L, da = a.A - b.A, db = a.B - b.B;
  return dl * dl + da * da + db * db;
}

// How much farther from the target than the nearest mix MaximumBlack lets a colour drift.
constexpr double kBlackTolerance = 0.02;
constexpr double kInside = 0.01;  // a colour this close counts as printable

}  // namespace

// The limit is at least 1, so a single ink can always reach its full amount; MaximumBlack counts
// on this when it tries full black.
Separator::Separator(const PrintModel& model, double totalLimit) : M_(model), Limit_(std::max(1.0, totalLimit)) {
  for (int i = 0; i < kInkCount; ++i)
    if (model.InkUsed()[static_cast<std::size_t>(i)]) Used_.push_back(i);
  if (model.InkUsed()[0]) Black_ = 0;
  const int n = static_cast<int>(Used_.size());
  // The grid gets coarser with more inks: 9 steps for three inks make 729 samples, 6 for four make
  // 1296 and 4 for six make 4096.
  const int res = n <= 2 ? 17 : (n == 3 ? 9 : (n == 4 ? 6 : (n == 5 ? 5 : 4)));
  std::vector<int> digit(static_cast<std::size_t>(n), 0);
  for (;;) {
    Inks x{};
    for (int d = 0; d < n; ++d) x[static_cast<std::size_t>(Used_[static_cast<std::size_t>(d)])] = digit[static_cast<std::size_t>(d)] / double(res - 1);
    // Grid points above the total limit are moved onto it, so that every start is printable.
    // Several may land on the same mix.
    x = Project(x, 0);
    // The distance stored with a sample has no meaning, as there is no target yet; the tree
    // measures from the colours.
    Samples_.push_back(At(x, Lab{}));
    int d = 0;
    while (d < n && ++digit[static_cast<std::size_t>(d)] == res) digit[static_cast<std::size_t>(d++)] = 0;
    if (d == n) break;
  }
  Tree_ = std::make_unique<Tree>();
  // The tree points at the member itself, so Samples_ must not change once the tree is built.
  Tree_->Points = &Samples_;
  std::vector<int> idx(Samples_.size());
  std::iota(idx.begin(), idx.end(), 0);
  Tree_->Nodes.reserve(Samples_.size());
  Tree_->Root = Tree_->Build(idx, 0, static_cast<int>(idx.size()));
}

// Defined here because destroying the tree needs the complete type of Tree.
Separator::~Separator() = default;

Separation Separator::At(const Inks& x, const Lab& target) const {
  Separation s;
  s.Amounts = x;
  s.Colour = M_.Evaluate(x);
  s.Distance = DeltaE76(s.Colour, target);
  return s;
}

Inks Separator::Project(Inks x, unsigned fixed) const {
  double fixedSum = 0;
  for (int i = 0; i < kInkCount; ++i) {
    double& v = x[static_cast<std::size_t>(i)];
    // Written as a negated comparison so that a NaN becomes 0 too.
    if (!M_.InkUsed()[static_cast<std::size_t>(i)] || !(v > 0)) v = 0;
    else if (v > 1) v = 1;
    if (fixed & (1u << i)) fixedSum += v;
  }
  const double cap = std::max(0.0, Limit_ - fixedSum);
  auto freeSum = [&](double tau) {
    double s = 0;
    for (int i : Used_)
      if (!(fixed & (1u << i))) s += std::clamp(x[static_cast<std::size_t>(i)] - tau, 0.0, 1.0);
    return s;
  };
  if (freeSum(0) <= cap) return x;
  // A shift of 1 empties the free inks and so always fits. The halving keeps hi on the side that
  // fits, and hi is the value used below, so the sum does not end above the cap.
  double lo = 0, hi = 1;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    (freeSum(mid) > cap ? lo : hi) = mid;
  }
  for (int i : Used_)
    if (!(fixed & (1u << i))) x[static_cast<std::size_t>(i)] = std::clamp(x[static_cast<std::size_t>(i)] - hi, 0.0, 1.0);
  return x;
}

// Levenberg-Marquardt on |f(x) - target|^2 over the inks in use (all but
// the `fixed` ones), within 0..1 and the total limit. Bounds that the gradient pushes
// against are held; a reached total limit is kept as an equality.
Separation Separator::Solve(const Lab& target, const Inks& start, unsigned fixed) const {
  std::vector<int> vars;
  for (int i : Used_)
    if (!(fixed & (1u << i))) vars.push_back(i);
  const int nv = static_cast<int>(vars.size());
  // A colour has three coordinates, so with more than three free inks the normal matrix would be
  // singular without this term. It belongs to the objective but not to the Distance returned,
  // which is the pure colour difference.
  const double ridge = nv > 3 ? 1e-4 : 0.0;  // picks the lightest of many equal mixes
  Inks x = Project(start, fixed);
  std::array<Lab, kInkCount> der;
  Lab c = M_.Evaluate(x, der);
  auto objective = [&](const Inks& v, const Lab& col) {
    double f = Sq(col, target);
    for (int i : vars) f += ridge * v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    return f;
  };
  double f = objective(x, c);
  double mu = 1e-3;
  for (int it = 0; it < 50 && nv > 0; ++it) {
    if (Sq(c, target) < 1e-12) break;
    // g is half the gradient of the objective and h the Gauss-Newton approximation of half its
    // second derivative. The common factor 2 is left out of both and cancels in the step.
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
    // The free inks may use what the fixed ones leave of the limit. Unused inks add nothing to the
    // sum, since Project has set them to 0.
    double sum = 0, cap = Limit_;
    for (int i = 0; i < kInkCount; ++i) {
      if (fixed & (1u << i)) cap -= x[static_cast<std::size_t>(i)];
      else sum += x[static_cast<std::size_t>(i)];
    }
    for (int p = 0; p < nv; ++p) {
      const double v = x[static_cast<std::size_t>(vars[static_cast<std::size_t>(p)])];
      // At 0 a positive gradient asks for still less ink, at 1 a negative one for still more. Such
      // an ink sits out this round but is looked at again in the next.
      if ((v <= 0 && g[p] > 0) || (v >= 1 && g[p] < 0)) continue;
      fr[nf++] = p;
    }
    if (nf == 0) break;
    double gs = 0;
    for (int k = 0; k < nf; ++k) gs += g[fr[k]];
    // The limit is held only while the inks together want to grow. When the gradient sum is not
    // negative, less ink is no loss and the step may leave the limit.
    const bool atLimit = sum >= cap - 1e-9 && gs < 0;
    bool moved = false, converged = false;
    const double before = f;
    for (int tries = 0; tries < 12; ++tries) {
      double a[7][7] = {}, b[7] = {};
      for (int p = 0; p < nf; ++p) {
        for (int q = 0; q < nf; ++q) a[p][q] = h[fr[p]][fr[q]];
        // The damping grows with the ink's own diagonal term; the small constant keeps it above
        // zero for an ink that hardly changes the colour.
        a[p][p] += mu * (h[fr[p]][fr[p]] + 1e-6);
        b[p] = -g[fr[p]];
      }
      int n = nf;
      if (atLimit) {
        // The extra row and column add the condition that the steps sum to zero, so ink is
        // exchanged at the limit: +0.1 in one ink needs -0.1 among the others. Without it the step
        // would push past the limit and Project would bend it off course.
        for (int p = 0; p < nf; ++p) a[p][nf] = a[nf][p] = 1.0;
        b[nf] = 0;
        n = nf + 1;
      }
      if (!SolveSmall(a, b, n)) {
        mu *= 10;
        continue;
      }
      double stepSize = 0;
      for (int p = 0; p < nf; ++p) stepSize = std::max(stepSize, std::fabs(b[p]));
      if (stepSize < 1e-8) {
        converged = true;
        break;
      }
      Inks y = x;
      for (int p = 0; p < nf; ++p) y[static_cast<std::size_t>(vars[static_cast<std::size_t>(fr[p])])] += b[p];
      // The linear step knows nothing of the bounds it may cross, so the mix is brought back
      // before it is judged.
      y = Project(y, fixed);
      const Lab cy = M_.Evaluate(y);
      const double fy = objective(y, cy);
      // Only a real gain is accepted, so f never rises. Success cuts the damping to a quarter,
      // towards Gauss-Newton steps; failure multiplies it by 4, towards short gradient steps. The
      // derivatives are computed for accepted mixes only.
      if (fy < f) {
        x = y;
        c = M_.Evaluate(x, der);
        f = fy;
        mu = std::max(mu * 0.25, 1e-9);
        moved = true;
        break;
      }
      mu *= 4;
      if (mu > 1e10) break;
    }
    // Done when no step helps or the last one gained almost nothing.
    if (converged || !moved || before - f < 1e-9 * before + 1e-14) break;
  }
  Separation s;
  s.Amounts = x;
  s.Colour = c;
  s.Distance = DeltaE76(c, target);
  return s;
}

// warm, if given, is a solution for a similar colour, typically a neighbour's. It is refined
// first, and a result within 0.001 is returned without a look at the samples.
Separation Separator::Nearest(const Lab& target, const Separation* warm) const {
  Separation best;
  bool have = false;
  if (warm) {
    best = Solve(target, warm->Amounts, 0);
    have = true;
    if (best.Distance < 1e-3) return best;
  }
  // The nearest sample is a second start unless the neighbour's solution is
  // already closer than it (then both lead to the same part of the gamut).
  int idx = -1;
  // The tree compares squared distances, so the bound is squared as well. Without a warm start it
  // is huge and lets any sample in.
  double d = have ? best.Distance * best.Distance : 1e300;
  const double t[3] = {target.L, target.A, target.B};
  Tree_->Search(Tree_->Root, t, idx, d);
  // No sample is closer than the warm solution, which therefore stands.
  if (idx < 0) return best;
  const Separation s = Solve(target, Samples_[static_cast<std::size_t>(idx)].Amounts, 0);
  if (!have || s.Distance < best.Distance) best = s;
  return best;
}

// Looks for the most black that still prints the target. The argument nearest has to be the result
// for the same target, as its distance sets the tolerance and its mix the start. Each trial fixes
// black and lets Solve refit the other inks.
Separation Separator::MaximumBlack(const Lab& target, const Separation& nearest) const {
  // Colours beyond the gamut keep the mix of their nearest printable colour:
  // on the gamut's surface there is only one.
  if (Black_ < 0 || nearest.Amounts[static_cast<std::size_t>(Black_)] >= 1.0 || nearest.Distance > kInside) return nearest;
  const double tolerance = nearest.Distance + kBlackTolerance;
  auto withBlack = [&](double k, const Inks& from) {
    Inks x = from;
    x[static_cast<std::size_t>(Black_)] = k;
    return Solve(target, x, 1u << Black_);
  };
  // A step of about one level of the 8-bit table first: where even that fails
  // (colours on the gamut's surface have a single mix) the search ends.
  double lo = nearest.Amounts[static_cast<std::size_t>(Black_)], hi = 1.0;
  Separation best = nearest;
  {
    const double step = std::min(1.0, lo + 1.0 / 255.0);
    const Separation s = withBlack(step, best.Amounts);
    if (s.Distance > tolerance) return nearest;
    lo = step;
    best = s;
  }
  // Full black is tried at once, since success there saves the whole bisection.
  const Separation full = withBlack(1.0, best.Amounts);
  if (full.Distance <= tolerance) return full;
  // lo is always an accepted amount and hi a refused one, and best is the mix that belongs to lo.
  // Eleven halvings narrow the range to at most 1/2048, well below one step of 1/255. Starting
  // from best keeps the other inks close to their last fit.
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

// Minimises L* by projected gradient descent. A descent can end in a local minimum, so up to four
// of the darkest samples are tried and the darkest outcome is kept.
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
      // Dividing by the norm makes step a length in ink space, whatever the size of the gradient.
      // It grows by half after a gain and is halved after a failure, so the search ends once even
      // tiny steps stop helping.
      for (int i : Used_) y[static_cast<std::size_t>(i)] -= step * der[static_cast<std::size_t>(i)].L / norm;
      y = Project(y, 0);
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
  // There is no target colour, so the distance is simply 0.
  best.Distance = 0;
  return best;
}

// Augmented Lagrangian on  min L*  s.t.  a*^2 + b*^2 <= r^2, the inner problems
// by projected gradient steps within 0..1 and the total limit (as Darkest). The
// bound is kept slightly inside maxChroma so that the result meets it for sure.
Separation Separator::DarkestNeutral(double maxChroma) const {
  // The inner bound is 98 % of the asked one: for maxChroma 2 it is 1.96, and r2 is 3.8416.
  const double r2 = (0.98 * maxChroma) * (0.98 * maxChroma);
  const auto chroma = [](const Lab& c) { return std::sqrt(c.A * c.A + c.B * c.B); };
  // Starts: the darkest samples, those near neutral first, and the darkest colour.
  std::vector<int> order(Samples_.size());
  std::iota(order.begin(), order.end(), 0);
  // Chroma beyond the bound counts like added lightness. With a bound of 2, a sample of L* 20 and
  // chroma 10 scores 28 and ranks behind a neutral one of L* 25.
  const auto score = [&](int i) {
    const Lab& c = Samples_[static_cast<std::size_t>(i)].Colour;
    return c.L + std::max(0.0, chroma(c) - maxChroma);
  };
  const std::size_t starts = std::min<std::size_t>(6, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(starts), order.end(), [&](int a, int b) {
    const double sa = score(a), sb = score(b);
    return sa < sb || (sa == sb && a < b);
  });
  std::vector<Inks> from;
  for (std::size_t s = 0; s < starts; ++s) from.push_back(Samples_[static_cast<std::size_t>(order[s])].Amounts);
  from.push_back(Darkest().Amounts);

  // The bare paper is the first candidate, so there is a result to compare with even if no start
  // gets within the bound.
  Separation best;
  best.Colour = M_.Evaluate(Inks{});
  best.Amounts = Inks{};
  bool bestFeasible = chroma(best.Colour) <= maxChroma;
  for (const Inks& start : from) {
    Inks x = Project(start, 0);
    double lambda = 0, rho = 1;
    // The inner objective and its gradient at y.
    const auto phi = [&](const Inks& y, Inks* gradient) {
      std::array<Lab, kInkCount> der;
      const Lab c = M_.Evaluate(y, der);
      const double violation = c.A * c.A + c.B * c.B - r2;
      // The pull back towards neutral. It is zero well inside the bound, where the objective is
      // then L* less a constant, and grows with the violation; the gradient below uses the same
      // factor.
      const double force = std::max(0.0, lambda + rho * violation);
      if (gradient)
        for (int i = 0; i < kInkCount; ++i) {
          const Lab& d = der[static_cast<std::size_t>(i)];
          (*gradient)[static_cast<std::size_t>(i)] = d.L + force * (2 * c.A * d.A + 2 * c.B * d.B);
        }
      return c.L + (force * force - lambda * lambda) / (2 * rho);
    };
    for (int outer = 0; outer < 40; ++outer) {
      Inks g{};
      // lambda and rho have changed since the last round, so the value and gradient at x must be
      // computed again before steps are compared.
      double f = phi(x, &g);
      double step = 0.05;
      for (int it = 0; it < 300 && step > 1e-8; ++it) {
        double norm = 0;
        for (int i : Used_) norm += g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(i)];
        norm = std::sqrt(norm);
        if (norm == 0) break;
        Inks y = x;
        for (int i : Used_) y[static_cast<std::size_t>(i)] -= step * g[static_cast<std::size_t>(i)] / norm;
        y = Project(y, 0);
        Inks gy{};
        const double fy = phi(y, &gy);
        if (fy < f) {
          x = y;
          f = fy;
          g = gy;
          step *= 1.5;
        } else {
          step *= 0.5;
        }
      }
      const Lab c = M_.Evaluate(x);
      const double violation = c.A * c.A + c.B * c.B - r2;
      // The force at the point reached becomes the next multiplier. Once it stays the same and the
      // bound is met, further rounds would solve the same problem again.
      const double next = std::max(0.0, lambda + rho * violation);
      const bool settled = violation <= 1e-6 && std::fabs(next - lambda) <= 1e-6 * (1 + lambda);
      lambda = next;
      if (settled) break;
      // A bound still missed gets a stiffer penalty, capped so that the inner problem does not
      // become too steep for the gradient steps.
      if (violation > 1e-6) rho = std::min(rho * 3, 1e6);
    }
    const Lab c = M_.Evaluate(x);
    // Judged against the full maxChroma, so the 2 % margin absorbs what the inner search leaves
    // over.
    const bool feasible = chroma(c) <= maxChroma;
    // A mix within the bound beats any outside it. Among those within, the darker wins; while
    // there are none, the one with less chroma does.
    if ((feasible && (!bestFeasible || c.L < best.Colour.L)) ||
        (!feasible && !bestFeasible && chroma(c) < chroma(best.Colour))) {
      best.Amounts = x;
      best.Colour = c;
      bestFeasible = feasible;
    }
  }
  best.Distance = 0;
  return best;
}

}  // namespace kr::orvane
