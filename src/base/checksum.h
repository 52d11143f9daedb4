// A fast content checksum (four 64-bit multiplicative lanes) as 16 upper-case
// hex digits: for telling whether two files hold the same bytes, not for
// security.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kr {

std::string ContentChecksum(std::span<const std::uint8_t> data);

}  // namespace kr
