// The recommended black generation ("PrintedSettings" UCR_X1 .. UCR_Y2) chosen
// per printer: the curve that moves the most black out of the light tones
// (where black dots show) while the driver's fold of that black into cyan,
// magenta and yellow keeps the colours, and the shadows keep their black.
//
// Everything is measured through the driver's own ink generation (black
// generation, ink limit, output curves) on the compiled lookup table's nodes,
// and through the fitted model for the colour the inks print.
#pragma once

#include <string>
#include <vector>

#include "forward_model.h"
#include "records/gcr_record.h"
#include "separation/ink_generation.h"

namespace kr::orvane {

// Bounds of the recommendation. The fold may cost at most this much CIEDE2000,
// mean over the nodes inside the gamut, more than the job's default does.
inline constexpr double kFoldCostBound = 0.25;
// At least this share of the dark neutral axis keeps black (NeutralAxisWithBlack).
inline constexpr double kNeutralBlackBound = 0.60;
// The choice aims this far below the cost bound: the model is not the printer,
// and the colours a job asks for are not the table's nodes.
inline constexpr double kFoldCostTarget = 0.18;
// The chosen curve's transition (X1 to X2) is at least this wide, and from one
// black level to the next the part printed as C, M, Y changes by at most
// kMaximumFoldStep levels (a steeper curve swaps black for C, M, Y within a
// few levels, which shows as a step in a vignette).
inline constexpr double kMinimumTransition = 0.1;
inline constexpr int kMaximumFoldStep = 4;

// The black generation a job prints with until a profile's recommendation is
// applied: the settings' reset values (no black printed as C, M, Y), with the
// given ink limit.
GcrRecord DefaultJobGcr(int maxInk);

// One lookup-table node: the colour it stands for and the amounts the table
// holds for it (0..255, K C M Y O G).
struct FoldNode {
  Lab Target;
  std::array<std::uint8_t, kInkCount> Inks{};
};

struct BlackGenerationFigures {
  // Mean CIEDE2000 of the nodes' colours after the driver's ink generation with
  // the curve, minus the same with the job's default.
  double FoldCost = 0;
  // Share 0..1 of the dark neutral nodes (see FoldJudge) that keep black.
  double NeutralWithBlack = 0;
};

// Measures curves on a fixed set of nodes. `model` gives the colour of printed
// amounts (after the output curves in `curves`); `curves` holds the output
// curves and the "Black Generation" tables the profile will carry.
//
// The dark neutral axis is every lookup-table node with a = b = 0 whose colour
// lies inside the gamut and below L* 50 (the caller passes them as `neutral`).
// A node keeps black when the driver prints at least kNeutralBlackAmount of
// black for it (5 %, a visible share of the grey, not a trace).
class FoldJudge {
 public:
  static constexpr int kNeutralBlackAmount = 13;

  FoldJudge(const ForwardModel& model, const InkCurves& curves, std::vector<FoldNode> nodes,
            std::vector<FoldNode> neutral, int maxInk, int threads);

  int Nodes() const { return static_cast<int>(Nodes_.size()); }
  bool HasBlack() const { return Model_.InkUsed()[0]; }
  int NeutralNodes() const { return static_cast<int>(Neutral_.size()); }

  // Both figures for `gcr` (its MaxInk is replaced by the judge's ink limit),
  // each node run through the driver's ink generation.
  BlackGenerationFigures Measure(const GcrRecord& gcr) const;
  // The same from the tables prepared once per black amount: what the search
  // uses for its many candidates. Equal to Measure up to summation order.
  BlackGenerationFigures Estimate(const GcrRecord& gcr) const;

 private:
  double NodeError(const FoldNode& n, const GcrRecord& gcr) const;
  bool KeepsBlack(const FoldNode& n, const GcrRecord& gcr) const;

  const ForwardModel& Model_;
  const InkCurves& Curves_;
  std::vector<FoldNode> Nodes_, Neutral_;
  int MaxInk_;
  int Threads_;
  double DefaultSum_ = 0;  // sum of the nodes' errors with the job's default
  // Per black amount k and part b (0..k) printed as C, M, Y: the summed error
  // change of the nodes with black k, and the count of neutral nodes with black
  // k that keep black.
  std::vector<std::vector<double>> ErrorByBlack_;
  std::vector<std::vector<int>> KeptByBlack_;
};

struct BlackGenerationChoice {
  GcrRecord Gcr;                    // MaxInk and Mode as given to the search
  BlackGenerationFigures Figures;   // measured through the driver's ink generation
  bool FromProfile = false;         // the profile's own curve, kept
  bool NoBlackInk = false;          // the printer has no black: the curve has nothing to do
  // The bounds the curve does not meet, as sentences (empty: both met).
  std::vector<std::string> Unmet;
};

// The largest change, in levels of 255, of the part of black printed as
// C, M, Y between neighbouring black amounts.
int MaximumFoldStep(const GcrRecord& gcr);

// Fraction of black printed as C, M, Y over the light tones: the mean of the
// curve's share over black amounts 1 .. 127 (under 50 %).
double LightToneShare(const GcrRecord& gcr);

// Values of `base` that the search keeps (the profile set them).
enum : unsigned { kFixX1 = 1, kFixY1 = 2, kFixX2 = 4, kFixY2 = 8, kFixAll = 15 };

// Among gradual curves (kMinimumTransition, kMaximumFoldStep), the one with
// the largest LightToneShare whose figures meet both bounds
// (the cost against kFoldCostTarget); among equal shares the cheaper. When no
// curve meets both, the one that comes closest: the cheapest among those that
// keep the neutral axis black, else the one keeping the most black (of equal
// costs the one with the least black printed as C, M, Y); Unmet then
// says which bound it misses. `base` gives MaxInk, Mode and the `fixed` values.
// The candidates include printing no black as C, M, Y at all (GcrNoBg's
// curve); a printer without black ink gets that one, and no bound applies.
BlackGenerationChoice ChooseBlackGeneration(const FoldJudge& judge, const GcrRecord& base, unsigned fixed,
                                            int threads);

// The figures of a curve the profile sets itself, with the bounds it misses.
BlackGenerationChoice JudgeBlackGeneration(const FoldJudge& judge, const GcrRecord& gcr);

}  // namespace kr::orvane
