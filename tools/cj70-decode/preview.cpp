#include "preview.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cj70decode {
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
  inks.resize(static_cast<std::size_t>(std::max(planes, 0)));
  return inks;
}

// Cut vertices in raster pixels.
double CutX(const kr::CutVertex& v, const PreviewOptions& o) { return static_cast<double>(v.X) * o.XDpi / 1016.0; }
double CutY(const kr::CutVertex& v, const PreviewOptions& o) { return static_cast<double>(v.Y) * o.YDpi / 1016.0; }

// The cut path in red. A segment is clipped to the image and cut into one run
// of pixels per row it crosses (per column when it is steep); the runs are
// merged before they are painted, so segments lying over each other cost their
// runs, not their length: the work grows with the image, not with the cut.
class CutPainter {
 public:
  explicit CutPainter(PreviewImage& img) : Img_(img) {}
  ~CutPainter() { Flush(); }

  void Segment(double x0, double y0, double x1, double y1) {
    if (!Clip(x0, y0, x1, y1)) return;
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) std::swap(x0, y0), std::swap(x1, y1);  // now shallow in (u, v) = (y, x)
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    const long u0 = std::lround(x0), u1 = std::lround(x1);
    const double slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
    // Along the long axis every position gets the pixel nearest the line;
    // positions sharing one line of the short axis form a run.
    const long v0 = std::lround(y0 + (u0 - x0) * slope), v1 = std::lround(y0 + (u1 - x0) * slope);
    const long lo = std::min(v0, v1), hi = std::max(v0, v1);
    for (long v = lo; v <= hi; ++v) {
      long a = u0, b = u1;
      if (slope != 0 && lo != hi) {
        // u where the line is at v -/+ 0.5
        const double ua = x0 + (v - 0.5 - y0) / slope, ub = x0 + (v + 0.5 - y0) / slope;
        a = std::max(u0, static_cast<long>(std::ceil(std::min(ua, ub))));
        b = std::min(u1, static_cast<long>(std::floor(std::max(ua, ub))));
        if (a > b) a = b = std::clamp(std::lround(x0 + (v - y0) / slope), u0, u1);
      }
      Runs_.push_back({steep, v, a, b});
      if (Runs_.size() >= kBatch) Flush();
    }
  }

 private:
  struct Run {
    bool Column;  // a run down a column (steep segment) or along a row
    long Line;    // the row (or column)
    long From, To;
  };
  static constexpr std::size_t kBatch = std::size_t{1} << 22;

  // Liang-Barsky clipping to the pixel centres' box widened by half a pixel.
  bool Clip(double& x0, double& y0, double& x1, double& y1) const {
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 0.5, Img_.Width - 0.5 - x0, y0 + 0.5, Img_.Height - 0.5 - y0};
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(p[i]) || !std::isfinite(q[i])) return false;
      if (p[i] == 0) {
        if (q[i] < 0) return false;
        continue;
      }
      const double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 > t1) return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx, y1 = y0 + t1 * dy;
    x0 = ax, y0 = ay;
    return true;
  }

  void Paint(long x, long y) {
    if (x < 0 || y < 0 || x >= Img_.Width || y >= Img_.Height) return;
    std::uint8_t* px = &Img_.Rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(Img_.Width) + static_cast<std::size_t>(x)) * 3];
    px[0] = 230, px[1] = 0, px[2] = 0;
  }

  void Flush() {
    std::sort(Runs_.begin(), Runs_.end(), [](const Run& a, const Run& b) {
      return a.Column != b.Column ? a.Column < b.Column : a.Line != b.Line ? a.Line < b.Line : a.From < b.From;
    });
    for (std::size_t i = 0; i < Runs_.size();) {
      Run r = Runs_[i++];
      while (i < Runs_.size() && Runs_[i].Column == r.Column && Runs_[i].Line == r.Line && Runs_[i].From <= r.To + 1)
        r.To = std::max(r.To, Runs_[i++].To);
      for (long u = r.From; u <= r.To; ++u) r.Column ? Paint(r.Line, u) : Paint(u, r.Line);
    }
    Runs_.clear();
  }

  PreviewImage& Img_;
  std::vector<Run> Runs_;
};

}  // namespace

std::vector<std::string> InkNames(int inkSet, int planes) {
  std::vector<std::string> out;
  for (const Ink& i : InksOf(inkSet, planes)) out.emplace_back(i.Name);
  return out;
}

int DefaultInkSet(int planes) { return planes == 6 ? 1 : planes == 8 ? 5 : 0; }

