// The "System Path Editor": the ten folders shared with the host, each in an
// edit box with a browse button, in three groups.
#pragma once

#include <QDialog>
#include <array>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace kr::ui {

class Tfpaths : public QDialog {
  Q_OBJECT

 public:
  explicit Tfpaths(QWidget* parent = nullptr);

  // One folder: its registry value name, its caption and its controls.
  struct Folder {
    const char* Name;
    const char* Caption;
    QLineEdit* Edit = nullptr;
    QToolButton* Browse = nullptr;
  };
  // In the order of the form: Documents, Images, Layer Files; Profiles, Data
  // Files, Cached, Temp Files; Ripped Files, Cutfiles, Spool Files.
  std::array<Folder, 10> Folders;
  QLineEdit* Edit(const char* valueName) const;

  QPushButton* DefaultButton = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // Fills every box with its stored folder (also its hint); done on every activation.
  void FillFromStore();
  void FillDefaults();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void OkClick();
  void BrowseClick(Folder& f);
};

// Shows the editor modally; true when it closed with OK (also after "No"),
// false for Cancel, a failure while shown, or when no operator can see it.
bool ShowPathEditor();

}  // namespace kr::ui
