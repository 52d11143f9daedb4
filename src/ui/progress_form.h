// The "Progress" window of an ink-table build: a cube of coloured tiles that
// fills as the 65 x 65 x 65 nodes are computed, and a progress bar.
#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace kr::ui {

class PictureFrame;

// Draws progress tile t (0..64; 64 as 63) into `image` (at least 161 x 193):
// an isometric cube 40 x 48 of the tile's colour, lit from above.
void DrawProgressTile(QImage& image, int t);
// The tile's colour (red, green, blue) and its three face colours.
struct TileColours {
  QColor Left, Right, Top;
};
TileColours ProgressTileColours(int t);
// The anchor (top corner) of tile t's cube.
QPoint ProgressTileAnchor(int t);

class Tfprogress final : public QWidget {
  Q_OBJECT
 public:
  explicit Tfprogress(QWidget* parent = nullptr);
  void Begin();
  void Position(int percent);
  void Tile(int t);

  QLabel* Label1;         // "Building Lookup Table"
  PictureFrame* image_cube;
  QLabel* label_status;   // "Status:" ... "Building Lookup Tables..."
  QProgressBar* ProgressBar1;

 protected:
  void closeEvent(QCloseEvent* e) override;
};

}  // namespace kr::ui
