/*
 * Reads PNG, JPEG and TIFF images one row at a time behind the ImageSource interface. OpenImage
 * picks the reader from the file's first bytes. A reader's setup checks the header, fills in size,
 * resolution, colour model and ICC profile, and sizes the buffers; ReadSamples then returns the
 * next row from top to bottom, with alpha blended onto white. ReadRow passes that row through
 * SamplesToPlanes to get the plug-in's three 8-bit planes. TIFF deflate strips take their own
 * path, where worker threads may inflate strips ahead of the caller.
 */
#include "image_source.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrane {

namespace {

std::runtime_error Fail(const std::string& path, const std::string& what) {
  return std::runtime_error(path + ": " + what);
}

// Limits checked before any buffer is sized from a file's header, so a few
// damaged bytes cannot make the reader allocate gigabytes.
constexpr std::uint64_t kMaxWidth = 1000000;           // pixels per row
// Both limits fit in an int, so the casts of width and height after CheckSize lose nothing.
constexpr std::uint64_t kMaxHeight = 100000000;        // rows
constexpr std::uint64_t kMaxRowBytes = 64ull << 20;    // one decoded row
constexpr std::uint64_t kMaxBandBytes = 512ull << 20;  // one band of tiles, one tile, a whole interlaced image
constexpr std::size_t kMaxProfileBytes = 64u << 20;    // an embedded ICC profile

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

// The reason, such as a missing file or a denied permission, comes from errno, so it has to be
// read directly after fopen.
FilePtr OpenFile(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) throw Fail(path, std::strerror(errno));
  return f;
}

