// The printer's print modes by name: resolution, passes and dot style. The
// settings dialog applies them; hosts read the resolutions the printer has.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/settings_block.h"

namespace kr {

struct PrintMode {
  std::string_view Name;
  std::int32_t XResolution, YResolution, Passes, DotStyle;
};

// "CUSTOM" keeps the settings as they are; any other unknown name is "NORMAL".
inline constexpr PrintMode kPrintModes[] = {
    {"DRAFT", 180, 180, 2, 0},
    {"NORMAL", 360, 360, 4, 0},
    {"HIRES", 360, 360, 4, 0},
};

inline const PrintMode& FindPrintMode(std::string_view name) {
  for (const PrintMode& m : kPrintModes)
    if (m.Name == name) return m;
  return kPrintModes[1];
}

// The name of the mode that keeps resolution, passes and dot style.
inline constexpr std::string_view kCustomPrintMode = "CUSTOM";

// Applies the mode `name` (exact upper-case comparison) to the block.
inline void ApplyPrintMode(SettingsBlock& s, std::string_view name) {
  if (name == kCustomPrintMode) return;
  const PrintMode& m = FindPrintMode(name);
  s.XResolution = m.XResolution;
  s.YResolution = m.YResolution;
  s.Passes = m.Passes;
  s.DotStyle = m.DotStyle;
}

}  // namespace kr
