/*
 * Converts between paper-relative L*a*b* and appearance coordinates, and builds the printer's
 * gamut outline from them. BuildPrinterGamut runs a grid of ink mixes through the limit, the print
 * model and LabToAppearance, then adds the colours to the boundary, closes its gaps and smooths
 * it. LutNodeTarget goes the other way, from a table node to the L*a*b* it asks for.
 */
#include "printer_gamut.h"

#include <cmath>

#include "cie.h"
#include "colour/cam97.h"
#include "colour/colour_spaces.h"
#include "lut_file.h"
#include "parallel.h"

namespace kr::orvane {

Jab LabToAppearance(const ColourSpaceState& colour, const Lab& lab) {
  const Vec3 xyz = LabToXyz(lab, colour.LabWhite);
  // Scaling each of X, Y and Z by the ratio of the whites carries L* 100, a* 0, b* 0 exactly to
  // the profile's white. AppearanceToLab divides the same ratios out again, so the two must change
  // together.
  Vec3 v{xyz.X * colour.ProfileWhiteJ100.X / colour.LabWhite.X, xyz.Y * colour.ProfileWhiteJ100.Y / colour.LabWhite.Y,
         xyz.Z * colour.ProfileWhiteJ100.Z / colour.LabWhite.Z};
  return CamForward(colour.ProfileViewing, v);
}

Lab AppearanceToLab(const ColourSpaceState& colour, const Jab& jab) {
  const Vec3 x = CamInverse(colour.ProfileViewing, jab);
  const Vec3 xyz{x.X * colour.LabWhite.X / colour.ProfileWhiteJ100.X, x.Y * colour.LabWhite.Y / colour.ProfileWhiteJ100.Y,
                 x.Z * colour.LabWhite.Z / colour.ProfileWhiteJ100.Z};
  return XyzToLab(xyz, colour.LabWhite);
}

Lab LutNodeTarget(const ColourSpaceState& colour, int ia, int ib, int iJ) {
  const Jab jab = ColourSpaceState::LutCoordsToJab({LutCoordinate(ia), LutCoordinate(ib), LutCoordinate(iJ)});
  const Lab target = AppearanceToLab(colour, jab);
  if (!std::isfinite(target.L) || !std::isfinite(target.A) || !std::isfinite(target.B)) return {jab.J, 0, 0};
  return target;
}

PrinterGamut BuildPrinterGamut(const Separator& separator, const PrintModel& model, const ColourSpaceState& colour,
                               double blackJ, int threads) {
  std::vector<int> used;
  for (int i = 0; i < kInkCount; ++i)
    if (model.InkUsed()[static_cast<std::size_t>(i)]) used.push_back(i);
  const int n = static_cast<int>(used.size());
  // Fewer steps for more inks keep the number of mixes in bounds: 33 steps for three inks give
  // 35937, 17 for four give 83521, 7 for six give 117649.
  const int res = n <= 2 ? 65 : (n == 3 ? 33 : (n == 4 ? 17 : (n == 5 ? 9 : 7)));
  std::int64_t perSlice = 1;
  for (int d = 1; d < n; ++d) perSlice *= res;

  // Slice s holds the mixes whose first ink is at step s; slices are converted
  // in parallel, then added in order, so the result does not depend on threads.
  std::vector<std::vector<Jab>> slices(static_cast<std::size_t>(res));
  ParallelFor(res, threads, [&](int s) {
    auto& out = slices[static_cast<std::size_t>(s)];
    out.reserve(static_cast<std::size_t>(perSlice));
    for (std::int64_t k = 0; k < perSlice; ++k) {
      Inks x{};
      x[static_cast<std::size_t>(used[0])] = s / double(res - 1);
      // The digits of k in base res are the steps of the remaining inks. With res 17, k = 40 gives
      // step 6 for the second ink (0.375), step 2 for the third (0.125) and 0 beyond.
      std::int64_t rest = k;
      for (int d = 1; d < n; ++d) {
        x[static_cast<std::size_t>(used[static_cast<std::size_t>(d)])] = static_cast<double>(rest % res) / (res - 1);
        rest /= res;
      }
      out.push_back(LabToAppearance(colour, model.Evaluate(separator.Limit(x))));
    }
  });

  PrinterGamut g;
  g.BlackJ = blackJ;
  ResetSegments(g.Boundary, 0);
  for (const auto& slice : slices)
    for (const Jab& c : slice) AddSample(g.Boundary, c.J, c.A, c.B);
  for (int h = 0; h < kBoundarySteps; ++h) FillElevationGaps(g.Boundary, h, 100.0, blackJ);
  for (int e = 0; e < kBoundarySteps; ++e) FillHueGaps(g.Boundary, e);

  // Smoothing as the gamut editor's "Smooth Ink" does it: along elevation, then
  // along hue, each repeated until nothing moves (bounded in case it cycles).
  ColourSpaceState scratch = colour;
  // The state gets a copy because the caller's colour state is const here.
  GamutState state(scratch);
  state.PrinterBoundary = g.Boundary;
  state.PrinterBlackJ = static_cast<float>(blackJ);
  const double minAngle = -45.0 * kPi / 180.0;
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int pass = 0; pass < 200 && state.SmoothElevation(state.PrinterBoundary, h, minAngle); ++pass) {
    }
  for (int e = 0; e < kBoundarySteps; ++e)
    for (int pass = 0; pass < 200 && SmoothHue(state.PrinterBoundary, e, minAngle); ++pass) {
    }
  g.Boundary = state.PrinterBoundary;
  return g;
}

}  // namespace kr::orvane