// Composites a colour sample with its alpha on white paper (8 and 16 bits).
inline std::uint8_t OnWhite(unsigned c, unsigned a) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }
// Adding half the divisor rounds to the nearest value, as in the 8-bit version, where colour 100
// with alpha 128 gives (12800 + 32385 + 127) / 255 = 177. Alpha 0 gives white whatever the colour,
// and full alpha returns the colour unchanged.
inline std::uint16_t OnWhite16(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(c) * a + 65535ull * (65535 - a) + 32767) / 65535);
}
// Scales with rounding: 65535 gives 255, and 32768 gives 8388607 / 65535 = 128.
inline std::uint8_t To8(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

// Removes the alpha sample of `colours` + 1 interleaved samples per pixel,
// compositing on white. T is std::uint8_t or std::uint16_t.
template <typename T>
void CompositeRow(const T* in, T* out, int width, int colours) {
  // An input pixel is one sample longer than an output pixel; `in[colours]` is the alpha that
  // follows the colours.
  for (int x = 0; x < width; ++x, in += colours + 1, out += colours)
    for (int c = 0; c < colours; ++c) {
      if constexpr (sizeof(T) == 1) out[c] = OnWhite(in[c], in[colours]);
      else out[c] = OnWhite16(in[c], in[colours]);
    }
}

// ---- PNG ------------------------------------------------------------------

class PngSource final : public ImageSource {
 public:
  // Everything acquired lives in members, so a refusal in the constructor
  // releases the file and the decoder.
  explicit PngSource(const std::string& path) : Path_(path), File_(OpenFile(path)) {
    // `this` travels as libpng's error pointer, so the static callbacks can reach the object's
    // message and warnings.
    Png_.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngSource::OnError, &PngSource::OnWarning);
    Png_.Info = Png_.Png ? png_create_info_struct(Png_.Png) : nullptr;
    if (!Png_.Png || !Png_.Info) throw Fail(path, "out of memory");
    png_structp png = Png_.Png;
    png_infop info = Png_.Info;
    Guard([&] {
      png_init_io(png, File_.get());
      // A damaged embedded profile is a warning: the image still prints.
      png_set_benign_errors(png, 1);
      // Reads the chunks before the pixel data, so the size can be checked before a buffer depends
      // on it.
      png_read_info(png, info);
      CheckSize(Path_, png_get_image_width(png, info), png_get_image_height(png, info));
      Width_ = static_cast<int>(png_get_image_width(png, info));
      Height_ = static_cast<int>(png_get_image_height(png, info));
      png_uint_32 xppm = 0, yppm = 0;
      int unit = 0;
      // pHYs counts pixels per metre: 11811 * 0.0254 gives just under 300 dpi. With another unit
      // the resolution keeps its initial value.
      if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        XDpi_ = xppm * 0.0254;
        YDpi_ = yppm * 0.0254;
      }
      png_charp name = nullptr;
      png_bytep profile = nullptr;
      png_uint_32 length = 0;
      int compression = 0;
      if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length <= kMaxProfileBytes)
        Icc_.assign(profile, profile + length);
      png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
      // PNG stores 16-bit samples with the high byte first; swapping on little-endian machines
      // lets later code read them as native std::uint16_t.
      if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
      // Has to be called before png_read_update_info. The result is 1 for a plain image and 7 for
      // an interlaced one.
      Passes_ = png_set_interlace_handling(png);
      // From here on the getters describe the rows after expansion, which is why colour type,
      // depth and channels are read below and not above.
      png_read_update_info(png, info);
      const int type = png_get_color_type(png, info);
      Model_ = (type & PNG_COLOR_MASK_COLOR) ? ColourModel::Rgb : ColourModel::Grey;
      Alpha_ = (type & PNG_COLOR_MASK_ALPHA) != 0;
      Bits_ = png_get_bit_depth(png, info);
      Samples_ = png_get_channels(png, info);
      // The buffers are sized from these same numbers, so libpng's row length must agree with
      // them. A 16-bit RGBA row has 4 * 2 = 8 bytes per pixel.
      if ((Bits_ != 8 && Bits_ != 16) || Samples_ != Channels() + (Alpha_ ? 1 : 0) ||
          png_get_rowbytes(png, info) != static_cast<std::size_t>(Width_) * Samples_ * (Bits_ / 8))
        throw Fail(Path_, "unexpected PNG row layout");
    });
    const std::size_t rowBytes = static_cast<std::size_t>(Width_) * Samples_ * (Bits_ / 8);
    Row_.resize(rowBytes);
    if (Alpha_) Out_.resize(static_cast<std::size_t>(Width_) * Channels() * (Bits_ / 8));
    // Tested on the 64-bit product before Whole_ is allocated. Images without interlacing need one
    // row in memory and skip this limit.
    if (Passes_ > 1 && static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(Height_) > kMaxBandBytes)
      throw Fail(path, "an interlaced PNG of " + std::to_string(Width_) + " x " + std::to_string(Height_) +
                           " pixels needs the whole image in memory: save it without interlacing");
  }

  // The returned pointer refers to a member buffer, which the next call may overwrite, so the
  // caller must use the row before asking for another.
  const void* ReadSamples() override {
    if (Next_ >= Height_) throw Fail(Path_, "read past the last row");
    const std::size_t rowBytes = Row_.size();
    const std::uint8_t* p;
    if (Passes_ > 1) {
      // Interlaced: the passes fill the whole image before any row is complete.
      if (Whole_.empty()) {
        // Done once, on the first row; later calls just step through the finished image.
        Whole_.resize(rowBytes * Height_);
        std::vector<png_bytep> rows(static_cast<std::size_t>(Height_));
        for (int y = 0; y < Height_; ++y) rows[y] = Whole_.data() + static_cast<std::size_t>(y) * rowBytes;
        Guard([&] { png_read_image(Png_.Png, rows.data()); });
      }
      // Whole_ keeps the rows with their alpha; compositing happens below, row by row, into Out_.
      p = Whole_.data() + static_cast<std::size_t>(Next_) * rowBytes;
    } else {
      Guard([&] { png_read_row(Png_.Png, Row_.data(), nullptr); });
      p = Row_.data();
    }
    ++Next_;
    if (!Alpha_) return p;
    if (Bits_ == 8) CompositeRow(p, Out_.data(), Width_, Channels());
    else
      CompositeRow(reinterpret_cast<const std::uint16_t*>(p), reinterpret_cast<std::uint16_t*>(Out_.data()), Width_,
                   Channels());
    return Out_.data();
  }

 private:
  static void OnError(png_structp png, png_const_charp msg) {
    auto* self = static_cast<PngSource*>(png_get_error_ptr(png));
    // Stored before the jump, because the jump abandons this call and Guard builds its exception
    // from the stored text. libpng requires an error handler that does not return.
    self->Message_ = msg;
    png_longjmp(png, 1);
  }
  // libpng drops a damaged iCCP chunk with a warning; that one is worth passing on.
  static void OnWarning(png_structp png, png_const_charp msg) {
    auto* self = static_cast<PngSource*>(png_get_error_ptr(png));
    const std::string text = msg ? msg : "";
    // Other warnings are dropped; the image is still read.
    if (text.find("iCCP") != std::string::npos || text.find("profile") != std::string::npos)
      self->Warnings_.push_back("the embedded colour profile is ignored (" + text + ")");
  }
  // Turns libpng's jump on error into an exception: OnError jumps back to the setjmp here, which
  // then returns non-zero. The jump target is set afresh in each Guard, since it is no longer
  // valid once the function that called setjmp has returned.
  template <typename F>
  void Guard(F&& f) {
    if (setjmp(png_jmpbuf(Png_.Png))) throw Fail(Path_, "damaged PNG file: " + Message_);
    f();
  }

  struct PngHandles {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngHandles() {
      // Frees the info struct along with the decoder, and copes with an Info that is null because
      // its creation failed.
      if (Png) png_destroy_read_struct(&Png, &Info, nullptr);
    }
  };

  std::string Path_, Message_;
  FilePtr File_;  // declared before the decoder, so the decoder goes first
  PngHandles Png_;
  int Passes_ = 1;
  int Samples_ = 3;
  bool Alpha_ = false;
  int Next_ = 0;
  // Row_ holds one decoded row including alpha, Out_ the same row without alpha, and Whole_ an
  // entire interlaced image, empty until the first row is read.
  std::vector<std::uint8_t> Row_, Out_, Whole_;
};

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  // Must stay the first member: the error handler gets a pointer to this part and casts it to the
  // whole JpegError.
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

