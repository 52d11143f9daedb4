// Drawing into bitmaps: the conversion between host bitmaps and QImage, and
// the few primitives the diagrams, graphs and sheets are made of.
//
// Every canvas is a QImage in Format_RGB32; colours are QRgb, taken as opaque
// (pixels read back as qRgb(r, g, b), alpha 255). Nothing is antialiased, so a drawing is a pure function of its
// inputs and can be compared pixel by pixel. Coordinates outside the image
// are clipped.
#pragma once

#include <functional>
#include <span>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include "roland_cj70.h"

namespace kr {

// A width × height canvas filled with `fill`; a null image when either side
// is 0 or less.
QImage NewCanvas(int width, int height, QRgb fill);

// A deep copy of a host bitmap (24 or 32 bits, top-down B, G, R(, A) rows).
// Throws Error for a bitmap without pixels, a bad depth or a stride too short.
QImage ImageFromBitmap(const KRBitmap& bitmap);
// A new host bitmap (24 or 32 bits) holding the image's pixels, to be freed
// with FreeBitmap; null for a null image.
KRBitmap* BitmapFromImage(const QImage& image, int bitsPerPixel = 24);

// Pixel access that ignores coordinates outside the image (Get gives 0 there).
// Get returns the opaque colour, qRgb(r, g, b).
void SetPixel(QImage& image, int x, int y, QRgb colour);
QRgb GetPixel(const QImage& image, int x, int y);

void FillRect(QImage& image, const QRect& rect, QRgb colour);
// A one-pixel rectangle along the image's edges.
void DrawFrame(QImage& image, QRgb colour);
// A solid line including both end points; `width` pixels wide.
void DrawLine(QImage& image, QPoint from, QPoint to, QRgb colour, int width = 1);
// Lines through the points in order (not closed).
void DrawPolyline(QImage& image, std::span<const QPoint> points, QRgb colour, int width = 1);
// A dotted line: the first pixel set, then every second one along the line.
void DrawDottedLine(QImage& image, QPoint from, QPoint to, QRgb colour);
// The closed outline of a polygon.
void DrawPolygon(QImage& image, std::span<const QPoint> points, QRgb border);
// A filled polygon (odd-even rule) with its outline drawn in `border`.
void FillPolygon(QImage& image, std::span<const QPoint> points, QRgb fill, QRgb border);

// Every pixel for which `match` holds gets colourAt(x, y).
void ReplaceWhere(QImage& image, const std::function<bool(QRgb)>& match,
                  const std::function<QRgb(int x, int y)>& colourAt);
// Every pixel of exactly the colour `match` gets colourAt(x, y).
void ReplaceColour(QImage& image, QRgb match, const std::function<QRgb(int x, int y)>& colourAt);
// Flood replacement: the four-connected region of pixels that have exactly the
// colour of the pixel at `seed` becomes `colour`. A seed outside does nothing.
void FloodReplace(QImage& image, QPoint seed, QRgb colour);

// A font by family name ("Arial", "Courier New", "Times New Roman" are found
// through fontconfig as their metric-compatible Liberation faces).
struct FontStyle {
  QString Family = QStringLiteral("Arial");
  int PixelSize = 12;
  bool Bold = false;
  bool Italic = false;
};
// Text needs a QGuiApplication (for fonts): without one these throw Error.
// Everything else here works without an application.
// Draws one line of text with its top-left corner at `topLeft`.
void DrawText(QImage& image, QPoint topLeft, const QString& text, const FontStyle& font, QRgb colour);
// Width and height of one line of text in pixels.
QSize TextSize(const QString& text, const FontStyle& font);
// The family the font system resolves `font` to (for example "Liberation Sans").
QString ResolvedFamily(const FontStyle& font);

}  // namespace kr
