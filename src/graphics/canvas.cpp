/*
 * Rasterises lines, rectangles, polygons and flood fills by writing 32-bit pixels straight into
 * QImage rows; text alone goes through QPainter. Line drawing runs through WalkLine, which hands
 * each position to a plot callback, and clipping happens per pixel in SetPixel. Stored pixels have
 * their top byte forced to 0xFF and reads force it again, so the replace functions can compare
 * colours for exact equality. The rows are cast to QRgb, so an image passed in must have 32-bit
 * pixels.
 */
#include "graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "base/bitmap.h"
#include "base/errors.h"

namespace kr {

namespace {

// Calls plot(x, y) for every pixel of the line from `a` to `b`, both included
// (Bresenham, integer only).
template <typename Plot>
void WalkLine(QPoint a, QPoint b, Plot&& plot) {
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
  const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
  // dy is zero or negative, so err weighs both axes in one number and one pass may step x, y or
  // both. From (0,0) to (3,1) err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
  int err = dx + dy;
  for (;;) {
    plot(x, y);
    // Testing after the plot includes the end point and makes a line with equal ends exactly one
    // pixel.
    if (x == b.x() && y == b.y()) return;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void PlotWide(QImage& image, int x, int y, QRgb colour, int width) {
  if (width <= 1) {
    SetPixel(image, x, y, colour);
    return;
  }
  // Odd widths are centred on the point, even ones reach one pixel further right and down: width 2
  // covers x and x + 1, width 3 covers x - 1 to x + 1.
  const int x0 = x - (width - 1) / 2, y0 = y - (width - 1) / 2;
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < width; ++i) SetPixel(image, x0 + i, y0 + j, colour);
}

// Fonts need the application's font database; without one Qt would abort.
void RequireFonts() {
  if (!QGuiApplication::instance()) throw Error("Text cannot be drawn before the application exists");
}

QFont MakeFont(const FontStyle& style) {
  QFont f(style.Family);
  // Qt does not accept a pixel size of zero or less, so the smallest font is one pixel.
  f.setPixelSize(style.PixelSize > 0 ? style.PixelSize : 1);
  f.setBold(style.Bold);
  f.setItalic(style.Italic);
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

}  // namespace

QImage NewCanvas(int width, int height, QRgb fill) {
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_RGB32);
  // A null image here means the allocation failed, since sizes of zero or less have already
  // returned; callers can thus tell an empty canvas from lack of memory.
  if (image.isNull()) throw Error("Not enough memory for an image of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels");
  image.fill(fill | 0xFF000000u);
  return image;
}

QImage ImageFromBitmap(const KRBitmap& b) {
  // Runs before any pixel is read. The stride test also turns away negative strides, so the row
  // arithmetic below only moves forward.
  if (!b.Bits || b.Width <= 0 || b.Height <= 0 || (b.BitsPerPixel != 24 && b.BitsPerPixel != 32) ||
      b.Stride < b.Width * (b.BitsPerPixel / 8))
    throw Error("Not a usable bitmap");
  QImage image = NewCanvas(b.Width, b.Height, 0xFFFFFF);
  const int bytes = b.BitsPerPixel / 8;
  for (int y = 0; y < b.Height; ++y) {
    const std::uint8_t* src = b.Bits + static_cast<std::size_t>(y) * b.Stride;
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Source bytes are blue, green, red; a fourth byte is skipped, not taken as alpha.
    for (int x = 0; x < b.Width; ++x, src += bytes) dst[x] = qRgb(src[2], src[1], src[0]);
  }
  return image;
}

KRBitmap* BitmapFromImage(const QImage& image, int bitsPerPixel) {
  if (image.isNull()) return nullptr;
  // Other formats are converted first because the loop reads whole QRgb values from each row.
  const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  KRBitmap* b = NewBitmap(rgb.width(), rgb.height(), bitsPerPixel);
  const int bytes = bitsPerPixel / 8;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    std::uint8_t* dst = b->Bits + static_cast<std::size_t>(y) * b->Stride;
    for (int x = 0; x < rgb.width(); ++x, dst += bytes) {
      dst[0] = static_cast<std::uint8_t>(qBlue(src[x]));
      dst[1] = static_cast<std::uint8_t>(qGreen(src[x]));
      dst[2] = static_cast<std::uint8_t>(qRed(src[x]));
      // The fourth byte of a 32-bit bitmap is set to opaque rather than left as allocated.
      if (bytes == 4) dst[3] = 0xFF;
    }
  }
  return b;
}

void SetPixel(QImage& image, int x, int y, QRgb colour) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  // The non-const scanLine detaches a QImage that shares its data, so copies made earlier keep
  // their pixels.
  reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour | 0xFF000000u;
}

QRgb GetPixel(const QImage& image, int x, int y) {
  // 0 has a zero top byte and so never equals a colour read from inside the image.
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return 0;
  return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] | 0xFF000000u;
}

void FillRect(QImage& image, const QRect& rect, QRgb colour) {
  // QRect edges are inclusive, hence the <= in both loops; an empty intersection has bottom above
  // top and paints nothing.
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) row[x] = colour | 0xFF000000u;
  }
}

void DrawFrame(QImage& image, QRgb colour) {
  if (image.isNull()) return;
  const int r = image.width() - 1, b = image.height() - 1;
  DrawLine(image, {0, 0}, {r, 0}, colour);
  DrawLine(image, {0, b}, {r, b}, colour);
  DrawLine(image, {0, 0}, {0, b}, colour);
  DrawLine(image, {r, 0}, {r, b}, colour);
}