class JpegSource final : public ImageSource {
 public:
  // As for PNG: members own the file and the decoder, also when the constructor throws.
  explicit JpegSource(const std::string& path) : Path_(path), File_(OpenFile(path)) {
    jpeg_decompress_struct& info = Dec_.Info;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // an error.
    info.err = jpeg_std_error(&Err_.Mgr);
    Err_.Mgr.error_exit = [](j_common_ptr c) {
      auto* e = reinterpret_cast<JpegError*>(c->err);
      (*c->err->format_message)(c, e->Message);
      // libjpeg's own error_exit ends the process, and a replacement must not return to the
      // library, hence the jump to Guard.
      std::longjmp(e->Jump, 1);
    };
    // Keeps libjpeg's warnings off stderr.
    Err_.Mgr.output_message = [](j_common_ptr) {};
    Guard([&] {
      jpeg_create_decompress(&info);
      // Set only once creation has succeeded, so the destructor does not tear down a decoder that
      // was never made.
      Dec_.Created = true;
      jpeg_stdio_src(&info, File_.get());
      // Markers are kept only if this is asked for before the header is read; otherwise
      // jpeg_read_icc_profile would find nothing.
      jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's chunks
      jpeg_read_header(&info, TRUE);
      CheckSize(Path_, info.image_width, info.image_height);
      // A progressive file is decoded whole (coefficients of every pixel) before
      // its first row: the bound of an interlaced PNG applies.
      if (jpeg_has_multiple_scans(&info) &&
          std::uint64_t{info.image_width} * info.image_height * static_cast<std::uint64_t>(info.num_components) * 2 >
              kMaxBandBytes)
        throw Fail(Path_, "a progressive JPEG of " + std::to_string(info.image_width) + " x " +
                              std::to_string(info.image_height) + " pixels is decoded whole, more than " +
                              std::to_string(kMaxBandBytes >> 20) + " MB");
      JOCTET* icc = nullptr;
      unsigned int length = 0;
      // libjpeg joins the profile's chunks into a block from malloc that the caller owns, so it is
      // freed here even when it is too long to keep.
      if (jpeg_read_icc_profile(&info, &icc, &length) && icc) {
        if (length <= kMaxProfileBytes) Icc_.assign(icc, icc + length);
        std::free(icc);
      }
      // YCCK is decoded to CMYK by libjpeg. Going on from CMYK to a printable colour is left to
      // the caller's colour transform.
      if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        info.out_color_space = JCS_CMYK;
        Model_ = ColourModel::Cmyk;
        // Files with an Adobe marker store CMYK inverted (0 = full ink).
        Inverted_ = info.saw_Adobe_marker;
      } else if (info.jpeg_color_space == JCS_GRAYSCALE) {
        info.out_color_space = JCS_GRAYSCALE;
        Model_ = ColourModel::Grey;
      } else {
        info.out_color_space = JCS_RGB;
        Model_ = ColourModel::Rgb;
      }
      // The output colour space must be chosen before this call, which fixes the output size and
      // component count read below.
      jpeg_start_decompress(&info);
    });
    Width_ = static_cast<int>(info.output_width);
    Height_ = static_cast<int>(info.output_height);
    if (info.output_components != Channels()) throw Fail(path, "unexpected JPEG colour layout");
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre is 299.72 dpi.
    // Other values only give a pixel shape and set no resolution.
    if (info.density_unit == 1) {
      XDpi_ = info.X_density;
      YDpi_ = info.Y_density;
    } else if (info.density_unit == 2) {
      XDpi_ = info.X_density * 2.54;
      YDpi_ = info.Y_density * 2.54;
    }
    Row_.resize(static_cast<std::size_t>(Width_) * Channels());
  }

  const void* ReadSamples() override {
    jpeg_decompress_struct& info = Dec_.Info;
    // libjpeg counts the rows itself, so this reader needs no row counter of its own.
    if (static_cast<int>(info.output_scanline) >= Height_) throw Fail(Path_, "read past the last row");
    JSAMPROW row = Row_.data();
    Guard([&] { jpeg_read_scanlines(&info, &row, 1); });
    // Inverted in place, which is fine because the next call fills the whole row again. Afterwards
    // 255 means full ink.
    if (Inverted_)
      for (std::uint8_t& v : Row_) v = static_cast<std::uint8_t>(255 - v);
    return Row_.data();
  }

 private:
  // Works like PngSource's Guard, with the jump target kept in Err_. Calls that can fail inside
  // libjpeg belong in here.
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
  std::string Path_;
  FilePtr File_;  // declared before the decoder, so the decoder goes first
  // Declared before the decoder, so it is destroyed after it: `Info.err` points into this object.
  JpegError Err_{};
  JpegHandle Dec_;
  bool Inverted_ = false;
  std::vector<std::uint8_t> Row_;
};

// ---- TIFF -----------------------------------------------------------------

// Threads a reader may decode on: KESTRANE_THREADS (1..64) when set, else the
// online cores; 1 keeps all reading on the caller's thread.
int ReaderThreads() {
  // A value that is not a plain number in range, such as "0", "65" or "4x", is ignored, and the
  // core count decides.
  if (const char* env = std::getenv("KESTRANE_THREADS"); env && *env) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end && *end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  // hardware_concurrency may return 0 when the count is unknown; the result is then 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// One deflate stream of a strip, inflated from the file a row at a time
// through a 64 KiB buffer (pread: several may read one descriptor at once).
class StripInflater {
 public:
  StripInflater() : In_(64 * 1024) {
    if (inflateInit(&Z_) != Z_OK) throw std::runtime_error("cannot start the deflate decoder");
  }
  ~StripInflater() { inflateEnd(&Z_); }
  StripInflater(const StripInflater&) = delete;
  StripInflater& operator=(const StripInflater&) = delete;

  // Readies the inflater for a new strip. Clearing avail_in drops input left over from the strip
  // before, which would otherwise be decoded as part of this one.
  void Begin(std::uint64_t offset, std::uint64_t count) {
    Offset_ = offset;
    Left_ = count;
    inflateReset(&Z_);
    Z_.avail_in = 0;
  }
  // The next `bytes` of the strip into `out`; false when the data end early or are damaged.
  bool Fill(int fd, std::uint8_t* out, std::size_t bytes) {
    // The inflate state and the unread input stay in the object between calls, so calls in
    // sequence give consecutive rows of one strip.
    Z_.next_out = out;
    Z_.avail_out = static_cast<uInt>(bytes);
    while (Z_.avail_out > 0) {
      if (Z_.avail_in == 0) {
        if (Left_ == 0) return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(Left_, In_.size()));
        // A short read counts as damage: the strip's byte count promised more data than the file
        // holds.
        if (::pread(fd, In_.data(), want, static_cast<off_t>(Offset_)) != static_cast<ssize_t>(want)) return false;
        Offset_ += want;
        Left_ -= want;
        Z_.next_in = In_.data();
        Z_.avail_in = static_cast<uInt>(want);
      }
      const int rc = inflate(&Z_, Z_NO_FLUSH);
      // A stream that ends exactly when the row is full is fine. One that ends with bytes still to
      // fill is too short.
      if (rc == Z_STREAM_END && Z_.avail_out > 0) return false;
      if (rc != Z_OK && rc != Z_STREAM_END) return false;
    }
    return true;
  }

 private:
  z_stream Z_{};
  std::uint64_t Offset_ = 0, Left_ = 0;
  std::vector<std::uint8_t> In_;
};

