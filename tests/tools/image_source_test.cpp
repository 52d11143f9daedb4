// The host's image readers, on small files written here with the same libraries.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "image_source.h"
#include "row_prefetch.h"

namespace fs = std::filesystem;
using kestrane::OpenImage;
using kestrane::PixelKind;

namespace {

// Pixel (x, y) of the test pattern: distinct values per channel and position.
std::uint8_t R(int x, int y) { return static_cast<std::uint8_t>(x * 20 + y); }
// The cast keeps the low eight bits, so the pattern wraps on wider images: at x = 36, y = 0 the
// sum is -160 and the stored value 96.
std::uint8_t G(int x, int y) { return static_cast<std::uint8_t>(200 - x * 10 + y * 3); }
std::uint8_t B(int x, int y) { return static_cast<std::uint8_t>(x * y + 7); }

// Gives each test a folder of its own, writers that make PNG and TIFF files from a per-pixel
// function, and ReadAll to collect what the reader returns. The folder is removed with its
// contents after the test.
class ToolsImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's files.
    Dir = fs::temp_directory_path() / ("kr-images-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string File(const char* name) { return (Dir / name).string(); }

  // px writes the bytes of one pixel as the file stores them, so 16-bit samples go high byte
  // first. bytesPerPixel must agree with colourType and depth (3 for 8-bit RGB, 2 for 16-bit
  // grey), because libpng works out the row length from the header and reads that much from each
  // row pointer.
  void WritePng(const std::string& path, int w, int h, int colourType, int depth, bool interlace,
                const std::function<void(int, int, std::uint8_t*)>& px, int bytesPerPixel) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colourType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores whole pixels per metre, so 300 dpi cannot be exact: 11811 * 0.0254 = 299.9994.
    // The tests therefore compare with a tolerance.
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
    png_write_info(png, info);
    // The whole image is kept in memory because png_write_image takes all row pointers at once and
    // goes over them several times when the file is interlaced.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w * h * bytesPerPixel));
    std::vector<png_bytep> ptrs(h);
    for (int y = 0; y < h; ++y) {
      ptrs[y] = rows.data() + y * w * bytesPerPixel;
      for (int x = 0; x < w; ++x) px(x, y, ptrs[y] + x * bytesPerPixel);
    }
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }

  // T decides the bit depth (8 for uint8_t, 16 for uint16_t), and px fills spp samples of one
  // pixel. A nonzero extra marks one of those samples as alpha, so spp has to count it: RGB with
  // alpha is spp 4 and extra 1.
  template <typename T>
  void WriteTiff(const std::string& path, int w, int h, int spp, int photo, bool tiled,
                 const std::function<void(int, int, T*)>& px, int extra = 0) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<int>(sizeof(T) * 8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The two resolutions differ so that swapped axes would show, and they are per centimetre so
    // that the reader has to convert: 72 * 2.54 = 182.88 dpi across and 36 * 2.54 = 91.44 dpi
    // down.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 36.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    if (extra) {
      // Unassociated alpha means the colour samples are not yet multiplied by alpha, so the reader
      // has to blend them with the paper itself.
      uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types);
    }
    std::vector<T> img(static_cast<std::size_t>(w * h * spp));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px(x, y, img.data() + (y * w + x) * spp);
    if (tiled) {
      // TIFF requires tile sides to be multiples of 16. An image of 37 x 21 pixels takes three
      // tiles across and two down.
      const int tw = 16, th = 16;
      TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
      TIFFSetField(t, TIFFTAG_TILELENGTH, th);
      std::vector<T> tile(static_cast<std::size_t>(tw * th * spp));
      for (int y0 = 0; y0 < h; y0 += th)
        for (int x0 = 0; x0 < w; x0 += tw) {
          // Tiles at the right and bottom edges are only partly covered by the image. Without the
          // clearing, their padding would hold samples of the tile before. With w = 37 the tile at
          // x0 = 32 gets five columns, and the other eleven stay zero.
          std::fill(tile.begin(), tile.end(), T(0));
          for (int y = 0; y < th && y0 + y < h; ++y)
            for (int x = 0; x < tw && x0 + x < w; ++x)
              for (int s = 0; s < spp; ++s) tile[(y * tw + x) * spp + s] = img[((y0 + y) * w + x0 + x) * spp + s];
          // libtiff finds the tile from the pixel coordinates it is given, here the tile's top
          // left corner, and takes a full tile of samples, padding included.
          TIFFWriteTile(t, tile.data(), x0, y0, 0, 0);
        }
    } else {
      // Three rows per strip make seven strips of a 21-row image, so reading has to cross strip
      // borders. Rows are written in order, as compressed strips need.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
      for (int y = 0; y < h; ++y) TIFFWriteScanline(t, img.data() + y * w * spp, y, 0);
    }
    // Closing flushes the last data and writes the directory; the file can only be opened for
    // reading after this.
    TIFFClose(t);
  }

  // One plane per output of ReadRow, indexed [y][x]. For RGB images C1 is blue, C2 green and C3
  // red; for CIELab they are L, a and b.
  struct Rows {
    std::vector<std::vector<std::uint8_t>> C1, C2, C3;
  };
  // Calls ReadRow Height() times, so the image must still be at its first row, and it is used up
  // afterwards.
  Rows ReadAll(kestrane::ImageSource& img) {
    Rows r;
    for (int y = 0; y < img.Height(); ++y) {
      std::vector<std::uint8_t> a(img.Width()), b(img.Width()), c(img.Width());
      img.ReadRow(a.data(), b.data(), c.data());
      r.C1.push_back(a);
      r.C2.push_back(b);
      r.C3.push_back(c);
    }
    return r;
  }
  fs::path Dir;
};

}  // namespace

