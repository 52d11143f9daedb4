// cj70-decode: reads a CJ70 print file back into ink planes.
//
//   cj70-decode FILE [--json] [--png OUT.png] [--scale S] [--bits 1|2] [--ink-set N]
//
// Prints a summary (width, rows, planes, bits per dot, dots per plane and
// level, cut path); --json prints one JSON object instead; --png renders a
// composite preview (each ink at its nominal colour, light inks lighter, the
// cut path on top in red; square pixels at the lower resolution, --scale for
// smaller). A malformed or truncated file is reported with its
// byte offset and exit status 1.

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stream_decoder.h"
#include "preview.h"

namespace {

constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += c;
  }
  return out + "\"";
}

// Job resolution from the plot size (plotter units of 1/1016 inch), else 360.
double ResolutionOf(std::int64_t pixelsPlus2, std::int64_t units) {
  if (units <= 0 || pixelsPlus2 <= 0) return 360;
  return std::round(static_cast<double>(pixelsPlus2) * 1016.0 / static_cast<double>(units));
}

// The whole file, or an error naming it: a directory, a file beyond the limit
// (the decoded rows take several times the file) or a read error.
bool ReadInput(const std::string& file, std::vector<std::uint8_t>& bytes, std::string& err) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = file + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = file + ": is a directory, not a print file";
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = file + ": cannot read: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxInputBytes) {
      err = file + ": larger than " + std::to_string(kMaxInputBytes >> 20) + " MB, more than the decoder reads";
      ::close(fd);
      return false;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reads a CJ70 print file back into ink planes."};
  std::string file, pngPath;
  bool json = false;
  int bits = 0, inkSet = -1;
  app.add_option("FILE", file, "print file")->required();
  app.add_flag("--json", json, "print one JSON object");
  app.add_option("--png", pngPath, "write a composite preview");
  app.add_option("--bits", bits, "bits per dot (default: inferred from the rows)")->check(CLI::IsMember({1, 2}));
  app.add_option("--ink-set", inkSet, "ink set for the preview colours (0..5)")->check(CLI::Range(0, 5));
  double scale = 1;
  app.add_option("--scale", scale, "preview size as a fraction of the job's lower resolution (0 < S <= 1)")
      ->check(CLI::Range(1e-6, 1.0));
  CLI11_PARSE(app, argc, argv);

  std::vector<std::uint8_t> bytes;
  if (std::string err; !ReadInput(file, bytes, err)) {
    std::cerr << "cj70-decode: " << err << "\n";
    return 1;
  }
  kr::DecodedStream d;
  try {
    d = kr::DecodeStream(bytes);
  } catch (const kr::StreamError& e) {
    std::cerr << "cj70-decode: " << file << ": " << e.what() << "\n";
    return 1;
  }
  bool ambiguous = false;
  const int inferred = d.InferBitsPerDot(&ambiguous);
  if (bits == 0) {
    bits = inferred;
    // The dot counts and the preview depend on the guess: say so every time.
    if (ambiguous)
      std::cerr << "cj70-decode: warning: " << file << ": the rows fit both 1 and 2 bits per dot; assuming " << bits
                << " (give --bits to choose)\n";
  }
  const auto dots = kr::CountDots(d, bits);
  const std::int64_t width = d.Width();
  if (inkSet < 0) inkSet = cj70decode::DefaultInkSet(d.Planes);
  const auto inks = cj70decode::InkNames(inkSet, d.Planes);
  const double xres = ResolutionOf(d.RasterWidth, d.PlotWidth), yres = ResolutionOf(d.RasterHeight, d.PlotLength);

  if (json) {
    std::ostringstream o;
    o << "{\"file\":" << JsonString(file) << ",\"bytes\":" << bytes.size() << ",\"width\":" << width
      << ",\"rows\":" << d.Rows << ",\"planes\":" << d.Planes << ",\"bits_per_dot\":" << bits
      << ",\"bits_ambiguous\":" << (ambiguous ? "true" : "false") << ",\"dots\":[";
    for (std::size_t p = 0; p < dots.size(); ++p) o << (p ? "," : "") << dots[p][1] + dots[p][2] + dots[p][3];
    o << "],\"dots_by_level\":[";
    for (std::size_t p = 0; p < dots.size(); ++p) {
      o << (p ? "," : "") << "[";
      for (int l = 1; l <= (bits == 2 ? 3 : 1); ++l) o << (l > 1 ? "," : "") << dots[p][l];
      o << "]";
    }
    o << "],\"inks\":[";
    for (std::size_t p = 0; p < inks.size(); ++p) o << (p ? "," : "") << JsonString(inks[p]);
    o << "],\"plot_size\":[" << d.PlotLength << "," << d.PlotWidth << "],\"resolution\":[" << xres << "," << yres
      << "],\"raster_resolution\":" << d.RasterResolution << ",\"pjl\":[";
    for (std::size_t i = 0; i < d.Pjl.size(); ++i) o << (i ? "," : "") << JsonString(d.Pjl[i]);
    o << "],\"cut_blocks\":" << d.CutBlocks << ",\"cut_vertices\":" << d.Cut.size()
      << ",\"cut_length_mm\":" << d.CutLengthMm() << "}";
    std::cout << o.str() << "\n";
  } else {
    std::cout << file << ": " << bytes.size() << " bytes\n"
              << "width: " << width << " pixels, rows: " << d.Rows << ", planes: " << d.Planes
              << ", bits per dot: " << bits << (ambiguous ? " (assumed)" : "") << "\n"
              << "resolution: " << xres << " x " << yres << " dpi (raster " << d.RasterResolution << " dpi)\n";
    for (const auto& line : d.Pjl) std::cout << "pjl: " << line << "\n";
    for (std::size_t p = 0; p < dots.size(); ++p) {
      std::cout << "plane " << p << " (" << inks[p] << "): " << dots[p][1] + dots[p][2] + dots[p][3] << " dots";
      if (bits == 2) std::cout << " (small " << dots[p][1] << ", medium " << dots[p][2] << ", large " << dots[p][3] << ")";
      std::cout << "\n";
    }
    std::cout << "cut: " << d.CutBlocks << " blocks, " << d.Cut.size() << " vertices, " << d.CutLengthMm()
              << " mm\n";
  }

  if (!pngPath.empty()) {
    // Square pixels at the lower of the two resolutions, times --scale; the
    // size is checked before anything is drawn.
    const cj70decode::PreviewOptions o{.Bits = bits, .InkSet = inkSet, .XDpi = xres, .YDpi = yres, .Scale = scale};
    const cj70decode::PreviewSize size = cj70decode::PreviewSizeOf(d, o);
    if (size.Width <= 0 || size.Height <= 0) {
      std::cerr << "cj70-decode: " << file << ": no preview: the print has no rows and no cut\n";
      return 1;
    }
    if (size.Width > cj70decode::kMaxPreviewSide || size.Height > cj70decode::kMaxPreviewSide ||
        size.Width * size.Height > cj70decode::kMaxPreviewPixels) {
      std::cerr << "cj70-decode: " << file << ": the preview would be " << size.Width << " x " << size.Height
                << " pixels, more than a PNG preview takes (" << cj70decode::kMaxPreviewSide << " a side, "
                << cj70decode::kMaxPreviewPixels / 1'000'000 << " Mpx); use --scale "
                << cj70decode::ScaleThatFits(size, scale) << "\n";
      return 1;
    }
    std::string err;
    if (!cj70decode::WritePng(pngPath, cj70decode::RenderPreview(d, o), err)) {
      std::cerr << "cj70-decode: " << err << "\n";
      return 1;
    }
  }
  return 0;
}