// Deflate strips decompressed straight from the file. libtiff reads a whole
// compressed strip into memory first, which for a one-strip image is most of
// the file. A one-strip image (or one of very tall strips) is inflated a row
// at a time on the caller's thread; smaller strips are inflated whole, several
// at once on their own threads, and handed on in order (memory: a few strips).
class DeflateStrips {
 public:
  DeflateStrips(const std::string& path, TIFF* tif, std::size_t rowBytes, uint32_t rowsPerStrip, uint32_t height,
                int predictor, int samples, int bits, int threads)
      : Path_(path), Tif_(tif), RowBytes_(rowBytes), RowsPerStrip_(rowsPerStrip), Height_(height),
        Predictor_(predictor), Samples_(samples), Bits_(bits), Swapped_(TIFFIsByteSwapped(tif) != 0) {
    // A descriptor of its own, separate from libtiff's.
    Fd_.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd_.Fd < 0) throw Fail(path, std::strerror(errno));
    // Rounded up for a shorter last strip: 1000 rows in strips of 300 make 4 strips.
    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    // A third of the threads, at most four: 6 threads give 2 workers, 12 or more give 4. With
    // fewer than 6 the caller inflates the rows itself.
    const int workers = std::min(kMaxWorkers, threads / 3);
    // Reading ahead takes two buffers per worker, each as large as a strip. With 4 workers and the
    // 4 MiB limit that is at most 8 * 4 = 32 MiB.
    if (workers >= 2 && strips >= 2 && static_cast<std::uint64_t>(rowsPerStrip) * rowBytes <= kMaxAheadStripBytes) {
      // The workers start with the first row (a file opened only to look at it costs nothing).
      WorkerCount_ = workers;
      Strips_ = strips;
    } else {
      try {
        One_ = std::make_unique<StripInflater>();
      } catch (const std::exception& e) {
        throw Fail(path, e.what());
      }
    }
  }
  // Joins the workers while the buffers, the mutex and the descriptor they use still exist.
  ~DeflateStrips() { StopWorkers(); }
  DeflateStrips(const DeflateStrips&) = delete;
  DeflateStrips& operator=(const DeflateStrips&) = delete;

  // Row y into `out` (RowBytes_); rows come in order.
  void Row(uint32_t y, std::uint8_t* out) {
    const uint32_t strip = y / RowsPerStrip_;
    if (One_) {
      // Strip_ starts as UINT32_MAX, which is no real strip here, so the first row begins its
      // strip too.
      if (strip != Strip_) {
        Strip_ = strip;
        std::uint64_t offset = 0, count = 0;
        if (!Locate(strip, offset, count)) throw Fail(Path_, "bad TIFF strip " + std::to_string(strip));
        One_->Begin(offset, count);
      }
      if (!One_->Fill(Fd_.Fd, out, RowBytes_)) throw Damaged(y);
      Undo(out);
      return;
    }
    if (Workers_.empty()) StartWorkers();  // the first row (or after a failed start, which it throws again)
    // Taken after StartWorkers, which sizes Slots_; before that the vector is empty.
    Slot& s = Slots_[strip % Slots_.size()];
    if (strip != Strip_) {
      std::unique_lock<std::mutex> lock(M_);
      if (Strip_ != UINT32_MAX) {
        // The strip before is read: its slot takes a later strip.
        Slots_[Strip_ % Slots_.size()].Strip = UINT32_MAX;
        // With 4 slots, finishing strip 0 sets Released_ to 1, which lets a worker claim strip 4
        // for slot 0.
        Released_ = Strip_ + 1;
        Cv_.notify_all();
      }
      Strip_ = strip;
      // Both tests are needed: a slot's Done flag can still be true from the strip it held before.
      Cv_.wait(lock, [&] { return s.Strip == strip && s.Done; });
    }
    // Row 650 with 300 rows per strip is row 50 of strip 2. Rows inflated before the damage are
    // still delivered, and the error comes at the first row that is missing. No lock is needed
    // here, because a finished slot is not reused until the caller moves on to another strip.
    const uint32_t r = y - strip * RowsPerStrip_;
    if (r >= s.GoodRows) throw Fail(Path_, s.Error);
    std::memcpy(out, s.Rows.data() + static_cast<std::size_t>(r) * RowBytes_, RowBytes_);
  }

 private:
  static constexpr int kMaxWorkers = 4;
  static constexpr std::uint64_t kMaxAheadStripBytes = 4ull << 20;

  struct Slot {
    uint32_t Strip = UINT32_MAX;  // the strip it holds or is being filled with
    bool Done = false;
    // The caller may read rows 0 to GoodRows - 1; a request beyond them throws Error.
    uint32_t GoodRows = 0;  // rows inflated before the error, if any
    std::string Error;
    std::vector<std::uint8_t> Rows;
  };

  void StartWorkers() {
    // Reached when an earlier start failed: StopWorkers has set Stop_ and the thread list is empty
    // again.
    if (Stop_) throw Fail(Path_, "cannot start the threads that read the file");
    try {
      // Sized before the first thread starts and not changed while threads run, because workers
      // keep references to slots while they inflate.
      Slots_.resize(static_cast<std::size_t>(2 * WorkerCount_));
      for (Slot& slot : Slots_) slot.Rows.resize(static_cast<std::size_t>(RowsPerStrip_) * RowBytes_);
      for (int i = 0; i < WorkerCount_; ++i) Workers_.emplace_back([this] { Work(); });
    } catch (const std::exception& e) {
      // Threads that did start must be joined before the vector is cleared; destroying a joinable
      // std::thread ends the program.
      StopWorkers();  // also marks the reader stopped: a later row throws again
      Workers_.clear();
      throw Fail(Path_, std::string("cannot start the threads that read the file: ") + e.what());
    }
  }
  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(M_);
      // Set under the mutex, so a worker between testing its condition and going to sleep cannot
      // miss the notification. A worker that is inflating finishes its strip before it sees the
      // flag.
      Stop_ = true;
    }
    Cv_.notify_all();
    for (std::thread& t : Workers_) t.join();
  }
  std::runtime_error Damaged(uint32_t y) const { return Fail(Path_, DamagedText(y)); }
  static std::string DamagedText(uint32_t y) {
    return "damaged TIFF file at row " + std::to_string(y) + " (deflate data)";
  }
  // libtiff is asked on one thread at a time (the streaming caller, or a worker under the lock).
  bool Locate(uint32_t strip, std::uint64_t& offset, std::uint64_t& count) const {
    int err = 0;
    offset = TIFFGetStrileOffsetWithErr(Tif_, strip, &err);
    // The byte count is asked for only if the offset was found; `err` reports a failure of either.
    if (!err) count = TIFFGetStrileByteCountWithErr(Tif_, strip, &err);
    return err == 0;
  }

  // Claims the next strip whose slot is free, inflates it whole, and marks it done.
  void Work() {
    // Each worker has its own inflater. If creating it fails, the text is kept and reported
    // through the strips this worker claims, since an exception that left the thread would end the
    // program.
    std::unique_ptr<StripInflater> z;
    std::string startError;
    try {
      z = std::make_unique<StripInflater>();
    } catch (const std::exception& e) {
      startError = e.what();
    }
    std::unique_lock<std::mutex> lock(M_);
    for (;;) {
      // With 4 slots and Released_ at 0, strips 0 to 3 may be claimed; strip 4 waits until the
      // caller has finished strip 0.
      Cv_.wait(lock, [&] { return Stop_ || (Next_ < Strips_ && Next_ < Released_ + Slots_.size()); });
      if (Stop_) return;
      // Claimed under the lock, so two workers do not take the same strip.
      const uint32_t strip = Next_++;
      Slot& s = Slots_[strip % Slots_.size()];
      s.Strip = strip;
      s.Done = false;
      s.GoodRows = 0;
      s.Error.clear();
      std::uint64_t offset = 0, count = 0;
      const bool located = Locate(strip, offset, count);
      // Inflating runs without the lock, so workers and caller go on in parallel. Until Done is
      // set, this worker alone touches the slot's rows.
      lock.unlock();
      const uint32_t first = strip * RowsPerStrip_;
      // The last strip can be shorter: with 1000 rows in strips of 300, strip 3 starts at row 900
      // and has 100.
      const uint32_t rows = std::min(RowsPerStrip_, Height_ - first);
      uint32_t good = 0;
      std::string error;
      if (!z) error = startError;
      else if (!located) error = "bad TIFF strip " + std::to_string(strip);
      else {
        z->Begin(offset, count);
        // Stops at the first row that cannot be inflated, so `good` is both the number of usable
        // rows and the index of the damaged one.
        for (; good < rows; ++good) {
          std::uint8_t* row = s.Rows.data() + static_cast<std::size_t>(good) * RowBytes_;
          if (!z->Fill(Fd_.Fd, row, RowBytes_)) break;
          Undo(row);
        }
        if (good < rows) error = DamagedText(first + good);
      }
      // Count, error and Done are published together under the lock, so a caller that sees Done
      // also sees the other two and the finished rows.
      lock.lock();
      s.GoodRows = good;
      s.Error = std::move(error);
      s.Done = true;
      Cv_.notify_all();
    }
  }

  // Byte order and the horizontal predictor, as libtiff would undo them.
  void Undo(std::uint8_t* row) const {
    const std::size_t n = RowBytes_ / (Bits_ / 8);
    if (Bits_ == 16) {
      auto* v = reinterpret_cast<std::uint16_t*>(row);
      // The bytes are swapped before the predictor is undone, because the differences have to be
      // added as native numbers.
      if (Swapped_) TIFFSwabArrayOfShort(v, static_cast<tmsize_t>(n));
      if (Predictor_ == PREDICTOR_HORIZONTAL)
        for (std::size_t i = static_cast<std::size_t>(Samples_); i < n; ++i)
          v[i] = static_cast<std::uint16_t>(v[i] + v[i - Samples_]);
    } else if (Predictor_ == PREDICTOR_HORIZONTAL) {
      // A stored value is the difference from the same channel one pixel to the left, so the first
      // pixel is left alone. Sums wrap: 250 followed by a difference of 10 gives 4.
      for (std::size_t i = static_cast<std::size_t>(Samples_); i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - Samples_]);
    }
  }

  struct FileDescriptor {
    int Fd = -1;
    ~FileDescriptor() {
      if (Fd >= 0) ::close(Fd);
    }
  };
  std::string Path_;
  // Borrowed from the TiffSource, which closes it after this object is gone.
  TIFF* Tif_;
  FileDescriptor Fd_;  // closed after the workers have stopped (the destructor's body)
  std::size_t RowBytes_;
  uint32_t RowsPerStrip_, Height_;
  int Predictor_, Samples_, Bits_;
  bool Swapped_;
  uint32_t Strip_ = UINT32_MAX;  // the strip the caller reads
  // Non-null means the caller streams the rows itself; Row uses it to choose between the two ways
  // of reading.
  std::unique_ptr<StripInflater> One_;  // the caller's own inflater, when no workers run
  // Workers: strips 0 .. Strips_ - 1 go into slot strip % slots; strip n may be
  // claimed once strip n - slots is read (Released_ counts the strips read).
  std::vector<Slot> Slots_;
  int WorkerCount_ = 0;
  uint32_t Strips_ = 0, Next_ = 0;
  std::size_t Released_ = 0;
  bool Stop_ = false;
  std::mutex M_;
  std::condition_variable Cv_;
  std::vector<std::thread> Workers_;  // last: started once everything above is ready
};

