/*
 * Copies a profile's recommendations into the settings and the working black generation record.
 */
#include "profiles/apply_profile.h"

#include "platform/folders.h"
#include "profiles/profile_info.h"
#include "records/print_modes.h"

namespace kr {

void ApplyProfile(SettingsBlock& settings, GcrRecord& workingGcr, const std::string& name) {
  const std::string file = CompleteProfileName(name);
  // Read before `workingGcr` changes, since its values stand in for missing keys.
  const ProfileInfo info = ReadProfileInfo(file, workingGcr);
  settings.ProfileName.Assign(file);
  workingGcr.X1 = info.UcrX1;
  workingGcr.Y1 = info.UcrY1;
  workingGcr.X2 = info.UcrX2;
  workingGcr.Y2 = info.UcrY2;
  workingGcr.MaxInk = info.UcrMaxInk;
  settings.GcrSettings = workingGcr;
  settings.XResolution = info.XResolution;
  settings.YResolution = info.YResolution;
  settings.InkSet = ProfileInkSetIndex(info.InkSetName);
  // Last, because a print mode may replace the resolution set above.
  ApplyPrintMode(settings, info.OutputCategory);
}

}  // namespace kr
