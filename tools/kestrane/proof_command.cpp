/*
 * Makes a soft proof by driving the plug-in's exports and saves the returned bitmap as a PNG.
 * ReadHostPicture decodes the input into a 24-bit bitmap, RunProof loads the profile, hands over
 * the picture and asks for the proof, and WritePng stores it. The order in RunProof matters,
 * because the profile has to be chosen before it is loaded. Failures travel as std::runtime_error,
 * so a normal return means the file is in place.
 */
#include "proof_command.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image_source.h"
#include "records/setting_codes.h"

namespace kestrane {

namespace {

// Largest picture proofed: 768 MiB as a 24-bit bitmap (14173 x 10000 takes 405 MiB).
constexpr std::int64_t kMaxProofPixels = std::int64_t{1} << 28;


// Writes the bitmap (B, G, R(, A) rows) as an 8-bit RGB PNG, through a
// temporary file renamed into place, so a failure leaves no half file.
void WritePng(const std::string& path, const KRBitmap& b) {
  // The temporary file sits in the target's own folder, so the final rename stays within one file
  // system.
  const std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) throw std::runtime_error(path + ": cannot create the file");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Step from pixel to pixel: 3 bytes at 24 bits, 4 at 32 bits, where the fourth byte is skipped.
  const int bytes = b.BitsPerPixel / 8;
  // Must be built before setjmp: a longjmp over the construction of an object with a destructor is
  // undefined behaviour.
  std::vector<png_byte> row(static_cast<std::size_t>(b.Width) * 3);
  // libpng reports a later error by jumping back here with a nonzero result, so this one branch
  // cleans up after failed creation and after any failed png_ call below.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(temp.c_str());
    throw std::runtime_error(path + ": cannot write the file");
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.Width), static_cast<png_uint_32>(b.Height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < b.Height; ++y) {
    // The row number is widened before the multiplication, so the offset of a large bitmap does
    // not overflow int.
    const std::uint8_t* s = b.Bits + static_cast<std::ptrdiff_t>(y) * b.Stride;
    for (int x = 0; x < b.Width; ++x, s += bytes) {
      row[static_cast<std::size_t>(x) * 3] = s[2];
      row[static_cast<std::size_t>(x) * 3 + 1] = s[1];
      row[static_cast<std::size_t>(x) * 3 + 2] = s[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The data is forced to disk before the rename, so the final name does not come to stand for
  // unwritten content. The file is closed below even if flushing failed.
  const bool flushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !flushed) {
    std::remove(temp.c_str());
    throw std::runtime_error(path + ": cannot write the file");
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    throw std::runtime_error(path + ": " + ec.message());
  }
}

}  // namespace

HostPicture ReadHostPicture(const std::string& path) {
  std::unique_ptr<ImageSource> img = OpenImage(path);
  if (img->Model() != ColourModel::Rgb && img->Model() != ColourModel::Grey)
    throw std::runtime_error(path + ": the soft proof needs an RGB or grey image");
  // Each side is limited and the product is taken in 64 bits: 65536 x 4096 is exactly 2^28 pixels
  // and passes, 65536 x 4097 is refused.
  const int w = img->Width(), h = img->Height();
  // The host bitmap is held whole, as a RIP hands it over: bounded, so that a
  // huge (or lying) file cannot take the machine's memory.
  if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || std::int64_t{w} * h > kMaxProofPixels)
    throw std::runtime_error(path + ": an image of " + std::to_string(w) + " x " + std::to_string(h) +
                             " pixels is too large for the soft proof (at most " + std::to_string(kMaxProofPixels) +
                             " pixels)");
  HostPicture p;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets a stride of 16.
  // The pixel pointer is filled in once the buffer has its final size.
  p.Bitmap = {w, h, 24, (w * 3 + 3) / 4 * 4, nullptr};
  p.Bits.resize(static_cast<std::size_t>(p.Bitmap.Stride) * static_cast<std::size_t>(h));
  p.Bitmap.Bits = p.Bits.data();
  std::vector<std::uint8_t> c1(static_cast<std::size_t>(w)), c2(c1.size()), c3(c1.size());
  for (int y = 0; y < h; ++y) {
    img->ReadRow(c1.data(), c2.data(), c3.data());  // blue, green, red
    std::uint8_t* d = p.Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.Bitmap.Stride);
    for (int x = 0; x < w; ++x, d += 3) {
      d[0] = c1[static_cast<std::size_t>(x)];
      d[1] = c2[static_cast<std::size_t>(x)];
      d[2] = c3[static_cast<std::size_t>(x)];
    }
  }
  // Moving the vector keeps its heap buffer, so Bitmap.Bits stays valid for the caller. A copied
  // HostPicture would still point into the buffer of the one it was copied from.
  return p;
}

// Parsing writes straight into O_, so this object must stay alive and in place until the app has
// parsed its command line.
ProofCommand::ProofCommand(CLI::App& app)
    : Sub_(app.add_subcommand("proof", "Write the soft proof of an image (the preview's pixels) as a PNG")) {
  Sub_->add_option("IMAGE", O_.Input, "Image to proof (PNG, JPEG, TIFF; RGB or grey)")
      ->required()
      ->check(CLI::ExistingFile);
  Sub_->add_option("-o,--output", O_.Output, "PNG file to write")->required();
  Sub_->add_option("--profile", O_.Profile, "Printer profile (.icc) for this run (default: the settings' profile)");
  Sub_->add_flag("--quiet", O_.Quiet, "No summary line");
}

int ProofCommand::Run(PluginApi& api) const { return RunProof(api, O_); }

int RunProof(PluginApi& api, const ProofOptions& o) {
  const HostPicture picture = ReadHostPicture(o.Input);
  // Has to come before the load, which takes no argument and so depends on the name already set.
  if (!o.Profile.empty() &&
      !api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(kr::setting_code::ProfileName, ShortArg(o.Profile).get()))
    throw std::runtime_error("the profile name is not accepted: " + o.Profile);
  // The host's order for previews: the profile with the job's GMA, then the picture.
  api.Need(api.Plugin_Load_Profile, "Plugin_Load_Profile")();
  if (const std::string err = api.LastError(); !err.empty()) throw std::runtime_error(err);
  // The export takes a non-const pointer. The picture lives until RunProof returns, so the pointer
  // is still good during Get_GMA_Data.
  api.Need(api.Set_Plugin_Preview, "Set_Plugin_Preview")(const_cast<KRBitmap*>(&picture.Bitmap));
  if (const std::string err = api.LastError(); !err.empty()) throw std::runtime_error(err);
  KRBitmap* proof = api.Need(api.Get_GMA_Data, "Get_GMA_Data")(2, 0, 0, 0);
  if (!proof) {
    const std::string err = api.LastError();
    throw std::runtime_error(err.empty() ? "the plug-in made no preview of " + o.Input : err);
  }
  // Hands the bitmap back to the plug-in on every way out, including an exception from WritePng.
  // The summary line reads its size before that happens.
  struct Free {
    PluginApi& Api;
    KRBitmap* B;
    ~Free() {
      if (Api.Plugin_FreeBitmap) Api.Plugin_FreeBitmap(B);
    }
  } freeProof{api, proof};
  WritePng(o.Output, *proof);
  if (!o.Quiet)
    std::cout << o.Output << ": soft proof of " << o.Input << ", " << proof->Width << " x " << proof->Height
              << " pixels\n";
  return 0;
}

}  // namespace kestrane