TEST_F(ToolsImages, PngVariantsReadAsBlueGreenRed) {
  const int w = 9, h = 7;
  // Px gives the bytes to store and Want the red, green and blue values expected back, which
  // differ where the reader blends alpha or reduces 16 bits to 8.
  struct Case {
    const char* Name;
    int Type, Depth, Bpp;
    bool Interlace;
    std::function<void(int, int, std::uint8_t*)> Px;
    std::function<std::array<int, 3>(int, int)> Want;  // r, g, b
  };
  // For rgba.png, black at alpha 128 over white leaves 255 - 128 = 127, and alpha 0 in column 0
  // leaves 255. For grey16.png, multiplying by 257 puts the same byte in both halves (62 becomes
  // 0x3E3E), so the 8-bit result is exactly v.
  const Case cases[] = {
      {"rgb.png", PNG_COLOR_TYPE_RGB, 8, 3, false,
       [](int x, int y, std::uint8_t* p) { p[0] = R(x, y); p[1] = G(x, y); p[2] = B(x, y); },
       [](int x, int y) { return std::array<int, 3>{R(x, y), G(x, y), B(x, y)}; }},
      {"interlaced.png", PNG_COLOR_TYPE_RGB, 8, 3, true,
       [](int x, int y, std::uint8_t* p) { p[0] = R(x, y); p[1] = G(x, y); p[2] = B(x, y); },
       [](int x, int y) { return std::array<int, 3>{R(x, y), G(x, y), B(x, y)}; }},
      {"rgba.png", PNG_COLOR_TYPE_RGBA, 8, 4, false,  // half-transparent black on white paper: mid grey
       [](int x, int, std::uint8_t* p) { p[0] = p[1] = p[2] = 0; p[3] = x == 0 ? 0 : 128; },
       [](int x, int) { return x == 0 ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{127, 127, 127}; }},
      {"grey16.png", PNG_COLOR_TYPE_GRAY, 16, 2, false,
       [](int x, int y, std::uint8_t* p) { const int v = (x * 7 + y) * 257; p[0] = v >> 8; p[1] = v & 255; },
       [](int x, int y) { const int v = x * 7 + y; return std::array<int, 3>{v, v, v}; }},
  };
  for (const Case& c : cases) {
    WritePng(File(c.Name), w, h, c.Type, c.Depth, c.Interlace, c.Px, c.Bpp);
    auto img = OpenImage(File(c.Name));
    ASSERT_EQ(img->Width(), w);
    ASSERT_EQ(img->Height(), h);
    // The grey file reports Rgb as well: ReadRow delivers its value in all three channels.
    EXPECT_EQ(img->Kind(), PixelKind::Rgb);
    EXPECT_NEAR(img->XDpi(), 300, 0.1) << c.Name;
    const Rows rows = ReadAll(*img);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto want = c.Want(x, y);
        EXPECT_EQ(rows.C3[y][x], want[0]) << c.Name << " " << x << "," << y;
        EXPECT_EQ(rows.C2[y][x], want[1]) << c.Name << " " << x << "," << y;
        EXPECT_EQ(rows.C1[y][x], want[2]) << c.Name << " " << x << "," << y;
      }
    // All h rows are used up, so one more call must throw. With null buffers it has to do so
    // before it stores a sample.
    EXPECT_THROW(img->ReadRow(nullptr, nullptr, nullptr), std::runtime_error);
  }
}

