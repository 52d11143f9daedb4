// Writes a PWG or Apple raster document for tests and benchmarks.
//   make_raster OUT --image FILE [--dpi N] [--apple] [--grey] [--cut-after ROWS]
//   make_raster OUT --pattern WxH [--dpi N] [--blocks]
// --image takes the pixels of a PNG/JPEG/TIFF as they are; --pattern draws a
// deterministic colour gradient. --cut-after ends the file in the middle of
// the page after ROWS rows (a truncated document).
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_source.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_raster OUT (--image FILE | --pattern WxH) [--dpi N] [--apple] [--grey] [--cut-after ROWS]\n");
    return 2;
  }
  const std::string out = argv[1];
  std::string image;
  int w = 0, h = 0, dpi = 360, cutAfter = -1;
  bool apple = false, grey = false, blocks = false;  // --blocks: 32-pixel tiles, small files
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--image" && i + 1 < argc) image = argv[++i];
    else if (a == "--pattern" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &w, &h);
    else if (a == "--dpi" && i + 1 < argc) dpi = std::atoi(argv[++i]);
    else if (a == "--cut-after" && i + 1 < argc) cutAfter = std::atoi(argv[++i]);
    else if (a == "--apple") apple = true;
    else if (a == "--blocks") blocks = true;
    else if (a == "--grey") grey = true;
    else {
      std::fprintf(stderr, "make_raster: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::unique_ptr<kestrane::ImageSource> src;
  try {
    if (!image.empty()) {
      src = kestrane::OpenImage(image);
      w = src->Width();
      h = src->Height();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_raster: %s\n", e.what());
    return 1;
  }
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "make_raster: no size\n");
    return 2;
  }
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(out.c_str());
    return 1;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  cups_size_t size{};
  std::snprintf(size.media, sizeof size.media, "custom");
  size.width = static_cast<int>(w * 2540.0 / dpi);
  size.length = static_cast<int>(h * 2540.0 / dpi);
  cupsRasterInitPWGHeader(&header, pwgMediaForSize(size.width, size.length), grey ? "sgray_8" : "srgb_8", dpi, dpi,
                          "one-sided", nullptr);
  header.cupsWidth = static_cast<unsigned>(w);
  header.cupsHeight = static_cast<unsigned>(h);
  header.cupsBytesPerLine = static_cast<unsigned>(w * (grey ? 1 : 3));
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
  if (!cupsRasterWriteHeader2(ras, &header)) {
    std::fprintf(stderr, "make_raster: cannot write the header\n");
    return 1;
  }
  std::vector<std::uint8_t> b(w), g(w), r(w), line(header.cupsBytesPerLine);
  const int rows = cutAfter >= 0 && cutAfter < h ? cutAfter : h;
  for (int y = 0; y < rows; ++y) {
    if (src) {
      src->ReadRow(b.data(), g.data(), r.data());
    } else {
      for (int x = 0; x < w; ++x) {
        const int px = blocks ? x / 32 * 32 : x, py = blocks ? y / 32 * 32 : y;
        r[x] = static_cast<std::uint8_t>(px * 255 / (w > 1 ? w - 1 : 1));
        g[x] = static_cast<std::uint8_t>(py * 255 / (h > 1 ? h - 1 : 1));
        b[x] = static_cast<std::uint8_t>((px + py) & 255);
      }
    }
    for (int x = 0; x < w; ++x) {
      if (grey) {
        line[x] = static_cast<std::uint8_t>((r[x] * 299 + g[x] * 587 + b[x] * 114 + 500) / 1000);
      } else {
        line[3 * x] = r[x];
        line[3 * x + 1] = g[x];
        line[3 * x + 2] = b[x];
      }
    }
    cupsRasterWritePixels(ras, line.data(), header.cupsBytesPerLine);
  }
  cupsRasterClose(ras);
  if (cutAfter >= 0) {
    // Cut in the middle of the compressed rows too.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end > 40) (void)::ftruncate(fd, end - 37);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
