#include "ink_continuity.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "cie.h"
#include "lut_file.h"
#include "parallel.h"

namespace kr::orvane {
namespace {

// Neighbouring patches: two patches that are each among the other's
// kNeighbours nearest patches by ink amounts (Euclidean), which in a chart laid
// out on a grid are the neighbours one step along each ink; being so both ways
// keeps an isolated patch from pairing with whatever is least far from it.
// Neighbours in ink rather than in colour: patches that are near in colour but
// not in ink, such as a grey of black ink beside a grey of cyan, magenta and
// yellow, show the choice between mixes, not how far ink must move with colour,
// and counting them would allow the very swap the figure is there to find.
// Pairs further apart than kRadius in colour are no neighbours.
constexpr int kNeighbours = 8;
constexpr double kRadius = 8.0;
// Colour steps below this count as this: two patches a few tenths apart differ
// by measurement noise as much as by their inks, and would give any ratio.
constexpr double kStepFloor = 1.0;
// The robust maximum: the slope that this fraction of the pairs stays within,
// so that one noisy reading (or one misprinted patch) does not set the figure.
constexpr double kQuantile = 0.99;

double Chroma(const Lab& c) { return std::hypot(c.A, c.B); }

double LargestInkChange(const Inks& a, const Inks& b) {
  double change = 0;
  for (int i = 0; i < kInkCount; ++i) change = std::max(change, std::fabs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]));
  return change;
}

}  // namespace

bool IsDarkNearGrey(const Lab& c) { return c.L >= 9 && c.L <= 43 && Chroma(c) <= 13; }

double InkSlope(const Inks& a, const Lab& ca, const Inks& b, const Lab& cb) {
  const double change = LargestInkChange(a, b);
  if (change == 0) return 0;
  const double step = DeltaE76(ca, cb);
  return step > 0 ? change / step : HUGE_VAL;
}

double PatchInkSlope(const std::vector<FitSample>& patches) {
  const std::size_t n = patches.size();
  // Each patch's nearest patches by ink.
  std::vector<std::vector<std::size_t>> nearest(n);
  std::vector<std::pair<double, std::size_t>> byInk;
  for (std::size_t p = 0; p < n; ++p) {
    byInk.clear();
    for (std::size_t q = 0; q < n; ++q) {
      if (q == p) continue;
      double d = 0;
      for (int i = 0; i < kInkCount; ++i) {
        const double e = patches[p].Amounts[static_cast<std::size_t>(i)] - patches[q].Amounts[static_cast<std::size_t>(i)];
        d += e * e;
      }
      byInk.emplace_back(d, q);
    }
    const std::size_t keep = std::min<std::size_t>(kNeighbours, byInk.size());
    std::partial_sort(byInk.begin(), byInk.begin() + static_cast<std::ptrdiff_t>(keep), byInk.end());
    for (std::size_t k = 0; k < keep; ++k) nearest[p].push_back(byInk[k].second);
    std::sort(nearest[p].begin(), nearest[p].end());
  }
  std::vector<double> slopes;
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q : nearest[p]) {
      if (q < p || !std::binary_search(nearest[q].begin(), nearest[q].end(), p)) continue;
      const FitSample &a = patches[p], &b = patches[q];
      const double step = DeltaE76(a.Colour, b.Colour);
      if (step <= kRadius) slopes.push_back(LargestInkChange(a.Amounts, b.Amounts) / std::max(kStepFloor, step));
    }
  if (slopes.empty()) return 0;
  const std::size_t at = std::min(slopes.size() - 1, static_cast<std::size_t>(std::floor(kQuantile * static_cast<double>(slopes.size()))));
  std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(at), slopes.end());
  return slopes[at];
}

