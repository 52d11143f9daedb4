// Inversion of the printer model: the inks that print a colour.
//
// Colours are paper-relative L*a*b*. Ink amounts are 0..1 per ink with a total
// ink limit (1.0 = one solid ink). A colour the printer cannot reach is replaced
// by the nearest printable colour (Euclidean L*a*b*); among the ink mixes that
// print a colour the one with the most black is taken, since the driver's black
// generation moves black into cyan, magenta and yellow afterwards.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "forward_model.h"

namespace kr::orvane {

// The model seen through the output curves: amounts as the driver sends them
// (before its curves) -> colour. Without curves it is the model itself.
class PrintModel {
 public:
  explicit PrintModel(const ForwardModel& model);
  // Per-ink curve from the amount the driver sends to the amount printed.
  void SetCurve(int ink, const UnitCurve& curve);

  const ForwardModel& Model() const { return *M_; }
  const std::array<bool, kInkCount>& InkUsed() const { return M_->InkUsed(); }
  Lab Evaluate(const Inks& inks) const;
  Lab Evaluate(const Inks& inks, std::array<Lab, kInkCount>& derivative) const;
  // The amounts printed for the amounts sent (the curves applied).
  Inks Physical(const Inks& inks) const;

 private:
  const ForwardModel* M_;
  std::array<UnitCurve, kInkCount> Curves_;
  std::array<bool, kInkCount> HasCurve_{};
};

struct Separation {
  Inks Amounts{};
  Lab Colour;           // what the inks print
  double Distance = 0;  // from the wanted colour (L*a*b* units)
};

class Separator {
 public:
  // `totalLimit`: the most ink in total, in solid inks (UCR_MaxInk / 255).
  Separator(const PrintModel& model, double totalLimit);
  ~Separator();

  double TotalLimit() const { return Limit_; }
  const PrintModel& Model() const { return M_; }

  // The printable colour nearest to `target` and inks for it. `warm`, when
  // given, is a solution for a nearby colour to start from.
  Separation Nearest(const Lab& target, const Separation* warm = nullptr) const;
  // For a printable colour (`nearest` reaches it), the inks with the most black
  // that print it within 0.02; for any other colour `nearest` itself.
  Separation MaximumBlack(const Lab& target, const Separation& nearest) const;
  Separation Separate(const Lab& target, const Separation* warm = nullptr) const {
    return MaximumBlack(target, Nearest(target, warm));
  }

  // The darkest printable colour (lowest L*) and its inks.
  Separation Darkest() const;
  // The darkest colour of chroma C* <= `maxChroma` (paper-relative) the inks
  // make within the limit, and its inks: a constrained search (lowest L*
  // subject to a*^2 + b*^2 <= maxChroma^2) from the darkest mixes. For inks
  // that cannot balance to a dark grey the result is a light neutral (the
  // paper at worst); the caller decides whether it is a black.
  Separation DarkestNeutral(double maxChroma = 1.0) const;

  // `x` with every amount within 0..1 and the nearest mix within the total limit.
  Inks Limit(const Inks& x) const { return Project(x, 0); }

  // The inks nearest to printing `target`, starting from `start` and keeping the
  // inks of the bit mask `fixed` (bit i: ink i) at their amounts in `start`: a
  // local search, for callers that know a good start.
  Separation Solve(const Lab& target, const Inks& start, unsigned fixed) const;

  // Ink mixes spread over the whole printable range, limit applied.
  const std::vector<Separation>& Samples() const { return Samples_; }

 private:
  struct Tree;
  Inks Project(Inks x, unsigned fixed) const;
  Separation At(const Inks& x, const Lab& target) const;

  const PrintModel& M_;
  double Limit_;
  std::vector<int> Used_;  // inks in use
  int Black_ = -1;         // index of black when in use
  std::vector<Separation> Samples_;
  std::unique_ptr<Tree> Tree_;
};

}  // namespace kr::orvane
