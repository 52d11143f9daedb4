// The "Gamut Mapping Editor": the factory tool that edits the current gamut
// mapping definition in place, draws one hue plane of the gamut geometry, lets
// the operator drag the per-hue values, fills them from the printer boundary,
// smooths and saves the profile's boundary, writes definitions into the
// profile and traces one colour through the whole ink-table chain.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "colour/colour_types.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"
#include "separation/profile_transform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QAction;

namespace kr {
struct PreviewState;
class Plugin;
class ColourSpaceState;
class GamutState;
struct GmaState;
}  // namespace kr

namespace kr::ui {

class Tfmakegma;

// The process-wide state the editor works on (owned elsewhere).
struct GmaEditorState {
  ColourSpaceState& Colour;
  GamutState& Gamut;
  GmaState& Gma;
  const GcrRecord& WorkingGcr;  // the ink limit the ink trace applies
  std::string TempDir;          // where "Create RGB64 BMP" offers to save
  PreviewState* Preview = nullptr;  // the soft proof's palette ("Set Preview", "Quick map")
};

// Something the editor's views tell assistive technology about.
class GmaView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual QString ValueText() const = 0;
  const QImage& Image() const { return Image_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  QImage Image_;
};

// P1: the selected per-hue value over the hue circle, drag-edited.
class GmaCurveEditor final : public GmaView {
  Q_OBJECT
 public:
  explicit GmaCurveEditor(Tfmakegma& form);
  QString ValueText() const override;
  void Redraw(bool withTitle = false);
  // "H1": the largest chromas of both boundaries at every degree.
  void PlotChromas();
  int Candidate() const { return Candidate_; }
  int Grabbed() const { return Grabbed_; }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Tfmakegma& Form_;
  int Candidate_ = -1;
  int Grabbed_ = -1;
};

// P2: the hue plane at the selected hue (x = 2 C, y = 200 - 2 J).
class GmaHuePlaneView final : public GmaView {
  Q_OBJECT
 public:
  explicit GmaHuePlaneView(Tfmakegma& form);
  QString ValueText() const override { return Value_; }
  void Redraw();
  // The colour image of the plane; `all` paints every pixel (mapped view).
  void PaintColourImage(bool all);
  // A red line from `from` to `to` (J, C) with a circle at the end.
  void MarkMove(double fromJ, double fromC, double toJ, double toC);
  void MarkCircle(double j, double c);
  void MarkEllipses(int x, int y);

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Tfmakegma& Form_;
  QString Value_;
};

// P4 / P5: the source boundary colours across the elevation at the hue, as
// they are (P4) or mapped (P5).
class GmaColourBars final : public GmaView {
  Q_OBJECT
 public:
  GmaColourBars(Tfmakegma& form, bool mapped);
  QString ValueText() const override { return Value_; }
  void Redraw();
  std::vector<QRgb> Colours;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Tfmakegma& Form_;
  bool Mapped_;
  QString Value_;
};

// The image area: `Image1` (the picture) under the paint box `p`.
class GmaImageArea final : public GmaView {
  Q_OBJECT
 public:
  explicit GmaImageArea(Tfmakegma& form);
  QString ValueText() const override;
  void SetPicture(const QImage& picture);  // to 24 bits
  const QImage& Picture() const { return Picture_; }
  QImage& Rendered() { return Image_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Tfmakegma& Form_;
  QImage Picture_;
};

class Tfmakegma : public QDialog {
  Q_OBJECT

 public:
  explicit Tfmakegma(const GmaEditorState& state, QWidget* parent = nullptr);
  ~Tfmakegma() override;

  // The profile the editor works on (the text of LABEL_PROFILE).
  QString ProfilePath() const;
  void SetProfilePath(const QString& path);
  void SetPicture(const QImage& picture);
  // "p" right click: the clipboard picture into Image1 (and the preview palette from it).
  void PastePicture(const QImage& picture);

  // --- Controls, named as in the form --------------------------------------
  QMenuBar* Menu = nullptr;
  QPushButton* LABEL_PROFILE = nullptr;
  GmaCurveEditor* P1 = nullptr;
  GmaHuePlaneView* P2 = nullptr;
  GmaColourBars* P4 = nullptr;
  GmaColourBars* P5 = nullptr;
  GmaImageArea* p = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QLabel* HueLabel = nullptr;
  QScrollBar* ParamBars[5] = {};   // ScrollBar2 .. ScrollBar6: Params[1..5]
  QLabel* ParamLabels[5] = {};
  QRadioButton* Radio[7] = {};     // RadioButton1 .. RadioButton7, tags 0..6
  QComboBox* COMBOMETHOD = nullptr;
  QComboBox* COMBOSECTION = nullptr;
  QComboBox* COMBOINTENT = nullptr;
  QLineEdit* EDITDESC = nullptr;
  QSpinBox* SpinEdit1 = nullptr;   // "No. Bars"
  QPushButton *SpeedButton1 = nullptr, *SpeedButton3 = nullptr, *Button1 = nullptr, *Button2 = nullptr,
              *savegbd = nullptr;
  QPushButton *SpeedButton15 = nullptr, *SpeedButton20 = nullptr, *SpeedButton21 = nullptr;
  QPushButton *SpeedButton17 = nullptr, *SpeedButton18 = nullptr, *SpeedButton8 = nullptr, *SpeedButton9 = nullptr,
              *SpeedButton10 = nullptr, *SpeedButton11 = nullptr, *SpeedButton7 = nullptr, *SpeedButton6 = nullptr;
  QPushButton *PresetDf = nullptr, *PresetAc = nullptr, *PresetSt = nullptr, *PresetPh = nullptr;
  QPushButton *SpeedButton14 = nullptr, *SpeedButton16 = nullptr, *SpeedButton19 = nullptr, *SpeedButton5 = nullptr,
              *SpeedButton4 = nullptr;
  QCheckBox *CheckBox1 = nullptr, *DrawRGB = nullptr, *DrawPreview = nullptr, *QuickMap = nullptr, *GM = nullptr,
            *Mon = nullptr, *LUT = nullptr, *CheckBox3 = nullptr;
  QPushButton* dshowmapped = nullptr;  // toggle
  QPushButton *dloadlut = nullptr, *DSHOWLUT = nullptr;
  QPushButton* shapelut = nullptr;
  QLabel *Shape1 = nullptr, *Shape2 = nullptr, *Shape5 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* InkBars[6] = {};    // Shape6 .. Shape11
  QLabel* InkValues[6] = {};
  QAction* ActOpenProfile = nullptr;
  QAction *ActCreateGbd = nullptr, *ActSaveGbd = nullptr, *ActSmoothHa = nullptr, *ActSmoothLa = nullptr,
          *ActSetMinAngle = nullptr, *ActRecalcPolar = nullptr;
  QAction* ActEditValue[6] = {};
  QAction *ActSetPreview = nullptr, *ActGetPreviewBm = nullptr, *ActClearBlackLocus = nullptr;
  QAction *ActEditCurrent = nullptr, *ActCreateRgb64 = nullptr;
  QAction *ActSetBpCrt = nullptr, *ActTestBlack = nullptr;

