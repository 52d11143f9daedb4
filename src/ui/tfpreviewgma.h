// The soft proof window ("Soft Proof Virtual Printout Window V1.0"): the
// host's picture as it will print under the current gamut mapping definition
// (CurrentGma, edited in place), the profile's print modes, the global and the
// per-hue adjustments, the gamut plot of the selected colour's hue, and the
// tools behind "Options". Its companion TFCOLORGRAPH plots the per-hue values.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>

#include "graphics/gma_preview_graphs.h"
#include "records/gma_record.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QStackedWidget;

namespace kr {
class Plugin;
}

namespace kr::ui {

class TFWINDOWHOLDER;

// A picture the window draws itself, clickable, that tells the accessibility
// bus what it shows.
class ImageBox : public QWidget {
  Q_OBJECT
 public:
  ImageBox(QSize size, QWidget* parent = nullptr);
  void SetImage(const QImage& image, const QString& description);
  const QImage& Image() const { return Image_; }
  QString Description() const { return Description_; }
  std::function<void(QPoint)> OnClick;
  std::function<void(QPoint)> OnHover;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QImage Image_;
  QString Description_;
};

// The picture area: the preview centred with a 6-pixel shadow.
class PreviewPictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPictureBox(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture, const QString& description);
  const QImage& Picture() const { return Picture_; }
  QString Description() const { return Description_; }
  // The picture's pixel under a point of the box, or (-1, -1).
  QPoint PicturePixel(QPoint p) const;
  std::function<void(QPoint pixel)> OnPick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QPoint Origin() const;
  QImage Picture_;
  QString Description_;
};

// The companion window plotting the per-hue values.
class TFCOLORGRAPH : public QWidget {
  Q_OBJECT
 public:
  TFCOLORGRAPH(PreviewColours colours, QWidget* parent = nullptr);
  void Redraw(int selectedHuePoint);
  ImageBox* P1 = nullptr;
  ImageBox* PHUE = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  PreviewColours Colours_;
  int Selected_ = 0;
};

class TFPREVIEWGMA : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kNarrowWidth = 445, kWideWidth = 766, kClientHeight = 478;

  explicit TFPREVIEWGMA(Plugin& plugin, QWidget* parent = nullptr);
  ~TFPREVIEWGMA() override;

  // Copies `record` into CurrentGma and SelectedGma and shows it (the GMA
  // windows call this with fromWindow true, which disables "Add").
  void LoadDefinitionIntoPreview(const GmaRecord& record, bool fromWindow);
  void SelectColour(Rgb8 colour);
  void RefreshMappingState();

  const GmaRecord& SelectedGma() const { return SelectedGma_; }
  const ColourSelection& Selection() const { return Selection_; }
  bool PagesShown() const;

  // Controls, named as in the window.
  PreviewPictureBox* p = nullptr;
  QComboBox* COMBOGMA = nullptr;
  QPushButton *dquick0, *dquick1, *dquick2, *dquick3;
  QPushButton* dprintmini = nullptr;
  QPushButton *Original, *AddButton, *ListButton;  // "Original", "Add", "List"
  QPushButton* Accept = nullptr;
  QPushButton* Cancel = nullptr;
  QLabel* StatusPanels[3] = {};
  QPushButton *ColorTUNE, *ImageButton, *Options;
  QStackedWidget* Pages = nullptr;
  QWidget* PageArea = nullptr;
  // "ColorTUNE"
  ImageBox *P3, *P4, *p5, *P6, *P1, *p2, *pink, *shapehue, *shapeink;
  QLabel *Label9, *Label13, *Label14;
  QScrollBar *ScrollBar1, *ScrollBar2, *ScrollBar3;
  QPushButton *SpeedButton6, *SpeedButton7, *SpeedButton8, *DSHOWGRAPH;
  // "Image"
  QLabel* labelgmadesc = nullptr;
  QScrollBar *scclipping, *sccontrast, *scsaturation, *scbrightness, *scgamma, *ScrollBar4;
  QLabel *labelclipping, *labelcontrast, *labelsaturation, *labelbrightness, *labelgamma, *labelnudge;
  // "Options"
  QPushButton *dopengma, *dsavegma, *dmakedefault, *dcalibration, *dgcr, *dadvanced, *daddall, *dsamples;
  ImageBox* P8 = nullptr;
  QLabel* Label29 = nullptr;
  TFCOLORGRAPH* ColourGraph = nullptr;
  // The GMA window list, made on first use.
  TFWINDOWHOLDER* WindowList();
  void AddAllClick();
  void AdvancedClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  PreviewColours Colours();
  void BuildPrintModes();
  void ChoosePrintMode(int index);
  void QuickButton(int intent);
  void LoadSection(const std::string& section);
  void FillAdjustments();
  void RedrawPatches();
  void RedrawPicture();
  void ShowPage(int page);
  void SetNarrow(bool narrow);
  void WriteStatusIntent();
  void WriteStatusColour();
  void HueScrollEnded();
  void AdjustmentEnded();
  void Nudge(QScrollBar* bar, int sign);
  void ResetToDefault(int param);
  void PrintThumbnail();
  void OpenGma();
  void SaveGma();
  void MakeDefault();
  void Calibration();
  void BlackGeneration();
  void PickFromPicture(QPoint pixel);

  Plugin& Plugin_;
  GmaRecord SelectedGma_{};
  ColourSelection Selection_;
  Rgb8 Shapergb_{255, 0, 0};
  bool Filling_ = false;
  TFWINDOWHOLDER* WindowList_ = nullptr;
};

// Opens the window on `record` (ShowGmaPreview): without a preview picture the
// built-in chart of 64 colours is used. Accept copies CurrentGma into `record`
// and returns true. Without an operator nothing is shown: false, the reason in
// plugin.LastError.
bool ShowGmaPreview(Plugin& plugin, GmaRecord& record);

// The built-in picture: 80 × 320 pixels, 64 swatches of 20 × 20, swatch
// (i, j, k) at left 20 i, top 20 (4 j + k), colour (i, j, k) × 255 div 3.
QImage DefaultPreviewChart();

}  // namespace kr::ui
