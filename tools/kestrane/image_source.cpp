#include "image_source.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kestrane {

namespace {

std::runtime_error Fail(const std::string& path, const std::string& what) {
  return std::runtime_error(path + ": " + what);
}

// Limits checked before any buffer is sized from a file's header, so a few
// damaged bytes cannot make the reader allocate gigabytes.
constexpr std::uint64_t kMaxWidth = 1000000;           // pixels per row
constexpr std::uint64_t kMaxHeight = 100000000;        // rows
constexpr std::uint64_t kMaxRowBytes = 64ull << 20;    // one decoded row
constexpr std::uint64_t kMaxBandBytes = 512ull << 20;  // one band of tiles, one tile, a whole interlaced image

void CheckSize(const std::string& path, std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) throw Fail(path, "the image is empty (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  if (w > kMaxWidth || h > kMaxHeight)
    throw Fail(path, "the image size " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels is beyond what can be printed (at most " + std::to_string(kMaxWidth) + " x " +
                         std::to_string(kMaxHeight) + ")");
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) throw Fail(path, std::strerror(errno));
  return f;
}

// Composites a colour channel with its alpha on white paper.
inline std::uint8_t OnWhite(unsigned c, unsigned a) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// ---- PNG ------------------------------------------------------------------

class PngSource final : public ImageSource {
 public:
  // Everything acquired lives in members, so a refusal in the constructor
  // releases the file and the decoder.
  explicit PngSource(const std::string& path) : Path_(path), File_(OpenFile(path)) {
    Png_.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngSource::OnError, &PngSource::OnWarning);
    Png_.Info = Png_.Png ? png_create_info_struct(Png_.Png) : nullptr;
    if (!Png_.Png || !Png_.Info) throw Fail(path, "out of memory");
    Info_ = Png_.Info;
    Guard([&] {
      png_init_io(Png_, File_.get());
      png_read_info(Png_, Info_);
      CheckSize(Path_, png_get_image_width(Png_, Info_), png_get_image_height(Png_, Info_));
      Width_ = static_cast<int>(png_get_image_width(Png_, Info_));
      Height_ = static_cast<int>(png_get_image_height(Png_, Info_));
      png_uint_32 xppm = 0, yppm = 0;
      int unit = 0;
      if (png_get_pHYs(Png_, Info_, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        XDpi_ = xppm * 0.0254;
        YDpi_ = yppm * 0.0254;
      }
      const int type = png_get_color_type(Png_, Info_);
      png_set_expand(Png_);  // palette and low-bit grey to 8 bits, tRNS to alpha
      png_set_scale_16(Png_);
      if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(Png_);
      png_set_add_alpha(Png_, 0xFFFF, PNG_FILLER_AFTER);  // opaque where the file has no alpha
      Passes_ = png_set_interlace_handling(Png_);
      png_read_update_info(Png_, Info_);
      if (png_get_rowbytes(Png_, Info_) != static_cast<std::size_t>(Width_) * 4)
        throw Fail(Path_, "unexpected PNG row layout");
    });
    Row_.resize(static_cast<std::size_t>(Width_) * 4);
    if (Passes_ > 1 && static_cast<std::uint64_t>(Width_) * 4 * static_cast<std::uint64_t>(Height_) > kMaxBandBytes)
      throw Fail(path, "an interlaced PNG of " + std::to_string(Width_) + " x " + std::to_string(Height_) +
                           " pixels needs the whole image in memory: save it without interlacing");
  }

  void ReadRow(std::uint8_t* b, std::uint8_t* g, std::uint8_t* r) override {
    if (Next_ >= Height_) throw Fail(Path_, "read past the last row");
    const std::uint8_t* p;
    if (Passes_ > 1) {
      // Interlaced: the passes fill the whole image before any row is complete.
      if (Whole_.empty()) {
        Whole_.resize(static_cast<std::size_t>(Width_) * 4 * Height_);
        std::vector<png_bytep> rows(static_cast<std::size_t>(Height_));
        for (int y = 0; y < Height_; ++y) rows[y] = Whole_.data() + static_cast<std::size_t>(y) * Width_ * 4;
        Guard([&] { png_read_image(Png_, rows.data()); });
      }
      p = Whole_.data() + static_cast<std::size_t>(Next_) * Width_ * 4;
    } else {
      Guard([&] { png_read_row(Png_, Row_.data(), nullptr); });
      p = Row_.data();
    }
    ++Next_;
    for (int x = 0; x < Width_; ++x, p += 4) {
      r[x] = OnWhite(p[0], p[3]);
      g[x] = OnWhite(p[1], p[3]);
      b[x] = OnWhite(p[2], p[3]);
    }
  }

