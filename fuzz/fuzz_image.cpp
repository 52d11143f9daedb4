// PNG, JPEG and TIFF through kestrane's image reader: an image opens with a
// positive size and gives its rows, or is refused with the file named. Rows are
// read up to a pixel budget so one input stays quick.
#include <stdexcept>
#include <vector>

#include "fuzz_util.h"
#include "image_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = krfuzz::WriteScratch("image.bin", data, size);
  try {
    auto img = kestrane::OpenImage(path);
    KR_CHECK(img->Width() > 0 && img->Height() > 0);
    const auto w = static_cast<std::size_t>(img->Width());
    if (w > 1 << 20) return 0;
    std::vector<std::uint8_t> a(w), b(w), c(w);
    const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(img->Height()), (1u << 20) / w + 1);
    for (std::size_t r = 0; r < rows; ++r) img->ReadRow(a.data(), b.data(), c.data());
  } catch (const std::runtime_error& e) {
    KR_CHECK(krfuzz::Contains(e.what(), path));
  }
  return 0;
}