namespace {

constexpr double kInsideDistance = 0.1;    // a node the printer reproduces
constexpr double kColourTolerance = 0.02;  // how much further from its colour a smoother mix may print
constexpr int kMaxSweeps = 12;
constexpr std::size_t kFloodNodes = 400;  // the most nodes one move of a side takes
constexpr int kFloodRounds = 3;

// Calls fn(i, j) for every 6-connected pair of nodes (i < j) with inside(i)
// and inside(j), in index order.
template <class Inside, class Fn>
void ForEachInsidePair(Inside&& inside, Fn&& fn) {
  for (int ia = 0; ia < kLutNodes; ++ia)
    for (int ib = 0; ib < kLutNodes; ++ib)
      for (int iJ = 0; iJ < kLutNodes; ++iJ) {
        const std::size_t i = LutEntry(ia, ib, iJ);
        if (!inside(i)) continue;
        const std::size_t next[3] = {ia + 1 < kLutNodes ? LutEntry(ia + 1, ib, iJ) : i, ib + 1 < kLutNodes ? LutEntry(ia, ib + 1, iJ) : i,
                                     iJ + 1 < kLutNodes ? LutEntry(ia, ib, iJ + 1) : i};
        for (std::size_t j : next)
          if (j != i && inside(j)) fn(i, j);
      }
}

// The 6-connected neighbours of node i; returns their count.
int Neighbours(std::size_t i, std::size_t out[6]) {
  const int ia = static_cast<int>(i / 4225), ib = static_cast<int>(i / 65 % 65), iJ = static_cast<int>(i % 65);
  int n = 0;
  if (ia > 0) out[n++] = LutEntry(ia - 1, ib, iJ);
  if (ia + 1 < kLutNodes) out[n++] = LutEntry(ia + 1, ib, iJ);
  if (ib > 0) out[n++] = LutEntry(ia, ib - 1, iJ);
  if (ib + 1 < kLutNodes) out[n++] = LutEntry(ia, ib + 1, iJ);
  if (iJ > 0) out[n++] = LutEntry(ia, ib, iJ - 1);
  if (iJ + 1 < kLutNodes) out[n++] = LutEntry(ia, ib, iJ + 1);
  return n;
}

int Parity(std::size_t i) { return static_cast<int>((i / 4225 + i / 65 % 65 + i % 65) % 2); }

bool Inside(const Separation& s) { return s.Distance < kInsideDistance; }

}  // namespace

InkContinuity MeasureContinuity(const std::vector<ContinuityNode>& nodes, double patchSlope) {
  InkContinuity r;
  r.PatchSlope = patchSlope;
  r.SwapLimit = kSwapFactor * patchSlope;
  if (nodes.size() != kLutEntries) return r;
  ForEachInsidePair([&](std::size_t i) { return nodes[i].Inside; },
                    [&](std::size_t i, std::size_t j) {
                      const ContinuityNode &a = nodes[i], &b = nodes[j];
                      const double s = InkSlope(a.Amounts, a.Colour, b.Amounts, b.Colour);
                      const bool dark = IsDarkNearGrey(a.Colour) && IsDarkNearGrey(b.Colour);
                      const bool swap = s > r.SwapLimit;
                      r.NodeSlopeMax = std::max(r.NodeSlopeMax, s);
                      ++r.Pairs;
                      r.Swaps += swap;
                      r.DarkPairs += dark;
                      r.DarkSwaps += dark && swap;
                    });
  return r;
}

std::vector<std::pair<std::size_t, std::size_t>> SwappedPairs(const std::vector<ContinuityNode>& nodes, double limit) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (nodes.size() != kLutEntries) return out;
  ForEachInsidePair([&](std::size_t i) { return nodes[i].Inside; },
                    [&](std::size_t i, std::size_t j) {
                      if (InkSlope(nodes[i].Amounts, nodes[i].Colour, nodes[j].Amounts, nodes[j].Colour) > limit) out.emplace_back(i, j);
                    });
  return out;
}

