// PNG, JPEG and TIFF through kestrane's image reader: an image opens with a
// positive size and a known sample layout and gives its rows, page after page,
// or is refused with the file named. Rows are read up to a pixel budget so one
// input stays quick.
#include <stdexcept>
#include <vector>

#include "fuzz_util.h"
#include "image_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = krfuzz::WriteScratch("image.bin", data, size);
  try {
    auto img = kestrane::OpenImage(path);
    std::size_t budget = 1u << 21;
    for (int page = 0; page < 4; ++page) {
      KR_CHECK(img->Width() > 0 && img->Height() > 0);
      KR_CHECK(img->Bits() == 8 || img->Bits() == 16);
      KR_CHECK(img->Channels() >= 1 && img->Channels() <= 4);
      const auto w = static_cast<std::size_t>(img->Width());
      for (int r = 0; r < img->Height() && budget >= w; ++r, budget -= w) KR_CHECK(img->ReadSamples() != nullptr);
      if (!img->NextPage()) break;
    }
  } catch (const std::runtime_error& e) {
    KR_CHECK(krfuzz::Contains(e.what(), path));
  }
  return 0;
}