TEST_F(ToolsImages, TiffStripsTilesGreyAndLab) {
  const int w = 37, h = 21;  // not a multiple of the tile size
  WriteTiff<std::uint8_t>(File("rgb.tif"), w, h, 3, PHOTOMETRIC_RGB, false,
                          [](int x, int y, std::uint8_t* p) { p[0] = R(x, y); p[1] = G(x, y); p[2] = B(x, y); });
  // A factor of 257 repeats the 8-bit value in both bytes (200 becomes 51400, 0xC8C8), so the
  // 16-bit tiled file must read back as the same bytes as the 8-bit striped one.
  WriteTiff<std::uint16_t>(File("rgb16t.tif"), w, h, 3, PHOTOMETRIC_RGB, true, [](int x, int y, std::uint16_t* p) {
    p[0] = R(x, y) * 257;
    p[1] = G(x, y) * 257;
    p[2] = B(x, y) * 257;
  });
  for (const char* name : {"rgb.tif", "rgb16t.tif"}) {
    auto img = OpenImage(File(name));
    EXPECT_NEAR(img->XDpi(), 72 * 2.54, 0.01);
    EXPECT_NEAR(img->YDpi(), 36 * 2.54, 0.01);
    const Rows rows = ReadAll(*img);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(rows.C3[y][x], R(x, y)) << name << " " << x << "," << y;
        ASSERT_EQ(rows.C2[y][x], G(x, y)) << name;
        ASSERT_EQ(rows.C1[y][x], B(x, y)) << name;
      }
  }
  // In a min-is-white file 0 means white, so the reader has to invert: the 10 stored at x = 10
  // comes back as 255 - 10 = 245 in every channel checked.
  WriteTiff<std::uint8_t>(File("white.tif"), w, h, 1, PHOTOMETRIC_MINISWHITE, false,
                          [](int x, int, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(x); });
  auto grey = OpenImage(File("white.tif"));
  const Rows g = ReadAll(*grey);
  EXPECT_EQ(g.C1[3][10], 245);
  EXPECT_EQ(g.C3[3][10], 245);
  // The file holds a and b as signed bytes, while the reader returns them with 128 added. At x =
  // 0, a is -20 and reads 108; at x = 36 it is 16 and reads 144; b is -5 and reads 123. L is
  // passed on as stored.
  WriteTiff<std::uint8_t>(File("lab.tif"), w, h, 3, PHOTOMETRIC_CIELAB, true, [](int x, int, std::uint8_t* p) {
    p[0] = 200;
    p[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(x - 20));
    p[2] = static_cast<std::uint8_t>(static_cast<std::int8_t>(-5));
  });
  auto lab = OpenImage(File("lab.tif"));
  EXPECT_EQ(lab->Kind(), PixelKind::Lab);
  const Rows l = ReadAll(*lab);
  EXPECT_EQ(l.C1[5][0], 200);
  EXPECT_EQ(l.C2[5][0], 128 - 20);
  EXPECT_EQ(l.C2[5][36], 128 + 16);
  EXPECT_EQ(l.C3[5][3], 123);
  // The stored blue is 0, so a reader that dropped alpha would return 0 in C1; 255 can only come
  // from blending with white.
  WriteTiff<std::uint8_t>(File("rgba.tif"), 4, 2, 4, PHOTOMETRIC_RGB, false,
                          [](int, int, std::uint8_t* p) { p[0] = 255; p[1] = p[2] = 0; p[3] = 0; }, 1);
  const Rows a = ReadAll(*OpenImage(File("rgba.tif")));
  EXPECT_EQ(a.C1[1][2], 255);  // fully transparent red is paper white
}

