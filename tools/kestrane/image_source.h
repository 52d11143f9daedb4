// Image files read row by row for printing: PNG, JPEG and TIFF (also BigTIFF
// and every page of a multi-page TIFF). Rows stream from the file, so memory
// does not grow with the height of the image (except for interlaced PNG,
// whose passes need the whole image, bounded by a limit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

// The colour model of the samples a source delivers.
enum class ColourModel { Grey, Rgb, Cmyk, Lab };

// PixelKind is what the plug-in is given without colour management.
enum class PixelKind { Rgb, Lab };

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  int Width() const { return Width_; }
  int Height() const { return Height_; }
  // Pixels per inch from the file, 0 when it has none.
  double XDpi() const { return XDpi_; }
  double YDpi() const { return YDpi_; }
  ColourModel Model() const { return Model_; }
  PixelKind Kind() const { return Model_ == ColourModel::Lab ? PixelKind::Lab : PixelKind::Rgb; }
  // Colour samples per pixel (1 grey, 3 RGB or Lab, 4 CMYK) and bits per sample (8 or 16).
  int Channels() const;
  int Bits() const { return Bits_; }
  // The ICC profile embedded in the file (PNG iCCP, JPEG APP2, TIFF tag 34675); empty for none.
  const std::vector<std::uint8_t>& EmbeddedProfile() const { return Icc_; }
  // What the reader set aside while opening (a damaged embedded profile, say).
  const std::vector<std::string>& Warnings() const { return Warnings_; }

  // Reads the next row (top to bottom) as interleaved samples, Channels() per
  // pixel, std::uint8_t or native-endian std::uint16_t by Bits(): grey and RGB
  // with alpha composited on white and grey 0 = black; CMYK 0 = no ink; Lab as
  // L* (0..255 for 0..100), a* + 128, b* + 128 (always 8 bits). The pointer
  // stays valid until the next call. Throws, naming the file, on a damaged file.
  virtual const void* ReadSamples() = 0;
  // The next row as the three planes the plug-in takes without colour
  // management: RGB and grey as blue, green, red; Lab as L*, a* + 128, b* + 128.
  // CMYK needs a colour transform (see ColourInput) and throws here.
  void ReadRow(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3);

  // Pages: 1 except for multi-page TIFF. NextPage moves to the next page (its
  // size, resolution, model and profile may differ) and returns false after the last.
  virtual int PageCount() const { return 1; }
  virtual bool NextPage() { return false; }

 protected:
  int Width_ = 0, Height_ = 0;
  double XDpi_ = 0, YDpi_ = 0;
  ColourModel Model_ = ColourModel::Rgb;
  int Bits_ = 8;
  std::vector<std::uint8_t> Icc_;
  std::vector<std::string> Warnings_;
};

// Opens a PNG, JPEG or TIFF file, chosen by its first bytes. Throws
// std::runtime_error naming the file for anything it cannot print.
std::unique_ptr<ImageSource> OpenImage(const std::string& path);

// Converts one row of samples (as ReadSamples delivers them, without a colour
// transform) to the plug-in's three planes; CMYK is not convertible this way.
void SamplesToPlanes(ColourModel model, int bits, const void* samples, int width, std::uint8_t* c1,
                     std::uint8_t* c2, std::uint8_t* c3);

}  // namespace kestrane
