// Tfsettings: "Printer Settings", the driver's main window. It edits the
// plug-in's settings block directly; OK writes the block (and the name of its
// print queue) to the registry store in one write.
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <string>
#include <vector>

#include "ui/tfsettings_model.h"

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kr {
class Plugin;
}

namespace kr::ui {

class GraphBox;
class PictureFrame;
class PresetPanel;
class Tfcustomform;

class Tfsettings : public QDialog {
  Q_OBJECT

 public:
  explicit Tfsettings(Plugin& plugin, QWidget* parent = nullptr);
  ~Tfsettings() override;

  // Makes the page whose object name is `name` current; false (first page
  // stays) when there is none.
  bool ShowPage(const QString& name);

  // Settings to screen, with its four parts; screen to settings (false, the
  // settings untouched, when a device value is refused: `why` says which).
  void FillControls();
  bool ReadControls(std::string* why = nullptr);
  void RefreshDitherPage();
  void RefreshGcrPage();
  void RefreshProfileDetails();
  void RunProfileCheck();

  // Set while values are written into controls: change handlers then do nothing.
  bool UpdatingControls = false;
  // The last profile check found a problem (OK then asks).
  bool Problem() const { return Problem_; }

  // The Advanced menu and its submenus, for the calibration items.
  QMenu* AdvancedMenu() const { return mnuAdvanced; }
  QMenu* TestPrintMenu() const { return mnuTestPrint; }
  QMenu* PrimaryCombinationsMenu() const { return mnuPrimary; }
  QMenu* SystemMenu() const { return mnuSystem; }
  // The print queues the list shows (CUPS order, as PrinterIndex counts).
  const std::vector<std::string>& Queues() const { return Queues_; }

  // --- Pages and controls, named as in the form -----------------------------
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabGeneral = nullptr;
  QWidget* TabOutput = nullptr;
  QWidget* TabProfiles = nullptr;
  QWidget* TabDither = nullptr;
  QWidget* TabGCR = nullptr;
  Tfcustomform* CustomForm = nullptr;

  // General
  QLabel* lbltitle = nullptr;
  QLabel* lblversion = nullptr;
  QLabel* lbldetail = nullptr;
  QToolButton* btnmanual = nullptr;  // the small "Help" beside the title
  PresetPanel* Presets = nullptr;
  QRadioButton* rbdraft = nullptr;
  QRadioButton* rbnormal = nullptr;
  QRadioButton* rbhires = nullptr;
  QRadioButton* rbcustom = nullptr;  // hidden
  std::array<QLabel*, 3> lblstatus{};
  QLabel* imgproblem = nullptr;      // the warning sign of the status box
  QLabel* lblproblem = nullptr;
  QCheckBox* cbproblem = nullptr;    // hidden
  QLineEdit* edprofile = nullptr;

  // Output
  QListWidget* lbqueues = nullptr;
  QLabel* lblqueuenote = nullptr;
  QPushButton* btnadd = nullptr;
  QPushButton* btnactivate = nullptr;
  QPushButton* btnproperties = nullptr;
  QCheckBox* cbriptofile = nullptr;
  QLineEdit* edoutputfile = nullptr;
  QToolButton* btnbrowseoutput = nullptr;
  QPushButton* btnsendfile = nullptr;
  QPushButton* btnsetpaths = nullptr;
  QPushButton* btntestpage = nullptr;     // shown once the test page is connected
  QPushButton* btnprintprofile = nullptr; // likewise the profile sheet

  // Profiles
  PictureFrame* imggamut = nullptr;
  PictureFrame* imgtone = nullptr;
  QPlainTextEdit* memodetails = nullptr;
  QLabel* imgwarning = nullptr;
  QPushButton* btnselectprofile = nullptr;
  QPushButton* btnfindclosest = nullptr;
  QToolButton* btnadvanced = nullptr;