// JPEG is lossy, so the image is a single flat colour and the values are compared within 3 levels.
TEST_F(ToolsImages, JpegReadsWithinCompressionError) {
  const int w = 16, h = 16;
  {
    FILE* f = std::fopen(File("a.jpg").c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, which must be set before this call. They also
    // reset the density fields, so those are set after it, and before jpeg_start_compress.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 98, TRUE);
    // Unit 1 means dots per inch, so the reader should return 150 without any conversion.
    c.density_unit = 1;
    c.X_density = 150;
    c.Y_density = 150;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(w * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        row[x * 3] = 200;
        row[x * 3 + 1] = 60;
        row[x * 3 + 2] = 30;
      }
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the remaining data and the end marker to f, so it comes before the
    // compressor is destroyed and the file closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
  }
  auto img = OpenImage(File("a.jpg"));
  EXPECT_EQ(img->XDpi(), 150);
  const Rows rows = ReadAll(*img);
  EXPECT_NEAR(rows.C3[8][8], 200, 3);
  EXPECT_NEAR(rows.C2[8][8], 60, 3);
  EXPECT_NEAR(rows.C1[8][8], 30, 3);
}

TEST_F(ToolsImages, DamagedAndForeignFilesGiveClearErrors) {
  WritePng(File("ok.png"), 64, 64, PNG_COLOR_TYPE_RGB, 8, false,
           [](int x, int y, std::uint8_t* p) { p[0] = R(x, y); p[1] = G(x, y); p[2] = B(x, y) ^ (x * 31); }, 3);
  const auto size = fs::file_size(File("ok.png"));
  fs::copy_file(File("ok.png"), File("cut.png"));
  // The file keeps its first half, so its signature is intact and the damage lies further on.
  fs::resize_file(File("cut.png"), size / 2);
  { std::ofstream(File("text.png")) << "hello, not an image"; }
  EXPECT_THROW(OpenImage(File("missing.png")), std::runtime_error);
  EXPECT_THROW(OpenImage(File("text.png")), std::runtime_error);
  // Opening and reading share one try block because the error may come from either; wherever it is
  // raised, the message must name the file.
  try {
    auto img = OpenImage(File("cut.png"));
    std::vector<std::uint8_t> a(64), b(64), c(64);
    for (int y = 0; y < 64; ++y) img->ReadRow(a.data(), b.data(), c.data());
    FAIL() << "a truncated file read to the end";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cut.png"), std::string::npos) << e.what();
  }
}

namespace {
std::string Repro(const char* name) { return std::string(KR_TEST_SOURCE_DIR) + "/tests/tools/repro/" + name; }
// Counts the entries of this process's descriptor folder on Linux. The iterator's own descriptor
// is counted too, but equally in each call, so two counts can be compared.
int OpenFileCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
}  // namespace

// A file refused while it is being opened gives back its file and decoder state.
TEST_F(ToolsImages, RefusedFilesLeaveNothingOpen) {
  const int before = OpenFileCount();
  // 70 rounds of four files make 280 refused opens, so even one kind of file that kept its
  // descriptor would raise the count by 70.
  for (int i = 0; i < 70; ++i)
    for (const char* f : {"png-truncated-at-100-bytes.png", "jpg-truncated.jpg", "tiff-width-4294967280.tif",
                          "tiff-tile-16x268435456.tif"})
      EXPECT_THROW(OpenImage(Repro(f)), std::runtime_error) << f;
  EXPECT_EQ(OpenFileCount(), before);
}

// Header sizes are checked before any buffer is made from them.
TEST_F(ToolsImages, HugeHeadersAreRefusedBeforeAllocating) {
  struct Case {
    const char* File;
    const char* Says;
  };
  // Each file must be refused for its own reason, so the message is checked as well as the
  // exception type.
  for (const Case& c : {Case{"tiff-tile-16x268435456.tif", "too large"},
                        Case{"tiff-width-4294967280.tif", "beyond what can be printed"},
                        // found by the image fuzz target: 234 bytes that took 16 s
                        Case{"jpeg-progressive-65500x65500.jpg", "is decoded whole"}}) {
    try {
      OpenImage(Repro(c.File));
      ADD_FAILURE() << c.File << " opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
      // rfind with position 0 matches only at the start of the string, so this demands that the
      // message begins with the file's path.
      EXPECT_EQ(std::string(e.what()).rfind(Repro(c.File), 0), 0u) << e.what();
    }
  }
  { std::ofstream(File("x")) << "x"; }
  // On Linux fopen can open a folder for reading and only the read fails, so a successful open
  // does not yet prove that there is a file.
  fs::create_directories(File("folder.png"));
  EXPECT_THROW(OpenImage(File("folder.png")), std::runtime_error);
}

// Rows made ahead on worker threads come in order (converted side by side),
// an error arrives at the row it happened on, and stopping early ends the workers.
TEST(ToolsRowPrefetch, OrderErrorsAndEarlyStop) {
  // Turns a one-byte input row into a two-byte output row, matching the row sizes 1 and 2 given to
  // RowPrefetch below. The doubled value shows that conversion took place, and the first byte
  // shows which row it was.
  auto twice = [](const std::uint8_t* in, std::uint8_t* out) {
    out[0] = in[0];
    out[1] = static_cast<std::uint8_t>(in[0] * 2);
  };
  for (int converters : {1, 3}) {
    // A plain counter, changed by the row maker without a lock: this relies on rows being made one
    // at a time and in order, even with three converters. It is declared before ahead so that it
    // outlives the workers using it.
    int made = 0;
    kestrane::RowPrefetch ahead(1, 2, 300, [&](std::uint8_t* row) { row[0] = static_cast<std::uint8_t>(made++); },
                                twice, converters, 5);
    for (int y = 0; y < 300; ++y) {
      const std::uint8_t* r = ahead.Next();
      // Bytes wrap at 256: row 299 carries 43, and its double, 598, is stored as 86.
      ASSERT_EQ(r[0], y & 0xFF) << y;
      ASSERT_EQ(r[1], (y * 2) & 0xFF) << y;
    }
    // All 300 rows have been handed out, so a further call must throw instead of waiting for a row
    // that will not come.
    EXPECT_THROW(ahead.Next(), std::runtime_error);
  }
  // Declared outside the block because the row maker uses it until failing is destroyed.
  int n = 0;
  {
    // Rows 0 to 6 succeed and the eighth throws on a worker. The seven good rows must still be
    // delivered first, and the eighth Next() must then rethrow the error with its text unchanged.
    kestrane::RowPrefetch failing(1, 2, 50, [&](std::uint8_t* row) {
      if (n == 7) throw std::runtime_error("damaged at 7");
      *row = static_cast<std::uint8_t>(n++);
    }, twice, 2);
    for (int y = 0; y < 7; ++y) EXPECT_EQ(*failing.Next(), y);
    try {
      failing.Next();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "damaged at 7");
    }
  }
  {
    // A million rows of 65536 bytes would be about 65 GB. Only one is taken before the block ends,
    // so the destructor has to stop workers that still have nearly all of the work ahead of them.
    kestrane::RowPrefetch stopped(1 << 16, 1 << 16, 1000000, [](std::uint8_t* row) { row[0] = 1; },
                                  [](const std::uint8_t* in, std::uint8_t* out) { out[0] = in[0]; }, 2, 4);
    EXPECT_EQ(stopped.Next()[0], 1);
  }  // returns: the workers stop with a few rows ahead, not a million
}

