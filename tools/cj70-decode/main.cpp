// cj70-decode: reads a CJ70 print file back into ink planes.
//
//   cj70-decode FILE [--json] [--png OUT.png] [--bits 1|2] [--ink-set N]
//
// Prints a summary (width, rows, planes, bits per dot, dots per plane and
// level, cut path); --json prints one JSON object instead; --png renders a
// composite preview (each ink at its nominal colour, light inks lighter, the
// cut path on top in red). A malformed or truncated file is reported with its
// byte offset and exit status 1.

#include <CLI/CLI.hpp>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stream_decoder.h"

namespace {

struct Ink {
  const char* Name;
  double R, G, B;    // colour of a full dot
  double Strength;  // 1 for full inks, less for light inks
};

constexpr Ink kK{"K", 0.10, 0.10, 0.10, 1}, kC{"C", 0.00, 0.62, 0.88, 1}, kM{"M", 0.90, 0.00, 0.52, 1},
    kY{"Y", 1.00, 0.92, 0.00, 1}, kOr{"Or", 1.00, 0.50, 0.05, 1}, kGr{"Gr", 0.00, 0.62, 0.30, 1},
    kR{"R", 0.85, 0.10, 0.12, 1}, kB{"B", 0.15, 0.18, 0.70, 1}, kLC{"LC", 0.00, 0.62, 0.88, 0.35},
    kLM{"LM", 0.90, 0.00, 0.52, 0.35}, kMC{"MC", 0.00, 0.62, 0.88, 0.6}, kMM{"MM", 0.90, 0.00, 0.52, 0.6};

// Plane layout of each ink set (planes 4..7; 0..3 are K, C, M, Y).
std::vector<Ink> InksOf(int inkSet, int planes) {
  std::vector<Ink> inks = {kK, kC, kM, kY};
  switch (inkSet) {
    case 1: inks.insert(inks.end(), {kOr, kGr}); break;
    case 2: inks.insert(inks.end(), {kLC, kLM}); break;
    case 3: inks.insert(inks.end(), {kOr, kGr, kLC, kLM}); break;
    case 4: inks.insert(inks.end(), {kMC, kMM, kLC, kLM}); break;
    case 5: inks.insert(inks.end(), {kOr, kGr, kR, kB}); break;
    default: break;
  }
  while (static_cast<int>(inks.size()) < planes) inks.push_back(kK);
  inks.resize(static_cast<std::size_t>(planes));
  return inks;
}

int DefaultInkSet(int planes) { return planes == 6 ? 1 : planes == 8 ? 5 : 0; }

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

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb, std::string& err) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    err = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    err = "cannot write " + path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    err = "cannot write " + path;
    return false;
  }
  return true;
}

void DrawLine(std::vector<std::uint8_t>& rgb, int w, int h, double x0, double y0, double x1, double y1) {
  const double len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int steps = static_cast<int>(std::min(len, 1e6)) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const long x = std::lround(x0 + (x1 - x0) * t), y = std::lround(y0 + (y1 - y0) * t);
    if (x < 0 || y < 0 || x >= w || y >= h) continue;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    p[0] = 230, p[1] = 0, p[2] = 0;
  }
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
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cj70-decode: cannot open " << file << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << "cj70-decode: cannot read " << file << "\n";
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
  if (bits == 0) bits = inferred;
  const auto dots = kr::CountDots(d, bits);
  const std::int64_t width = d.Width();
  if (inkSet < 0) inkSet = DefaultInkSet(d.Planes);
  const auto inks = InksOf(inkSet, d.Planes);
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
    for (std::size_t p = 0; p < inks.size(); ++p) o << (p ? "," : "") << JsonString(inks[p].Name);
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
      std::cout << "plane " << p << " (" << inks[p].Name << "): " << dots[p][1] + dots[p][2] + dots[p][3] << " dots";
      if (bits == 2) std::cout << " (small " << dots[p][1] << ", medium " << dots[p][2] << ", large " << dots[p][3] << ")";
      std::cout << "\n";
    }
    std::cout << "cut: " << d.CutBlocks << " blocks, " << d.Cut.size() << " vertices, " << d.CutLengthMm()
              << " mm\n";
  }

  if (!pngPath.empty()) {
    // Height: the rows, or the cut's extent when there are no rows.
    std::int64_t height = d.Rows;
    std::int64_t w = width;
    for (const auto& v : d.Cut) {
      height = std::max<std::int64_t>(height, static_cast<std::int64_t>(v.Y * yres / 1016.0) + 1);
      w = std::max<std::int64_t>(w, static_cast<std::int64_t>(v.X * xres / 1016.0) + 1);
    }
    if (w <= 0 || height <= 0 || w * height > 200'000'000) {
      std::cerr << "cj70-decode: no preview: the image is " << w << " x " << height << " pixels\n";
      return 1;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * height * 3), 255);
    const double maxLevel = bits == 2 ? 3 : 1;
    std::vector<double> px(static_cast<std::size_t>(width) * 3);
    for (std::int64_t r = 0; r < d.Rows; ++r) {
      std::fill(px.begin(), px.end(), 1.0);
      for (int p = 0; p < d.Planes; ++p) {
        const auto levels = kr::UnpackLevels(d.PlaneRow(r, p), bits, width);
        const Ink& ink = inks[static_cast<std::size_t>(p)];
        for (std::int64_t x = 0; x < width; ++x) {
          if (!levels[x]) continue;
          const double a = ink.Strength * std::min(levels[x] / maxLevel, 1.0);
          px[x * 3] *= 1 - a * (1 - ink.R);
          px[x * 3 + 1] *= 1 - a * (1 - ink.G);
          px[x * 3 + 2] *= 1 - a * (1 - ink.B);
        }
      }
      for (std::int64_t x = 0; x < width * 3; ++x)
        rgb[static_cast<std::size_t>(r * w * 3 + x)] = static_cast<std::uint8_t>(std::lround(px[x] * 255));
    }
    for (std::size_t i = 1; i < d.Cut.size(); ++i)
      if (d.Cut[i].PenDown)
        DrawLine(rgb, static_cast<int>(w), static_cast<int>(height), d.Cut[i - 1].X * xres / 1016.0,
                 d.Cut[i - 1].Y * yres / 1016.0, d.Cut[i].X * xres / 1016.0, d.Cut[i].Y * yres / 1016.0);
    std::string err;
    if (!WritePng(pngPath, static_cast<int>(w), static_cast<int>(height), rgb, err)) {
      std::cerr << "cj70-decode: " << err << "\n";
      return 1;
    }
  }
  return 0;
}
