// make-chart: draws the sample test chart (grey and colour ramps, a hue circle,
// skin tones, fine lines and small text) as a PNG. Deterministic for a given
// font set; used for the bundled sample image.
#include <QtGui/QColor>
#include <QtGui/QConicalGradient>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_cli.h"

namespace {

constexpr int kDpi = 150;
// The canvas comes to 1200 x 900 pixels. The positions in DrawChart are plain pixel numbers laid
// out for that size, so a change of kDpi does not move or scale them.
constexpr int kWidth = 8 * kDpi;   // 8 x 6 inches
constexpr int kHeight = 6 * kDpi;

// The point given is the left end of the text's baseline, not its top corner. The font and the
// black pen stay set on the painter afterwards, so drawing that needs another pen sets it after
// the label.
void Label(QPainter& p, int x, int y, const QString& text, int pt = 9) {
  QFont f("Arial");
  f.setPointSizeF(pt);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(x, y, text);
}

void Ramp(QPainter& p, QRect r, QColor from, QColor mid, QColor to) {
  // QRect::topRight is the last pixel column inside the rectangle, so the end colour is reached
  // within the ramp.
  QLinearGradient g(r.topLeft(), r.topRight());
  g.setColorAt(0, from);
  g.setColorAt(0.5, mid);
  g.setColorAt(1, to);
  p.fillRect(r, g);
}

// Draws the chart into `out`; throws FileError when it cannot be written.
int DrawChart(const std::string& out) {
  // Qt picks its platform plugin when the application object is built, so the variable has to be
  // set first. The offscreen plugin lets the tool run without a display; a value already in the
  // environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to these arguments, so they are declared before it and
  // outlive it.
  int qtArgc = 1;
  char qtName[] = "make-chart";
  char* qtArgv[] = {qtName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  // PNG stores pixels per metre: 150 / 0.0254 rounds to 5906. It is set before the painter opens
  // because point sizes become pixels through the image's resolution; 9 pt is then about 19
  // pixels.
  img.setDotsPerMeterX(static_cast<int>(std::lround(kDpi / 0.0254)));
  img.setDotsPerMeterY(static_cast<int>(std::lround(kDpi / 0.0254)));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);

  Label(p, 30, 45, "Kestrane CJ70 test chart", 18);
  Label(p, 30, 70, "grey and colour ramps, hue circle, skin tones, fine lines, small text", 9);

  // Grey steps (0..100 % in 5 % steps) and a smooth grey ramp.
  const int x0 = 30, rampW = 700;
  for (int i = 0; i <= 20; ++i) {
    // Integer steps from white to black: i = 1 gives 243, i = 10 gives 128, i = 20 gives 0.
    const int v = 255 - i * 255 / 20;
    // 700 / 21 is not whole, so patches start 33 or 34 pixels apart. The extra pixel of width
    // closes the gaps, and the last patch still ends at x0 + rampW.
    p.fillRect(QRect(x0 + i * rampW / 21, 90, rampW / 21 + 1, 45), QColor(v, v, v));
  }
  Label(p, x0 + rampW + 10, 118, "grey steps");
  Ramp(p, QRect(x0, 140, rampW, 30), Qt::white, QColor(128, 128, 128), Qt::black);
  Label(p, x0 + rampW + 10, 160, "grey ramp");

  // Colour ramps: white -> colour -> black.
  const QColor colours[6] = {QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 255, 0),
                             QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255)};
  const char* names[6] = {"cyan", "magenta", "yellow", "red", "green", "blue"};
  for (int i = 0; i < 6; ++i) {
    const int y = 185 + i * 38;
    Ramp(p, QRect(x0, y, rampW, 32), Qt::white, colours[i], Qt::black);
    Label(p, x0 + rampW + 10, y + 21, names[i]);
  }

  // Hue circle: hue around, saturation out from the centre.
  const QPointF c(1015, 290);
  const double radius = 165;
  QConicalGradient hue(c, 0);
  // The last stop wraps from 1.0 to hue 0, so both ends are the same red and the circle closes
  // without a seam.
  for (int i = 0; i <= 12; ++i) hue.setColorAt(i / 12.0, QColor::fromHsvF(std::fmod(i / 12.0, 1.0), 1, 1));
  // The previous label left a black pen, which would outline both discs.
  p.setPen(Qt::NoPen);
  p.setBrush(hue);
  p.drawEllipse(c, radius, radius);
  // White fades from opaque at the centre to clear at the rim, so it must be painted over the hue
  // disc.
  QRadialGradient white(c, radius);
  white.setColorAt(0, QColor(255, 255, 255, 255));
  white.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(white);
  p.drawEllipse(c, radius, radius);
  p.setBrush(Qt::NoBrush);
  Label(p, 975, 480, "hue circle");

  // Skin tones.
  const QColor skins[8] = {QColor(255, 224, 196), QColor(241, 194, 158), QColor(224, 172, 138), QColor(198, 134, 96),
                           QColor(161, 102, 70),  QColor(125, 78, 52),   QColor(92, 56, 38),   QColor(60, 38, 28)};
  for (int i = 0; i < 8; ++i) p.fillRect(QRect(x0 + i * 88, 430, 84, 70), skins[i]);
  Label(p, x0, 522, "skin tones");

  // Fine lines: 1, 2 and 3 pixel lines, a fan of thin rays, a converging grid.
  p.setRenderHint(QPainter::Antialiasing, false);
  // Line spacing grows with the width, 4, 6 and 8 pixels, which leaves 3, 4 and 5 white pixels
  // between lines.
  for (int w = 1; w <= 3; ++w) {
    p.setPen(QPen(Qt::black, w));
    for (int i = 0; i < 12; ++i) p.drawLine(x0 + (w - 1) * 130 + i * 2 * (w + 1), 545, x0 + (w - 1) * 130 + i * 2 * (w + 1), 665);
  }
  p.setPen(QPen(Qt::black, 1));
  const QPoint fan(560, 665);
  for (int a = 0; a <= 90; a += 3) {
    const double r = a * M_PI / 180;
    // Image y runs downwards, hence the minus sign. The rays end on a quarter ellipse, from (710,
    // 665) at 0 degrees to (560, 545) at 90.
    p.drawLine(fan, fan + QPoint(static_cast<int>(std::lround(150 * std::cos(r))), static_cast<int>(-std::lround(120 * std::sin(r)))));
  }
  const QColor lineColours[4] = {Qt::cyan, Qt::magenta, Qt::yellow, Qt::black};
  for (int i = 0; i < 4; ++i) {
    p.setPen(QPen(lineColours[i], 1));
    for (int k = 0; k < 10; ++k) p.drawLine(760 + i * 100, 545 + k * 12, 850 + i * 100, 545 + k * 12);
  }
  Label(p, x0, 685, "1, 2 and 3 pixel lines; ray fan; thin coloured lines");

  // Small text in several sizes.
  p.setRenderHint(QPainter::Antialiasing, true);
  int y = 720;
  for (double pt : {4.0, 5.0, 6.0, 8.0, 10.0, 12.0}) {
    Label(p, x0, y, QString("%1 pt: The quick brown fox jumps over the lazy dog 0123456789").arg(pt), static_cast<int>(pt));
    // The advance follows the text size: 14 pixels after the 4 pt line, 28 after the 10 pt one,
    // which puts the last baseline at 821 of 900.
    y += static_cast<int>(pt * 2.2) + 6;
  }
  // Registration marks in the corners.
  p.setPen(QPen(Qt::black, 1));
  // The 11 mirrors the 10 on the opposite edge, since the last pixel is at size - 1.
  for (QPoint m : {QPoint(10, 10), QPoint(kWidth - 11, 10), QPoint(10, kHeight - 11), QPoint(kWidth - 11, kHeight - 11)}) {
    p.drawLine(m - QPoint(8, 0), m + QPoint(8, 0));
    p.drawLine(m - QPoint(0, 8), m + QPoint(0, 8));
  }
  // Painting must be finished before the image is saved.
  p.end();
  if (!img.save(QString::fromLocal8Bit(out.c_str()), "PNG")) throw kr::tool::FileError(out, "cannot be written");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"make-chart - draws the sample test chart as a PNG (8 x 6 inches at 150 dpi)", "make-chart"};
  kr::tool::AddManners(cli);
  std::string out;
  cli.add_option("OUT", out, "PNG file to write")->required()->type_name("OUT.png");
  if (const auto rc = kr::tool::Parse(cli, argc, argv)) return *rc;
  kr::tool::ExitOnInterrupt("make-chart");
  return kr::tool::Run("make-chart", [&] { return DrawChart(out); });
}
