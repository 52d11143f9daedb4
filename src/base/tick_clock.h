// Millisecond tick count (wraps like a 32-bit tick counter).
#pragma once

#include <chrono>
#include <cstdint>

namespace kr {

inline std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kr