// Reads the pages of a TIFF in turn. SetupPage resets the per-page state and picks the way in:
// tiles, streamed deflate strips or libtiff's scanlines. ReadSamples then converts a row when its
// layout differs from what callers expect.
class TiffSource final : public ImageSource {
 public:
  explicit TiffSource(const std::string& path) : Path_(path) {
    // These handlers are libtiff's global ones. Without them errors show up in return values,
    // which this class turns into its own exceptions.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    // "m": read through the file, never a memory map, so resident memory stays that of the rows in flight.
    Tif_.reset(TIFFOpen(path.c_str(), "rm"));
    if (!Tif_) throw Fail(path, "cannot open the TIFF file");
    Pages_ = std::max<int>(1, TIFFNumberOfDirectories(Tif_.get()));
    SetupPage();
  }

  int PageCount() const override { return Pages_; }
  bool NextPage() override {
    // False means there is no further page, or that its directory could not be read. A page that
    // can be read but not printed makes SetupPage throw.
    if (Page_ + 1 >= Pages_) return false;
    Deflate_.reset();  // its threads ask libtiff about the current page's strips
    if (!TIFFReadDirectory(Tif_.get())) return false;
    ++Page_;
    SetupPage();
    return true;
  }

  const void* ReadSamples() override {
    if (Next_ >= Height_) throw Fail(Path_, "read past the last row");
    const std::uint8_t* p = Tiled_ ? TiledRow(Next_) : ScanRow(Next_);
    ++Next_;
    const int colours = Channels();
    // The common cases, handed on as they are.
    if (Model_ != ColourModel::Lab && !MinIsWhite_ && Alpha_ < 0 && Spp_ == colours) return p;
    // Alpha, extra samples, inverted grey and L*a*b* need a converted copy in Out_.
    if (Bps_ == 16) Convert(reinterpret_cast<const std::uint16_t*>(p), reinterpret_cast<std::uint16_t*>(Out_.data()));
    else Convert(p, Out_.data());
    return Out_.data();
  }

