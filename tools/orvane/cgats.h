// CGATS measurement files (CGATS.17 as ArgyllCMS ".ti3" files and the published
// press characterisations use it) and their import into a profile.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::orvane {

struct CgatsTable {
  std::string FileType;                         // the identifier line, e.g. "CTI3"
  std::map<std::string, std::string> Keywords;  // upper-cased names -> values (quotes removed)
  std::vector<std::string> Fields;              // data format, upper-cased
  std::vector<std::vector<std::string>> Rows;   // one entry per field
  int Line = 0;                                 // where the table starts (1-based)

  // Index of a field (case-insensitive), -1 when absent.
  int Field(std::string_view name) const;
};

// Every table of the text. Throws Error naming the line for a data block whose
// values do not fill whole rows, a data block without a format, or unterminated
// blocks and quotes.
std::vector<CgatsTable> ParseCgats(std::string_view text);

struct ImportOptions {
  int InkSet = 0;                  // index into the ink-set names
  int Resolution = 360;            // dpi
  std::string Media = "GENERIC";   // media category
  std::optional<double> InkLimit;  // percent; default TOTAL_INK_LIMIT of the file, else the largest measured total
  std::string Description;         // default the file's DESCRIPTOR, else `sourceName`
};

// A profile (INI text) with "Profile Info", "Search Info", "PrintedSettings" and
// "SWATCHES" from the first table with CMYK device values (CMYK_C, CMYK_M,
// CMYK_Y, CMYK_K in percent) and XYZ (XYZ_X/Y/Z, Y = 100 for the perfect white)
// or D50 L*a*b* (LAB_L/A/B) readings. Throws Error for a file without such a
// table, device values outside 0..100 %, non-numeric or negative readings, or
// bad options.
std::string ProfileFromCgats(std::string_view text, const std::string& sourceName, const ImportOptions& options);

}  // namespace kr::orvane