PreviewSize PreviewSizeOf(const kr::DecodedStream& d, const PreviewOptions& o) {
  // Raster extent: the rows, widened and lengthened to the cut path.
  double w = static_cast<double>(d.Width()), h = static_cast<double>(d.Rows);
  for (const auto& v : d.Cut) {
    w = std::max(w, std::floor(CutX(v, o)) + 1);
    h = std::max(h, std::floor(CutY(v, o)) + 1);
  }
  PreviewSize s;
  const double square = std::min(o.XDpi, o.YDpi);
  s.Sx = o.Scale * square / o.XDpi;
  s.Sy = o.Scale * square / o.YDpi;
  const double ow = std::ceil(w * s.Sx), oh = std::ceil(h * s.Sy);
  s.Width = ow > 9e15 ? std::int64_t{9'000'000'000'000'000} : static_cast<std::int64_t>(ow);
  s.Height = oh > 9e15 ? std::int64_t{9'000'000'000'000'000} : static_cast<std::int64_t>(oh);
  return s;
}

double ScaleThatFits(const PreviewSize& full, double scale) {
  const double w = static_cast<double>(full.Width), h = static_cast<double>(full.Height);
  double f = std::min({1.0, std::sqrt(static_cast<double>(kMaxPreviewPixels) / std::max(1.0, w * h)),
                       static_cast<double>(kMaxPreviewSide) / std::max(1.0, w),
                       static_cast<double>(kMaxPreviewSide) / std::max(1.0, h)});
  // A round figure below the limit: 1/2, 1/4, ... or tenths of a power of ten.
  double s = scale * f;
  const double p = std::pow(10.0, std::floor(std::log10(s)));
  return std::floor(s / p) * p;
}

PreviewImage RenderPreview(const kr::DecodedStream& d, const PreviewOptions& o) {
  const PreviewSize size = PreviewSizeOf(d, o);
  PreviewImage img;
  img.Width = static_cast<int>(size.Width);
  img.Height = static_cast<int>(size.Height);
  img.Rgb.assign(static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(size.Height) * 3, 255);
  const std::int64_t width = d.Width();
  const auto inks = InksOf(o.InkSet, d.Planes);
  const double maxLevel = o.Bits == 2 ? 3 : 1;
  std::vector<double> px(static_cast<std::size_t>(width) * 3);
  std::vector<int> column(static_cast<std::size_t>(width));
  for (std::int64_t x = 0; x < width; ++x)
    column[static_cast<std::size_t>(x)] = std::min(img.Width - 1, static_cast<int>(static_cast<double>(x) * size.Sx));
  // Raster rows that fall on one output row are summed, then averaged.
  std::vector<double> acc(static_cast<std::size_t>(img.Width) * 3, 0.0);
  std::vector<int> count(static_cast<std::size_t>(img.Width), 0);
  auto flush = [&](int oy) {
    if (oy < 0 || oy >= img.Height) return;
    std::uint8_t* out = &img.Rgb[static_cast<std::size_t>(oy) * static_cast<std::size_t>(img.Width) * 3];
    for (int x = 0; x < img.Width; ++x) {
      const int n = count[static_cast<std::size_t>(x)];
      if (n == 0) continue;
      for (int c = 0; c < 3; ++c)
        out[x * 3 + c] = static_cast<std::uint8_t>(std::lround(acc[static_cast<std::size_t>(x) * 3 + c] / n * 255));
    }
    std::fill(acc.begin(), acc.end(), 0.0);
    std::fill(count.begin(), count.end(), 0);
  };
  int row = -1;
  for (std::int64_t r = 0; r < d.Rows; ++r) {
    const int oy = std::min(img.Height - 1, static_cast<int>(static_cast<double>(r) * size.Sy));
    if (oy != row) {
      flush(row);
      row = oy;
    }
    std::fill(px.begin(), px.end(), 1.0);
    for (int p = 0; p < d.Planes; ++p) {
      const auto levels = kr::UnpackLevels(d.PlaneRow(r, p), o.Bits, width);
      const Ink& ink = inks[static_cast<std::size_t>(p)];
      for (std::int64_t x = 0; x < width; ++x) {
        const auto level = levels[static_cast<std::size_t>(x)];
        if (!level) continue;
        const double a = ink.Strength * std::min(level / maxLevel, 1.0);
        double* v = &px[static_cast<std::size_t>(x) * 3];
        v[0] *= 1 - a * (1 - ink.R);
        v[1] *= 1 - a * (1 - ink.G);
        v[2] *= 1 - a * (1 - ink.B);
      }
    }
    for (std::int64_t x = 0; x < width; ++x) {
      const auto ox = static_cast<std::size_t>(column[static_cast<std::size_t>(x)]);
      for (int c = 0; c < 3; ++c) acc[ox * 3 + static_cast<std::size_t>(c)] += px[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
      ++count[ox];
    }
  }
  flush(row);
  {
    CutPainter cut(img);
    for (std::size_t i = 1; i < d.Cut.size(); ++i)
      if (d.Cut[i].PenDown)
        cut.Segment(CutX(d.Cut[i - 1], o) * size.Sx, CutY(d.Cut[i - 1], o) * size.Sy, CutX(d.Cut[i], o) * size.Sx,
                    CutY(d.Cut[i], o) * size.Sy);
  }
  return img;
}

bool WritePng(const std::string& path, const PreviewImage& image, std::string& err) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    err = path + ": cannot create the preview";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    err = path + ": cannot write the preview";
    return false;
  }
  png_init_io(png, f);
  // A preview is written once and looked at: speed over size. Level 1 with the
  // sub filter keeps most of the gain on flat ink areas at a fraction of the time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.Height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.Rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    err = path + ": cannot write the preview";
    return false;
  }
  return true;
}

}  // namespace cj70decode
