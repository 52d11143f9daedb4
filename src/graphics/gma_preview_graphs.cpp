/*
 * Renders the preview pictures from the colour state, gamut and current definition held together
 * in PreviewColours. A picked RGB goes through SourceJab to appearance coordinates, then through
 * MapColour and JabToRgb to its reproduction; SelectColourOf keeps both ends of that path and
 * DrawGamutPlot draws them. The mapped hue cells, the hue strip and the reproduction patches take
 * the same route through MappedRgb. DrawHueStrip writes to the shared definition while it works
 * and puts the old value back, so nothing else may read that definition meanwhile.
 */
#include "graphics/gma_preview_graphs.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "colour/hue_value.h"
#include "graphics/canvas.h"

namespace kr {

namespace {

QRgb ToQRgb(Rgb8 c) { return qRgb(c.R, c.G, c.B); }

double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

double Chroma(const Jab& j) { return std::hypot(j.A, j.B); }

// atan2 answers in -pi..pi, so a negative angle gets a full turn added: -90 degrees becomes 270.
double HueOf(const Jab& j) {
  double h = std::atan2(j.B, j.A);
  if (h < 0) h += kTwoPi;
  return h;
}

void Disc(QImage& img, QPoint centre, int radius, QRgb fill, QRgb border) {
  QPainter p(&img);
  // Without antialiasing the disc holds just the fill and border colours, with no blended edge
  // pixels.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor::fromRgb(border));
  p.setBrush(QColor::fromRgb(fill));
  p.drawEllipse(centre, radius, radius);
}

void Circle(QImage& img, QPoint centre, int radius, QRgb colour) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor::fromRgb(colour));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius, radius);
}

}  // namespace

int NearestHuePoint(const GmaRecord& gma, double hue) {
  // fmod keeps the sign of its input, hence the added turn for negative hues. An infinite or NaN
  // hue ends up as NaN and gives index 0.
  hue = std::fmod(hue, kTwoPi);
  if (hue < 0) hue += kTwoPi;
  if (!std::isfinite(hue)) return 0;
  int best = 0;
  double bestDistance = 1e300;
  for (int i = 0; i < 12; ++i) {
    double d = std::fabs(std::fmod(gma.Hues[i].Angle, kTwoPi) - hue);
    if (!std::isfinite(d)) continue;
    // Takes the shorter way round the circle: 350 and 10 degrees are 340 apart by subtraction,
    // which becomes 20.
    d = std::min(d, kTwoPi - d);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Rgb8 RgbOfColour(std::int32_t colour) { return SplitColour(static_cast<std::uint32_t>(colour)); }

Jab SourceJab(ColourSpaceState& colour, Rgb8 rgb) {
  Jab j = colour.RgbToJab(rgb.R, rgb.G, rgb.B);
  colour.RemoveSourceBlackTint(j);
  return j;
}

// The colour is taken by value because MapColour works in place; the caller's unmapped colour
// survives, which lets DrawHueStrip reuse one source for each column.
Rgb8 MappedRgb(PreviewColours& pc, Jab jab) {
  MapColour(pc.Gma, pc.Gamut, jab);
  return pc.Colour.JabToRgb(jab);
}

ColourSelection SelectColourOf(PreviewColours& pc, Rgb8 rgb) {
  ColourSelection s;
  s.Rgb = rgb;
  s.Source = SourceJab(pc.Colour, rgb);
  s.Hue = HueOf(s.Source);
  // Rounding can reach a full turn: 359.7 degrees becomes 360, which the modulo turns into 0.
  s.HueDegrees = static_cast<int>(((Round(Degrees(s.Hue)) % 360) + 360) % 360);
  s.HuePoint = NearestHuePoint(pc.Gma.CurrentGma, s.Hue);
  // MapColour overwrites its argument, so it gets a copy and Source stays unmapped for the plot's
  // starting disc.
  s.Mapped = s.Source;
  MapColour(pc.Gma, pc.Gamut, s.Mapped);
  s.MappedRgb = pc.Colour.JabToRgb(s.Mapped);
  return s;
}

int HueCellAt(int x, int width) {
  if (width <= 0) return 0;
  // With a width of 240, x = 25 gives 300 / 240 = cell 1. The clamp catches positions off the
  // picture, such as x = 240, which would give 12.
  return std::clamp(x * 12 / width, 0, 11);
}

QImage DrawHueCells(PreviewColours& pc, int selected, bool mapped, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull()) return img;
  for (int i = 0; i < 12; ++i) {
    const Rgb8 rgb = RgbOfColour(pc.Gma.CurrentGma.Hues[i].Colour);
    const QRgb c = ToQRgb(mapped ? MappedRgb(pc, SourceJab(pc.Colour, rgb)) : rgb);
    // Both edges come from the cell index, so each cell starts where the last one ended and the
    // rounding is spread: a width of 100 puts the first edges at 0, 8, 16 and 25.
    const int left = i * width / 12, right = (i + 1) * width / 12;
    FillRect(img, QRect(left, 0, right - left, height), c);
    if (i == selected) {
      QPainter p(&img);
      p.setPen(Qt::black);
      // A one pixel pen makes drawRect cover one pixel more than the given size, hence the - 1;
      // the white frame sits one pixel further in, hence - 3. With both, the mark shows on dark
      // and light cells alike.
      p.drawRect(left, 0, right - left - 1, height - 1);
      p.setPen(Qt::white);
      p.drawRect(left + 1, 1, right - left - 3, height - 3);
    }
  }
  return img;
}

QImage DrawHueStrip(PreviewColours& pc, int point, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull() || point < 0 || point > 11) return img;
  // A reference into the live definition: MapColour reads its settings from pc.Gma, so writing
  // here is how each column's shift reaches the mapping.
  double& shift = pc.Gma.CurrentGma.Hues[point].Values[HueShift];
  const double kept = shift;
  const Jab source = SourceJab(pc.Colour, RgbOfColour(pc.Gma.CurrentGma.Hues[point].Colour));
  for (int x = 0; x < width; ++x) {
    // With a width of 200, x = 0 gives -1, x = 100 gives 0 and x = 199 gives 0.99.
    shift = 2.0 * x / width - 1.0;
    FillRect(img, QRect(x, 0, 1, height), ToQRgb(MappedRgb(pc, source)));
  }
  // Has to follow the loop, or the definition would keep the shift of the last column.
  shift = kept;
  DrawLine(img, {width / 2, 0}, {width / 2, height - 1}, qRgb(0, 0, 0));
  return img;
}

