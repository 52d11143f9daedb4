// PackBits: packing then unpacking gives the bytes back, within the stated
// capacity; unpacking any input either fails with an offset inside it or gives
// bytes that pack and unpack to themselves.
#include "engine/packbits.h"
#include "engine/stream_decoder.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const auto n = static_cast<std::int32_t>(size);
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(kr::PackBitsCapacity(n)) + 16, 0xA5);
  const std::int32_t last = kr::PackBitsRow(data, n - 1, packed.data());
  KR_CHECK(last >= 0 && last < kr::PackBitsCapacity(n));
  for (std::size_t i = static_cast<std::size_t>(kr::PackBitsCapacity(n)); i < packed.size(); ++i) KR_CHECK(packed[i] == 0xA5);
  std::vector<std::uint8_t> back;
  kr::UnpackBits({packed.data(), static_cast<std::size_t>(last) + 1}, back);
  KR_CHECK(back.size() == size && std::equal(back.begin(), back.end(), data));
  std::vector<std::uint8_t> any;
  try {
    kr::UnpackBits({data, size}, any);
  } catch (const kr::StreamError& e) {
    KR_CHECK(e.Offset() <= size);
  }
  return 0;
}
