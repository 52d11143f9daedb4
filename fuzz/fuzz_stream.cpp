// Print streams: the decoder accepts a stream or refuses it with an offset
// inside the input; what it accepts is self-consistent, and every plane row
// packed again with the engine's PackBits unpacks to the same bytes.
#include <cmath>
#include <numeric>

#include "engine/packbits.h"
#include "engine/stream_decoder.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::DecodedStream s;
  try {
    s = kr::DecodeStream({data, size});
  } catch (const kr::StreamError& e) {
    KR_CHECK(e.Offset() <= size);
    KR_CHECK(*e.what() != '\0');
    return 0;
  }
  KR_CHECK(s.Planes >= 0 && s.Rows >= 0);
  KR_CHECK(s.PlaneRows.size() == static_cast<std::size_t>(s.Rows * s.Planes));
  bool ambiguous = false;
  const int bits = s.InferBitsPerDot(&ambiguous);
  KR_CHECK(bits == 1 || bits == 2);
  if (s.Width() > 0 && s.Width() * s.Rows <= 1 << 22) {
    const auto dots = kr::CountDots(s, bits);
    KR_CHECK(dots.size() == static_cast<std::size_t>(s.Planes));
    for (const auto& d : dots) KR_CHECK(std::accumulate(d.begin(), d.end(), std::int64_t{0}) == s.Width() * s.Rows);
  }
  std::vector<std::uint8_t> packed, back;
  for (const auto& row : s.PlaneRows) {
    if (row.empty()) continue;
    packed.assign(static_cast<std::size_t>(kr::PackBitsCapacity(static_cast<std::int32_t>(row.size()))), 0);
    const std::int32_t last = kr::PackBitsRow(row.data(), static_cast<std::int32_t>(row.size()) - 1, packed.data());
    back.clear();
    kr::UnpackBits({packed.data(), static_cast<std::size_t>(last) + 1}, back);
    KR_CHECK(back == row);
  }
  KR_CHECK(std::isfinite(s.CutLengthMm()) && s.CutLengthMm() >= 0);
  return 0;
}
