// What the settings dialog computes, apart from its widgets: the profile
// check, applying a profile, Find Closest, the GMA written to a profile, the
// dither preview, and the print queue kept by name beside the settings block.
// Nothing here draws or asks; the dialog shows the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/queue_names.h"
#include "profiles/profile_info.h"
#include "records/settings_block.h"

namespace kr {

class Plugin;

// --- Profile check ------------------------------------------------------------

struct ProfileCheckResult {
  bool Problem = false;
  std::string Text;            // the problem (or "Custom Profile" / "Generic Profile")
  std::string ProfileLine;     // "Profile %s (%d x %d dpi.)"
  std::string CurrentLine;     // "Current %d x %d dpi."
  std::string InksetLine;      // "Inkset P: %d  C: %d"
  std::string OutputCategory;  // the profile's print mode ("DRAFT", "NORMAL", "HIRES", ...)
};

// Compares the settings with the profile's information: resolutions more than
// 10 dpi apart, another ink set (its text wins over the resolution's), and a
// category that is not exactly "CLR" (a missing file has none) are problems.
ProfileCheckResult CheckProfile(const SettingsBlock& s, const ProfileInfo& profile);
// The same for the settings' profile file.
ProfileCheckResult CheckSettingsProfile(const SettingsBlock& s, const GcrRecord& workingGcr);

// --- Profiles -----------------------------------------------------------------

// Applies profile `name` to the plug-in's settings and working GCR record
// (profiles/apply_profile.h: ProfileName, the GCR curve and ink limit,
// resolution, ink set, and its print mode).
void ApplyProfile(Plugin& p, const std::string& name);
// ApplyProfile, then the profile's "GAM_0" definition into GmaData (a
// definition that does not read leaves GmaData as it was and throws).
void SelectProfile(Plugin& p, const std::string& name);
// The profile of ProfileDir that best matches the settings, selected as above;
// with no "*.icc" file there ProfileName becomes empty. True when one was found.
bool FindClosest(Plugin& p);
// Writes GmaData into the settings' profile as "GAM_0". Throws Error "No
// Profile Selected!" when the file does not exist, IoError when it cannot be written.
void WriteGmaToProfile(const SettingsBlock& s);

// --- Dither preview -------------------------------------------------------------

// Side of the preview sample.
inline constexpr int kDitherSampleSize = 155;

// Halftones `rgb` (width x height, 3 bytes per pixel R, G, B, rows packed) in
// place as a print job would with the settings' dither type, noise and screen
// angles, on a private halftone state (the job's own is never touched):
// cyan, magenta, yellow from red, green, blue (black empty), or, when
// `singleChannel`, black from the blue byte alone. A dot becomes 0, no dot 255.
// `dataDir` holds the screen files. Throws Error when the engine refuses.
void RenderDitherPreview(const SettingsBlock& s, const std::string& dataDir, bool singleChannel,
                         std::uint8_t* rgb, int width, int height);

// --- Print queue by name ------------------------------------------------------

// Writes the block and the name of its queue in one write: both or neither.
// Throws IoError naming the file when the store cannot be written.
void SaveSettingsWithQueue(const SettingsBlock& s, const std::vector<std::string>& queues);

}  // namespace kr
