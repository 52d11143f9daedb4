// The job's ink tables: one 65 x 65 x 65 byte table per ink, node (i, j, k)
// at i x 4225 + j x 65 + k, holding plane values (255 = no ink). Built once per
// job through the profile transform and cached in the temporary folder under a
// hash of everything that determines them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/gcr_record.h"
#include "records/settings_block.h"
#include "separation/ink_generation.h"

namespace kr {

class RegistryStore;
class TableProgress;
struct ColourContext;
struct ProfileTransform;

inline constexpr int kInkTableGrid = 65;
inline constexpr std::size_t kInkTableSize = 274625;  // bytes per ink
// Free bytes the TempDir drive needs before a cache file is written.
inline constexpr std::uint64_t kCacheRoomBytes = 524288000;
inline constexpr const char* kCacheFolderName = "KestraneRip";
inline constexpr const char* kNoProfileWarning = "No Profile selected!\nYou will not obtain correct results.";

// The process flags of the settings dialog's menu.
struct SeparationFlags {
  bool UseDefaultProfile = false;  // build RGB tables without the profile
  bool DisableGMA = false;         // jobs print without gamut mapping
  bool DisableCachedLUT = false;   // neither read nor write cache files
};

struct InkTables {
  int InkCount = 0;                // 0 = no tables
  int ColourMode = -1;             // the job's colour mode the tables were built for
  bool LabMode = false;            // colour mode 2
  std::vector<std::uint8_t> Data;  // InkCount tables of kInkTableSize bytes, in plane order

  bool Empty() const { return InkCount == 0; }
  // Table n, or null for an empty slot.
  std::uint8_t* Table(int n) { return n >= 0 && n < InkCount ? Data.data() + n * kInkTableSize : nullptr; }
  const std::uint8_t* Table(int n) const {
    return n >= 0 && n < InkCount ? Data.data() + n * kInkTableSize : nullptr;
  }
};

inline constexpr std::size_t NodeOffset(int i, int j, int k) {
  return static_cast<std::size_t>(i) * 4225 + static_cast<std::size_t>(j) * 65 + static_cast<std::size_t>(k);
}
// The colour a node stands for. RGB: 4 n, and 255 for node 64.
inline constexpr int RgbNodeValue(int n) { return n <= 63 ? 4 * n : 255; }
// Lab: L* = (i x 100) div 64; a* and b* = 4 n - 128.
inline constexpr int LabNodeLightness(int i) { return i * 100 / 64; }
inline constexpr int LabNodeChroma(int n) { return 4 * n - 128; }

void FreeInkTables(InkTables& tables);

// h = byte + h x 131 (mod 2^32) over `bytes`, starting from `seed`.
std::uint32_t InkTableCacheKey(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed);
// The key of a job: the profile name's characters from the seed
// 10 N + mode (+ 1 in Lab mode), then the 1552 GMA bytes and the 40 GCR bytes.
std::uint32_t JobCacheKey(const SettingsBlock& settings, int colourMode, int inkCount);
// "~KR#" + 8 upper-case hex digits + ".tmp" in the private folder "KestraneRip"
// of `tempFolder` (empty: the temporary folder), created 0700 when missing.
// Throws Error when the folder is a symlink, not a folder or another user's.
std::string InkTableCacheFile(std::uint32_t key, const std::string& tempFolder = {});
// More than kCacheRoomBytes free on the drive of `folder` (the jobs ask it
// of the cache folder itself, InkTableCacheFolder).
bool CacheHasRoom(const std::string& folder);

// Plane values of an RGB colour without a profile: black from the maximum,
// C, M, Y from the ratios; black generation, ink limit and output curves.
std::array<std::uint8_t, 8> SimpleNodeInks(const InkGenerator& gen, int r, int g, int b);
std::array<std::uint8_t, 8> SimpleNodeInks(const GcrRecord& gcr, const InkCurves& curves, int r, int g, int b);

// Stores plane values at node (i, j, k): tables 0..3, 4 and 5 with six or more
// inks, 6 and 7 with eight. No tables: nothing.
void StoreNode(InkTables& tables, std::size_t node, const std::array<std::uint8_t, 8>& planes);
// Node (i, j, k) of every table becomes the ink-code decoder's result.
void ForceNodeInks(InkTables& tables, const InkGenerator& gen, int i, int j, int k, int w1, int w2, int w3,
                   int code);

// What a build needs from the rest of the plug-in.
struct InkTableBuild {
  SettingsBlock& Settings;       // ProfileName, GmaData (Disabled may be set), GcrSettings
  GcrRecord& WorkingGcr;
  ColourContext& Colour;
  ProfileTransform& Transform;
  const SeparationFlags& Flags;
  TableProgress& Progress;
  std::string TempFolder = {};          // holds the cache folder; empty: TemporaryFolder()
  std::function<bool()> HasRoom = {};   // empty: CacheHasRoom of the cache folder
  int Threads = 0;                      // worker threads; 0: one per core
};

struct InkTableBuildResult {
  bool Tables = false;     // tables exist (colour modes 0, 1 and 2)
  bool NoProfile = false;  // RGB nodes were (or would be) made without the profile
  bool FromCache = false;  // read from a verified cache file
  bool Saved = false;      // the cache file was written
  std::string Warning;     // why the cache could not be written (the job goes on)
  std::string CacheFile;   // empty when the cache is disabled
};

// Builds or loads the tables of the current job for colour mode `colourMode`
// (0, 1 RGB, 2 Lab; others get no tables) and `inkCount` inks (4, 6 or 8).
// The transform is left loaded without its table. Errors free the tables,
// reload the transform without its table and pass on.
InkTableBuildResult BuildInkTables(InkTables& tables, const InkTableBuild& job, int colourMode, int inkCount);

}  // namespace kr
