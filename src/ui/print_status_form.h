// The print status window: the job's stage and progress, times, data sent and
// speed, a live preview, the separations and the ink coverage, with Pause and
// Abort for the operator.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "job/status_model.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

namespace kr {
struct RowBuffers;
}

namespace kr::ui {

class Animation;
class GraphBox;
class NeedleGauge;
class PictureFrame;

class Tprintstatusform final : public QWidget {
  Q_OBJECT
 public:
  explicit Tprintstatusform(QWidget* parent = nullptr);
  ~Tprintstatusform() override;

  // Opening (before it is shown): separation buttons by the job's planes, the
  // two pictures of the preview's size, the graph, the job's size and resolution.
  void Prepare(const JobStatus& job, const PreviewGeometry& preview);
  // One refresh: the figures, the animation and the warning sign.
  void ShowFigures(const StatusFigures& f, bool engineError);
  // A new page: both pictures back to the empty page.
  void ClearPreview();
  // Composite row r from the separation's preview planes; then the separation view.
  void DrawPreviewRow(const RowBuffers& rows, int r);
  void UpdateSeparationView();
  // Lets the window close (CloseStatusWindow); the close box alone never does.
  void CloseForGood();

  bool AbortRequested() const { return AbortRequest_; }
  bool PauseDown() const;
  const CoverageFigures& Coverage() const { return Coverage_; }

  // Controls, named as the window names them (objectName carries the name).
  Animation* animation;
  QLabel* label_title;
  QLabel* label_maker;
  QLabel* label_stage;
  QProgressBar* ProgressBar1;
  QPushButton* dabort;
  QPushButton* dpause;
  QPushButton* ddetails;
  QLabel* imageWarning;
  QTabWidget* PageControl1;
  QLabel* label_model;
  QLabel* label_description;
  QLabel* label_jobname;
  QLabel* label_pagenumber;
  QLabel* label_resolution;
  QLabel* label_jobsize;
  QLabel* label_elapsed;
  QLabel* label_remaining;
  QLabel* label_totaltime;
  QLabel* label_bytessent;
  QLabel* label_totalsize;
  QLabel* label_scanline;
  QLabel* label_performance;
  QLabel* label_throughput;
  NeedleGauge* gauge_needle;
  QPushButton* dqueue;
  QProgressBar* gauge_progress;
  PictureFrame* image_preview;
  std::array<QRadioButton*, 8> rb_separation{};  // by plane: Black, Cyan, Magenta, Yellow, Orange, Green, Red, Blue
  QCheckBox* cb_grayscale;
  QLabel* label_total;
  PictureFrame* image_separation;
  std::array<QProgressBar*, 8> gauge_ink{};  // by plane, named gauge_K, gauge_C, ...
  std::array<QLabel*, 8> label_ink{};
  GraphBox* graph_inkusage;
  QCheckBox* cb_includepaper;
  QStatusBar* StatusBar1;

 public slots:
  void dabortClick();
  void dpauseClick();
  void ddetailsClick();
  void dqueueClick();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QWidget* BuildJobPage();
  QWidget* BuildPreviewPage();
  QWidget* BuildSeparationPage();
  QWidget* BuildCoveragePage();
  void PlaceWindow();
  int SelectedButton() const;
  void DrawGraphGrid();

  bool AbortRequest_ = false;
  bool CloseAllowed_ = false;
  int PrinterIndex_ = -1;
  int Planes_ = 0;
  int PreviewWidth_ = 0;
  int PreviewHeight_ = 0;
  int LastRow_ = -1;
  std::array<std::vector<std::uint8_t>, 8> Planes_Copy_;  // the preview rows received so far
  // Ink of each preview row received, per plane (the coverage sums add these up).
  std::vector<std::array<std::int64_t, 8>> RowInk_;
  // Separation rows to repaint at the next update; everything after a change of plane or tint.
  std::vector<char> SepDirty_;
  int SepPlane_ = -1;
  bool SepGrey_ = false;
  CoverageFigures Coverage_;
  CoverageFigures PreviousCoverage_;
  QImage EmptyPage_;
};

}  // namespace kr::ui
