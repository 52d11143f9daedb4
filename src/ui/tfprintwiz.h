// The print sample wizard "Print GMA Samples": one sheet of tiles, each the
// preview picture under one GMA definition with an optional company header
// above it and the definition's description below, laid out to a chosen tile
// size and handed to the host. "Edit Bitmap Image" (Tfolepic) edits the header
// picture in the user's image editor.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QFileSystemWatcher>
#include <QImage>
#include <QWidget>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "preview/sample_layout.h"
#include "records/gma_record.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace kr {
class Plugin;
}

namespace kr::ui {

class TmmNumEdit;

// The sheet's 240 × 40 caption: white, "Arial" 10 points at (5, 15), then
// L*a*b*-encoded.
QImage CaptionStrip(Plugin& plugin, const QString& text);

// What building and handing over the sheet came to.
struct SamplePrintResult {
  bool Printed = false;  // the host's callback received the sheet
  std::string Problem;   // why not, for the operator; empty when printed
  QImage Sheet;          // the L*a*b*-encoded sheet, when one was made
};

// The layout diagram: the page with a crossed rectangle per tile.
class SampleDiagram : public QWidget {
  Q_OBJECT

 public:
  explicit SampleDiagram(QWidget* parent = nullptr);
  std::function<void(QImage&)> Draw;
  QImage Render() const;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class Tfprintwiz : public QDialog {
  Q_OBJECT

 public:
  explicit Tfprintwiz(Plugin& plugin, QWidget* parent = nullptr);
  ~Tfprintwiz() override;

  // Set by the opener before dcalcClick and showing: the GMW file name and the
  // definitions (at most 36 are kept).
  void SetSamples(const std::string& sampleFileName, std::span<const GmaRecord> records);
  std::string SampleFileName;
  int SampleCount() const { return static_cast<int>(SampleRecords.size()); }
  std::vector<GmaRecord> SampleRecords;
  float RollWidth = 1200;  // millimetres offered for roll media

  // Layout (pixels of the sheet) as dcalcClick last computed it.
  SampleLayout Layout;
  int TotalWidth() const { return Layout.TotalWidth; }
  int TotalHeight() const { return Layout.TotalHeight; }

  void dcalcClick();
  // Draws the diagram into `canvas` (white, the size of the paint box).
  void ddrawClick(QImage& canvas) const;
  // Builds the sheet and hands it to the host; CurrentGma and the preview
  // palette are as before afterwards.
  SamplePrintResult dprintitClick();
  // "  Print": on success "Samples Printed." and the wizard closes with OK;
  // otherwise the problem is shown and it stays open.
  void PrintClick();

  QImage Header;  // 240 × 120

  // Buttons and pages.
  QStackedWidget* Pages = nullptr;
  QPushButton* BackButton = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* ColorChartsButton = nullptr;
  QRadioButton* SmallTiles = nullptr;
  QRadioButton* MediumTiles = nullptr;
  QRadioButton* LargeTiles = nullptr;
  TmmNumEdit* TileSize = nullptr;
  TmmNumEdit* GapSize = nullptr;
  QLabel* HeaderImage = nullptr;
  QPushButton* OpenHeaderButton = nullptr;
  QPushButton* EditHeaderButton = nullptr;
  QPushButton* CopyHeaderButton = nullptr;
  QPushButton* PasteHeaderButton = nullptr;
  QCheckBox* IncludeHeader = nullptr;
  QRadioButton* Roll = nullptr;
  QRadioButton* Letter = nullptr;
  TmmNumEdit* PageWidth = nullptr;
  QLabel* GridLabel = nullptr;
  QLineEdit* TotalWidthEdit = nullptr;
  QLineEdit* TotalHeightEdit = nullptr;
  SampleDiagram* Diagram = nullptr;
  QPushButton* PrintButton = nullptr;
  QLabel* ProgressText = nullptr;
  QProgressBar* Progress = nullptr;

  void NextClick();
  void BackClick();
  void OpenHeaderClick();
  void PasteHeaderClick();
  void CopyHeaderClick();
  void EditHeaderClick();
  // Replaces the header by `picture` stretched to 240 × 120 (24 bits).
  void SetHeader(const QImage& picture);

 private:
  void BuildPages();
  void ChooseTileSize(double mm);
  void ShowHeader();
  Plugin& Plugin_;
};

// "Edit Bitmap Image": the header saved to a unique temporary file, opened
// with the user's image editor (xdg-open); "Apply" is enabled once the file
// changes and takes the edited picture back, stretched to 240 × 120.
class Tfolepic : public QDialog {
  Q_OBJECT

 public:
  explicit Tfolepic(const QImage& header, QWidget* parent = nullptr);
  ~Tfolepic() override;

  QPushButton* ApplyButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QLabel* StatusBar = nullptr;
  QLabel* Picture = nullptr;
  // The edited picture after Apply.
  QImage Result;
  const QString& FileName() const { return File_; }

  // Saves the picture and starts the editor (run once, after the dialog shows).
  void StartEditing();
  void ApplyClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FileTouched();
  QImage Original_;
  QString File_;
  QString Folder_;
  QFileSystemWatcher Watcher_;
  qint64 SavedSize_ = -1;
  QDateTime SavedTime_;
  bool Started_ = false;
};

// The opener's part ("Samples"): the wizard for `records` (at most 36) with
// the file name `sampleFileName`; true when the samples were printed (OK).
bool ShowPrintWizard(Plugin& plugin, const std::string& sampleFileName, std::span<const GmaRecord> records,
                     QWidget* parent = nullptr);

}  // namespace kr::ui
