// Base64 (RFC 2045 alphabet and padding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// Encodes bytes without line breaks.
std::string Base64Encode(std::span<const std::uint8_t> data);
// Strict decode: only alphabet characters and '=' padding at the end; the length
// must be a multiple of 4. Returns nothing for any other input.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

}  // namespace kr
