// Image files read row by row for printing: PNG, JPEG and TIFF. Rows stream
// from the file, so memory does not grow with the height of the image (except
// for interlaced PNG, whose passes need the whole image).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrane {

enum class PixelKind { Rgb, Lab };

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  int Width() const { return Width_; }
  int Height() const { return Height_; }
  // Pixels per inch from the file, 0 when it has none.
  double XDpi() const { return XDpi_; }
  double YDpi() const { return YDpi_; }
  PixelKind Kind() const { return Kind_; }
  // Reads the next row (top to bottom) into three planes of Width() bytes:
  // RGB images as blue, green, red (alpha composited on white); CIELab images
  // as L* (0..255 for 0..100), a* + 128, b* + 128. Throws on a damaged file.
  virtual void ReadRow(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) = 0;

 protected:
  int Width_ = 0, Height_ = 0;
  double XDpi_ = 0, YDpi_ = 0;
  PixelKind Kind_ = PixelKind::Rgb;
};

// Opens a PNG, JPEG or TIFF file, chosen by its first bytes. Throws
// std::runtime_error naming the file for anything it cannot print.
std::unique_ptr<ImageSource> OpenImage(const std::string& path);

}  // namespace kestrane
