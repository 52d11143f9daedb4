// The profile browser "Profile Manager V2.0": the profiles of the profile
// folder as a tree grouped by printer, media, ink, ink set and resolution,
// five filters, the selected profile's details and pictures, and bringing in,
// compiling and opening profiles. BrowseForProfile is its one entry.
//
// For the settings dialog: BrowseForProfile returns the chosen file (empty =
// cancelled); apply it with ApplyProfile (profiles/apply_profile.h), which is
// what Choose_Plugin_Data 24 does too.
#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "graphics/profile_images.h"
#include "profiles/profile_library.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kr::ui {

// Leaf data: the profile's full file name and its generic flag.
struct Tpdata {
  std::string FileName;
  std::uint8_t Generic = 1;
};

class Tfgetprofile : public QDialog {
  Q_OBJECT

 public:
  // `state` is the colour state the gamut diagrams are drawn over (copied per
  // picture, never changed); it must outlive the form.
  explicit Tfgetprofile(const ColourStateRef& state, QWidget* parent = nullptr);
  ~Tfgetprofile() override;

  // Selects the printer type in its filter (when the folder has it) and the
  // leaf of `currentProfile` (full name, compared ignoring case).
  void Prepare(const std::string& currentProfile, const std::string& printerType);
  // The selected leaf's file (empty for a group node or none): the result on OK.
  std::string SelectedFile() const;
  // The profile folder the browser lists.
  const std::string& ProfileFolder() const { return Folder_; }

  // Controls, named as in the form.
  std::array<QComboBox*, kGroupLevels> Filters{};  // printer, media, ink, ink set, resolution
  QTreeWidget* Tree = nullptr;
  QLabel* GamutImage = nullptr;
  QLabel* NotCompiledWarning = nullptr;  // "Not compiled yet!"
  QPlainTextEdit* Description = nullptr;
  QLabel* ToneImage = nullptr;
  QCheckBox* Compiled = nullptr;
  QLabel* SelectedFileLabel = nullptr;  // hidden: the selected leaf's file
  QPushButton* IntroduceButton = nullptr;
  QPushButton* WebUpdateButton = nullptr;
  QPushButton* CompileButton = nullptr;
  QPushButton* ExpandAllButton = nullptr;
  QPushButton* CollapseAllButton = nullptr;
  QPushButton* ResetButton = nullptr;
  QPushButton* SelectButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QStatusBar* StatusBar = nullptr;
  QLabel* StatusCount = nullptr;  // panel 0
  QLabel* StatusFile = nullptr;   // panel 1
  QProgressBar* CompileProgress = nullptr;
  QMenu* TreeMenu = nullptr;
  QAction* OpenProfileItem = nullptr;
  QAction* WebUpdateItem = nullptr;
  QAction* CompileProfileItem = nullptr;
  QAction* ExitItem = nullptr;
  QAction* SetPathsItem = nullptr;
  QAction* FlushCachedDataItem = nullptr;
  QAction* ExpandAllItem = nullptr;
  QAction* CollapseAllItem = nullptr;
  QAction* OpenFileItem = nullptr;

  // The operations behind the buttons and menus.
  void BuildFilters();
  void BuildTree();
  void ResetClick();
  void SelectClick();
  // Runs the compiler on the selected file and waits (the window stays live);
  // true when it ended well. The selection is shown again afterwards.
  bool CompileClick();
  void IntroduceClick();
  void WebUpdateClick();
  void OpenFileClick();
  void FlushClick();
  void SetPathsClick();
  // Selects the first leaf whose file equals `file` ignoring case; false when none.
  bool SelectFile(const std::string& file);
  // The leaves listed, in tree order.
  const std::vector<Tpdata>& Leaves() const { return Leaves_; }
  bool Compiling() const { return Compiling_; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void ShowSelection();
  void ClearTree();
  QTreeWidgetItem* GroupNode(QTreeWidgetItem* parent, int level, const QString& text);
  bool Passes(const ListedProfile& p) const;
  void SetBusy(bool busy);

  const ColourStateRef& State_;
  std::string Folder_;
  std::vector<Tpdata> Leaves_;
  bool Compiling_ = false;
};

// Completes a bare name (the host program's "Profiles/" folder), shows the
// browser modally and returns the file chosen with Select, or empty. With no
// operator to see it: empty at once. The first form draws gamut diagrams over
// a start-up colour state; pass the plug-in's state where there is one.
std::string BrowseForProfile(const std::string& currentProfile, const std::string& printerType);
std::string BrowseForProfile(const std::string& currentProfile, const std::string& printerType,
                             const ColourStateRef& state);

}  // namespace kr::ui
