// The "Black Generation Options" dialog: the operator shapes the black
// generation curve and the total ink limit of a GCR record, watching the graph
// of the inks a neutral grey gets.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>

#include "records/gcr_record.h"
#include "separation/ink_generation.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QStatusBar;

namespace kr::ui {

// The dialog's graph: draws the record's graph, reports the mouse position,
// and tells assistive technology the values it shows.
class BlackGenerationGraphView : public QWidget {
  Q_OBJECT

 public:
  explicit BlackGenerationGraphView(QWidget* parent = nullptr);
  void Show(const GcrRecord& gcr, const InkCurves& curves);
  // The curve's values as text (the accessible value).
  QString ValueText() const { return Value_; }
  const QImage& Image() const { return Image_; }
  std::function<void(int x, int y)> OnHover;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QImage Image_;
  QString Value_;
};

class TfBlackGeneration : public QDialog {
  Q_OBJECT

 public:
  // Edits `working` in place; `curves` are the profile's black-generation
  // tables the graph folds the black through. Both must outlive the dialog.
  TfBlackGeneration(GcrRecord& working, const InkCurves& curves, QWidget* parent = nullptr);

  // Controls, named as in the dialog.
  QComboBox* PresetMode = nullptr;
  QPushButton* ResetButton = nullptr;
  QDoubleSpinBox* MaxInkCoverage = nullptr;
  QDoubleSpinBox* BeginX1 = nullptr;
  QDoubleSpinBox* TransitionX2 = nullptr;
  QDoubleSpinBox* SmoothingY1 = nullptr;
  QDoubleSpinBox* EffectY2 = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* AcceptButton = nullptr;
  BlackGenerationGraphView* Graph = nullptr;
  QLabel* Status = nullptr;

  // The record as it was when the dialog opened ("Reset", "Current Settings").
  const GcrRecord& Kept() const { return Kept_; }

 private:
  void Fill();
  void Redraw();
  void SpinChanged();
  void PresetChosen(int index);

  GcrRecord& Working_;
  const InkCurves& Curves_;
  GcrRecord Kept_;
  bool Filling_ = false;
};

// Shows the dialog modally on `working`; anything but Accept restores it.
// True for Accept. Without an operator nothing is shown: false at once.
bool ShowBlackGenerationDialog(GcrRecord& working, const InkCurves& curves);

}  // namespace kr::ui
