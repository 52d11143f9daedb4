// kestrane profiles: the printer profiles of the profile folder.
#pragma once

namespace kestrane {

// Lists name, printer, media, ink set, resolution, whether it is compiled
// (a usable lookup table) and whether it has a gamut boundary (GBD).
int RunProfiles(bool json);

}  // namespace kestrane
