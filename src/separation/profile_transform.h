// The loaded profile transform: the profile's lookup table, its sixteen ink
// tables, and (through the colour state) its gamut, white and black point and
// default GMA. Answers which plane values print a given RGB or L*a*b* colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "records/gcr_record.h"
#include "records/gma_record.h"
#include "separation/ink_generation.h"
#include "separation/profile_lut.h"

namespace kr {

class ColourSpaceState;
class GamutState;
struct GmaState;

// The process-wide colour state the transform works with (owned elsewhere).
struct ColourContext {
  ColourSpaceState& Colour;
  GamutState& Gamut;
  GmaState& Gma;
  // Called after CurrentGma changed, to refresh the preview palette; may be empty.
  std::function<void()> RefreshPreviewPalette = {};
};

// Profile section and key of the compiled table's file name.
inline constexpr const char* kLookupTablesSection = "Lookup Tables";
inline constexpr const char* kLutKey = "CIECAM97LUT";

struct ProfileTransform {
  bool TransformLoaded = false;
  std::unique_ptr<ProfileLut> Lut;  // ProfileLut; none when no table was found
  InkCurves Curves;                 // output curves and black-generation tables
  std::string ProfilePath;          // the completed name of the last load
  std::string LutPath;              // the file the last load read its table from; empty for none
};

// Loads the transform for `name` (a name without folder lies in the host
// program's "Profiles/" folder): gamut, white and black point and "GMA_0" into
// the colour state, the ink tables with `gamma` (0 = the profile's curves),
// and with `loadLut` the lookup table. Errors of the gamut loading pass on.
void LoadProfileTransform(ProfileTransform& t, ColourContext& cc, const std::string& name, bool loadLut,
                          double gamma);
void FreeProfileTransform(ProfileTransform& t);
// Throws Error naming both files when the profile records the checksum of its
// table and the table `lutFile` (read unless `lut` is given) has another: the
// table is not the one compiled with this profile. Profiles without a recorded
// checksum, and missing tables, pass.
void CheckLutChecksum(const std::string& profilePath, const std::string& lutFile, const ProfileLut* lut = nullptr);
// Replaces the table by the one in `file` (none when it is missing or short).
void LoadLut(ProfileTransform& t, const std::string& file);
// The file of the lookup table of a (completed) profile name: "CIECAM97LUT"
// (a bare name beside the profile), else the profile with extension ".LUT" when
// that exists; empty for none.
std::string ProfileLutFile(const std::string& profilePath);
// Why an existing profile file cannot print, as a message that names the file
// and the fix; empty when it is a profile of this driver with a whole, valid
// lookup table. Catches ICC colour profiles and measurement files given in
// place of a compiled profile, profiles of other printers, uncompiled
// profiles and missing, short or foreign lookup tables.
std::string ProfileProblem(const std::string& profilePath);

// Makes `record` the current GMA definition: CurrentGma, the mapped source
// boundary and the preview palette follow.
void ApplyJobGma(ColourContext& cc, const GmaRecord& record);

// Ink amounts Black, Cyan, Magenta, Yellow, fifth, sixth (0..255, 0 = no ink)
// of an RGB colour (0..255 each) or, in Lab mode, an L*a*b* colour. No table:
// all zero.
std::array<int, 6> ColourToInks(const ProfileTransform& t, const ColourContext& cc, int c1, int c2, int c3,
                                bool labMode);

// The plane values (Black .. eighth ink, 255 = no ink) of one ink-table node.
std::array<std::uint8_t, 8> NodeInks(const ProfileTransform& t, const ColourContext& cc, const GcrRecord& gcr,
                                     int c1, int c2, int c3, bool labMode);

// NodeInks prepared once for many colours. Reads only; several threads may
// use one converter at once while nothing changes the state it refers to.
class NodeInkConverter {
 public:
  NodeInkConverter(const ProfileTransform& t, const ColourContext& cc, const GcrRecord& gcr);
  std::array<int, 6> ColourToInks(int c1, int c2, int c3, bool labMode) const;
  std::array<std::uint8_t, 8> NodeInks(int c1, int c2, int c3, bool labMode) const;
  const InkGenerator& Generator() const { return Gen_; }

 private:
  const ProfileTransform& T_;
  const ColourContext& Cc_;
  InkGenerator Gen_;
};

}  // namespace kr
