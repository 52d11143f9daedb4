// Profile information: the fields that describe a profile and match it to the
// printer settings; the search for the closest profile; the profile's default
// GMA definition; the details text of the dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/gcr_record.h"
#include "records/gma_record.h"

namespace kr {

struct ProfileInfo {
  std::string ProfileCategory;  // each text at most 20 characters
  bool GenericProfile = true;
  std::string PrinterCategory;
  std::string InkSetName;
  std::string InkCategory;
  std::string MediaCategory;
  std::string OutputCategory;
  std::int32_t XResolution = 1;
  std::int32_t YResolution = 1;  // the file has only "XResolution"
  float UcrX1 = 0, UcrY1 = 0, UcrX2 = 0, UcrY2 = 0;
  std::int32_t UcrMaxInk = 0;
  std::int32_t UcrMode = 0;
  std::int32_t InkSetNumber = 0;
};

inline constexpr std::size_t kProfileInfoTextLength = 20;

// Reads the fields of a profile file; a missing file or key gives the
// defaults, the UCR fields default to `workingGcr`.
ProfileInfo ReadProfileInfo(const std::string& profileFile, const GcrRecord& workingGcr);

// -1 when the profile or printer category differ; 0 another ink-set number;
// 1 resolutions 20 or more apart; 2 another ink category, 3 another media
// category, 4 another output category; 5 a full match. Texts compare exactly.
int ProfileMatchScore(const ProfileInfo& wanted, const ProfileInfo& candidate);

// The best-scoring "*.icc" file of `profileFolder` (the first of equal scores,
// in name order); empty when the folder holds none.
std::string FindClosestProfile(const ProfileInfo& wanted, const std::string& profileFolder,
                               const GcrRecord& workingGcr);

// Section "GAM_0" of the profile (a bare name lies in the host program's
// "Profiles/" folder) into `record`; sets `lcMapEnabled`. A bad number in the
// section throws ConvertError.
void ReadProfileGma(const std::string& profileName, GmaRecord& record, bool& lcMapEnabled);
// `record` as section "GAM_0" of the profile. Throws IoError when it cannot be written.
void WriteProfileGma(const std::string& profileName, const GmaRecord& record);

// The ink-set index of a profile's "INK_Set" name: its position among entries
// 0..10 of the ink-set table (exact comparison; the unused "?" entries never
// match), 2 when none matches.
int ProfileInkSetIndex(const std::string& inkSetName);

// The twelve lines of the details text: "Desc\t" + description, an empty
// line, "Name\t" + file name, "Ink\t" + ink set, the ink type, code and name
// after a tab, "Media\t" + media type, description and name after a tab,
// "DPI\t" + resolution and the dpi after a tab.
std::vector<std::string> ProfileDetails(const std::string& profileFile);

}  // namespace kr
