/*
 * Lets the operator edit ten named folders in a dialog and stores them together once OK is
 * confirmed. The Folders table drives the form: the constructor builds a row from each entry, and
 * filling, browsing and checking work on the same entries. Showing the dialog loads the stored
 * texts into the boxes. Default and browse change box texts alone, so nothing reaches the store
 * until OkClick has checked the boxes and got a Yes.
 */
#include "ui/tfpaths.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "platform/prompts.h"
#include "ui/qt_app.h"

namespace kr::ui {

namespace {

constexpr const char* kBrowseTitle = "Select Default Path";
// The order in which OK stores the folders.
constexpr const char* kStoreOrder[] = {"DocumentDir", "ImageDir", "EMFDir", "ProfileDir", "DataDir",
                                           "CacheDir",    "RipDir",   "CutDir", "SpoolDir",   "TempDir"};

// "dir" + the value name in the house's control style: RipDir -> dirRipdir.
QString ControlName(const char* valueName) {
  QString n = QString::fromLatin1(valueName).toLower();
  // The name must not be empty, since its first character is replaced in place.
  n[0] = n[0].toUpper();
  return "dir" + n;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// Keep the entries in form order, because the groups below pick them by index. OkClick finds them
// by name instead, so its store order can differ.
Tfpaths::Tfpaths(QWidget* parent)
    : QDialog(parent),
      Folders{{{"DocumentDir", "Documents:"},
               {"ImageDir", "Images:"},
               {"EMFDir", "Layer Files"},
               {"ProfileDir", "Profiles:"},
               {"DataDir", "Data Files:"},
               {"CacheDir", "Cached:"},
               {"TempDir", "Temp Files:"},
               {"RipDir", "Ripped Files:"},
               {"CutDir", "Cutfiles:"},
               {"SpoolDir", "Spool Files:"}}} {
  setObjectName("Tfpaths");
  setWindowTitle("System Path Editor");
  setFixedSize(516, 416);

  auto* outer = new QVBoxLayout(this);
  // Each group is a slice of Folders, given as first index and count. The slices 0 to 2, 3 to 6
  // and 7 to 9 cover the ten entries without gap or overlap, so each entry gets its Edit and
  // Browse controls here.
  const struct {
    const char* Title;
    int First, Count;
  } groups[] = {{"Work files", 0, 3}, {"System Files", 3, 4}, {"Output", 7, 3}};
  for (const auto& g : groups) {
    auto* box = new QGroupBox(g.Title, this);
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(2);
    for (int i = g.First; i < g.First + g.Count; ++i) {
      // The click handler below keeps this reference. It stays valid because Folders is a member
      // array that is never resized and lives as long as the dialog.
      Folder& f = Folders[static_cast<std::size_t>(i)];
      auto* label = new QLabel(f.Caption, box);
      f.Edit = new QLineEdit(box);
      f.Edit->setObjectName(ControlName(f.Name));
      f.Edit->setAccessibleName(f.Caption);
      label->setBuddy(f.Edit);
      f.Browse = new QToolButton(box);
      f.Browse->setText("...");
      f.Browse->setObjectName(ControlName(f.Name) + "Browse");
      f.Browse->setAccessibleName(QString("Browse ") + f.Caption);
      f.Browse->setToolTip(kBrowseTitle);
      // Rows start again at 0 in each group: SpoolDir, entry 9 in the group that begins at 7,
      // lands in row 2.
      const int row = i - g.First;
      grid->addWidget(label, row, 0);
      grid->addWidget(f.Edit, row, 1);
      grid->addWidget(f.Browse, row, 2);
      connect(f.Browse, &QToolButton::clicked, this, [this, &f] { BrowseClick(f); });
    }
    grid->setColumnMinimumWidth(0, 90);
    outer->addWidget(box);
  }
  outer->addStretch();

  DefaultButton = new QPushButton("Default", this);
  DefaultButton->setObjectName("Default");
  // An auto-default button takes over the Enter key while it has the focus; with this off, Enter
  // keeps meaning OK.
  DefaultButton->setAutoDefault(false);
  OkButton = new QPushButton("OK", this);
  OkButton->setObjectName("OK");
  OkButton->setToolTip("Update Paths");
  OkButton->setAccessibleDescription("Update Paths");
  OkButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("Cancel");
  CancelButton->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(DefaultButton);
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  outer->addLayout(buttons);

  connect(DefaultButton, &QPushButton::clicked, this, [this] { FillDefaults(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Compares the names as text and with case; an unknown name gives null. OkClick uses the result
// without a test, so a name in kStoreOrder must also be in Folders.
QLineEdit* Tfpaths::Edit(const char* valueName) const {
  for (const Folder& f : Folders)
    if (std::string(f.Name) == valueName) return f.Edit;
  return nullptr;
}

void Tfpaths::showEvent(QShowEvent* e) {
  // Filling on show drops edits left in the boxes by an earlier, cancelled run of the same object.
  FillFromStore();
  QDialog::showEvent(e);
}

void Tfpaths::FillFromStore() {
  RegistryStore reg;
  for (Folder& f : Folders) {
    const QString text = QString::fromStdString(SystemFolder(reg, f.Name));
    f.Edit->setText(text);
    f.Edit->setToolTip(text);
  }
}

void Tfpaths::FillDefaults() {
  // The tooltips are left alone, so they go on showing the stored folders while the boxes show the
  // defaults.
  for (Folder& f : Folders) f.Edit->setText(QString::fromStdString(DefaultSystemFolder(f.Name)));
}

void Tfpaths::BrowseClick(Folder& f) {
  if (auto chosen = GetPrompts().ChooseFolder(kBrowseTitle, Text(f.Edit))) f.Edit->setText(QString::fromStdString(*chosen));
}

void Tfpaths::OkClick() {
  // A relative folder would be made under whatever the current folder happens
  // to be and stored relative: refuse it before anything is asked or stored.
  for (const Folder& f : Folders) {
    // The check looks at the expanded text, while the text as typed is what goes to
    // StoreSystemFolders. An empty box passes. The first folder refused ends the click with the
    // dialog still open and the focus in its box.
    const std::string text = ExpandFolderText(Text(f.Edit));
    if (!text.empty() && text.front() != '/') {
      GetPrompts().Message(std::string(f.Caption) + " \"" + text + "\" is not a full folder path.\n" +
                               "Enter a path that starts with / or ~/.",
                           MessageKind::Error, Buttons::Ok, Answer::Ok);
      f.Edit->setFocus();
      return;
    }
  }
  if (GetPrompts().Message("Update System Paths?", MessageKind::Confirmation, Buttons::YesNo, Answer::Yes) ==
      Answer::Yes) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const char* name : kStoreOrder) values.emplace_back(name, Text(Edit(name)));
    try {
      RegistryStore reg;
      StoreSystemFolders(reg, values);
    } catch (const std::exception& e) {
      GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
      // A failed store closes the dialog as rejected, so ShowPathEditor returns false; the return
      // keeps accept() from running afterwards.
      reject();
      return;
    }
  }
  accept();
}

bool ShowPathEditor() {
  if (!CanShowModal()) return false;
  try {
    Tfpaths form(HostWidget());
    return ExecModal(form) == QDialog::Accepted;
  } catch (const std::exception& e) {
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
    return false;
  }
}

}  // namespace kr::ui