QImage DrawHueRuler(int position, int stripWidth, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(240, 240, 240));
  if (img.isNull()) return img;
  // Positions -100..100 span the strip: with stripWidth 200, position 50 lands on x = 150.
  const int x = (position + 100) * stripWidth / 200;
  DrawLine(img, {x, 0}, {x, std::min(6, height - 1)}, qRgb(0, 0, 0));
  Circle(img, {x, 9}, 3, qRgb(0, 0, 0));
  // A position of 100 stands for a shift of 1, which DrawGamutPlot turns into 50 degrees, so half
  // the position is the angle. Integer division drops the half degree: 25 reads 12.
  const QString text = QString::number(position / 2) + " Deg.";
  FontStyle f;
  f.PixelSize = 10;
  const int tw = TextSize(text, f).width();
  // The inner max keeps the upper bound at 0 or more when the text is wider than the picture;
  // std::clamp is undefined when its bounds are crossed.
  DrawText(img, {std::clamp(x - tw / 2, 0, std::max(0, width - tw)), 13}, text, f, qRgb(0, 0, 0));
  return img;
}

Jab PatchJab(const GamutState& gamut, int hueDegrees, int n, int c, int a) {
  const double hue = Radians(hueDegrees);
  // Splits the half turn from -90 to 90 degrees into n × n equal bands and takes the middle of
  // each, so no patch sits on a pole. For n = 2 the elevations are -67.5, -22.5, 22.5 and 67.5
  // degrees, running along a row first.
  const double elevation = (c + n * a + 0.5) * kPi / (n * n) - kPi / 2;
  const double radius = gamut.BoundaryRadius(gamut.SourceBoundary, hue, elevation, 300, 0);
  return FromSpherical(hue, elevation, radius);
}

QImage DrawPatches(PreviewColours& pc, int hueDegrees, int n, bool reproduction, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull() || n <= 0) return img;
  for (int a = 0; a < n; ++a) {
    for (int c = 0; c < n; ++c) {
      const Jab jab = PatchJab(pc.Gamut, hueDegrees, n, c, a);
      const Rgb8 rgb = reproduction ? MappedRgb(pc, jab) : pc.Colour.JabToMonitorRgb(jab);
      // Sizes are differences of rounded edges, so the patches meet without gaps when n does not
      // divide the width or height.
      FillRect(img, QRect(c * width / n, a * height / n, (c + 1) * width / n - c * width / n,
                          (a + 1) * height / n - a * height / n),
               ToQRgb(rgb));
    }
  }
  return img;
}

