// Tfprofilewiz, the "Profile Maker Wizard": six pages in which the operator
// describes a profile order (who they are, printer, ink, media) before the
// profile sheet is printed. The answers fill the profile request record; the
// details and the lists are remembered in "profilewiz.ini".
#pragma once

#include <QDialog>
#include <string>

#include "profiles/request_record.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kr::ui {

class Tfprofilewiz : public QDialog {
  Q_OBJECT

 public:
  // Restores the remembered answers from `answersFile` and shows `request`.
  explicit Tfprofilewiz(const ProfileRequest& request, QWidget* parent = nullptr,
                        std::string answersFile = ProfileWizardFile());
  ~Tfprofilewiz() override;

  // The working record: the caller's record until Submit copies the controls in.
  const ProfileRequest& Request() const { return Working_; }

  // Copies the controls into the working record and, when the required fields
  // are there, shows the summary, enables "OK" and adds the typed entries to
  // their lists. False (summary: the "not completed" text, OK disabled) otherwise.
  bool Submit();
  // Moves to page `index` (as "Next >", "< Back" or a tab click do).
  void GoToPage(int index);

  QTabWidget* PageControl1 = nullptr;
  QPushButton* btnback = nullptr;    // "< Back"
  QPushButton* btnnext = nullptr;    // "Next >"
  QPushButton* btncancel = nullptr;  // "Cancel"
  QPushButton* btnhelp = nullptr;    // "Help"
  QPushButton* btnok = nullptr;      // "OK", on the Submit page

  // "Your Details", in record order.
  QLineEdit* edbusinessname = nullptr;
  QLineEdit* edcontact = nullptr;
  QLineEdit* edstreet = nullptr;
  QLineEdit* edcity = nullptr;
  QLineEdit* edcountry = nullptr;
  QLineEdit* edphone = nullptr;
  QLineEdit* edfax = nullptr;
  QLineEdit* edemail = nullptr;

  // "Printer Model".
  QComboBox* cbprintermodel = nullptr;  // editable
  QLabel* lblprintertype = nullptr;
  QLabel* lblresolution = nullptr;
  QRadioButton* rbdraft = nullptr;
  QRadioButton* rbnormal = nullptr;
  QRadioButton* rbhires = nullptr;
  QRadioButton* rbcustom = nullptr;  // hidden

  // "Ink/Ribbon".
  QComboBox* cbinktype = nullptr;   // drop-down list
  QLineEdit* edinkset = nullptr;    // read-only, grey
  QComboBox* cbinkmaker = nullptr;  // editable
  QLineEdit* edinkbrand = nullptr;
  QLineEdit* edinkcode = nullptr;

  // "Media".
  QComboBox* cbmediatype = nullptr;   // drop-down list
  QComboBox* cbmediamaker = nullptr;  // editable
  QComboBox* cbmediadesc = nullptr;   // editable
  QLineEdit* edmediabrand = nullptr;
  QLineEdit* edmediacode = nullptr;

  // "Submit".
  QPlainTextEdit* memosummary = nullptr;

 private:
  QWidget* BuildInformationPage();
  QWidget* BuildDetailsPage();
  QWidget* BuildPrinterPage();
  QWidget* BuildInkPage();
  QWidget* BuildMediaPage();
  QWidget* BuildSubmitPage();
  void RestoreAnswers();
  void FillFromRequest();
  void PageChanged(int index);
  void SetResolution(const char* mode);
  void OkClick();
  void SaveAnswers();

  ProfileRequest Working_;
  std::string AnswersFile_;
  ProfileWizardAnswers Answers_;
};

// Runs the wizard modally on `request` (prefilled by the caller). True when the
// operator accepted with OK: `request` then holds the answers and the
// remembered answers are saved. False when cancelled or when no operator can
// see the wizard (the reason goes to the prompts); `request` is then unchanged.
bool RunProfileWizard(ProfileRequest& request);

}  // namespace kr::ui
