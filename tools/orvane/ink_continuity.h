// Ink continuity of a separation: how much one ink changes per unit of colour
// change between neighbouring colours. The measurements show how far a press's
// inks move between neighbouring colours; a lookup table whose neighbouring
// nodes swap far more ink than that for their colour step prints grain and
// banding (most visibly in dark near-greys, where many ink mixes print the same
// colour).
//
// Ink amounts are fractions of a solid ink (1 = 100 %), colour steps are
// Euclidean L*a*b* (dE76).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forward_model.h"
#include "separator.h"

namespace kr::orvane {

// The largest ink change per unit dE76 that neighbouring measured patches show
// (see the definition in ink_continuity.cpp); 0 with fewer than two patches.
double PatchInkSlope(const std::vector<FitSample>& patches);

// A lookup-table node as the continuity figures see it.
struct ContinuityNode {
  Inks Amounts{};        // as printed
  Lab Colour;            // what those inks print
  bool Inside = false;   // the printer reproduces the node's colour (Distance < 0.1)
};

// Dark near-greys, where swaps show most: L* 9..43 and C* <= 13.
bool IsDarkNearGrey(const Lab& c);

// The largest change of one ink between two mixes per unit dE76 of their colours.
double InkSlope(const Inks& a, const Lab& ca, const Inks& b, const Lab& cb);

inline constexpr double kSwapFactor = 3.0;

struct InkContinuity {
  double PatchSlope = 0;    // PatchInkSlope of the measurements
  double SwapLimit = 0;     // kSwapFactor x PatchSlope
  double NodeSlopeMax = 0;  // largest InkSlope over the pairs below
  long Pairs = 0;           // 6-connected node pairs with both nodes inside the gamut
  long Swaps = 0;           // of those, pairs whose InkSlope exceeds SwapLimit
  long DarkPairs = 0;       // pairs with both nodes in dark near-greys
  long DarkSwaps = 0;
};

// The figures of a 65^3 table (`nodes` in LutEntry order) against `patchSlope`.
InkContinuity MeasureContinuity(const std::vector<ContinuityNode>& nodes, double patchSlope);

// The node pairs (LutEntry indices, lower first) whose InkSlope exceeds `limit`,
// both nodes inside the gamut; in index order.
std::vector<std::pair<std::size_t, std::size_t>> SwappedPairs(const std::vector<ContinuityNode>& nodes, double limit);

// The smoothing pass over a separated table. `nodes` (LutEntry order) are the
// separations of `targets`; a node counts as inside the gamut when its Distance
// is below 0.1. Every node of a pair whose ink slope exceeds `limit` is
// separated again from each inside neighbour's inks, and takes the mix that
// prints its colour as closely as before (within 0.02 more) with the smallest
// largest slope to its neighbours (among mixes within `limit`, the one with the
// most black). Sweeps alternate between the nodes with an even and an odd sum of
// grid indices, so that no node changes while a neighbour is being solved from
// it: the result does not depend on `threads`.
struct SmoothingStats {
  int Sweeps = 0;        // sweeps that found pairs above the limit
  long Resolved = 0;     // node separations made again
  long Changed = 0;      // nodes that took another mix
  long Remaining = 0;    // pairs above the limit after the last sweep
};
// A pair still above kSwapFactor x `limit` after that joins two families of
// mixes that nothing between them connects: with `moveSides`, one side of it
// is moved onto the other's family (each node separated again from a moved
// neighbour, as far as the side's nodes swap with the moved ones, at most 400
// nodes), when that leaves fewer pairs above the bound. Nodes marked in `keep`
// (when not empty) keep their mix.
SmoothingStats SmoothInkSwaps(const Separator& separator, const std::vector<Lab>& targets, std::vector<Separation>& nodes,
                              double limit, int threads, const std::vector<std::uint8_t>& keep = {}, bool moveSides = true);

}  // namespace kr::orvane
