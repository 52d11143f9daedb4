#include "black_generation_choice.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/numeric.h"
#include "cie.h"
#include "parallel.h"

namespace kr::orvane {
namespace {

// The part of black amount k that the driver's black generation prints as
// cyan, magenta and yellow (its first step: the curve's share of k, rounded
// to nearest, ties to even).
int FoldedPart(const GcrRecord& gcr, int k) {
  return static_cast<int>(std::clamp<std::int64_t>(Round(BlackGenerationCurve(gcr, (255 - k) / 255.0) * k), 0, 255));
}

// A record whose black generation prints exactly `b` of black amount k as
// cyan, magenta and yellow: the curve is flat at b / k.
GcrRecord FoldingExactly(int k, int b, int maxInk) {
  GcrRecord g{0.0, 0.5, 0.0, k > 0 ? double(b) / k : 0.0, maxInk, 1};
  return g;
}

// The driver's ink generation on one node's amounts, as a job prints them:
// black generation, ink limit, output curves; the printed amounts 0..1.
Inks PrintedAmounts(const FoldNode& n, const GcrRecord& gcr, const InkCurves& curves) {
  int k = n.Inks[0], c = n.Inks[1], m = n.Inks[2], y = n.Inks[3], o = n.Inks[4], g = n.Inks[5];
  GenerateBlack(gcr, curves, c, m, y, k);
  LimitInk(gcr, c, m, y, k, o, g);
  const int amounts[6] = {k, c, m, y, o, g};
  std::uint8_t planes[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  for (int i = 0; i < 6; ++i) planes[i] = static_cast<std::uint8_t>(255 - amounts[i]);
  ApplyOutputCurves(curves, planes);
  Inks x{};
  for (int i = 0; i < 6; ++i) x[static_cast<std::size_t>(i)] = (255 - planes[i]) / 255.0;
  return x;
}

std::string Figure(double v) { return FormatFixed(v, 2); }

}  // namespace

GcrRecord DefaultJobGcr(int maxInk) {
  GcrRecord g = StartupWorkingGcr();
  ResetGcr(g);
  g.MaxInk = maxInk;
  return g;
}

int MaximumFoldStep(const GcrRecord& gcr) {
  int step = 0;
  for (int k = 0, prev = FoldedPart(gcr, 0); k < 255; ++k) {
    const int next = FoldedPart(gcr, k + 1);
    step = std::max(step, std::abs(next - prev));
    prev = next;
  }
  return step;
}

double LightToneShare(const GcrRecord& gcr) {
  double sum = 0;
  for (int k = 1; k <= 127; ++k) sum += double(FoldedPart(gcr, k)) / k;
  return sum / 127.0;
}

FoldJudge::FoldJudge(const ForwardModel& model, const InkCurves& curves, std::vector<FoldNode> nodes,
                     std::vector<FoldNode> neutral, int maxInk, int threads)
    : Model_(model), Curves_(curves), Nodes_(std::move(nodes)), Neutral_(std::move(neutral)), MaxInk_(maxInk),
      Threads_(std::max(1, threads)) {
  const GcrRecord def = DefaultJobGcr(MaxInk_);
  std::vector<double> defaultError(Nodes_.size());
  ParallelFor(static_cast<int>(Nodes_.size()), Threads_,
              [&](int i) { defaultError[static_cast<std::size_t>(i)] = NodeError(Nodes_[static_cast<std::size_t>(i)], def); });
  for (double e : defaultError) DefaultSum_ += e;

  // The nodes by black amount: the driver's black generation depends on a
  // node's black alone, so each black amount's nodes are run once per part.
  std::vector<std::vector<int>> byBlack(256), neutralByBlack(256);
  for (std::size_t i = 0; i < Nodes_.size(); ++i) byBlack[Nodes_[i].Inks[0]].push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < Neutral_.size(); ++i) neutralByBlack[Neutral_[i].Inks[0]].push_back(static_cast<int>(i));
  ErrorByBlack_.assign(256, {});
  KeptByBlack_.assign(256, {});
  ParallelFor(256, Threads_, [&](int k) {
    auto& errors = ErrorByBlack_[static_cast<std::size_t>(k)];
    auto& kept = KeptByBlack_[static_cast<std::size_t>(k)];
    errors.assign(static_cast<std::size_t>(k) + 1, 0.0);
    kept.assign(static_cast<std::size_t>(k) + 1, 0);
    const auto& nodesK = byBlack[static_cast<std::size_t>(k)];
    const auto& neutralK = neutralByBlack[static_cast<std::size_t>(k)];
    if (nodesK.empty() && neutralK.empty()) return;
    for (int b = 0; b <= k; ++b) {
      const GcrRecord g = FoldingExactly(k, b, MaxInk_);
      double sum = 0;
      for (int i : nodesK)
        sum += NodeError(Nodes_[static_cast<std::size_t>(i)], g) - defaultError[static_cast<std::size_t>(i)];
      errors[static_cast<std::size_t>(b)] = sum;
      int n = 0;
      for (int i : neutralK) n += KeepsBlack(Neutral_[static_cast<std::size_t>(i)], g) ? 1 : 0;
      kept[static_cast<std::size_t>(b)] = n;
    }
  });
}

double FoldJudge::NodeError(const FoldNode& n, const GcrRecord& gcr) const {
  return DeltaE2000(Model_.Evaluate(PrintedAmounts(n, gcr, Curves_)), n.Target);
}

bool FoldJudge::KeepsBlack(const FoldNode& n, const GcrRecord& gcr) const {
  int k = n.Inks[0], c = n.Inks[1], m = n.Inks[2], y = n.Inks[3], o = n.Inks[4], g = n.Inks[5];
  GenerateBlack(gcr, Curves_, c, m, y, k);
  LimitInk(gcr, c, m, y, k, o, g);
  return k >= kNeutralBlackAmount;
}

BlackGenerationFigures FoldJudge::Measure(const GcrRecord& gcr) const {
  GcrRecord g = gcr;
  g.MaxInk = MaxInk_;
  const InkGenerator generator(g, Curves_);
  std::vector<double> errors(Nodes_.size());
  ParallelFor(static_cast<int>(Nodes_.size()), Threads_, [&](int i) {
    const FoldNode& n = Nodes_[static_cast<std::size_t>(i)];
    const auto planes = generator.Finish(n.Inks[0], n.Inks[1], n.Inks[2], n.Inks[3], n.Inks[4], n.Inks[5]);
    Inks x{};
    for (int j = 0; j < 6; ++j) x[static_cast<std::size_t>(j)] = (255 - planes[static_cast<std::size_t>(j)]) / 255.0;
    errors[static_cast<std::size_t>(i)] = DeltaE2000(Model_.Evaluate(x), n.Target);
  });
  BlackGenerationFigures f;
  double sum = 0;
  for (double e : errors) sum += e;
  if (!Nodes_.empty()) f.FoldCost = (sum - DefaultSum_) / static_cast<double>(Nodes_.size());
  int kept = 0;
  for (const FoldNode& n : Neutral_) kept += KeepsBlack(n, g) ? 1 : 0;
  if (!Neutral_.empty()) f.NeutralWithBlack = double(kept) / static_cast<double>(Neutral_.size());
  return f;
}

BlackGenerationFigures FoldJudge::Estimate(const GcrRecord& gcr) const {
  double sum = 0;
  int kept = 0;
  for (int k = 0; k < 256; ++k) {
    const std::size_t b = static_cast<std::size_t>(FoldedPart(gcr, k));
    sum += ErrorByBlack_[static_cast<std::size_t>(k)][b];
    kept += KeptByBlack_[static_cast<std::size_t>(k)][b];
  }
  BlackGenerationFigures f;
  if (!Nodes_.empty()) f.FoldCost = sum / static_cast<double>(Nodes_.size());
  if (!Neutral_.empty()) f.NeutralWithBlack = double(kept) / static_cast<double>(Neutral_.size());
  return f;
}

namespace {

std::vector<std::string> UnmetBounds(const BlackGenerationFigures& f, int neutralNodes) {
  std::vector<std::string> out;
  if (f.FoldCost > kFoldCostBound)
    out.push_back("its fold into cyan, magenta and yellow costs " + Figure(f.FoldCost) +
                  " dE2000 mean over the job's default (the bound is " + Figure(kFoldCostBound) + ")");
  if (neutralNodes == 0)
    out.push_back("no neutral below L* 50 is inside the gamut, so none can keep black (the bound is " +
                  FormatFixed(100 * kNeutralBlackBound, 0) + " %)");
  else if (f.NeutralWithBlack < kNeutralBlackBound)
    out.push_back("black is kept on " + FormatFixed(100 * f.NeutralWithBlack, 0) +
                  " % of the neutral axis below L* 50 (the bound is " + FormatFixed(100 * kNeutralBlackBound, 0) + " %)");
  return out;
}

}  // namespace

BlackGenerationChoice JudgeBlackGeneration(const FoldJudge& judge, const GcrRecord& gcr) {
  BlackGenerationChoice c;
  c.Gcr = gcr;
  c.FromProfile = true;
  c.Figures = judge.Measure(gcr);
  c.NoBlackInk = !judge.HasBlack();
  if (!c.NoBlackInk) c.Unmet = UnmetBounds(c.Figures, judge.NeutralNodes());
  return c;
}

BlackGenerationChoice ChooseBlackGeneration(const FoldJudge& judge, const GcrRecord& base, unsigned fixed,
                                            int threads) {
  // Candidates: begin and end of the transition in steps of 0.05, three
  // smoothings, the effect in steps of 0.05; the fixed values replace theirs.
  // The transition is at least kMinimumTransition wide where the fixed values
  // leave room: a narrower one swaps black for cyan, magenta and yellow within
  // a few black levels, which shows as a step in a vignette.
  const bool bothFixed = (fixed & (kFixX1 | kFixX2)) == (kFixX1 | kFixX2);
  const double room = (fixed & kFixX2 ? base.X2 : 1.0) - (fixed & kFixX1 ? base.X1 : 0.0);
  const double minimumWidth = std::min(kMinimumTransition, std::max(0.0, room)) - 1e-9;
  std::vector<GcrRecord> candidates;
  std::set<std::tuple<double, double, double, double>> seen;
  static constexpr double kSmoothing[3] = {0.3, 0.5, 0.7};
  for (int x1 = 0; x1 <= 20; ++x1)
    for (int x2 = x1; x2 <= 20; ++x2)
      for (double y1 : kSmoothing)
        for (int y2 = 1; y2 <= 20; ++y2) {
          GcrRecord g = base;
          g.X1 = fixed & kFixX1 ? base.X1 : x1 / 20.0;
          g.Y1 = fixed & kFixY1 ? base.Y1 : y1;
          g.X2 = fixed & kFixX2 ? base.X2 : x2 / 20.0;
          g.Y2 = fixed & kFixY2 ? base.Y2 : y2 / 20.0;
          if (!bothFixed && g.X2 - g.X1 < minimumWidth) continue;
          if (!seen.insert({g.X1, g.Y1, g.X2, g.Y2}).second) continue;
          candidates.push_back(g);
        }
  // Of those, the ones whose fold changes by at most kMaximumFoldStep from
  // one black level to the next (unless the fixed values allow none).
  {
    std::vector<GcrRecord> gradual;
    for (const GcrRecord& g : candidates)
      if (MaximumFoldStep(g) <= kMaximumFoldStep) gradual.push_back(g);
    if (!gradual.empty()) candidates.swap(gradual);
  }
  {
    GcrRecord none = base;
    none.X1 = fixed & kFixX1 ? base.X1 : GcrNoBg.X1;
    none.Y1 = fixed & kFixY1 ? base.Y1 : GcrNoBg.Y1;
    none.X2 = fixed & kFixX2 ? base.X2 : GcrNoBg.X2;
    none.Y2 = fixed & kFixY2 ? base.Y2 : GcrNoBg.Y2;
    if (!judge.HasBlack()) {
      BlackGenerationChoice c;
      c.Gcr = none;
      c.Figures = judge.Measure(none);
      c.NoBlackInk = true;
      return c;
    }
    if (seen.insert({none.X1, none.Y1, none.X2, none.Y2}).second) candidates.push_back(none);
  }
  struct Scored {
    BlackGenerationFigures Figures;
    double Share = 0;
  };
  std::vector<Scored> scored(candidates.size());
  ParallelFor(static_cast<int>(candidates.size()), std::max(1, threads), [&](int i) {
    const GcrRecord& g = candidates[static_cast<std::size_t>(i)];
    scored[static_cast<std::size_t>(i)] = {judge.Estimate(g), LightToneShare(g)};
  });

  const bool neutralPossible = judge.NeutralNodes() > 0;
  auto neutralMet = [&](const Scored& s) { return neutralPossible && s.Figures.NeutralWithBlack >= kNeutralBlackBound; };
  // In candidate order, so that the choice does not depend on the threads.
  int best = -1;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Scored& s = scored[i];
    if (!neutralMet(s) || s.Figures.FoldCost > kFoldCostTarget) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const Scored& b = scored[static_cast<std::size_t>(best)];
    if (s.Share > b.Share + 1e-12 || (s.Share > b.Share - 1e-12 && s.Figures.FoldCost < b.Figures.FoldCost))
      best = static_cast<int>(i);
  }
  if (best < 0) {
    // Nothing meets both: the cheapest that keeps the neutral axis black, else
    // the one keeping the most black; of equals the cheaper, then the one
    // closer to printing black as black.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const Scored& s = scored[i];
      if (best < 0) {
        best = static_cast<int>(i);
        continue;
      }
      const Scored& b = scored[static_cast<std::size_t>(best)];
      const bool sMet = neutralMet(s), bMet = neutralMet(b);
      if (sMet != bMet) {
        if (sMet) best = static_cast<int>(i);
        continue;
      }
      if (!sMet && std::abs(s.Figures.NeutralWithBlack - b.Figures.NeutralWithBlack) > 1e-12) {
        if (s.Figures.NeutralWithBlack > b.Figures.NeutralWithBlack) best = static_cast<int>(i);
        continue;
      }
      if (s.Figures.FoldCost < b.Figures.FoldCost - 1e-12 ||
          (s.Figures.FoldCost < b.Figures.FoldCost + 1e-12 && s.Share < b.Share - 1e-12))
        best = static_cast<int>(i);
    }
  }
  BlackGenerationChoice c;
  c.Gcr = candidates[static_cast<std::size_t>(best)];
  c.Figures = judge.Measure(c.Gcr);
  c.Unmet = UnmetBounds(c.Figures, judge.NeutralNodes());
  return c;
}

}  // namespace kr::orvane
