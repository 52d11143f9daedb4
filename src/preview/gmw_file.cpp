/*
 * Turns GMA records into INI text and back, and finds an unused name for a sample file. Writing
 * and reading share SectionName and the section constant, so a record's index is its section
 * number in both directions. The text is complete before the file is touched, and reading from a
 * path goes through the same routine as reading an IniFile already loaded.
 */
#include "preview/gmw_file.h"

#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/gma_definitions.h"

namespace kr {

namespace {
std::string SectionName(std::size_t i) { return "GMW_" + std::to_string(i); }
}  // namespace

std::string WindowListText(const std::string& profileName, std::span<const GmaRecord> records) {
  IniFile ini = IniFile::FromText("");
  for (std::size_t i = 0; i < records.size(); ++i) WriteGma(records[i], SectionName(i), ini);
  ini.WriteString(kGmwSection, "PROFILENAME", profileName);
  ini.WriteInteger(kGmwSection, "COUNT", static_cast<std::int32_t>(records.size()));
  return ini.Text();
}

void SaveWindowListFile(const std::string& fileName, const std::string& profileName,
                        std::span<const GmaRecord> records) {
  WriteFileAtomically(fileName, WindowListText(profileName, records));
}

WindowListFile ReadWindowListFile(const std::string& fileName) { return ReadWindowList(IniFile(fileName)); }

WindowListFile ReadWindowList(const IniFile& ini) {
  const std::string& fileName = ini.Path();
  WindowListFile out;
  out.ProfileName = ini.ReadString(kGmwSection, "PROFILENAME", "");
  out.StoredCount = ini.ReadInteger(kGmwSection, "COUNT", 0);
  const int wanted = std::min(out.StoredCount, kGmaWindowLimit);
  // Stops at the first missing section: with GMW_0 and GMW_2 present only one record is read. A
  // negative count reads none, and StoredCount keeps the uncapped value.
  for (int i = 0; i < wanted && ini.SectionExists(SectionName(static_cast<std::size_t>(i))); ++i) {
    GmaRecord r{};
    bool lcMap = false;
    const std::string section = SectionName(static_cast<std::size_t>(i));
    try {
      ReadGma(r, section, ini, lcMap);
    } catch (const Error& e) {
      throw Error("The GMA window list " + fileName + " is damaged in section " + section + ": " + e.what());
    }
    out.Records.push_back(r);
  }
  return out;
}

std::string NextSampleFileName(const std::string& folder) {
  for (int n = 1; n <= 9999; ++n) {
    const std::string name = folder + FormatC("GMW%.4d.GMW", n);
    std::error_code ec;
    // An error while testing counts as not free, so a folder that cannot be examined ends in the
    // throw below.
    if (!std::filesystem::exists(name, ec) && !ec) return name;
  }
  throw Error("No free sample file name is left in " + folder);
}

}  // namespace kr
