/*
 * Reads and writes 32-bit ink-code sheets as uncompressed BMP files. The reader loads the whole
 * file into memory, checks the header fields before relying on them, then copies pixels row by row
 * into a newly allocated bitmap. The writer builds the complete file in a string and passes it on
 * in one call. Both copy the four bytes of a pixel unchanged, so ink codes pass through without
 * colour conversion.
 */
#include "calibration/ink_bitmap_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/ini_file.h"

namespace kr {
namespace {

// BMP fields are little-endian, and assembling them bytewise avoids unaligned reads. There is no
// bounds check here: the caller must already know that at+3 lies inside the buffer.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3;

}  // namespace

// The caller owns the returned bitmap and must release it with FreeBitmap. Failures are thrown, so
// null is not used to report a bad file.
KRBitmap* ReadInkBitmapFile(const std::string& path) {
  auto refuse = [&](const std::string& why) { return Error(path + ": " + why); };
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError(path + ": cannot be opened: " + std::strerror(errno));
  // Never read more than the largest sheet allowed (plus headers).
  constexpr std::size_t kMaxFile = static_cast<std::size_t>(kMaxInkImagePixels) * 4 + 4096;
  std::vector<std::uint8_t> b;
  b.reserve(4096);
  char chunk[65536];
  // The last read usually comes up short and sets the fail state, so gcount keeps that partial
  // chunk from being dropped.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    b.insert(b.end(), chunk, chunk + in.gcount());
    if (b.size() > kMaxFile) throw refuse("the saved patch image is too large");
  }
  if (b.size() < kFileHeader + 40 || b[0] != 'B' || b[1] != 'M') throw refuse("not a saved patch file (no bitmap header)");
  const std::uint32_t offset = U32(b, 10);
  const std::uint32_t infoSize = U32(b, 14);
  if (infoSize < 40 || kFileHeader + infoSize > b.size()) throw refuse("the bitmap header is damaged");
  const std::int32_t width = static_cast<std::int32_t>(U32(b, 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(U32(b, 22));
  const std::uint16_t planes = U16(b, 26), bits = U16(b, 28);
  const std::uint32_t compression = U32(b, 30);
  if (planes != 1) throw refuse("the bitmap header is damaged");
  if (bits != 32)
    throw refuse("a saved patch image holds 32 bits per pixel; this one has " + std::to_string(bits));
  if (compression != kBiRgb && compression != kBiBitfields) throw refuse("compressed bitmaps are not saved patch images");
  // This value has no positive counterpart in 32 bits, so the negation below would overflow.
  if (rawHeight == INT32_MIN) throw refuse("the bitmap header is damaged");
  const bool topDown = rawHeight < 0;
  const std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0) throw refuse("the bitmap has no pixels");
  if (width > 65536 || height > 65536 || static_cast<std::int64_t>(width) * height > kMaxInkImagePixels)
    throw refuse("the saved patch image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // Testing offset against the size first keeps the unsigned subtraction from wrapping. Dividing
  // counts the whole rows present: a 10 x 3 image has 40-byte rows, so 119 remaining bytes give 2
  // rows and are refused.
  if (offset < kFileHeader + infoSize || offset > b.size() || (b.size() - offset) / rowBytes < static_cast<std::size_t>(height))
    throw refuse("the file is shorter than its image");
  std::unique_ptr<KRBitmap, void (*)(KRBitmap*)> out(NewBitmap(width, height, 32), FreeBitmap);
  for (std::int32_t r = 0; r < height; ++r) {
    // A positive height means the bottom row is stored first: with height 3, bitmap row 0 comes
    // from file row 2.
    const std::int32_t fileRow = topDown ? r : height - 1 - r;
    std::memcpy(out->Bits + static_cast<std::ptrdiff_t>(r) * out->Stride, b.data() + offset + fileRow * rowBytes, rowBytes);
  }
  return out.release();
}

void WriteInkBitmapFile(const std::string& path, const KRBitmap& bm) {
  if (bm.BitsPerPixel != 32 || !bm.Bits || bm.Width <= 0 || bm.Height <= 0)
    throw Error("Only 32-bit ink-code sheets are saved as patch files");
  // Four-byte pixels already meet the BMP rule of rows padded to 4 bytes. Stride may differ, so
  // rows are appended separately.
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(bm.Width) * 4;
  const std::uint32_t image = rowBytes * static_cast<std::uint32_t>(bm.Height);
  std::string out;
  out.reserve(54 + image);
  out += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header; a 10 x 3 sheet gives 54 + 120 =
  // 174.
  Put32(out, 54 + image);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(bm.Width));
  Put32(out, static_cast<std::uint32_t>(bm.Height));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, kBiRgb);
  Put32(out, image);
  Put32(out, 3937);  // 100 pixels per inch
  Put32(out, 3937);
  Put32(out, 0);
  Put32(out, 0);
  // The height was written positive, so rows must go out bottom first.
  for (std::int32_t r = bm.Height - 1; r >= 0; --r)
    out.append(reinterpret_cast<const char*>(bm.Bits + static_cast<std::ptrdiff_t>(r) * bm.Stride), rowBytes);
  WriteFileAtomically(path, out);
}

}  // namespace kr
