// Saved patch files: 32-bit bitmaps read byte for byte, everything else refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/errors.h"
#include "calibration/ink_bitmap_file.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

using Owned = std::unique_ptr<KRBitmap, void (*)(KRBitmap*)>;

// The process id in the folder name keeps parallel runs apart. A name used twice in one run gives
// the same path, so the later write replaces the earlier file.
fs::path Scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("kr-inkbmp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Put(const fs::path& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; }
// Writes v low byte first, the order BMP headers use: 70000 (0x11170) becomes 70 11 01 00. The
// string must already hold at + 4 bytes.
void Set32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// The fill formula gives all 24 bytes different values, up to 40 + 20 + 3 + 60 = 123, so a swapped
// row, pixel or channel shows up. The fourth byte of each pixel has to survive the file as well.
TEST(InkBitmapFile, RoundTripKeepsTheCodeByteAndRowOrder) {
  Owned bm(NewBitmap(3, 2, 32), FreeBitmap);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 4; ++k) bm->Bits[y * bm->Stride + 4 * x + k] = static_cast<std::uint8_t>(40 * y + 10 * x + k + (k == 3 ? 60 : 0));
  const fs::path p = Scratch("round.INK");
  WriteInkBitmapFile(p, *bm);
  Owned back(ReadInkBitmapFile(p), FreeBitmap);
  ASSERT_EQ(back->Width, 3);
  ASSERT_EQ(back->Height, 2);
  ASSERT_EQ(back->BitsPerPixel, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(back->Bits[y * back->Stride + x], bm->Bits[y * bm->Stride + x]) << y << "," << x;
  // A top-down file (negative height) reads the same.
  std::string b = Bytes(p);
  std::string topDown = b;
  // Offset 22 is the BMP height. The pixels start at 54 (14 + 40 header bytes) with 3 x 4 = 12
  // bytes a row, so a negative height needs the rows at 54 and 66 swapped to describe the same
  // picture.
  Set32(topDown, 22, static_cast<std::uint32_t>(-2));
  topDown.replace(54, 12, b.substr(66, 12));
  topDown.replace(66, 12, b.substr(54, 12));
  Put(p, topDown);
  Owned td(ReadInkBitmapFile(p), FreeBitmap);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(td->Bits[x], bm->Bits[x]);
}

TEST(InkBitmapFile, RefusesOtherDepthsDamageAndOversize) {
  Owned bm(NewBitmap(4, 4, 32), FreeBitmap);
  const fs::path good = Scratch("good.INK");
  WriteInkBitmapFile(good, *bm);
  const std::string b = Bytes(good);
  struct Case {
    const char* Name;
    std::string Data;
    const char* Says;
  };
  std::string depth24 = b;
  // The edits below go by BMP offset: 28 holds the bit depth, 30 the compression, 18 the width, 22
  // the height and 10 the start of the pixels.
  depth24[28] = 24;
  std::string rle = b;
  Set32(rle, 30, 1);
  std::string wide = b;
  Set32(wide, 18, 70000);
  std::string huge = b;
  // Each side is under 65536 here, so only a limit on the product, 400 million pixels, can refuse
  // this one.
  Set32(huge, 18, 20000);
  Set32(huge, 22, 20000);
  std::string farOffset = b;
  Set32(farOffset, 10, 1u << 30);
  const Case cases[] = {
      {"24-bit", depth24, "32 bits per pixel"},
      {"compressed", rle, "compressed"},
      {"wider than 65536", wide, "too large"},
      {"above the pixel cap", huge, "too large"},
      {"short", b.substr(0, b.size() - 1), "shorter than its image"},
      {"offset past the end", farOffset, "shorter than its image"},
      {"no header", std::string("PNG data"), "not a saved patch file"},
      {"empty", std::string(), "not a saved patch file"},
  };
  for (const Case& c : cases) {
    const fs::path p = Scratch("bad.INK");
    Put(p, c.Data);
    try {
      Owned r(ReadInkBitmapFile(p), FreeBitmap);
      ADD_FAILURE() << c.Name << " was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << c.Name << " names the file";
    }
  }
}
