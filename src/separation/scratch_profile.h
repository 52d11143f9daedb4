// A private copy of the process's colour state with a transform of its own.
// Loading a profile into it (for a dialog's graph or a profile's pictures)
// leaves the process's transform, CurrentGma, boundaries and curves as they were.
#pragma once

#include <string>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "separation/profile_transform.h"

namespace kr {

struct ScratchProfile {
  // Copies of the given state (viewing conditions, monitor, source boundary).
  ScratchProfile(const ColourSpaceState& colour, const GamutState& gamut, const GmaState& gma)
      : Colour(colour), Gamut(gamut), Gma(gma) {}

  ColourSpaceState Colour;
  GamutState Gamut;
  GmaState Gma;
  ProfileTransform Transform;

  ColourContext Context() { return ColourContext{Colour, Gamut, Gma}; }
  // LoadProfileTransform into this copy; errors pass on.
  void Load(const std::string& name, bool loadLut, double gamma) {
    ColourContext cc = Context();
    LoadProfileTransform(Transform, cc, name, loadLut, gamma);
  }
};

}  // namespace kr