  // --- State the views read ----------------------------------------------------
  const GmaEditorState& State() const { return S_; }
  GmaRecord& Gma();
  double HueRadians() const;
  int SelectedIndex() const { return SelectedIndex_; }
  int SelectedPoint() const { return SelectedPoint_; }
  void SetSelectedPoint(int k) { SelectedPoint_ = k; }
  bool Refreshing() const { return RefreshingEditor_; }
  double MinAngle() const { return MinAngle_; }
  const ProfileTransform& Transform() const { return Transform_; }

  // --- What the controls do (the tests call some directly) -------------------
  void RefreshEditorControls();
  void GmaChanged();  // CurrentGma changed: the mapped source follows
  void RedrawGraphs();
  void SetHueDegrees(int degrees, bool redraw);
  void PickColour(QRgb colour);
  void TraceInks();
  void RenderImageArea();
  bool WriteToProfile();  // with its confirmation; true when written
  void ApplyPreset(int which);  // 0 "Df", 1 "Ac", 2 "St", 3 "Ph"
  void ReadFromProfile(const QString& section);
  void CreateRgb64();
  void EditCurrent();
  void OpenProfile();
  // A drag in P1 moved the point: the title, P2 and the hue follow.
  void PointDragged(int k);
  void DragEnded();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Build();
  void BuildMenu();
  void Wire();
  void SelectIndex(int index);
  void SetPreviewPalette();
  void GetPreviewBm();
  bool BuildPalette(int colours, int ditherLevel);
  void ParamMoved(int i, int position);
  void StepSelected(double delta);
  void QuickSlot(int slot, Qt::MouseButton button);
  bool AskAnchorFractions(double& f1, double& f2);
  bool AskChromaFraction(double& f);
  void AutoTargetClick();
  void AutoSpreadClick();
  void AutoAnchorClick();
  void AutoHueShiftClick();
  void SmoothHa();
  void SmoothLa();
  void SetMinAngle();
  void LoadLutClick();
  void SetBpCrt();
  bool ProfileChosen(const char* action);
  void ShowError(const std::string& text);
  void Beep();

  GmaEditorState S_;
  ProfileTransform Transform_;  // the profile with its lookup table ("Load")
  bool RefreshingEditor_ = false;
  bool PickingColour_ = false;
  bool StopRendering_ = false;
  bool Rendering_ = false;
  int SelectedIndex_ = 0;
  int SelectedPoint_ = -1;
  double MinAngle_;
  QImage PalettePreview_;
  friend class GmaCurveEditor;
  friend class GmaHuePlaneView;
};

// The editor's caption.
inline constexpr const char* kGmaEditorCaption = "Gamut Mapping Editor V1.0";

// Shows the editor modally on the plug-in's state, working on `profilePath`
// (LABEL_PROFILE) with `picture` in the image area. When it closes the caller
// reloads the profile's gamut, which drops edits not written to the profile.
// False without an operator (nothing is shown; the reason is recorded for
// Plugin_LastError) or while a print job is being prepared.
bool ShowGmaEditor(Plugin& plugin, const std::string& profilePath, const QImage& picture);

// The preview's picture without gamut mapping: each pixel its palette entry's
// source colour (a null image without a preview).
QImage UnmappedPreviewPicture(const PreviewState& preview);

// What the GMA preview's "Advanced" button does: the factory-settings warning
// (Yes cancels), then the editor on CurrentProfilePath with the unmapped
// preview picture, then the profile's gamut reloaded (edits not written to the
// profile are dropped). True when the editor was shown (the caller rebuilds its
// print-mode list).
bool OpenGmaEditorFromPreview(Plugin& plugin);

// The warning "Advanced" shows first.
inline constexpr const char* kGmaEditorWarning =
    "This feature is an advanced configuration option for factory settings.\n"
    "Unless you have been told to use this feature, you should not alter\n"
    "any of these settings.\n\nDo you wish to cancel this operation?";

}  // namespace kr::ui
