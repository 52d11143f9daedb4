// The current gamut mapping definition and the switch of the lightness and
// chroma pre-mapping. After every change of CurrentGma call
// PrepareMappedSource (gamut_mapping.h).
#pragma once

#include "records/gma_record.h"

namespace kr {

struct GmaState {
  GmaState() { ResetGma(CurrentGma); }

  GmaRecord CurrentGma{};     // reset at start-up
  bool LcMapEnabled = false;  // true after the first ReadGma
};

}  // namespace kr
