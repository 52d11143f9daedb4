// Saved patch files (".INK"): a file either reads as a 32-bit sheet within the
// size limits, whose every byte survives writing and reading again, or is
// refused with an Error.
#include <algorithm>
#include <memory>

#include "base/errors.h"
#include "calibration/ink_bitmap_file.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = krfuzz::WriteScratch("sheet.INK", data, size);
  std::unique_ptr<KRBitmap, void (*)(KRBitmap*)> sheet(nullptr, kr::FreeBitmap);
  try {
    sheet.reset(kr::ReadInkBitmapFile(path));
  } catch (const kr::Error&) {
    return 0;
  }
  KR_CHECK(sheet && sheet->BitsPerPixel == 32 && sheet->Width > 0 && sheet->Height > 0);
  KR_CHECK(static_cast<std::int64_t>(sheet->Width) * sheet->Height <= kr::kMaxInkImagePixels);
  const std::string again = (krfuzz::ScratchDir() / "again.INK").string();
  kr::WriteInkBitmapFile(again, *sheet);
  std::unique_ptr<KRBitmap, void (*)(KRBitmap*)> back(kr::ReadInkBitmapFile(again), kr::FreeBitmap);
  KR_CHECK(back->Width == sheet->Width && back->Height == sheet->Height);
  for (int y = 0; y < sheet->Height; ++y)
    KR_CHECK(std::equal(sheet->Bits + y * sheet->Stride, sheet->Bits + y * sheet->Stride + 4 * sheet->Width,
                        back->Bits + y * back->Stride));
  return 0;
}