QImage DrawGamutPlot(PreviewColours& pc, const ColourSelection& sel, bool coloured, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull()) return img;
  const double half = width / 2.0;
  // Chroma 200 reaches the side edge: at a width of 400, chroma 50 lies at x = 250 on the right
  // half and x = 150 on the left.
  auto X = [&](double c, bool right) { return static_cast<int>(std::lround(right ? half + c * half / 200 : half - c * half / 200)); };
  auto Y = [&](double j) { return static_cast<int>(std::lround(height - j * height / 100.0)); };
  // Grid: eleven lines each way on both halves, and the centre line.
  const QRgb grid = qRgb(211, 211, 211);
  for (int i = 0; i <= 10; ++i) {
    const int dx = static_cast<int>(i * half / 10);
    DrawLine(img, {static_cast<int>(half) + dx, 0}, {static_cast<int>(half) + dx, height - 1}, grid);
    DrawLine(img, {static_cast<int>(half) - dx, 0}, {static_cast<int>(half) - dx, height - 1}, grid);
    const int y = i * (height - 1) / 10;
    DrawLine(img, {0, y}, {width - 1, y}, grid);
  }
  DrawLine(img, {static_cast<int>(half), 0}, {static_cast<int>(half), height - 1}, qRgb(0, 0, 0));

  const double h = sel.Hue;
  // Starts and ends on the grey axis, so the polygon closes along the centre line. lowJ is the
  // lightness of the darkest point: 0 for the source, the printer's black for the printer.
  auto outline = [&](const GamutBoundary& b, double hue, bool right, double lowJ) {
    std::vector<QPoint> pts;
    pts.push_back({X(0, right), Y(lowJ)});
    for (int e = 0; e < kBoundarySteps; ++e) {
      const Jab p = BoundaryPointAtHue(b, e, hue);
      pts.push_back({X(Chroma(p), right), Y(p.J)});
    }
    pts.push_back({X(0, right), Y(100)});
    return pts;
  };
  // These two near-whites also serve as markers: the colouring pass below finds the areas by exact
  // comparison, so they must differ from each other, from the white background and from the line
  // colours.
  const QRgb sourceFill = qRgb(253, 253, 253), printerFill = qRgb(252, 252, 252);
  const auto srcRight = outline(pc.Gamut.SourceBoundary, h, true, 0);
  const auto srcLeft = outline(pc.Gamut.SourceBoundary, h + kPi, false, 0);
  FillPolygon(img, srcRight, sourceFill, qRgb(0, 0, 0));
  FillPolygon(img, srcLeft, sourceFill, qRgb(0, 0, 0));
  // The printer boundary is cut at the hue the source hue is shifted to, a setting of 1 being 50
  // degrees, while the source boundary is cut at the hue itself.
  const double shifted = h + Radians(HueValue(pc.Gma.CurrentGma, HueShift, h) * 50.0);
  // The setting for the opposite side is looked up within one turn: a hue of 300 degrees gives
  // 480, which fmod brings to 120.
  const double opposite = h + kPi + Radians(HueValue(pc.Gma.CurrentGma, HueShift, std::fmod(h + kPi, kTwoPi)) * 50.0);
  FillPolygon(img, outline(pc.Gamut.PrinterBoundary, shifted, true, pc.Gamut.PrinterBlackJ), printerFill,
              qRgb(0, 0, 128));
  FillPolygon(img, outline(pc.Gamut.PrinterBoundary, opposite, false, pc.Gamut.PrinterBlackJ), printerFill,
              qRgb(0, 0, 128));
  // The printer areas were filled over the source outlines, so these are drawn once more.
  DrawPolygon(img, srcRight, qRgb(0, 0, 0));
  DrawPolygon(img, srcLeft, qRgb(0, 0, 0));

  if (coloured) {
    // Each area in the colours its points stand for: the source's lightened
    // (three parts colour, one part white), the printer's as they are.
    const double hue = Radians(sel.HueDegrees);
    const double ch = std::cos(hue), sh = std::sin(hue);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      const double j = (height - y) * 100.0 / height;
      for (int x = 0; x < width; ++x) {
        // The top byte is forced to opaque because qRgb sets it in the marker colours, and the
        // comparison covers all 32 bits.
        const QRgb px = row[x] | 0xff000000u;
        const bool src = px == sourceFill, prn = px == printerFill;
        if (!src && !prn) continue;
        // Chroma is signed here: at a width of 400, x = 100 gives -100. Multiplied by the cosine
        // and sine, a negative chroma points to the opposite hue, so one formula serves both
        // halves.
        const double c = (x - half) * 200.0 / half;
        const Rgb8 rgb = pc.Colour.JabToRgb({j, c * ch, c * sh});
        row[x] = src ? qRgb((3 * rgb.R + 255) / 4, (3 * rgb.G + 255) / 4, (3 * rgb.B + 255) / 4) : ToQRgb(rgb);
      }
    }
  }
  const QPoint from{X(Chroma(sel.Source), true), Y(sel.Source.J)};
  // Only chroma and lightness are plotted, so the mapped colour appears on the right half even
  // when its hue has left this plane.
  const QPoint to{X(Chroma(sel.Mapped), true), Y(sel.Mapped.J)};
  // Drawn before the discs so that they cover its ends.
  DrawLine(img, from, to, qRgb(0, 0, 0));
  Disc(img, from, 3, ToQRgb(sel.Rgb), qRgb(0, 0, 0));
  Disc(img, to, 3, ToQRgb(sel.MappedRgb), qRgb(0, 0, 0));
  return img;
}