 private:
  static void OnError(png_structp png, png_const_charp msg) {
    auto* self = static_cast<PngSource*>(png_get_error_ptr(png));
    self->Message_ = msg;
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}
  template <typename F>
  void Guard(F&& f) {
    if (setjmp(png_jmpbuf(Png_))) throw Fail(Path_, "damaged PNG file: " + Message_);
    f();
  }

  struct PngHandles {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngHandles() {
      if (Png) png_destroy_read_struct(&Png, &Info, nullptr);
    }
    operator png_structp() const { return Png; }
  };

  std::string Path_, Message_;
  FilePtr File_;  // declared before the decoder, so the decoder goes first
  PngHandles Png_;
  png_infop Info_ = nullptr;
  int Passes_ = 1;
  int Next_ = 0;
  std::vector<std::uint8_t> Row_, Whole_;
};

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

class JpegSource final : public ImageSource {
 public:
  // As for PNG: members own the file and the decoder, also when the constructor throws.
  explicit JpegSource(const std::string& path) : Path_(path), File_(OpenFile(path)) {
    Dec_.Info.err = jpeg_std_error(&Err_.Mgr);
    Err_.Mgr.error_exit = [](j_common_ptr c) {
      auto* e = reinterpret_cast<JpegError*>(c->err);
      (*c->err->format_message)(c, e->Message);
      std::longjmp(e->Jump, 1);
    };
    Err_.Mgr.output_message = [](j_common_ptr) {};
    Guard([&] {
      jpeg_create_decompress(&Dec_.Info);
      Dec_.Created = true;
      jpeg_stdio_src(&Dec_.Info, File_.get());
      jpeg_read_header(&Dec_.Info, TRUE);
      CheckSize(Path_, Dec_.Info.image_width, Dec_.Info.image_height);
      if (Dec_.Info.jpeg_color_space == JCS_CMYK || Dec_.Info.jpeg_color_space == JCS_YCCK)
        Unsupported_ = "CMYK JPEG files are not supported; convert the image to RGB";
      else {
        Dec_.Info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&Dec_.Info);
      }
    });
    if (!Unsupported_.empty()) throw Fail(path, Unsupported_);
    Width_ = static_cast<int>(Dec_.Info.output_width);
    Height_ = static_cast<int>(Dec_.Info.output_height);
    if (Dec_.Info.density_unit == 1) {
      XDpi_ = Dec_.Info.X_density;
      YDpi_ = Dec_.Info.Y_density;
    } else if (Dec_.Info.density_unit == 2) {
      XDpi_ = Dec_.Info.X_density * 2.54;
      YDpi_ = Dec_.Info.Y_density * 2.54;
    }
    Row_.resize(static_cast<std::size_t>(Width_) * 3);
  }
  void ReadRow(std::uint8_t* b, std::uint8_t* g, std::uint8_t* r) override {
    if (static_cast<int>(Dec_.Info.output_scanline) >= Height_) throw Fail(Path_, "read past the last row");
    JSAMPROW row = Row_.data();
    Guard([&] { jpeg_read_scanlines(&Dec_.Info, &row, 1); });
    const std::uint8_t* p = Row_.data();
    for (int x = 0; x < Width_; ++x, p += 3) {
      r[x] = p[0];
      g[x] = p[1];
      b[x] = p[2];
    }
  }

 private:
  template <typename F>
  void Guard(F&& f) {
    if (setjmp(Err_.Jump)) throw Fail(Path_, std::string("damaged JPEG file: ") + Err_.Message);
    f();
  }
  struct JpegHandle {
    jpeg_decompress_struct Info{};
    bool Created = false;
    ~JpegHandle() {
      if (Created) jpeg_destroy_decompress(&Info);
    }
  };
  std::string Path_, Unsupported_;
  FilePtr File_;  // declared before the decoder, so the decoder goes first
  JpegError Err_{};
  JpegHandle Dec_;
  std::vector<std::uint8_t> Row_;
};

// ---- TIFF -----------------------------------------------------------------

