// Making a profile the settings' profile: the one operation behind the
// settings dialog's "Select Profile" and "Find Closest" and the host's
// Choose_Plugin_Data 24, so all three leave the settings alike.
#pragma once

#include <string>

#include "records/gcr_record.h"
#include "records/settings_block.h"

namespace kr {

// Applies profile `name` (a bare name lies in the host program's "Profiles/"
// folder) to `settings`: ProfileName = the completed name; the profile's
// recommended black generation (X1, Y1, X2, Y2, ink limit; the mode is kept)
// into `workingGcr` and from there into GcrSettings; the resolution; the
// ink set by its "INK_Set" name (2 when no entry matches); then its output
// category as print mode ("DRAFT", "NORMAL", "HIRES" set resolution, passes
// and dot style; "CUSTOM" keeps the profile's resolution). A missing profile
// file reads as all defaults, as everywhere else.
void ApplyProfile(SettingsBlock& settings, GcrRecord& workingGcr, const std::string& name);

}  // namespace kr
