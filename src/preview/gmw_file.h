// GMA window list files (".gmw"): section "GMA WINDOWS" with "PROFILENAME" and
// "COUNT", then one GMA definition per window in sections "GMW_0" ..
// "GMW_<COUNT-1>", in window order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/gma_record.h"

namespace kr {

class IniFile;

inline constexpr const char* kGmwSection = "GMA WINDOWS";
// Most windows a list file opens.
inline constexpr int kGmaWindowLimit = 64;
// Most windows a sample sheet prints.
inline constexpr int kMaxSampleWindows = 36;

// The whole file as text: the definitions, then "GMA WINDOWS".
std::string WindowListText(const std::string& profileName, std::span<const GmaRecord> records);
// Writes the file once, atomically: when anything fails the old file stays as
// it was. Throws IoError naming the file.
void SaveWindowListFile(const std::string& fileName, const std::string& profileName,
                        std::span<const GmaRecord> records);

struct WindowListFile {
  std::string ProfileName;
  std::int32_t StoredCount = 0;  // "COUNT" as written (0 when absent)
  // The definitions read: COUNT capped at the sections present from "GMW_0" on
  // without a gap and at kGmaWindowLimit.
  std::vector<GmaRecord> Records;
};
// Reads a list file (a missing file reads as COUNT 0). Throws Error naming the
// file and the section when a definition is damaged; nothing is returned half.
WindowListFile ReadWindowListFile(const std::string& fileName);
// The same from a file already read (its path names it in errors).
WindowListFile ReadWindowList(const IniFile& ini);

// folder + "GMW" + four digits + ".GMW" with the first number from 1 up whose
// file does not exist. Throws Error when 1..9999 are all taken.
std::string NextSampleFileName(const std::string& folder);

}  // namespace kr