QImage DrawColourGraph(const GmaRecord& gma, int selected, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull()) return img;
  for (int i = 0; i < 21; ++i) {
    const int y = i * (height - 1) / 20;
    DrawLine(img, {0, y}, {width - 1, y}, qRgb(211, 211, 211));
  }
  const int mid = height / 2;
  DrawLine(img, {0, mid}, {width - 1, mid}, qRgb(128, 128, 128));
  auto xOf = [&](double degrees) { return static_cast<int>(std::lround(degrees * width / 360.0)); };
  for (int i = 0; i < 12; ++i) {
    const int x = xOf(Degrees(gma.Hues[i].Angle));
    DrawLine(img, {x, 0}, {x, height - 1}, ToQRgb(RgbOfColour(gma.Hues[i].Colour)), i == selected ? 2 : 1);
  }
  for (const auto& [value, colour] : {std::pair{int(HueShift), qRgb(0, 0, 0)}, {int(PolarBlend), qRgb(255, 0, 0)}}) {
    std::vector<QPoint> pts;
    const int which = value;  // clang 14 cannot capture a structured binding in a lambda
    auto yOf = [&](int i) {
      const double v = gma.Hues[i].Values[which];
      // A non-finite setting is drawn as 0, and the clamp bounds the value before it becomes an
      // int. With a height of 200, a setting of 0.5 lies 50 pixels above the middle and 1 reaches
      // the top.
      return mid - static_cast<int>(Round(height * 0.5 * (std::isfinite(v) ? std::clamp(v, -4.0, 4.0) : 0.0)));
    };
    // The last point is repeated one turn earlier and the first one turn later, so the curve runs
    // on across both edges of the hue circle.
    pts.push_back({xOf(Degrees(gma.Hues[11].Angle) - 360), yOf(11)});
    for (int i = 0; i < 12; ++i) pts.push_back({xOf(Degrees(gma.Hues[i].Angle)), yOf(i)});
    pts.push_back({xOf(Degrees(gma.Hues[0].Angle) + 360), yOf(0)});
    DrawPolyline(img, pts, colour);
    // The repeated point in front moves hue point i to pts[i + 1].
    if (selected >= 0 && selected < 12) Circle(img, pts[static_cast<std::size_t>(selected) + 1], 3, colour);
  }
  return img;
}

QImage DrawColourGraphHues(ColourSpaceState& colour, int width, int height) {
  QImage img = NewCanvas(width, height, qRgb(255, 255, 255));
  if (img.isNull()) return img;
  // Column x stands for the same hue as in DrawColourGraph at equal width, so the strip lines up
  // with the graph above it.
  for (int x = 0; x < width; ++x)
    FillRect(img, QRect(x, 0, 1, height),
             ToQRgb(colour.JabToRgb(FromSpherical(kTwoPi * x / width, Radians(15), 100))));
  return img;
}

QString ColourGraphText(const GmaRecord& gma, int selected) {
  QStringList parts;
  for (int i = 0; i < 12; ++i) {
    const GmaHuePoint& p = gma.Hues[i];
    // The numbers are formatted without the L flag, so the decimal separator is a point in any
    // locale. A star marks the selected point.
    parts << QString("%1%2 %3 Deg.: Hue %4, Darkness %5")
                 .arg(i == selected ? "* " : "")
                 .arg(QString::fromLatin1(p.Name.Str().c_str()))
                 .arg(Degrees(p.Angle), 0, 'f', 1)
                 .arg(p.Values[HueShift], 0, 'f', 2)
                 .arg(p.Values[PolarBlend], 0, 'f', 2);
  }
  return parts.join("; ");
}

}  // namespace kr