 private:
  std::string PageName() const { return Pages_ > 1 ? " (page " + std::to_string(Page_ + 1) + ")" : std::string(); }

  // Reads the current directory's fields and sizes its buffers, each checked against the limits first.
  void SetupPage() {
    TIFF* t = Tif_.get();
    const std::string& path = Path_;
    uint32_t w = 0, h = 0;
    uint16_t bps = 8, spp = 1, photo = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo)) photo = PHOTOMETRIC_MINISBLACK;
    float xr = 0, yr = 0;
    // Cleared first, so a page without a resolution does not inherit the previous page's.
    XDpi_ = YDpi_ = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && unit != RESUNIT_NONE) {
      // Dots per centimetre times 2.54 are dots per inch.
      const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      XDpi_ = xr * f;
      YDpi_ = yr * f;
    }
    CheckSize(path + PageName(), w, h);
    Width_ = static_cast<int>(w);
    Height_ = static_cast<int>(h);
    Bps_ = bps;
    Spp_ = spp;
    Alpha_ = -1;
    MinIsWhite_ = false;
    Next_ = 0;
    Band_No_ = -1;
    if (bps != 8 && bps != 16) throw Fail(path, "only 8- and 16-bit TIFF images are supported" + PageName());
    if (planar != PLANARCONFIG_CONTIG) throw Fail(path, "separate-plane TIFF images are not supported" + PageName());
    if (spp < 1 || spp > 16) throw Fail(path, "a TIFF with " + std::to_string(spp) + " samples per pixel is not supported");
    uint16_t extra = 0;
    uint16_t* types = nullptr;
    const bool hasExtra = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0;
    if (photo == PHOTOMETRIC_RGB) {
      if (spp < 3) throw Fail(path, "RGB TIFF with fewer than three samples");
      Model_ = ColourModel::Rgb;
      if (hasExtra && spp >= 4) Alpha_ = 3;
    } else if (photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE) {
      Model_ = ColourModel::Grey;
      MinIsWhite_ = photo == PHOTOMETRIC_MINISWHITE;
      if (spp >= 2 && hasExtra) Alpha_ = 1;
    } else if (photo == PHOTOMETRIC_CIELAB) {
      if (spp < 3) throw Fail(path, "CIELab TIFF with fewer than three samples");
      Model_ = ColourModel::Lab;
    } else if (photo == PHOTOMETRIC_SEPARATED) {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
      if (inkset != INKSET_CMYK || spp < 4)
        throw Fail(path, "only CMYK separated TIFF images are supported (this one has " + std::to_string(spp) +
                             " inks)");
      Model_ = ColourModel::Cmyk;
    } else {
      throw Fail(path, "unsupported TIFF colour space (photometric " + std::to_string(photo) +
                           "); grey, RGB, CMYK and CIELab are supported");
    }
    // Convert reduces L*a*b* to 8 bits, so callers see 8 even when the file holds 16. The file's
    // own depth stays in Bps_.
    Bits_ = Model_ == ColourModel::Lab ? 8 : bps;
    // Each page brings its own profile; one from the page before must not be applied here.
    Icc_.clear();
    uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength <= kMaxProfileBytes)
      Icc_.assign(static_cast<const std::uint8_t*>(icc), static_cast<const std::uint8_t*>(icc) + iccLength);

    // Counts the extra samples too: 16-bit RGB with alpha takes 4 * 2 = 8 bytes per pixel.
    PixelBytes_ = static_cast<std::size_t>(spp) * (bps / 8);
    if (static_cast<std::uint64_t>(Width_) * PixelBytes_ > kMaxRowBytes)
      throw Fail(path, "a TIFF row of " + std::to_string(Width_) + " pixels is too long to print");
    Out_.assign(static_cast<std::size_t>(Width_) * Channels() * (Bits_ / 8), 0);
    Tiled_ = TIFFIsTiled(t);
    Line_.clear();
    Band_.clear();
    Tile_.clear();
    if (Tiled_) {
      TileW_ = TileH_ = 0;
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &TileW_);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &TileH_);
      if (TileW_ == 0 || TileH_ == 0) throw Fail(path, "bad TIFF tile size");
      const std::uint64_t tileBytes = static_cast<std::uint64_t>(TileW_) * TileH_ * PixelBytes_;
      // A band is one tile high and exactly as wide as the image; the part of a tile beyond the
      // right edge is cut off when copied.
      const std::uint64_t bandBytes = static_cast<std::uint64_t>(TileH_) * Width_ * PixelBytes_;
      if (TileW_ > kMaxWidth || TileH_ > kMaxHeight || tileBytes > kMaxBandBytes || bandBytes > kMaxBandBytes)
        throw Fail(path, "the TIFF tile size " + std::to_string(TileW_) + " x " + std::to_string(TileH_) +
                             " is too large to read");
      // The tile buffer takes libtiff's own size, because TIFFReadTile may write that much, but it
      // must at least cover the size computed here.
      const tmsize_t lib = TIFFTileSize(t);
      if (lib <= 0 || static_cast<std::uint64_t>(lib) < tileBytes) throw Fail(path, "bad TIFF tile size");
      Band_.resize(static_cast<std::size_t>(bandBytes));
      Tile_.resize(static_cast<std::size_t>(lib));
    } else {
      // May be larger than the pixels need, so the line buffer follows libtiff's figure.
      const tmsize_t line = TIFFScanlineSize(t);
      if (line <= 0 || static_cast<std::uint64_t>(line) > kMaxRowBytes ||
          static_cast<std::size_t>(line) < static_cast<std::size_t>(Width_) * PixelBytes_)
        throw Fail(path, "bad TIFF scanline size");
      Line_.resize(static_cast<std::size_t>(line));
      // Deflate strips of whole rows stream from the file (see DeflateStrips); other codecs go through libtiff.
      uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
      uint32_t rowsPerStrip = 0;
      TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
      TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
      // Without the tag libtiff supplies 4294967295, meaning one strip for the whole image. It is
      // cut down to the height below, so the strip arithmetic stays in range.
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      Deflate_.reset();
      // The last condition matters because DeflateStrips takes one row after another from the
      // stream, so a row must be exactly the bytes of its pixels.
      if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
          (predictor == PREDICTOR_NONE || predictor == PREDICTOR_HORIZONTAL) && rowsPerStrip > 0 &&
          static_cast<std::size_t>(line) == static_cast<std::size_t>(Width_) * PixelBytes_)
        Deflate_ = std::make_unique<DeflateStrips>(path, t, Line_.size(), std::min<uint32_t>(rowsPerStrip, h), h,
                                                   predictor, Spp_, static_cast<int>(bps), ReaderThreads());
    }
  }

  template <typename T>
  void Convert(const T* p, T* out) {
    constexpr unsigned kMax = sizeof(T) == 1 ? 255 : 65535;
    const int colours = Channels();
    if (Model_ == ColourModel::Lab) {
      auto* o = reinterpret_cast<std::uint8_t*>(out);
      for (int x = 0; x < Width_; ++x, p += Spp_, o += 3) {
        if constexpr (sizeof(T) == 1) {
          o[0] = p[0];
          // The file holds a* and b* as signed values, the planes hold them shifted by 128: a byte
          // of 246 is -10 and becomes 118.
          o[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(p[1]) + 128);
          o[2] = static_cast<std::uint8_t>(static_cast<std::int8_t>(p[2]) + 128);
        } else {
          o[0] = To8(p[0]);
          const int a = static_cast<std::int16_t>(p[1]), b = static_cast<std::int16_t>(p[2]);
          // 16-bit a* and b* are in steps of 1/256, and adding 128 rounds before the shift: 2560,
          // which is 10, gives 35456 >> 8 = 138. The largest input, 32767, would give 256, hence
          // the clamp.
          o[1] = static_cast<std::uint8_t>(std::clamp((a + 128 * 256 + 128) >> 8, 0, 255));
          o[2] = static_cast<std::uint8_t>(std::clamp((b + 128 * 256 + 128) >> 8, 0, 255));
        }
      }
      return;
    }
    for (int x = 0; x < Width_; ++x, p += Spp_, out += colours) {
      for (int c = 0; c < colours; ++c) {
        unsigned v = p[c];
        // Inverted before compositing, because OnWhite takes the highest value as white.
        if (MinIsWhite_) v = kMax - v;
        if (Alpha_ >= 0) {
          if constexpr (sizeof(T) == 1) v = OnWhite(v, p[Alpha_]);
          else v = OnWhite16(v, p[Alpha_]);
        }
        out[c] = static_cast<T>(v);
      }
    }
  }

  const std::uint8_t* ScanRow(int y) {
    if (Deflate_) {
      Deflate_->Row(static_cast<uint32_t>(y), Line_.data());
      return Line_.data();
    }
    if (TIFFReadScanline(Tif_.get(), Line_.data(), static_cast<uint32_t>(y), 0) < 0)
      throw Fail(Path_, "damaged TIFF file at row " + std::to_string(y) + PageName());
    return Line_.data();
  }
  // Tiles are read one band (a row of tiles) at a time.
  const std::uint8_t* TiledRow(int y) {
    // Integer division gives the row of tiles: with tiles 256 high, row 600 lies in band 2, which
    // starts at row 512.
    const int band = y / static_cast<int>(TileH_);
    if (band != Band_No_) {
      const uint32_t y0 = static_cast<uint32_t>(band) * TileH_;
      for (uint32_t x0 = 0; x0 < static_cast<uint32_t>(Width_); x0 += TileW_) {
        if (TIFFReadTile(Tif_.get(), Tile_.data(), x0, y0, 0, 0) < 0)
          throw Fail(Path_, "damaged TIFF tile at row " + std::to_string(y0) + PageName());
        // Cut to the image at the right: at width 1000 and tile width 256, the tile at 768
        // supplies 232 columns. The loop below cuts the bottom edge in the same way.
        const uint32_t cols = std::min<uint32_t>(TileW_, static_cast<uint32_t>(Width_) - x0);
        for (uint32_t ty = 0; ty < TileH_ && y0 + ty < static_cast<uint32_t>(Height_); ++ty)
          std::memcpy(Band_.data() + (static_cast<std::size_t>(ty) * Width_ + x0) * PixelBytes_,
                      Tile_.data() + static_cast<std::size_t>(ty) * TileW_ * PixelBytes_, cols * PixelBytes_);
      }
      // Set after the last tile was read, so a band that failed halfway is not taken for a
      // complete one.
      Band_No_ = band;
    }
    return Band_.data() + static_cast<std::size_t>(y % TileH_) * Width_ * PixelBytes_;
  }

  struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  std::string Path_;
  std::unique_ptr<TIFF, TiffCloser> Tif_;
  std::unique_ptr<DeflateStrips> Deflate_;  // after Tif_: goes first
  int Pages_ = 1, Page_ = 0;
  unsigned Bps_ = 8;
  int Spp_ = 1;
  // Position of the alpha sample within a pixel, 3 for RGB and 1 for grey, or -1 when there is
  // none.
  int Alpha_ = -1;
  bool MinIsWhite_ = false;
  // Bytes per pixel as stored in the file, including samples that are not passed on.
  std::size_t PixelBytes_ = 1;
  bool Tiled_ = false;
  uint32_t TileW_ = 0, TileH_ = 0;
  int Band_No_ = -1;
  int Next_ = 0;
  // Line_ holds a scanline, Band_ a row of tiles laid out as image rows, Tile_ the tile being read
  // and Out_ a converted row.
  std::vector<std::uint8_t> Line_, Band_, Tile_, Out_;
};

}  // namespace

