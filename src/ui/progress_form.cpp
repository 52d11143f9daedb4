/*
 * Shows a build's progress as a percentage bar and as a cube of 4 x 4 x 4 coloured tiles. A tile
 * number splits into three base-4 digits, and these give both its colour and its place. Begin sets
 * the starting texts and bar, Position moves the bar, and Tile paints one more tile into the
 * bitmap the picture holds, so tiles drawn earlier stay unless a later one covers them.
 */
#include "ui/progress_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/ui_widgets.h"

namespace kr::ui {

namespace {
// Exactly the extent of the 64 tiles: anchors run from 20 to 140 across and 0 to 144 down, and a
// tile reaches 20 to each side and 48 below, so pixels 0..160 by 0..192 are used.
constexpr QSize kCubeArea(161, 193);
int Clamp(int t) { return t < 0 ? 0 : (t > 63 ? 63 : t); }
}  // namespace

TileColours ProgressTileColours(int t) {
  t = Clamp(t);
  // Tile 27 gives c = 3, r = 2, s = 1, hence red 255, green 170, blue 85.
  const int c = t % 4, r = (t % 16) / 4, s = t / 16;
  const int red = c * 255 / 3, green = r * 255 / 3, blue = s * 255 / 3;
  return {QColor(red, green, blue), QColor(red / 2, green / 2, blue / 2),
          QColor((red + 255) / 2, (green + 255) / 2, (blue + 255) / 2)};
}

QPoint ProgressTileAnchor(int t) {
  t = Clamp(t);
  const int c = t % 4, r = (t % 16) / 4, s = t / 16;
  // Tile 27 lands at (120, 72). A higher c or s moves a tile down towards the viewer and a higher
  // r lifts it, so drawing in rising order lets near tiles cover far ones.
  return {20 * c - 20 * s + 80, 12 * c + 12 * s - 24 * r + 72};
}

void DrawProgressTile(QImage& image, int t) {
  const QPoint a = ProgressTileAnchor(t);
  const int x = a.x(), y = a.y();
  const QPoint top(x, y), upperRight(x + 20, y + 12), lowerRight(x + 20, y + 36), bottom(x, y + 48),
      lowerLeft(x - 20, y + 36), upperLeft(x - 20, y + 12), centre(x, y + 24);
  const TileColours col = ProgressTileColours(t);
  QPainter p(&image);
  p.setPen(Qt::black);
  auto face = [&](std::initializer_list<QPoint> pts, const QColor& fill) {
    p.setBrush(fill);
    p.drawPolygon(QPolygon(QList<QPoint>(pts)));
  };
  face({centre, bottom, lowerLeft, upperLeft}, col.Left);
  face({centre, upperRight, lowerRight, bottom}, col.Right);
  face({upperLeft, top, upperRight, centre}, col.Top);
}

Tfprogress::Tfprogress(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  InstallAccessibleControls();
  setObjectName("fprogress");
  setWindowTitle("Progress");
  setAccessibleName("Progress");
  // The build lets messages run; nothing else of the application may start
  // work meanwhile.
  setWindowModality(Qt::ApplicationModal);
  Label1 = new QLabel("Building Lookup Table");
  Label1->setObjectName("Label1");
  image_cube = new PictureFrame(kCubeArea);
  image_cube->setObjectName("image_cube");
  image_cube->setAccessibleName("image_cube");
  label_status = new QLabel("Status:");
  label_status->setObjectName("label_status");
  label_status->setAccessibleName("Status:");
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setAccessibleName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(image_cube, 0, Qt::AlignCenter);
  v->addWidget(label_status);
  v->addWidget(ProgressBar1);
  QImage blank(kCubeArea, QImage::Format_RGB888);
  blank.fill(palette().color(QPalette::Window));
  image_cube->SetImage(blank);
  // The size must be settled first, since the centring uses width() and height().
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void Tfprogress::Begin() {
  label_status->setText("Status: Building Lookup Tables...");
  ProgressBar1->setValue(0);
  image_cube->SetDescription("0 of 64 tiles");
}

void Tfprogress::Position(int percent) { ProgressBar1->setValue(percent); }

void Tfprogress::Tile(int t) {
  DrawProgressTile(image_cube->Image(), t);
  image_cube->SetDescription(QString("%1 of 64 tiles").arg(Clamp(t) + 1));
  image_cube->update();
}

// Ignoring the event also turns down close() called from code; hiding or deleting the window still
// works.
void Tfprogress::closeEvent(QCloseEvent* e) {
  // The build cannot be stopped halfway; the window closes when it ends.
  e->ignore();
}

}  // namespace kr::ui
