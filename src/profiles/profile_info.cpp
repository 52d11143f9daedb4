/*
 * Reads profile files into comparable records and picks the one nearest to a wanted record.
 * FindClosestProfile passes each candidate through ReadProfileInfo and ProfileMatchScore and keeps
 * the best score. The same file also serves the profile's own GMA section, the ink-set lookup and
 * the dialog text, with every profile name going through CompleteProfileName first.
 */
#include "profiles/profile_info.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/gma_definitions.h"
#include "platform/folders.h"
#include "profiles/profile_file.h"
#include "records/settings_block.h"

namespace kr {

namespace {

// Texts are cut before they are compared, so two categories that agree in their first 20
// characters count as equal.
std::string Cut(std::string s) {
  if (s.size() > kProfileInfoTextLength) s.resize(kProfileInfoTextLength);
  return s;
}

std::string Read(const IniFile& ini, const ProfileTextKey& k) { return ini.ReadString(k.Section, k.Key, k.Default); }

// A link to a regular file passes, as the status follows links; an entry whose status cannot be
// read is left out.
bool IsProfileFile(const std::filesystem::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec)) return false;
  const std::string name = e.path().filename().string();
  const std::string ext = kProfileExtension;
  return name.size() >= ext.size() && SameText(std::string_view(name).substr(name.size() - ext.size()), ext);
}

}  // namespace

ProfileInfo ReadProfileInfo(const std::string& profileFile, const GcrRecord& workingGcr) {
  const IniFile ini(CompleteProfileName(profileFile));
  ProfileInfo p;
  p.ProfileCategory = Cut(Read(ini, kProfileCategoryKey));
  p.GenericProfile = ini.ReadBool(kSearchInfoSection, kGenericProfileKey, true);
  p.PrinterCategory = Cut(Read(ini, kPrinterCategoryKey));
  p.InkSetName = Cut(Read(ini, kInkSetKey));
  p.InkCategory = Cut(Read(ini, kInkCategoryKey));
  p.MediaCategory = Cut(Read(ini, kMediaCategoryKey));
  p.OutputCategory = Cut(Read(ini, kOutputCategoryKey));
  p.XResolution = ini.ReadInteger(kPrintedSettingsSection, kXResolutionKey, 1);
  p.YResolution = p.XResolution;
  p.UcrX1 = static_cast<float>(ini.ReadFloat(kPrintedSettingsSection, kUcrX1Key, workingGcr.X1));
  p.UcrY1 = static_cast<float>(ini.ReadFloat(kPrintedSettingsSection, kUcrY1Key, workingGcr.Y1));
  p.UcrX2 = static_cast<float>(ini.ReadFloat(kPrintedSettingsSection, kUcrX2Key, workingGcr.X2));
  p.UcrY2 = static_cast<float>(ini.ReadFloat(kPrintedSettingsSection, kUcrY2Key, workingGcr.Y2));
  p.UcrMaxInk = ini.ReadInteger(kPrintedSettingsSection, kUcrMaxInkKey, workingGcr.MaxInk);
  p.UcrMode = ini.ReadInteger(kPrintedSettingsSection, kUcrModeKey, workingGcr.Mode);
  p.InkSetNumber = ini.ReadInteger(kPrintedSettingsSection, kInksetNumberKey, 0);
  return p;
}

// The first difference decides, in falling order of weight, and later fields are not looked at. A
// candidate with another ink category scores 2 even when medium and output category agree.
int ProfileMatchScore(const ProfileInfo& wanted, const ProfileInfo& candidate) {
  if (wanted.ProfileCategory != candidate.ProfileCategory || wanted.PrinterCategory != candidate.PrinterCategory)
    return -1;
  if (wanted.InkSetNumber != candidate.InkSetNumber) return 0;
  // Widened to 64 bits so that the difference of two extreme values cannot overflow. Against a
  // wanted 720, a candidate of 739 passes and one of 740 scores 1.
  if (std::llabs(static_cast<long long>(wanted.XResolution) - candidate.XResolution) >= 20) return 1;
  if (wanted.InkCategory != candidate.InkCategory) return 2;
  if (wanted.MediaCategory != candidate.MediaCategory) return 3;
  if (wanted.OutputCategory != candidate.OutputCategory) return 4;
  return 5;
}

std::string FindClosestProfile(const ProfileInfo& wanted, const std::string& profileFolder,
                               const GcrRecord& workingGcr) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error code keeps a missing or unreadable folder from throwing; the loop then ends and the
  // files found so far are used.
  for (std::filesystem::directory_iterator it(profileFolder.empty() ? "." : profileFolder, ec), end;
       !ec && it != end; it.increment(ec))
    if (IsProfileFile(*it)) files.push_back(it->path().string());
  // Directory order is unspecified; sorting makes the choice among equal scores repeatable.
  std::sort(files.begin(), files.end());
  std::string best;
  int bestScore = 0;
  for (const std::string& f : files) {
    const int score = ProfileMatchScore(wanted, ReadProfileInfo(f, workingGcr));
    // The first file is taken whatever its score, even -1, so a folder with profiles yields a name
    // even when no category matches. Callers that need a real match must score the result
    // themselves. The strict comparison keeps the earlier of two equals.
    if (best.empty() || score > bestScore) {
      best = f;
      bestScore = score;
    }
  }
  return best;
}

void ReadProfileGma(const std::string& profileName, GmaRecord& record, bool& lcMapEnabled) {
  ReadGma(record, kProfileGmaSection, CompleteProfileName(profileName), lcMapEnabled);
}

void WriteProfileGma(const std::string& profileName, const GmaRecord& record) {
  WriteGma(record, kProfileGmaSection, CompleteProfileName(profileName));
}

int ProfileInkSetIndex(const std::string& inkSetName) {
  // The table's unused entries are "?": a profile naming "?" names no ink set.
  for (int i = 0; i <= 10; ++i)
    if (std::string_view(InkSetName(i)) != "?" && inkSetName == InkSetName(i)) return i;
  return 2;
}

// Texts are shown uncut here, unlike in ReadProfileInfo. A line that begins with a tab continues
// the heading above it.
std::vector<std::string> ProfileDetails(const std::string& profileFile) {
  const std::string path = CompleteProfileName(profileFile);
  const IniFile ini(path);
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {"Desc\t" + Read(ini, kProfileDesc),
          "",
          "Name\t" + name,
          "Ink\t" + Read(ini, kInkSetDesc),
          "\t" + Read(ini, kInkTypeDesc),
          "\t" + Read(ini, kInkCodeDesc),
          "\t" + Read(ini, kInkNameDesc),
          "Media\t" + Read(ini, kMediaTypeDesc),
          "\t" + Read(ini, kMediaDescDesc),
          "\t" + Read(ini, kMediaNameDesc),
          "DPI\t" + Read(ini, kResDesc),
          "\t" + Read(ini, kDpiDesc)};
}

}  // namespace kr
