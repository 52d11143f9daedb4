/*
 * Picks the colour that serves as black for a printer and decides which lookup-table nodes take
 * it. FindBlackPoint settles the black and its appearance lightness J; the node tests compare
 * table steps with that J, and LiftedToBlack moves a target onto the black. PrintedBlacks then
 * takes finished node inks through the profile conversion and the forward model to tell how light
 * black really prints.
 */
#include "black_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "printer_gamut.h"
#include "separation/profile_transform.h"

namespace kr::orvane {
namespace {

double Chroma(const Lab& c) { return std::sqrt(c.A * c.A + c.B * c.B); }

// Lightness of the table's lightness step iJ (0..64).
double NodeJ(int iJ) { return 50.0 + 50.0 * LutCoordinate(iJ); }

}  // namespace

BlackPoint FindBlackPoint(const Separator& separator, const ColourSpaceState& colour) {
  BlackPoint r;
  r.Darkest = separator.Darkest();
  const Separation neutral = separator.DarkestNeutral(1.0);
  // Keeps Darkest no lighter than the neutral, which the midpoint test below relies on.
  if (neutral.Colour.L < r.Darkest.Colour.L) r.Darkest = neutral;  // the darkest colour is neutral
  const double darkestL = r.Darkest.Colour.L;
  // A neutral counts only if it is darker than halfway from the darkest colour to L* 100: with a
  // darkest L* of 20 it must lie below 60.
  r.Neutral = Chroma(neutral.Colour) <= 1.0 && neutral.Colour.L < darkestL + 0.5 * (100.0 - darkestL);
  if (r.Neutral) {
    r.Black = neutral;
  } else {
    r.Black = r.Darkest;
    r.Warning = "the inks make no neutral black within the ink limit (the darkest colour with C* <= 1 is L* " +
                FormatFixed(neutral.Colour.L, 1) + "); the black point is the darkest colour, L* " +
                FormatFixed(darkestL, 2) + " C* " + FormatFixed(Chroma(r.Darkest.Colour), 2);
  }
  r.J = LabToAppearance(colour, r.Black.Colour).J;
  // The highest lightness step of the table not above the black point.
  int n = static_cast<int>(std::floor(32.0 + 32.0 * (r.J - 50.0) / 50.0 + 1e-9));
  // J = 20 gives 12.8, so step 12; a J outside the table's range lands on its first or last step.
  n = std::clamp(n, 0, kLutNodes - 1);
  r.GamutBlackJ = NodeJ(n);
  return r;
}

bool BelowBlackPoint(const BlackPoint& black, int iJ) { return NodeJ(iJ) <= black.J + 1e-9; }

bool TakesBlackPoint(const BlackPoint& black, int ia, int ib, int iJ) {
  return ia == 32 && ib == 32 && BelowBlackPoint(black, iJ);
}

Lab LiftedToBlack(const BlackPoint& black, const Lab& target) {
  // The target's a and b are kept as offsets from the black's own; its lightness is dropped.
  return {black.Black.Colour.L, black.Black.Colour.A + target.A, black.Black.Colour.B + target.B};
}

PrintedBlack PrintedBlacks(const std::string& profilePath, const std::vector<NodeInks>& nodes, const GcrRecord& gcr,
                           const ForwardModel& model) {
  // A private colour state, loaded as a job loads the profile.
  ColourSpaceState colour;
  GamutState gamut(colour);
  GmaState gma;
  ColourContext cc{colour, gamut, gma};
  ProfileTransform t;
  LoadProfileTransform(t, cc, profilePath, false, 0.0);
  const std::vector<std::uint8_t> image = LutFileImage(nodes);
  auto lut = std::make_unique<ProfileLut>();
  // The image holds the header first and the table data straight after it.
  std::memcpy(lut->Header.data(), image.data(), lut->Header.size());
  std::memcpy(lut->Data.data(), image.data() + lut->Header.size(), lut->Data.size());
  lut->Valid = true;
  t.Lut = std::move(lut);
  const NodeInkConverter convert(t, cc, gcr);
  const auto printedL = [&](int c1, int c2, int c3, bool labMode) {
    const std::array<std::uint8_t, 8> planes = convert.NodeInks(c1, c2, c3, labMode);
    Inks x{};
    // Planes are inverted, 255 meaning no ink: a plane value of 55 becomes 200 / 255, about 0.78.
    for (int i = 0; i < kInkCount; ++i) x[static_cast<std::size_t>(i)] = (255 - planes[static_cast<std::size_t>(i)]) / 255.0;
    return model.Evaluate(x).L;
  };
  return {printedL(0, 0, 0, false), printedL(0, 0, 0, true)};
}

}  // namespace kr::orvane