void DrawLine(QImage& image, QPoint from, QPoint to, QRgb colour, int width) {
  WalkLine(from, to, [&](int x, int y) { PlotWide(image, x, y, colour, width); });
}

void DrawPolyline(QImage& image, std::span<const QPoint> points, QRgb colour, int width) {
  // The loop below draws segments between pairs, so a single point needs its own plot.
  if (points.size() == 1) PlotWide(image, points[0].x(), points[0].y(), colour, width);
  for (std::size_t i = 1; i < points.size(); ++i) DrawLine(image, points[i - 1], points[i], colour, width);
}

void DrawDottedLine(QImage& image, QPoint from, QPoint to, QRgb colour) {
  // The on/off state counts steps from `from`, including those outside the image. Swapping the
  // ends of a line with an even number of pixels therefore sets the other half of them.
  bool on = true;
  WalkLine(from, to, [&](int x, int y) {
    if (on) SetPixel(image, x, y, colour);
    on = !on;
  });
}

void DrawPolygon(QImage& image, std::span<const QPoint> points, QRgb border) {
  if (points.empty()) return;
  DrawPolyline(image, points, border);
  DrawLine(image, points.back(), points.front(), border);
}

void FillPolygon(QImage& image, std::span<const QPoint> points, QRgb fill, QRgb border) {
  if (points.empty() || image.isNull()) return;
  // Scanline fill (odd-even): a pixel is inside when its centre is. No
  // painter, so no application is needed for it.
  int top = points[0].y(), bottom = top;
  for (const QPoint& p : points) {
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, image.height() - 1);
  std::vector<double> xs;
  for (int y = top; y <= bottom; ++y) {
    // Vertices have integer coordinates, so a row sampled at y + 0.5 never passes through one.
    // Horizontal edges are skipped, which keeps the division below from being by zero, and each
    // row gets an even number of crossings.
    const double cy = y + 0.5;
    xs.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const QPoint a = points[i], b = points[(i + 1) % points.size()];
      if ((a.y() <= cy) == (b.y() <= cy)) continue;  // the edge does not cross this row's centre
      xs.push_back(a.x() + (cy - a.y()) * (b.x() - a.x()) / static_cast<double>(b.y() - a.y()));
    }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings are taken in pairs as entry and exit. For a square from 0 to 4 they are 0
    // and 4, which fills pixels 0 to 3; column 4 comes from the outline.
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centre x + 0.5 lies in [xs[i], xs[i + 1]).
      const int from = static_cast<int>(std::ceil(xs[i] - 0.5)), to = static_cast<int>(std::ceil(xs[i + 1] - 0.5)) - 1;
      if (to >= from) FillRect(image, QRect(QPoint(from, y), QPoint(to, y)), fill);
    }
  }
  // Drawn last so that the fill does not cover the border.
  DrawPolygon(image, points, border);
}

// Works in place, row by row: a colourAt that reads the same image sees pixels already replaced
// above and to the left.
void ReplaceWhere(QImage& image, const std::function<bool(QRgb)>& match,
                  const std::function<QRgb(int x, int y)>& colourAt) {
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (match(row[x] | 0xFF000000u)) row[x] = colourAt(x, y) | 0xFF000000u;
  }
}

void ReplaceColour(QImage& image, QRgb match, const std::function<QRgb(int x, int y)>& colourAt) {
  const QRgb m = match | 0xFF000000u;
  ReplaceWhere(image, [m](QRgb c) { return c == m; }, colourAt);
}

void FloodReplace(QImage& image, QPoint seed, QRgb colour) {
  if (!image.rect().contains(seed)) return;
  const QRgb target = GetPixel(image, seed.x(), seed.y());
  const QRgb with = colour | 0xFF000000u;
  // Without this exit, filled pixels would still match the target and the loop would never end.
  if (target == with) return;
  std::vector<QPoint> stack{seed};
  while (!stack.empty()) {
    const QPoint p = stack.back();
    stack.pop_back();
    // Fill the run of the row that holds p, queueing the rows above and below.
    int left = p.x(), right = p.x();
    // A pixel can be queued from several runs; one that has been filled meanwhile no longer
    // matches and is dropped.
    if (GetPixel(image, left, p.y()) != target) continue;
    while (left > 0 && GetPixel(image, left - 1, p.y()) == target) --left;
    while (right + 1 < image.width() && GetPixel(image, right + 1, p.y()) == target) ++right;
    for (int x = left; x <= right; ++x) {
      SetPixel(image, x, p.y(), with);
      if (p.y() > 0 && GetPixel(image, x, p.y() - 1) == target) stack.push_back({x, p.y() - 1});
      if (p.y() + 1 < image.height() && GetPixel(image, x, p.y() + 1) == target) stack.push_back({x, p.y() + 1});
    }
  }
}

void DrawText(QImage& image, QPoint topLeft, const QString& text, const FontStyle& font, QRgb colour) {
  if (image.isNull() || text.isEmpty()) return;
  RequireFonts();
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QFont f = MakeFont(font);
  p.setFont(f);
  p.setPen(QColor::fromRgb(colour));
  // QPainter places text by its baseline, so the ascent is added to make topLeft the top of the
  // line.
  p.drawText(topLeft + QPoint(0, QFontMetrics(f).ascent()), text);
}

QSize TextSize(const QString& text, const FontStyle& font) {
  RequireFonts();
  const QFontMetrics m(MakeFont(font));
  // The height comes from the font and not from the text, so measuring "A" gives the line height
  // for any string.
  return {m.horizontalAdvance(text), m.height()};
}

QString ResolvedFamily(const FontStyle& font) {
  RequireFonts();
  return QFontInfo(MakeFont(font)).family();
}

}  // namespace kr
