// The "Monitor Calibration Tool": edits the monitor in use for the soft proof
// (the plug-in's CurrentMonitor), applies it to the monitor model on
// "Preview", keeps the list of named monitors in the user's "Monitors.ini"
// and offers a visual gamma test per channel.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

#include "colour/monitor_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace kr {
class Plugin;
}

namespace kr::ui {

// One channel's gamma field: interlaced black and full-drive lines (half the
// channel's light on average) around a patch at level v.
class GammaTestField : public QWidget {
  Q_OBJECT
 public:
  GammaTestField(int channel, QWidget* parent = nullptr);  // 0 red, 1 green, 2 blue
  void SetLevel(int v);
  int Level() const { return Level_; }
  QImage Render() const;  // 100 × 121

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int Channel_;
  int Level_ = 128;
};

class TFCRTSET : public QDialog {
  Q_OBJECT

 public:
  // Edits plugin.CurrentMonitor. `previewChanged` runs after every change of
  // the monitor in force (the soft proof re-maps its palette and redraws).
  explicit TFCRTSET(Plugin& plugin, std::function<void()> previewChanged = {}, QWidget* parent = nullptr);

  // Controls, named as in the dialog.
  QComboBox* ComboMonitors = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // "Add Current to List"
  QPushButton* SpeedButton2 = nullptr;  // "Edit Current List"
  QLineEdit *editRX, *EDITRY, *editrz, *EDITRG;
  QLineEdit *EDITGX, *EDITGY, *editgz, *EDITGG;
  QLineEdit *EDITBX, *EDITBY, *editbz, *EDITBG;
  QLineEdit *EDITWX, *EDITWY, *editwz;
  QLineEdit *EDITFX, *EDITFY, *editfz;
  QLineEdit *EDITFB, *EDITFR, *editdp;
  QLabel *label_wx, *label_wy, *label_wz;
  QSlider *SCFB, *SCFR;
  QPushButton *dlesscontrast, *dmorecontrast, *dlesssaturation, *dmoresaturation;
  QComboBox* ComboBox1 = nullptr;  // palette presets
  QPushButton* DUPDATE = nullptr;  // "Preview"
  QPushButton* Button1 = nullptr;  // "Reset"
  QPushButton* Button2 = nullptr;  // "Apply"
  QPushButton* Button3 = nullptr;  // "Cancel"
  QPushButton* dgamma = nullptr;   // "Gamma" toggle
  QWidget* GammaArea = nullptr;
  QSlider *SCR, *SCG, *SCB;
  QLabel *LBR, *LBG, *LBB;
  GammaTestField *PR, *PG, *PB;
  QLabel* StatusBar = nullptr;

  // The monitors listed, by section number (entry i of ComboMonitors).
  const std::vector<MonitorEntry>& Listed() const { return Listed_; }

  // The buttons' actions (also for tests).
  // Reads the controls and applies them; false (with a message, the monitor
  // in force unchanged) when the monitor model cannot use them.
  bool PreviewClick();
  void AddCurrentToListClick();
  void EditCurrentListClick();
  void ResetClick();
  void CancelClick();
  void ApplyClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FillControls();
  MonitorSettings ReadControls() const;
  void LoadList(int selectSection);
  void ChooseMonitor(int index);
  void ChangedInForce();
  void ScrollEnded(QSlider* s);
  void Nudge(QSlider* s, int delta);

  Plugin& Plugin_;
  std::function<void()> PreviewChanged_;
  MonitorSettings Backup_;
  std::vector<MonitorEntry> Listed_;
  bool Filling_ = false;
};

// Shows the dialog modally (the soft proof's "Calibration"). Without an
// operator nothing is shown.
void ShowMonitorCalibration(Plugin& plugin, std::function<void()> previewChanged, QWidget* parent);

}  // namespace kr::ui