  // Dither
  std::array<QRadioButton*, 6> rbdither{};
  QLabel* lblditname = nullptr;
  QLabel* lblditdesc = nullptr;
  QSpinBox* senoise = nullptr;
  QLabel* lblnoisetext = nullptr;
  QGroupBox* pnlangles = nullptr;
  QListWidget* lbchannels = nullptr;
  QDoubleSpinBox* seangle = nullptr;
  QPushButton* btndefaultangles = nullptr;
  QPushButton* btnresetangles = nullptr;
  PictureFrame* imgsample = nullptr;
  PictureFrame* imgpreview = nullptr;
  QPushButton* btnsolid = nullptr;
  QPushButton* btngradient = nullptr;
  QCheckBox* cbsinglechannel = nullptr;

  // GCR
  GraphBox* imggcr = nullptr;
  QRadioButton* rbstandard = nullptr;
  QRadioButton* rbnone = nullptr;
  QRadioButton* rblight = nullptr;
  QRadioButton* rbtotal = nullptr;
  QPushButton* btncustomgcr = nullptr;
  QPushButton* btndefaultgcr = nullptr;
  QRadioButton* rbucr = nullptr;
  QRadioButton* rbblackgen = nullptr;
  QPushButton* btngcrtest = nullptr;
  QLabel* lblgcrid = nullptr;  // hidden

  // Bottom row and the hidden maintenance buttons
  QPushButton* btnresetdefault = nullptr;
  QPushButton* btnok = nullptr;
  QPushButton* btncancel = nullptr;
  QPushButton* btnhelp = nullptr;
  QPushButton* btnloadreg = nullptr;
  QPushButton* btnsavereg = nullptr;
  QPushButton* btnreset = nullptr;
  QPushButton* btnfill = nullptr;
  QPushButton* btnread = nullptr;

  // Advanced menu
  QMenu* mnuAdvanced = nullptr;
  QMenu* mnuPrimary = nullptr;
  QMenu* mnuTestPrint = nullptr;
  QMenu* mnuSystem = nullptr;
  QAction* actUseDefaultProfile = nullptr;
  QAction* actDisableGma = nullptr;
  QAction* actDisableCachedLut = nullptr;
  QAction* actWriteGma = nullptr;
  QAction* actEditGmaWindow = nullptr;
  QAction* actDebugPrintMode = nullptr;
  QAction* actFlushCache = nullptr;

  // --- Handlers ----------------------------------------------------------------
  void OkClick();
  void ResetDefaultClick();
  void ManualClick();
  void PrintModeClick(const char* mode);
  void AddQueueClick();
  void ActivateQueueClick();
  void QueuePropertiesClick();
  void BrowseOutputClick();
  void SendFileClick();
  void SelectProfileClick();
  void FindClosestClick();
  void DitherTypeClick(int type);
  void NoiseChanged(int value);
  void AngleChanged(double value);
  void DefaultAnglesClick();
  void ResetAnglesClick();
  void SolidClick();
  void GradientClick();
  void GcrPresetClick(int preset);  // 0 Standard, 1 None, 2 Light, 3 Total
  void CustomGcrClick();
  void DefaultGcrClick();
  void GcrModeClick(int mode);
  void WriteGmaClick();
  void EditGmaWindowClick();
  void DebugPrintModeClick();
  void FlushCacheClick();

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildOutputPage();
  QWidget* BuildProfilesPage();
  QWidget* BuildDitherPage();
  QWidget* BuildGcrPage();
  void BuildAdvancedMenu();
  QToolButton* MoreInfo(const char* topic);
  void FillQueues();
  void ResolveSavedQueue();
  std::string QueueName() const;
  void ApplyGcrRecord();

  Plugin& P_;
  std::vector<std::string> Queues_;
  std::string QueueError_;
  bool Problem_ = false;
  QObject* JustToggled_ = nullptr;  // the print mode button whose toggle applied its mode
  QImage Sample_;  // the 155 x 155 dither sample
};

// Shows the settings dialog modally (on the page named `page` when given);
// true when it closed through OK. Without an operator: false at once, the
// reason in plugin.LastError.
bool ShowSettingsDialog(Plugin& plugin, const QString& page = {});

}  // namespace kr::ui
