/*
 * Overwrites parts of the ink tables in place: the inks of one colour are worked out once and
 * stored at each node an input region reaches. InsertSpotColor gets them from the profile, so it
 * borrows the shared transform and GMA state and puts them back afterwards. ForceInkColor decodes
 * a fixed ink code and changes nothing but the tables.
 */
#include "separation/spot_colours.h"

#include <algorithm>

#include "separation/ink_codes.h"
#include "separation/ink_tables.h"
#include "separation/profile_transform.h"
#include "separation/row_separation.h"

namespace kr {

// With RGB tables 5 gives node 1, 6 gives node 2 and 255 gives 257 div 4 = 64. Only the Lab branch
// clamps, so callers must keep p within 0..255 for RGB, as ForEachRegionNode does.
int RegionNode(int p, bool labTables) {
  return labTables ? NodeIndexTable[static_cast<std::size_t>(std::clamp(p, 0, 255))] : (p + 2) / 4;
}

void InsertSpotColor(InkTables& tables, SettingsBlock& settings, const GcrRecord& workingGcr, ColourContext& colour,
                     ProfileTransform& transform, int c1, int c2, int c3, int radius, int l, int a, int b) {
  if (!tables.Table(0)) return;
  const std::uint8_t disabled = settings.GmaData.Disabled;
  const std::string profile = settings.ProfileName.Str();
  // Whatever happens, the job's definition and the transform without its
  // table come back.
  struct Restore {
    SettingsBlock& S;
    ColourContext& C;
    ProfileTransform& T;
    std::uint8_t Disabled;
    const std::string& Profile;
    // Disabled goes back first because ApplyJobGma reads it from the settings. Errors are
    // swallowed since this may run while another exception unwinds, where a second one would end
    // the process.
    ~Restore() {
      S.GmaData.Disabled = Disabled;
      try {
        ApplyJobGma(C, S.GmaData);
        LoadProfileTransform(T, C, Profile, false, 0);
      } catch (...) {
      }
    }
  } restore{settings, colour, transform, disabled, profile};

  LoadProfileTransform(transform, colour, profile, true, 0);
  settings.GmaData.Disabled = 1;
  ApplyJobGma(colour, settings.GmaData);
  // One colour: every node of the region gets the same inks.
  const auto node = NodeInks(transform, colour, workingGcr, l, a, b, true);
  std::array<std::uint8_t, 8> planes = node;
  if (tables.InkCount >= 8) planes[6] = planes[7] = 255;
  // Neighbouring positions share nodes: centre 128 with radius 2 covers 126..130, which in RGB
  // tables is only nodes 32 and 33 per axis. The repeated stores write the same bytes.
  ForEachRegionNode(c1, c2, c3, radius, tables.LabMode,
                    [&](int i, int j, int k) { StoreNode(tables, NodeOffset(i, j, k), planes); });
}

// Only requests 1 and 2 answer through the result; 3 and 4 return false even after rewriting the
// tables.
bool ForceInkColor(InkTables& tables, const GcrRecord& workingGcr, const ProfileTransform& transform,
                   int profileInkSetIndex, int request, int ink, int c1, int c2, int c3, int radius) {
  switch (request) {
    case 1:
      return ink >= 1 && ink <= 4;
    case 2: {
      // Any other ink set index gives 0, so no ink passes.
      const int last = profileInkSetIndex == 0 ? 4 : profileInkSetIndex == 1 ? 6 : profileInkSetIndex == 5 ? 8 : 0;
      return ink >= 1 && ink <= last;
    }
    case 3: {
      struct Code {
        int W1, W2, W3, Code;
      };
      // Indexed by ink. Entries 0 and 1 share code 1 and differ in the first weight, 0 against
      // 255; entries 7 and 8 share code 114 and differ in which weight is 255.
      static constexpr Code kInks[9] = {{0, 0, 0, 1},     {255, 0, 0, 1},  {255, 0, 0, 2},
                                        {255, 0, 0, 4},   {255, 0, 0, 8},  {255, 0, 0, 16},
                                        {255, 0, 0, 32},  {0, 255, 0, 114}, {0, 0, 255, 114}};
      if (ink < 0 || ink > 8) return false;
      if (tables.Empty()) return false;
      const Code& c = kInks[ink];
      const InkGenerator gen(workingGcr, transform.Curves);
      const auto planes = DecodeInkCode(gen, c.W1, c.W2, c.W3, c.Code);
      ForEachRegionNode(c1, c2, c3, radius, tables.LabMode,
                        [&](int i, int j, int k) { StoreNode(tables, NodeOffset(i, j, k), planes); });
      return false;
    }
    case 4: {
      if (tables.Empty()) return false;
      // The whole table is cleared before the region is stored; the other order would wipe the
      // region too.
      std::fill(tables.Data.begin(), tables.Data.end(), std::uint8_t{255});
      const InkGenerator gen(workingGcr, transform.Curves);
      const auto planes = DecodeInkCode(gen, 255, 0, 0, 1);
      ForEachRegionNode(c1, c2, c3, radius, tables.LabMode,
                        [&](int i, int j, int k) { StoreNode(tables, NodeOffset(i, j, k), planes); });
      return false;
    }
    default:
      return false;
  }
}

}  // namespace kr
