// Little-endian field access for fixed-layout records. Every access goes through
// memcpy of the bytes, never through a pointer to an unaligned field.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kr::le {

static_assert(std::endian::native == std::endian::little, "record I/O assumes a little-endian host");

template <typename T>
inline T Get(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Put(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline std::int16_t GetI16(const std::uint8_t* p) { return Get<std::int16_t>(p); }
inline std::int32_t GetI32(const std::uint8_t* p) { return Get<std::int32_t>(p); }
inline std::uint32_t GetU32(const std::uint8_t* p) { return Get<std::uint32_t>(p); }
inline float GetF32(const std::uint8_t* p) { return Get<float>(p); }
inline double GetF64(const std::uint8_t* p) { return Get<double>(p); }
inline void PutI16(std::uint8_t* p, std::int16_t v) { Put(p, v); }
inline void PutI32(std::uint8_t* p, std::int32_t v) { Put(p, v); }
inline void PutU32(std::uint8_t* p, std::uint32_t v) { Put(p, v); }
inline void PutF32(std::uint8_t* p, float v) { Put(p, v); }
inline void PutF64(std::uint8_t* p, double v) { Put(p, v); }

}  // namespace kr::le
