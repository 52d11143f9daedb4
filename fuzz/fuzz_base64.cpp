// Base64: encoding then decoding gives the bytes back; a text the strict
// decoder accepts re-encodes to text that decodes to the same bytes.
#include "base/base64.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = kr::Base64Encode(bytes);
  KR_CHECK(text.size() == (size + 2) / 3 * 4);
  const auto back = kr::Base64Decode(text);
  KR_CHECK(back && std::equal(back->begin(), back->end(), data, data + size) && back->size() == size);
  const std::string_view asText(reinterpret_cast<const char*>(data), size);
  if (const auto d = kr::Base64Decode(asText)) {
    KR_CHECK(size % 4 == 0);
    const auto again = kr::Base64Decode(kr::Base64Encode(*d));
    KR_CHECK(again && *again == *d);
  }
  return 0;
}