class TiffSource final : public ImageSource {
 public:
  explicit TiffSource(const std::string& path) : Path_(path) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    // "m": read through the file, never a memory map, so resident memory stays that of the rows in flight.
    Tif_.reset(TIFFOpen(path.c_str(), "rm"));
    if (!Tif_) throw Fail(path, "cannot open the TIFF file");
    uint32_t w = 0, h = 0;
    uint16_t bps = 8, spp = 1, photo = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
    TIFFGetField(Tif_.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(Tif_.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(Tif_.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(Tif_.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(Tif_.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(Tif_.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(Tif_.get(), TIFFTAG_PHOTOMETRIC, &photo)) photo = PHOTOMETRIC_MINISBLACK;
    float xr = 0, yr = 0;
    if (TIFFGetField(Tif_.get(), TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(Tif_.get(), TIFFTAG_YRESOLUTION, &yr) && unit != RESUNIT_NONE) {
      const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      XDpi_ = xr * f;
      YDpi_ = yr * f;
    }
    CheckSize(path, w, h);
    Width_ = static_cast<int>(w);
    Height_ = static_cast<int>(h);
    Bps_ = bps;
    Spp_ = spp;
    Photo_ = photo;
    if (bps != 8 && bps != 16) throw Fail(path, "only 8- and 16-bit TIFF images are supported");
    if (planar != PLANARCONFIG_CONTIG) throw Fail(path, "separate-plane TIFF images are not supported");
    if (photo == PHOTOMETRIC_RGB) {
      if (spp < 3) throw Fail(path, "RGB TIFF with fewer than three samples");
      uint16_t extra = 0;
      uint16_t* types = nullptr;
      if (TIFFGetField(Tif_.get(), TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0 && spp >= 4) Alpha_ = 3;
    } else if (photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE) {
      if (spp >= 2) {
        uint16_t extra = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(Tif_.get(), TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0) Alpha_ = 1;
      }
    } else if (photo == PHOTOMETRIC_CIELAB) {
      if (spp < 3) throw Fail(path, "CIELab TIFF with fewer than three samples");
      Kind_ = PixelKind::Lab;
    } else {
      throw Fail(path, "unsupported TIFF colour space (photometric " + std::to_string(photo) +
                           "); RGB, grey and CIELab are supported");
    }
    PixelBytes_ = static_cast<std::size_t>(spp) * (bps / 8);
    if (spp > 16) throw Fail(path, "a TIFF with " + std::to_string(spp) + " samples per pixel is not supported");
    if (static_cast<std::uint64_t>(Width_) * PixelBytes_ > kMaxRowBytes)
      throw Fail(path, "a TIFF row of " + std::to_string(Width_) + " pixels is too long to print");
    // Every buffer below is checked against the limits before it is made.
    Tiled_ = TIFFIsTiled(Tif_.get());
    if (Tiled_) {
      TIFFGetField(Tif_.get(), TIFFTAG_TILEWIDTH, &TileW_);
      TIFFGetField(Tif_.get(), TIFFTAG_TILELENGTH, &TileH_);
      if (TileW_ == 0 || TileH_ == 0) throw Fail(path, "bad TIFF tile size");
      const std::uint64_t tileBytes = static_cast<std::uint64_t>(TileW_) * TileH_ * PixelBytes_;
      const std::uint64_t bandBytes = static_cast<std::uint64_t>(TileH_) * Width_ * PixelBytes_;
      if (TileW_ > kMaxWidth || TileH_ > kMaxHeight || tileBytes > kMaxBandBytes || bandBytes > kMaxBandBytes)
        throw Fail(path, "the TIFF tile size " + std::to_string(TileW_) + " x " + std::to_string(TileH_) +
                             " is too large to read");
      const tmsize_t lib = TIFFTileSize(Tif_.get());
      if (lib <= 0 || static_cast<std::uint64_t>(lib) < tileBytes) throw Fail(path, "bad TIFF tile size");
      Band_.resize(static_cast<std::size_t>(bandBytes));
      Tile_.resize(static_cast<std::size_t>(lib));
    } else {
      const tmsize_t line = TIFFScanlineSize(Tif_.get());
      if (line <= 0 || static_cast<std::uint64_t>(line) > kMaxRowBytes ||
          static_cast<std::size_t>(line) < static_cast<std::size_t>(Width_) * PixelBytes_)
        throw Fail(path, "bad TIFF scanline size");
      Line_.resize(static_cast<std::size_t>(line));
    }
  }

  void ReadRow(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) override {
    if (Next_ >= Height_) throw Fail(Path_, "read past the last row");
    const std::uint8_t* p = Tiled_ ? TiledRow(Next_) : ScanRow(Next_);
    ++Next_;
    if (Kind_ == PixelKind::Rgb && Photo_ == PHOTOMETRIC_RGB && Bps_ == 8 && Alpha_ < 0) {
      // The common case, without per-sample decisions.
      for (int x = 0; x < Width_; ++x, p += PixelBytes_) {
        c3[x] = p[0];
        c2[x] = p[1];
        c1[x] = p[2];
      }
      return;
    }
    const bool wide = Bps_ == 16;
    auto sample = [&](const std::uint8_t* px, int s) -> unsigned {
      if (!wide) return px[s];
      std::uint16_t v;
      std::memcpy(&v, px + 2 * s, 2);
      return v;
    };
    for (int x = 0; x < Width_; ++x, p += PixelBytes_) {
      if (Kind_ == PixelKind::Lab) {
        if (!wide) {
          c1[x] = p[0];
          c2[x] = static_cast<std::uint8_t>(static_cast<std::int8_t>(p[1]) + 128);
          c3[x] = static_cast<std::uint8_t>(static_cast<std::int8_t>(p[2]) + 128);
        } else {
          c1[x] = static_cast<std::uint8_t>((sample(p, 0) * 255 + 32767) / 65535);
          const int a = static_cast<std::int16_t>(sample(p, 1)), b = static_cast<std::int16_t>(sample(p, 2));
          c2[x] = static_cast<std::uint8_t>(std::clamp((a + 128 * 256 + 128) >> 8, 0, 255));
          c3[x] = static_cast<std::uint8_t>(std::clamp((b + 128 * 256 + 128) >> 8, 0, 255));
        }
        continue;
      }
      auto to8 = [&](unsigned v) { return wide ? (v * 255 + 32767) / 65535 : v; };
      unsigned r, g, b;
      if (Photo_ == PHOTOMETRIC_RGB) {
        r = to8(sample(p, 0));
        g = to8(sample(p, 1));
        b = to8(sample(p, 2));
      } else {
        unsigned v = to8(sample(p, 0));
        if (Photo_ == PHOTOMETRIC_MINISWHITE) v = 255 - v;
        r = g = b = v;
      }
      if (Alpha_ >= 0) {
        const unsigned a = to8(sample(p, Alpha_));
        r = OnWhite(r, a);
        g = OnWhite(g, a);
        b = OnWhite(b, a);
      }
      c1[x] = static_cast<std::uint8_t>(b);
      c2[x] = static_cast<std::uint8_t>(g);
      c3[x] = static_cast<std::uint8_t>(r);
    }
  }

 private:
  const std::uint8_t* ScanRow(int y) {
    if (TIFFReadScanline(Tif_.get(), Line_.data(), static_cast<uint32_t>(y), 0) < 0)
      throw Fail(Path_, "damaged TIFF file at row " + std::to_string(y));
    return Line_.data();
  }
  const std::uint8_t* TiledRow(int y) {
    const int band = y / static_cast<int>(TileH_);
    if (band != Band_No_) {
      const uint32_t y0 = static_cast<uint32_t>(band) * TileH_;
      for (uint32_t x0 = 0; x0 < static_cast<uint32_t>(Width_); x0 += TileW_) {
        if (TIFFReadTile(Tif_.get(), Tile_.data(), x0, y0, 0, 0) < 0)
          throw Fail(Path_, "damaged TIFF tile at row " + std::to_string(y0));
        const uint32_t cols = std::min<uint32_t>(TileW_, static_cast<uint32_t>(Width_) - x0);
        for (uint32_t ty = 0; ty < TileH_ && y0 + ty < static_cast<uint32_t>(Height_); ++ty)
          std::memcpy(Band_.data() + (static_cast<std::size_t>(ty) * Width_ + x0) * PixelBytes_,
                      Tile_.data() + static_cast<std::size_t>(ty) * TileW_ * PixelBytes_, cols * PixelBytes_);
      }
      Band_No_ = band;
    }
    return Band_.data() + static_cast<std::size_t>(y % TileH_) * Width_ * PixelBytes_;
  }

  struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  std::string Path_;
  std::unique_ptr<TIFF, TiffCloser> Tif_;
  unsigned Bps_ = 8, Spp_ = 1, Photo_ = 0;
  int Alpha_ = -1;
  std::size_t PixelBytes_ = 1;
  bool Tiled_ = false;
  uint32_t TileW_ = 0, TileH_ = 0;
  int Band_No_ = -1;
  int Next_ = 0;
  std::vector<std::uint8_t> Line_, Band_, Tile_;
};

}  // namespace

std::unique_ptr<ImageSource> OpenImage(const std::string& path) {
  std::uint8_t magic[8] = {};
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) throw Fail(path, "is a folder, not an image file");
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Fail(path, std::strerror(errno));
    const std::size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n < 4) throw Fail(path, "not an image file (too short)");
  }
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return std::make_unique<PngSource>(path);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return std::make_unique<JpegSource>(path);
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
      (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))
    return std::make_unique<TiffSource>(path);
  throw Fail(path, "not a PNG, JPEG or TIFF file");
}

}  // namespace kestrane
