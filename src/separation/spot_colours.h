// Rewriting regions of the job's ink tables: a spot colour for an input
// colour region, or one solid ink (or black only) forced there.
#pragma once

#include <cstdint>

#include "records/gcr_record.h"
#include "records/settings_block.h"

namespace kr {

struct InkTables;
struct ColourContext;
struct ProfileTransform;

// The node an input byte names on an axis of the tables: the nearest node
// ((p + 2) div 4) for RGB tables; for Lab tables the node the Lab separation
// selects for that byte (p div 4, 255 selecting 64).
int RegionNode(int p, bool labTables);

// Calls visit(i, j, k) for the node of every input position within `radius`
// of the centre (outer axis first), skipping positions outside 0..255.
template <typename Visit>
void ForEachRegionNode(int c1, int c2, int c3, int radius, bool labTables, Visit&& visit) {
  const long long r = radius;
  auto lo = [&](int c) { return static_cast<int>(c - r < 0 ? 0 : (c - r > 256 ? 256 : c - r)); };
  auto hi = [&](int c) { return static_cast<int>(c + r > 255 ? 255 : (c + r < -1 ? -1 : c + r)); };
  for (int p1 = lo(c1); p1 <= hi(c1); ++p1)
    for (int p2 = lo(c2); p2 <= hi(c2); ++p2)
      for (int p3 = lo(c3); p3 <= hi(c3); ++p3)
        visit(RegionNode(p1, labTables), RegionNode(p2, labTables), RegionNode(p3, labTables));
}

// Rewrites the nodes of the region with the inks of the colour (L*, a*, b*),
// without gamut mapping. No tables: nothing. The transform is left loaded
// without its table and the job's GMA definition current again.
void InsertSpotColor(InkTables& tables, SettingsBlock& settings, const GcrRecord& workingGcr, ColourContext& colour,
                     ProfileTransform& transform, int c1, int c2, int c3, int radius, int l, int a, int b);

// request 1: true for inks 1..4; 2: true when the ink exists in the profile's
// ink set (`profileInkSetIndex` 0: 1..4, 1: 1..6, 5: 1..8); 3: forces ink 0..8
// (0 none, 1 black .. 8 eighth ink) in the region, false; 4: no ink anywhere
// and solid black in the region, false; others false.
bool ForceInkColor(InkTables& tables, const GcrRecord& workingGcr, const ProfileTransform& transform,
                   int profileInkSetIndex, int request, int ink, int c1, int c2, int c3, int radius);

}  // namespace kr
