// Tfcustomform: the device pages of the settings dialog, "Page Size" and
// "Properties". The form is never shown; the settings dialog takes the two
// page widgets into its page control. The form edits the dialog's block:
// every change is validated and committed (numbers on editingFinished); a
// refused value leaves the block as it was and the page says why.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "records/settings_block.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace kr::ui {

class TmmNumEdit;

class Tfcustomform : public QWidget {
  Q_OBJECT

 public:
  // `block` is the settings dialog's block; it must outlive the form.
  explicit Tfcustomform(SettingsBlock& block, QWidget* parent = nullptr);
  ~Tfcustomform() override;

  // The two pages, parented to this form until the settings dialog moves them.
  QWidget* PageSizePage = nullptr;
  QWidget* PropertiesPage = nullptr;

  // Set while the controls are being filled; changes then commit nothing.
  bool UpdatingControls = false;

  // The settings dialog's "read the whole dialog" (false when a value was
  // refused) and "fill the whole dialog"; unset, the form reads and fills
  // only itself.
  std::function<bool()> OnReadDialog;
  std::function<void()> OnFillDialog;

  // Sets every control from the device fields of `block`.
  void Fill(const SettingsBlock& block);
  // Writes the controls into the device fields of `block`. A control whose
  // value is refused leaves the whole block untouched: false, with the reason
  // in `why` (also shown on the page).
  bool Read(SettingsBlock& block, std::string* why = nullptr);
  // Reads the dialog, applies the print mode `name` to the block and refills;
  // nothing changes when the read refuses a value. False then.
  bool ApplyPrintMode(std::string_view name);
  // Reads and refills the whole dialog; false (nothing refilled) when the
  // read refuses a value.
  bool Update();
  // The reason the last Read refused, empty when it succeeded.
  QString ErrorText() const;

  // Properties page.
  QLabel* lbltitle = nullptr;     // "Custom Properties"
  QLabel* lbldriver = nullptr;    // "Roland CJ70 Series Driver (Spot Color2)"
  QPushButton* btnupdate = nullptr;
  QRadioButton* rb42inch = nullptr;
  QRadioButton* rb52inch = nullptr;
  QListWidget* lbinkset = nullptr;
  QLabel* imginkset = nullptr;
  QPushButton* btndraft = nullptr;
  QPushButton* btnnormal = nullptr;
  QPushButton* btnhires = nullptr;
  QLabel* lblpreset = nullptr;
  QLabel* lblpresethint = nullptr;
  QListWidget* lbdotstyle = nullptr;
  QLineEdit* edpasses = nullptr;
  QLineEdit* edxdpi = nullptr;
  QLineEdit* edydpi = nullptr;
  QLineEdit* edinkset = nullptr;  // Inkset#, disabled
  QLabel* lblerror = nullptr;     // why the last value was refused

  // Page Size page.
  QListWidget* lbstandardsizes = nullptr;
  TmmNumEdit* edpagewidth = nullptr;
  TmmNumEdit* edpageheight = nullptr;
  QRadioButton* rbmillimetre = nullptr;
  QRadioButton* rbinch = nullptr;
  QRadioButton* rbroll = nullptr;
  QRadioButton* rbsheet = nullptr;
  QRadioButton* rbportriat = nullptr;
  QRadioButton* rblandscape = nullptr;
  QCheckBox* cbcutmedia = nullptr;
  QLabel* lblpageerror = nullptr;

  // Applies the standard size in list row `row` (a click on it).
  void ApplyStandardSize(int row);

 private:
  QWidget* BuildPropertiesPage();
  QWidget* BuildPageSizePage();
  void ShowError(const QString& why);
  void ModelClick(bool is42);
  void InkSetChosen(int row);
  void NumberEdited(QLineEdit* edit);
  void PaintInkSet();
  void ColourHeightEdit();
  void SwapOrientation();

  SettingsBlock& Block_;
  QString Error_;
};

}  // namespace kr::ui
