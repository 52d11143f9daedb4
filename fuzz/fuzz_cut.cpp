// Cut files: read or refused with the file named; what is read is finite.
#include <cmath>
#include <stdexcept>

#include "cut_path.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = krfuzz::WriteScratch("contour.cut", data, size);
  try {
    for (const auto& c : kestrane::ReadCutPath(path)) KR_CHECK(std::isfinite(c.X) && std::isfinite(c.Y));
  } catch (const std::runtime_error& e) {
    KR_CHECK(krfuzz::Contains(e.what(), path));
  }
  return 0;
}
