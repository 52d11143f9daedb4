// Writes a test image for the kestrane benchmarks: a smooth colour field of
// W x H pixels as PNG, JPEG, TIFF or BigTIFF (uncompressed or deflate), with
// an ICC profile embedded when given. Rows are written one at a time, so any
// height fits in a few kilobytes of memory.
// KR_ONE_STRIP=1 writes TIFF as a single strip (the whole image).
// Usage: make_image FORMAT W H OUT [ICC]   FORMAT: png jpeg tiff tiff-deflate bigtiff tiff16 tiff-lab
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Paints rows from a formula and feeds them to the encoder that the format argument picks, so
// equal sizes give the same samples in each 8-bit format before compression. main reads the
// arguments and the optional profile, then calls Png, Jpeg or Tiff, whose result becomes the exit
// status. Each encoder sets its header fields first, then calls Fill for y from 0 to h - 1 and
// writes the row before the next one overwrites it. Fill needs a row of at least 3 * w bytes.
void Fill(std::vector<std::uint8_t>& row, int w, int y) {
  for (int x = 0; x < w; ++x) {
    // Red spans 0 to 255 over the width: with w = 256 the divisor is 255 and red equals x. A width
    // of 1 divides by 1 instead of 0.
    row[3 * x] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
    // Green wraps at 256: x = 2600, y = 10 gives 70 + 200 = 270, stored as 14.
    row[3 * x + 1] = static_cast<std::uint8_t>((y * 7 + x / 13) & 0xFF);
    row[3 * x + 2] = static_cast<std::uint8_t>(255 - ((x + y) & 0xFF));
  }
}

int Png(const std::string& out, int w, int h, const std::string& icc) {
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // PNG stores whole pixels per metre: 360 / 0.0254 = 14173.2, cut to 14173.
  png_set_pHYs(png, info, 14173, 14173, PNG_RESOLUTION_METER);  // 360 dpi
  // The profile must be set before png_write_info, which writes it ahead of the pixel data.
  if (!icc.empty())
    png_set_iCCP(png, info, "icc", 0, reinterpret_cast<png_const_bytep>(icc.data()), static_cast<png_uint_32>(icc.size()));
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    Fill(row, w, y);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only here; it then returns
  // 1.
  return std::fclose(f) != 0;
}

int Jpeg(const std::string& out, int w, int h, const std::string& icc) {
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 1;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space set already, and resets the density fields, so the 360 dpi below must
  // follow it.
  jpeg_set_defaults(&c);
  c.density_unit = 1;
  c.X_density = c.Y_density = 360;
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes the profile only after jpeg_start_compress and before the first scanline.
  if (!icc.empty()) jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned>(icc.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    Fill(row, w, y);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) != 0;
}

int Tiff(const std::string& out, int w, int h, const std::string& icc, bool big, bool deflate, bool wide,
         bool lab = false) {
  TIFF* t = TIFFOpen(out.c_str(), big ? "w8" : "w");
  if (!t) return 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  // The Lab variant only changes the label: Fill's bytes go out unchanged, and a reader takes the
  // second and third samples as signed, so 200 means -56.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, lab ? PHOTOMETRIC_CIELAB : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
  // Any non-empty KR_ONE_STRIP, even "0", selects the single strip. Otherwise 100 rows make 7
  // strips, the last with 4 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (std::getenv("KR_ONE_STRIP") && *std::getenv("KR_ONE_STRIP")) ? h : 16);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 360.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 360.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (!icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  std::vector<std::uint16_t> row16(wide ? static_cast<std::size_t>(w) * 3 : 0);
  for (int y = 0; y < h; ++y) {
    Fill(row, w, y);
    if (wide) {
      // Multiplying by 257 repeats the byte in both halves, so the full range is kept: 255 becomes
      // 65535 and 128 becomes 32896.
      for (std::size_t i = 0; i < row.size(); ++i) row16[i] = static_cast<std::uint16_t>(row[i] * 257);
      if (TIFFWriteScanline(t, row16.data(), static_cast<uint32_t>(y), 0) < 0) return 1;
    } else if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      return 1;
    }
  }
  // Writes the pending strip and the directory; without it the file could not be read back.
  TIFFClose(t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_image png|jpeg|tiff|tiff-deflate|bigtiff|tiff16 W H OUT [ICC]\n");
    return 2;
  }
  const std::string format = argv[1], out = argv[4];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  std::string icc;
  if (argc > 5) {
    std::ifstream in(argv[5], std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that yields no bytes leaves icc
    // empty, and the encoders then embed nothing.
    icc.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (format == "png") return Png(out, w, h, icc);
  if (format == "jpeg") return Jpeg(out, w, h, icc);
  if (format == "tiff") return Tiff(out, w, h, icc, false, false, false);
  if (format == "tiff16") return Tiff(out, w, h, icc, false, false, true);
  if (format == "tiff-deflate") return Tiff(out, w, h, icc, false, true, false);
  if (format == "tiff-lab") return Tiff(out, w, h, icc, false, false, false, true);
  if (format == "bigtiff") return Tiff(out, w, h, icc, true, false, false);
  std::fprintf(stderr, "make_image: unknown format %s\n", format.c_str());
  return 2;
}