namespace {

// A flat JPEG of `components` samples per pixel (1 grey, 3 RGB, 4 CMYK), with an ICC profile when given.
void WriteJpeg(const std::string& path, int components, const std::vector<std::uint8_t>& pixel, const std::string& icc) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = components;
  // The colour space must agree with the number of components and be set before jpeg_set_defaults,
  // which chooses the colour space of the file from it.
  c.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 98, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The profile is stored in marker segments, which libjpeg accepts only after jpeg_start_compress
  // and before the first scanline.
  if (!icc.empty()) jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned>(icc.size()));
  std::vector<std::uint8_t> row;
  // One row of 16 equal pixels is built and then written for each of the eight lines.
  for (int x = 0; x < 16; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  for (int y = 0; y < 8; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

}  // namespace

// The colour model and the embedded profile come out as the file has them;
// CMYK with the Adobe marker is stored inverted and read back as ink amounts.
TEST_F(ToolsImages, ColourModelsAndEmbeddedProfiles) {
  const std::string icc(3000, '\x5a');  // any bytes: the reader hands them on, lcms judges them
  WriteJpeg(File("cmyk.jpg"), 4, {20, 200, 120, 0}, icc);
  WriteJpeg(File("grey.jpg"), 1, {90}, "");
  struct Case {
    const char* File;
    kestrane::ColourModel Model;
    int Channels;
    bool Profile;
  };
  for (const Case& c : {Case{"cmyk.jpg", kestrane::ColourModel::Cmyk, 4, true},
                        Case{"grey.jpg", kestrane::ColourModel::Grey, 1, false}}) {
    auto img = OpenImage(File(c.File));
    EXPECT_EQ(img->Model(), c.Model) << c.File;
    EXPECT_EQ(img->Channels(), c.Channels) << c.File;
    EXPECT_EQ(img->EmbeddedProfile().size(), c.Profile ? icc.size() : 0u) << c.File;
    // ReadSamples returns the file's own channels interleaved, so the first Channels() entries are
    // the first pixel of the row.
    const auto* p = static_cast<const std::uint8_t*>(img->ReadSamples());
    if (c.Channels == 4) {
      // libjpeg writes CMYK with the Adobe marker, whose convention is inverted values.
      EXPECT_NEAR(p[0], 255 - 20, 4);
      EXPECT_NEAR(p[1], 255 - 200, 4);
      EXPECT_NEAR(p[3], 255, 4);
      std::vector<std::uint8_t> a(16), b(16), d(16);
      EXPECT_THROW(img->ReadRow(a.data(), b.data(), d.data()), std::runtime_error);  // needs a transform
    } else {
      EXPECT_NEAR(p[0], 90, 3);
    }
  }
}

// Deflate strips (one strip for the whole image, or several; with and without
// the horizontal predictor; 8 and 16 bits) read back exactly, on the reader's
// thread alone and with strips inflated ahead on two threads (five strips in
// four slots); a damaged file fails at the same row with the same message.
TEST_F(ToolsImages, DeflateStripsStreamFromTheFile) {
  const int w = 37, h = 23;
  // Values stay below 256, so the 16-bit files can store them times 251 (at most 64005) without
  // overflow. The two bytes of such a sample generally differ, which would expose swapped or
  // dropped bytes.
  auto sample = [](int x, int y, int s) { return (x * 7 + y * 13 + s * 50) % 256; };
  const char* before = std::getenv("KESTRANE_THREADS");
  // The text is copied at once because later setenv calls may invalidate the pointer from getenv.
  // Afterwards before is only tested for null.
  const std::string kept = before ? before : "";
  for (int bits : {8, 16})
    for (int predictor : {PREDICTOR_NONE, PREDICTOR_HORIZONTAL})
      for (int rowsPerStrip : {h, 5}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, predictor " + std::to_string(predictor) + ", strips of " +
                     std::to_string(rowsPerStrip));
        const std::string path = File("d.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor belongs to the deflate codec, so libtiff knows this tag only once the
        // compression has been set.
        TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
        // With h rows per strip the image is one strip; with 5, its 23 rows make five strips, the
        // last holding three rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<std::uint16_t> row16(w * 3);
        std::vector<std::uint8_t> row8(w * 3);
        for (int y = 0; y < h; ++y) {
          // Both buffers are filled again for every row, which also matters because libtiff may
          // apply the horizontal predictor in place in the buffer it is given.
          for (int i = 0; i < w * 3; ++i) {
            row8[i] = static_cast<std::uint8_t>(sample(i / 3, y, i % 3));
            row16[i] = static_cast<std::uint16_t>(sample(i / 3, y, i % 3) * 251);
          }
          TIFFWriteScanline(t, bits == 8 ? static_cast<void*>(row8.data()) : row16.data(), y, 0);
        }
        TIFFClose(t);
        for (const char* threads : {"1", "8"}) {
          SCOPED_TRACE(std::string("KESTRANE_THREADS=") + threads);
          ::setenv("KESTRANE_THREADS", threads, 1);
          auto img = OpenImage(path);
          for (int y = 0; y < h; ++y) {
            const void* p = img->ReadSamples();
            // Samples are interleaved, so i / 3 is the pixel and i % 3 the channel: i = 7 is the
            // green sample of pixel 2.
            for (int i = 0; i < w * 3; ++i) {
              const int want = bits == 8 ? sample(i / 3, y, i % 3) : sample(i / 3, y, i % 3) * 251;
              const int got =
                  bits == 8 ? static_cast<const std::uint8_t*>(p)[i] : static_cast<const std::uint16_t*>(p)[i];
              ASSERT_EQ(got, want) << "row " << y << " sample " << i;
            }
          }
        }
        {
          // Garbage over the compressed data of the third strip, or of the one strip.
          std::uint64_t at = 40;
          if (rowsPerStrip != h) {
            TIFF* r = TIFFOpen(path.c_str(), "r");
            // Strips count from 0, so 2 is the third, holding rows 10 to 14. The added 2 steps
            // over the two-byte zlib header, so the damage begins in the deflate data itself.
            at = TIFFGetStrileOffset(r, 2) + 2;
            TIFFClose(r);
          }
          // Opening for both input and output keeps the existing content; output alone would empty
          // the file.
          std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
          f.seekp(static_cast<std::streamoff>(at));
          const std::string junk(60, '\xff');
          f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        // The run with one thread stores its message and row count here, and the run with eight
        // threads must match both.
        std::string oneThread;
        int oneThreadRows = -1;
        for (const char* threads : {"1", "8"}) {
          SCOPED_TRACE(std::string("KESTRANE_THREADS=") + threads);
          ::setenv("KESTRANE_THREADS", threads, 1);
          // Lives outside the try block so that the handler can read it. It goes up only after
          // ReadSamples has returned, so it is the number of rows read before the failure.
          int rows = 0;
          try {
            auto cut = OpenImage(path);
            for (; rows < h; ++rows) cut->ReadSamples();
            ADD_FAILURE() << "a cut file read to the end";
          } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            // -1 marks that no failure has been recorded yet, since a real count may be 0.
            if (oneThreadRows < 0) {
              oneThread = e.what();
              oneThreadRows = rows;
              // With five rows per strip, the two strips before the damaged one hold rows 0 to 9,
              // so at least ten rows must have been read.
              if (rowsPerStrip != h) EXPECT_GE(rows, 2 * rowsPerStrip) << "the strips before the damaged one read";
            } else {
              EXPECT_EQ(e.what(), oneThread);
              EXPECT_EQ(rows, oneThreadRows);
            }
          }
        }
      }
  // The environment is shared by the whole process, so the earlier value is put back, or the
  // variable removed if there was none.
  if (before) ::setenv("KESTRANE_THREADS", kept.c_str(), 1);
  else ::unsetenv("KESTRANE_THREADS");
}

// A multi-page deflate TIFF with strips inflated ahead: a page left half read
// and the next page read whole (the threads of a page stop before the next
// page's directory is read).
TEST_F(ToolsImages, DeflatePagesReadOneAfterAnother) {
  const std::string path = File("pages.tif");
  // At two rows per strip the pages have five and four strips, and each ends in a strip of a
  // single row.
  const int w = 11, heights[2] = {9, 7};
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < 2; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, heights[page]);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<std::uint8_t> row(w * 3);
    for (int y = 0; y < heights[page]; ++y) {
      for (int x = 0; x < w; ++x) {
        // Red is shifted by 50 on the second page, so a row left over from the first page cannot
        // pass for one of the second: at x = 0, y = 0 they hold 0 and 50.
        row[3 * x] = R(x, y + page * 50);
        row[3 * x + 1] = G(x, y);
        row[3 * x + 2] = B(x, y);
      }
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    // Ends the page and starts an empty directory, which is why the loop sets every tag again for
    // the next page.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  const char* before = std::getenv("KESTRANE_THREADS");
  const std::string kept = before ? before : "";
  ::setenv("KESTRANE_THREADS", "8", 1);
  auto img = OpenImage(path);
  ASSERT_EQ(img->PageCount(), 2);
  // Three of the nine rows use up the first strip and stop halfway through the second, so the page
  // is left while strips are still to come.
  for (int y = 0; y < 3; ++y) ASSERT_EQ(static_cast<const std::uint8_t*>(img->ReadSamples())[0], R(0, y));
  ASSERT_TRUE(img->NextPage());
  // Height() must now describe the second page; the reading loop below depends on its seven rows.
  ASSERT_EQ(img->Height(), 7);
  for (int y = 0; y < 7; ++y) {
    const auto* p = static_cast<const std::uint8_t*>(img->ReadSamples());
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(p[3 * x], R(x, y + 50)) << "row " << y;
      ASSERT_EQ(p[3 * x + 2], B(x, y)) << "row " << y;
    }
  }
  // After the last page NextPage reports the end by returning false, not by throwing.
  EXPECT_FALSE(img->NextPage());
  if (before) ::setenv("KESTRANE_THREADS", kept.c_str(), 1);
  else ::unsetenv("KESTRANE_THREADS");
}
