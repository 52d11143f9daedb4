// GMA definitions in INI sections: reading, writing and the choice of a
// profile's section by rendering intent.
#pragma once

#include <string>
#include <string_view>

#include "records/gma_record.h"

namespace kr {

class IniFile;

// Replaces `record` by the definition in `section` of `fileName`, starting from
// the reset record; sets `lcMapEnabled`. A missing file or section reads as the
// reset record. A non-number in "GMA" throws ConvertError, keeping what was read.
void ReadGma(GmaRecord& record, std::string_view section, const std::string& fileName, bool& lcMapEnabled);
// The same from a file already read.
void ReadGma(GmaRecord& record, std::string_view section, const IniFile& ini, bool& lcMapEnabled);

// Writes "DESC", "RI#", "M#", "GMA" and "H0".."H11" into `section` of `fileName`,
// keeping the file's other keys and sections. Throws IoError when it cannot be written.
void WriteGma(const GmaRecord& record, std::string_view section, const std::string& fileName);
// The same into a file held in memory (not saved).
void WriteGma(const GmaRecord& record, std::string_view section, IniFile& ini);

// The section for rendering intent `intent`: the first "GMA_<n>" (n = 0..20)
// whose "RI#" equals it, else "GMA_0".
std::string SelectGmaSection(const std::string& profileFile, int intent);

// The "GMA" / "H#" list text: each value in fixed notation with four decimals and
// a comma, then a final "0".
std::string FormatGmaList(const double* values, int count);

}  // namespace kr
