// The printer description filled by Query_Printer (580 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/settings_block.h"

namespace kr {

constexpr std::size_t kPrinterInfoSize = 580;

// Writes the record into `out` (580 bytes). Bytes of a short string field past
// its characters are left as they were in the caller's buffer.
void FillPrinterInfo(std::uint8_t* out, const SettingsBlock& s);

}  // namespace kr