SmoothingStats SmoothInkSwaps(const Separator& separator, const std::vector<Lab>& targets, std::vector<Separation>& nodes,
                              double limit, int threads, const std::vector<std::uint8_t>& keep, bool moveSides) {
  SmoothingStats stats;
  if (nodes.size() != kLutEntries || targets.size() != kLutEntries || !(limit > 0)) return stats;
  const bool anyKept = keep.size() == kLutEntries;
  const int black = separator.Model().InkUsed()[0] ? 0 : -1;
  // Slopes of the amounts as printed (through the output curves), as the
  // measurements and the figures have them.
  const PrintModel& print = separator.Model();
  auto slope = [&](const Separation& a, const Separation& b) {
    return InkSlope(print.Physical(a.Amounts), a.Colour, print.Physical(b.Amounts), b.Colour);
  };
  auto swapped = [&] {
    std::vector<std::size_t> flagged;
    ForEachInsidePair([&](std::size_t i) { return Inside(nodes[i]); },
                      [&](std::size_t i, std::size_t j) {
                        if (slope(nodes[i], nodes[j]) > limit) {
                          flagged.push_back(i);
                          flagged.push_back(j);
                        }
                      });
    std::sort(flagged.begin(), flagged.end());
    flagged.erase(std::unique(flagged.begin(), flagged.end()), flagged.end());
    return flagged;
  };
  // The largest slope from a mix for node i to its inside neighbours.
  auto worst = [&](std::size_t i, const Separation& s) {
    std::size_t nb[6];
    const int n = Neighbours(i, nb);
    double w = 0;
    for (int k = 0; k < n; ++k)
      if (Inside(nodes[nb[k]])) w = std::max(w, slope(s, nodes[nb[k]]));
    return w;
  };
  // Node i separated again from its neighbours' inks (with their black kept
  // and with it free); nodes[i] itself is the first candidate.
  auto resolve = [&](std::size_t i) {
    const Separation& current = nodes[i];
    const Lab& target = targets[i];
    const double tolerance = current.Distance + kColourTolerance;
    const bool inside = Inside(current);
    Separation best = current;
    double bestWorst = worst(i, current);
    auto consider = [&](const Separation& c) {
      if (c.Distance > tolerance || (inside && !Inside(c))) return;
      const double w = worst(i, c);
      const bool within = w <= limit, bestWithin = bestWorst <= limit;
      const bool better = within && bestWithin ? (black >= 0 && c.Amounts[0] > best.Amounts[0] + 1e-9)
                                               : (within || (!bestWithin && w < bestWorst - 1e-12));
      if (better) {
        best = c;
        bestWorst = w;
      }
    };
    std::size_t nb[6];
    const int n = Neighbours(i, nb);
    Inks mean{};
    int neighbours = 0;
    double blackLow = 1, blackHigh = 0;
    for (int k = 0; k < n; ++k) {
      const Separation& from = nodes[nb[k]];
      if (!Inside(from)) continue;
      if (black >= 0) consider(separator.Solve(target, from.Amounts, 1u << black));
      consider(separator.Solve(target, from.Amounts, 0));
      for (int c = 0; c < kInkCount; ++c) mean[static_cast<std::size_t>(c)] += from.Amounts[static_cast<std::size_t>(c)];
      ++neighbours;
      if (black >= 0) {
        blackLow = std::min(blackLow, from.Amounts[static_cast<std::size_t>(black)]);
        blackHigh = std::max(blackHigh, from.Amounts[static_cast<std::size_t>(black)]);
      }
    }
    // Between neighbours that differ (where a node has to bridge two mixes):
    // from their mean, with black free and at steps between the neighbours' own.
    if (neighbours > 1) {
      for (double& v : mean) v /= neighbours;
      consider(separator.Solve(target, mean, 0));
      if (black >= 0 && blackHigh > blackLow)
        for (double t : {0.25, 0.5, 0.75}) {
          Inks start = mean;
          start[static_cast<std::size_t>(black)] = blackLow + t * (blackHigh - blackLow);
          consider(separator.Solve(target, start, 1u << black));
        }
    }
    return best;
  };
  std::vector<std::uint8_t> changed(kLutEntries, 0);
  auto take = [&](std::size_t i, const Separation& s) {
    if (s.Amounts != nodes[i].Amounts && !changed[i]) {
      changed[i] = 1;
      ++stats.Changed;
    }
    nodes[i] = s;
  };
  auto sweeps = [&] {
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      const std::vector<std::size_t> flagged = swapped();
      if (flagged.empty()) break;
      ++stats.Sweeps;
      for (int parity = 0; parity < 2; ++parity) {
        std::vector<std::size_t> these;
        for (std::size_t i : flagged)
          if (Parity(i) == parity && !(anyKept && keep[i])) these.push_back(i);
        std::vector<Separation> out(these.size());
        // Nodes of one parity only read nodes of the other: each result depends
        // on the table as it was before this half-sweep.
        ParallelFor(static_cast<int>(these.size()), threads,
                    [&](int k) { out[static_cast<std::size_t>(k)] = resolve(these[static_cast<std::size_t>(k)]); });
        for (std::size_t k = 0; k < these.size(); ++k) {
          ++stats.Resolved;
          take(these[k], out[k]);
        }
      }
    }
  };

  // A pair still above the bound joins two families of mixes that no mix in
  // between connects (the colours of both nodes are printed by much black and
  // little of another ink, or by little black and much of it). One side is
  // moved onto the other's family: node by node, each separated again from an
  // already moved neighbour's inks, as far as its nodes swap with the moved
  // ones. The move is kept when fewer pairs exceed the bound around it.
  const double bound = kSwapFactor * limit;
  auto flood = [&](std::size_t from, std::size_t start, std::map<std::size_t, Separation>& moved) {
    auto at = [&](std::size_t v) -> const Separation& {
      const auto it = moved.find(v);
      return it == moved.end() ? nodes[v] : it->second;
    };
    std::deque<std::pair<std::size_t, std::size_t>> queue{{start, from}};
    while (!queue.empty()) {
      const auto [v, source] = queue.front();
      queue.pop_front();
      if (moved.count(v) || v == from) continue;
      if ((anyKept && keep[v]) || moved.size() >= kFloodNodes) return false;
      const Separation c = separator.Solve(targets[v], at(source).Amounts, 0);
      if (c.Distance > nodes[v].Distance + kColourTolerance || !Inside(c)) return false;
      moved[v] = c;
      std::size_t nb[6];
      const int n = Neighbours(v, nb);
      for (int k = 0; k < n; ++k)
        if (nb[k] != from && !moved.count(nb[k]) && Inside(nodes[nb[k]]) && slope(c, nodes[nb[k]]) > bound) queue.emplace_back(nb[k], v);
    }
    return true;
  };
  // Pairs above the bound with a node among `region`, with the region's nodes as `moved` has them.
  auto aboveBound = [&](const std::map<std::size_t, Separation>& moved) {
    auto at = [&](std::size_t v) -> const Separation& {
      const auto it = moved.find(v);
      return it == moved.end() ? nodes[v] : it->second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& [v, unused] : moved) {
      std::size_t nb[6];
      const int n = Neighbours(v, nb);
      for (int k = 0; k < n; ++k)
        if (Inside(nodes[nb[k]])) pairs.emplace_back(std::min(v, nb[k]), std::max(v, nb[k]));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    long count = 0;
    for (const auto& [p, q] : pairs) count += slope(at(p), at(q)) > bound;
    return count;
  };
  sweeps();
  for (int round = 0; moveSides && round < kFloodRounds; ++round) {
    std::vector<std::pair<std::size_t, std::size_t>> remaining;
    ForEachInsidePair([&](std::size_t i) { return Inside(nodes[i]); },
                      [&](std::size_t i, std::size_t j) {
                        if (slope(nodes[i], nodes[j]) > bound) remaining.emplace_back(i, j);
                      });
    bool movedAny = false;
    for (const auto& [i, j] : remaining) {
      if (!(slope(nodes[i], nodes[j]) > bound)) continue;  // mended by an earlier move
      std::map<std::size_t, Separation> best;
      long bestGain = 0;
      for (const auto& [from, start] : {std::pair{i, j}, std::pair{j, i}}) {
        std::map<std::size_t, Separation> moved;
        if (!flood(from, start, moved)) continue;
        std::map<std::size_t, Separation> unchanged;
        for (const auto& [v, unused] : moved) unchanged[v] = nodes[v];
        const long gain = aboveBound(unchanged) - aboveBound(moved);
        if (gain > bestGain) {
          bestGain = gain;
          best = std::move(moved);
        }
      }
      for (const auto& [v, sep] : best) take(v, sep);
      movedAny = movedAny || !best.empty();
    }
    if (!movedAny) break;
    sweeps();  // soften the new edges
  }
  stats.Remaining = 0;
  ForEachInsidePair([&](std::size_t i) { return Inside(nodes[i]); },
                    [&](std::size_t i, std::size_t j) {
                      stats.Remaining += slope(nodes[i], nodes[j]) > limit;
                    });
  return stats;
}

}  // namespace kr::orvane