// Counts colour samples only; alpha is not included, since ReadSamples has removed it by then.
int ImageSource::Channels() const {
  switch (Model_) {
    case ColourModel::Grey: return 1;
    case ColourModel::Cmyk: return 4;
    default: return 3;
  }
}

// For RGB the planes come out in reverse, with blue in c1 and red in c3. L*a*b* keeps its order,
// and grey is repeated in the three planes. CMYK has no such mapping and throws.
void SamplesToPlanes(ColourModel model, int bits, const void* samples, int width, std::uint8_t* c1,
                     std::uint8_t* c2, std::uint8_t* c3) {
  if (model == ColourModel::Cmyk) throw std::runtime_error("CMYK samples need a colour transform");
  if (bits == 8 || model == ColourModel::Lab) {
    const auto* p = static_cast<const std::uint8_t*>(samples);
    if (model == ColourModel::Grey) {
      for (int x = 0; x < width; ++x) c1[x] = c2[x] = c3[x] = p[x];
    } else if (model == ColourModel::Lab) {
      for (int x = 0; x < width; ++x, p += 3) c1[x] = p[0], c2[x] = p[1], c3[x] = p[2];
    } else {
      for (int x = 0; x < width; ++x, p += 3) c3[x] = p[0], c2[x] = p[1], c1[x] = p[2];
    }
    return;
  }
  // Samples of 16 bits are scaled down with rounding, so the planes are 8 bits in every case.
  const auto* p = static_cast<const std::uint16_t*>(samples);
  if (model == ColourModel::Grey) {
    for (int x = 0; x < width; ++x) c1[x] = c2[x] = c3[x] = To8(p[x]);
  } else {
    for (int x = 0; x < width; ++x, p += 3) c3[x] = To8(p[0]), c2[x] = To8(p[1]), c1[x] = To8(p[2]);
  }
}

// Uses up one row, just as ReadSamples does, so mixing the two calls still moves through the image
// in order. A CMYK image throws here.
void ImageSource::ReadRow(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) {
  SamplesToPlanes(Model_, Bits_, ReadSamples(), Width_, c1, c2, c3);
}

std::unique_ptr<ImageSource> OpenImage(const std::string& path) {
  std::uint8_t magic[8] = {};
  // On Linux a folder can be opened for reading, so without this test the message would be a
  // misleading one. With the error_code form a missing path is no exception here, and OpenFile
  // gives the reason.
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) throw Fail(path, "is a folder, not an image file");
  {
    // Closed again at the end of the block; the chosen reader opens the file anew from its start.
    FilePtr f = OpenFile(path);
    const std::size_t n = std::fread(magic, 1, sizeof magic, f.get());
    if (n < 4) throw Fail(path, "not an image file (too short)");
  }
  // `magic` starts as zeros, so a file of 4 to 7 bytes compares unequal here instead of matching
  // on leftover data.
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return std::make_unique<PngSource>(path);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return std::make_unique<JpegSource>(path);
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
      (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))
    return std::make_unique<TiffSource>(path);
  throw Fail(path, "not a PNG, JPEG or TIFF file");
}

}  // namespace kestrane
