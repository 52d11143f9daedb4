// Short strings: one length byte followed by up to 255 single-byte characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// A fixed-capacity short string as it sits inside a record: the length byte and
// exactly N character bytes. Bytes past the length are kept as they are, so a
// record read and written again stays byte-identical.
template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t Capacity = N;
  std::array<std::uint8_t, N + 1> Bytes{};

  std::size_t Length() const { return std::min<std::size_t>(Bytes[0], N); }
  std::string Str() const {
    return std::string(reinterpret_cast<const char*>(Bytes.data() + 1), Length());
  }
  // Copies the text, cut to the capacity; bytes past the new length stay.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    Bytes[0] = static_cast<std::uint8_t>(n);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, Bytes.begin() + 1);
  }
  void Clear() { Bytes[0] = 0; }
  bool Empty() const { return Bytes[0] == 0; }
};

// Reads a short string at p (length byte first); the length is limited to capacity.
inline std::string ReadShortString(const std::uint8_t* p, std::size_t capacity = 255) {
  const std::size_t n = std::min<std::size_t>(p[0], capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Writes text as a short string at out (length byte first), cut to capacity.
// Bytes after the written characters are not touched.
inline void WriteShortString(std::uint8_t* out, std::string_view text, std::size_t capacity = 255) {
  const std::size_t n = std::min(text.size(), capacity);
  out[0] = static_cast<std::uint8_t>(n);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, out + 1);
}

}  // namespace kr
