/*
 * Runs the modal dialog in which the user picks a colour profile, together with its commands to
 * import, compile and open profiles. BrowseForProfile builds the form, preselects a profile and
 * returns the chosen path, or an empty string. The profile folder fills five filter boxes and a
 * tree grouped by the same five values, where a listed leaf holds an index into Leaves_. A
 * selection change ends in ShowSelection, which puts the path into a hidden label that the
 * commands read back. Filters must be filled before the tree is built, and Compiling_ keeps the
 * form open while a compile waits in a nested event loop.
 */
#include "ui/tfgetprofile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "profiles/profile_info.h"
#include "ui/qt_app.h"
#include "ui/tfpaths.h"

namespace kr::ui {

namespace {

// Entry 0 of each filter box, in level order. Passes treats index 0 as "no restriction", so these
// must stay the first entries.
constexpr const char* kAllItems[kGroupLevels] = {"All Printers", "All Media", "All Inks", "All InkSets",
                                                 "All Resolutions"};
constexpr const char* kFilterNames[kGroupLevels] = {"PrinterType", "MediaType", "InkType", "InkSet", "Resolution"};
constexpr const char* kFilterCaptions[kGroupLevels] = {"Printer type", "Media type", "Ink type", "Ink set",
                                                       "Resolution"};
constexpr const char* kNoProfile = "No Profile Loaded.";
// Serves as heading and as marker: ShowSelection compares a parent's text with it to decide
// whether the status bar shows a read problem.
constexpr const char* kUnreadableGroup = "Unreadable profiles";
// The setting that holds the maker's web update page (empty: none).
constexpr const char* kWebUpdateValue = "WebUpdateURL";
// Item data: the image index (the level; 5 for a leaf) and the leaf's index.
constexpr int kImageRole = Qt::UserRole;
// Holds -1 on group nodes and unreadable files, so a value of 0 or more is the test for "a profile
// that can be chosen".
constexpr int kLeafRole = Qt::UserRole + 1;
// Must differ from every group level (0 to 4), because GroupNode tells groups from leaves by this
// number.
constexpr int kLeafImage = 5;
// The last part of the compiler's output a message shows.
constexpr std::size_t kShownOutput = 3000;

// Reads the bytes as UTF-8; SelectedFile converts back the same way, so a path passes through the
// label unchanged when it is valid UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

void Message(const std::string& text, MessageKind kind) { GetPrompts().Message(text, kind, Buttons::Ok, Answer::Ok); }

// The error_code overload makes a path that cannot be queried count as missing instead of
// throwing. Folders and the empty string are also refused.
bool FileExists(const std::string& f) {
  std::error_code ec;
  return !f.empty() && std::filesystem::is_regular_file(f, ec);
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
// whichever has the focus. Turning that off leaves Enter to the one button made default, Select.
QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QAction* Item(QMenu* menu, const char* caption, const char* name) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}

// A start-up colour state for callers that have none of their own.
struct StartupColourState {
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  ColourStateRef Ref{Colour, Gamut, Gma};
};

}  // namespace

Tfgetprofile::Tfgetprofile(const ColourStateRef& state, QWidget* parent) : QDialog(parent), State_(state) {
  setObjectName("Tfgetprofile");
  setWindowTitle("Profile Manager V2.0");
  setSizeGripEnabled(true);
  setMinimumSize(600, 500);
  resize(720, 560);
  {
    RegistryStore reg;
    Folder_ = SystemFolder(reg, "ProfileDir");
  }

  auto* outer = new QVBoxLayout(this);
  auto* menuBar = new QMenuBar(this);
  QMenu* file = menuBar->addMenu("&File");
  OpenProfileItem = Item(file, "Open Profile", "OpenProfile");
  WebUpdateItem = Item(file, "Web Update", "WebUpdate1");
  CompileProfileItem = Item(file, "Compile Profile", "CompileProfile");
  file->addSeparator();
  ExitItem = Item(file, "E&xit", "Exit1");
  QMenu* options = menuBar->addMenu("&Options");
  SetPathsItem = Item(options, "Set &Paths", "SetPaths1");
  FlushCachedDataItem = Item(options, "Flush Cached Data", "FlushCachedData1");
  outer->setMenuBar(menuBar);

  // The five filters.
  auto* filters = new QGridLayout;
  for (int i = 0; i < kGroupLevels; ++i) {
    auto* label = new QLabel(kFilterCaptions[i], this);
    auto* c = new QComboBox(this);
    c->setObjectName(kFilterNames[i]);
    c->setAccessibleName(kFilterCaptions[i]);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
    label->setBuddy(c);
    filters->addWidget(label, 0, i);
    filters->addWidget(c, 1, i);
    Filters[static_cast<std::size_t>(i)] = c;
    // QComboBox sends activated only for a choice by the user. Code that calls setCurrentIndex, as
    // BuildFilters and Prepare do, therefore gets no rebuild and has to call BuildTree itself.
    connect(c, &QComboBox::activated, this, [this] { BuildTree(); });
  }
  outer->addLayout(filters);

  // Operations.
  auto* ops = new QHBoxLayout;
  IntroduceButton = Button("Introduce New Profile", "IntroduceNewProfile", this);
  WebUpdateButton = Button("Web Update", "WebUpdate", this);
  CompileButton = Button("Compile", "Compile", this);
  ExpandAllButton = Button("Expand All", "ExpandAll", this);
  CollapseAllButton = Button("Collapse All", "CollapseAll", this);
  for (QPushButton* b : {IntroduceButton, WebUpdateButton, CompileButton, ExpandAllButton, CollapseAllButton})
    ops->addWidget(b);
  ops->addStretch();
  outer->addLayout(ops);

  // The tree, growing, and the details anchored to the right.
  auto* middle = new QHBoxLayout;
  Tree = new QTreeWidget(this);
  Tree->setObjectName("ProfileTree");
  Tree->setAccessibleName("Profiles");
  Tree->setHeaderHidden(true);
  Tree->setColumnCount(1);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  // One column: selecting the item is selecting the row. (With row selection
  // a screen reader's "select this item" picks a row by its number among its
  // siblings, which is another node of the tree.)
  Tree->setSelectionBehavior(QAbstractItemView::SelectItems);
  middle->addWidget(Tree, 1);

  auto* details = new QGridLayout;
  GamutImage = new QLabel(this);
  GamutImage->setObjectName("GamutImage");
  GamutImage->setAccessibleName("Gamut Diagram");
  GamutImage->setFixedSize(kProfileImageSize, kProfileImageSize);
  NotCompiledWarning = new QLabel("Not compiled yet!", this);
  NotCompiledWarning->setObjectName("NotCompiled");
  NotCompiledWarning->setStyleSheet("color: red; font-weight: bold;");
  NotCompiledWarning->setAlignment(Qt::AlignCenter);
  NotCompiledWarning->hide();
  ToneImage = new QLabel(this);
  ToneImage->setObjectName("ToneImage");
  ToneImage->setAccessibleName("Tone Reproduction");
  ToneImage->setFixedSize(kProfileImageSize, kProfileImageSize);
  details->addWidget(GamutImage, 0, 0, Qt::AlignCenter);
  // Shares grid cell 0,0 with the gamut image and is created after it, so the warning lies on top
  // of the diagram's area.
  details->addWidget(NotCompiledWarning, 0, 0, Qt::AlignCenter);
  details->addWidget(ToneImage, 0, 1, Qt::AlignCenter);
  Description = new QPlainTextEdit(this);
  Description->setObjectName("Description");
  Description->setAccessibleName("Profile Details");
  Description->setReadOnly(true);
  Description->setTabStopDistance(60);
  // Two images side by side plus 12 pixels, so the text spans both columns of the grid.
  Description->setFixedWidth(2 * kProfileImageSize + 12);
  details->addWidget(Description, 1, 0, 1, 2);
  Compiled = new QCheckBox("Compiled", this);
  Compiled->setObjectName("Compiled");
  // Shows the state; only compiling changes it.
  Compiled->setAttribute(Qt::WA_TransparentForMouseEvents);
  Compiled->setFocusPolicy(Qt::NoFocus);
  details->addWidget(Compiled, 2, 0, 1, 2);
  details->setRowStretch(1, 1);
  middle->addLayout(details);
  outer->addLayout(middle, 1);

  // Never shown or put in a layout: its text is the form's record of the selected path, written by
  // ShowSelection and read by SelectedFile.
  SelectedFileLabel = new QLabel(this);
  SelectedFileLabel->setObjectName("SelectedFile");
  SelectedFileLabel->hide();

  auto* bottom = new QHBoxLayout;
  ResetButton = Button("Reset", "Reset", this);
  SelectButton = Button("Select", "Select", this);
  QFont bold = SelectButton->font();
  bold.setBold(true);
  SelectButton->setFont(bold);
  SelectButton->setDefault(true);
  CancelButton = Button("Cancel", "Cancel", this);
  bottom->addWidget(ResetButton);
  bottom->addStretch();
  bottom->addWidget(SelectButton);
  bottom->addWidget(CancelButton);
  outer->addLayout(bottom);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusCount = new QLabel(this);
  StatusCount->setObjectName("StatusCount");
  StatusCount->setMinimumWidth(200);
  StatusFile = new QLabel(kNoProfile, this);
  StatusFile->setObjectName("StatusFile");
  CompileProgress = new QProgressBar(this);
  CompileProgress->setObjectName("CompileProgress");
  CompileProgress->setAccessibleName("Compiling");
  CompileProgress->setRange(0, 0);  // busy: the compiler reports no fraction
  CompileProgress->setMaximumWidth(120);
  CompileProgress->hide();
  StatusBar->addWidget(StatusCount);
  StatusBar->addWidget(StatusFile, 1);
  StatusBar->addPermanentWidget(CompileProgress);
  StatusBar->setSizeGripEnabled(false);
  outer->addWidget(StatusBar);

  TreeMenu = new QMenu(this);
  ExpandAllItem = Item(TreeMenu, "Expand All", "ExpandAll1");
  CollapseAllItem = Item(TreeMenu, "Collapse All", "CollapseAll1");
  TreeMenu->addSeparator();
  OpenFileItem = Item(TreeMenu, "Open File", "OpenFile1");

  connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { ShowSelection(); });
  // A selection made without moving the current item (assistive technology
  // selects a cell) makes it the current one.
  connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto selected = Tree->selectedItems();
    if (!selected.isEmpty() && selected.front() != Tree->currentItem()) Tree->setCurrentItem(selected.front());
  });
  // A double click on a leaf acts like Select; on a group or an unreadable file the leaf index is
  // -1 and nothing is chosen.
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->data(0, kLeafRole).toInt() >= 0 && !SelectedFile().empty()) SelectClick();
  });
  connect(Tree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { TreeMenu->popup(Tree->viewport()->mapToGlobal(p)); });
  connect(IntroduceButton, &QPushButton::clicked, this, [this] { IntroduceClick(); });
  connect(OpenProfileItem, &QAction::triggered, this, [this] { IntroduceClick(); });
  connect(WebUpdateButton, &QPushButton::clicked, this, [this] { WebUpdateClick(); });
  connect(WebUpdateItem, &QAction::triggered, this, [this] { WebUpdateClick(); });
  connect(CompileButton, &QPushButton::clicked, this, [this] { CompileClick(); });
  connect(CompileProfileItem, &QAction::triggered, this, [this] { CompileClick(); });
  connect(ExitItem, &QAction::triggered, this, &Tfgetprofile::reject);
  connect(SetPathsItem, &QAction::triggered, this, [this] { SetPathsClick(); });
  connect(FlushCachedDataItem, &QAction::triggered, this, [this] { FlushClick(); });
  connect(ExpandAllButton, &QPushButton::clicked, Tree, &QTreeWidget::expandAll);
  connect(ExpandAllItem, &QAction::triggered, Tree, &QTreeWidget::expandAll);
  connect(CollapseAllButton, &QPushButton::clicked, Tree, &QTreeWidget::collapseAll);
  connect(CollapseAllItem, &QAction::triggered, Tree, &QTreeWidget::collapseAll);
  connect(OpenFileItem, &QAction::triggered, this, [this] { OpenFileClick(); });
  connect(ResetButton, &QPushButton::clicked, this, [this] { ResetClick(); });
  connect(SelectButton, &QPushButton::clicked, this, [this] { SelectClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &Tfgetprofile::reject);

  // Comes last because BuildTree ends in ShowSelection, which touches the buttons, images, labels
  // and menu items created above. The filters go first, since BuildTree reads their current index.
  BuildFilters();
  BuildTree();
}

// The child widgets are deleted by the base class, after members such as Leaves_ are gone. A late
// currentItemChanged would make ShowSelection index a destroyed vector.
Tfgetprofile::~Tfgetprofile() {
  // The tree's signals must not reach a half-destroyed form.
  Tree->blockSignals(true);
  ClearTree();
}

std::string Tfgetprofile::SelectedFile() const { return SelectedFileLabel->text().toStdString(); }

// Reads the folder and offers each distinct group value once, in the order the files come. Earlier
// choices are lost, as every box returns to entry 0. The tree is not touched, so callers follow
// with BuildTree.
void Tfgetprofile::BuildFilters() {
  for (int i = 0; i < kGroupLevels; ++i) {
    QComboBox* c = Filters[static_cast<std::size_t>(i)];
    c->clear();
    c->addItem(kAllItems[i]);
  }
  for (const std::string& f : ProfileFolderFiles(Folder_)) {
    const ListedProfile p = ReadListedProfile(f);
    if (p.Kind != ListedProfile::State::Listed) continue;
    for (int i = 0; i < kGroupLevels; ++i) {
      QComboBox* c = Filters[static_cast<std::size_t>(i)];
      const QString v = Q(p.Groups[static_cast<std::size_t>(i)]);
      // Case matters here as it does in Passes: "Vinyl" and "vinyl" become two entries, and each
      // matches only its own profiles.
      if (c->findText(v, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) c->addItem(v);
    }
  }
  for (QComboBox* c : Filters) c->setCurrentIndex(0);
}

// A profile must match every filter that is set. The test for "all" uses the index and not the
// text, so a group value that happens to read "All Media" can still be filtered on.
bool Tfgetprofile::Passes(const ListedProfile& p) const {
  for (int i = 0; i < kGroupLevels; ++i) {
    const QComboBox* c = Filters[static_cast<std::size_t>(i)];
    if (c->currentIndex() > 0 && c->currentText() != Q(p.Groups[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// Leaf items hold positions in Leaves_, so the two are emptied together; a leaf left behind would
// point past the end or at another profile.
void Tfgetprofile::ClearTree() {
  Tree->clear();
  Leaves_.clear();
}

// Returns the child of `parent` (or the top-level node when it is null) for this level and text,
// creating it when there is none. Two profiles that share printer and media but differ in ink thus
// share two nodes and split at the third level.
QTreeWidgetItem* Tfgetprofile::GroupNode(QTreeWidgetItem* parent, int level, const QString& text) {
  const int count = parent ? parent->childCount() : Tree->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* n = parent ? parent->child(i) : Tree->topLevelItem(i);
    if (n->data(0, kImageRole).toInt() == level && n->data(0, kLeafRole).toInt() < 0 && n->text(0) == text) return n;
  }
  auto* n = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
  n->setText(0, text);
  n->setData(0, kImageRole, level);
  // Has to be stored explicitly: an unset role reads as 0 through toInt, which would pass for the
  // first entry of Leaves_.
  n->setData(0, kLeafRole, -1);
  n->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  return n;
}

// Rereads the folder on each call, so files added or removed since the last build are picked up;
// the filter entries, in contrast, change only in BuildFilters. Signals stay blocked while the
// items and Leaves_ are out of step, and the selection starts out empty.
void Tfgetprofile::BuildTree() {
  Tree->blockSignals(true);
  ClearTree();
  int listed = 0;
  // Unreadable files have no group values to compare, so they are listed only while all five
  // filters stand at entry 0.
  bool anyFilter = false;
  for (const QComboBox* c : Filters) anyFilter = anyFilter || c->currentIndex() > 0;
  QTreeWidgetItem* unreadable = nullptr;
  for (const std::string& f : ProfileFolderFiles(Folder_)) {
    const ListedProfile p = ReadListedProfile(f);
    if (p.Kind == ListedProfile::State::Unreadable) {
      // Shown so the operator sees why a profile is missing; never selectable.
      if (anyFilter) continue;
      if (!unreadable) unreadable = GroupNode(nullptr, 0, kUnreadableGroup);
      auto* leaf = new QTreeWidgetItem(unreadable);
      const std::string name = std::filesystem::path(f).filename().string();
      leaf->setText(0, Q(name + ": " + p.Problem));
      leaf->setToolTip(0, Q(f + " " + p.Problem));
      leaf->setData(0, kImageRole, kLeafImage);
      leaf->setData(0, kLeafRole, -1);
      leaf->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
      continue;
    }
    if (p.Kind != ListedProfile::State::Listed || !Passes(p)) continue;
    // Walks down from the top level, each node becoming the parent of the next, so after the loop
    // `node` is the resolution group that takes the leaf.
    QTreeWidgetItem* node = nullptr;
    for (int level = 0; level < kGroupLevels; ++level)
      node = GroupNode(node, level, Q(p.Groups[static_cast<std::size_t>(level)]));
    auto* leaf = new QTreeWidgetItem(node);
    leaf->setText(0, Q(p.Description));
    leaf->setToolTip(0, Q(p.File));
    leaf->setData(0, kImageRole, kLeafImage);
    // The size before the push_back below is the index the new entry will get: 0 for the first
    // leaf, 1 for the second. Keep both lines together.
    leaf->setData(0, kLeafRole, static_cast<int>(Leaves_.size()));
    leaf->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    Leaves_.push_back(Tpdata{p.File, static_cast<std::uint8_t>(p.Generic ? 1 : 0)});
    ++listed;
  }
  Tree->expandAll();
  Tree->setCurrentItem(nullptr);
  Tree->blockSignals(false);
  StatusCount->setText(QString("Matching Profiles: %1 profiles found").arg(listed));
  // The tree could not report the cleared selection while its signals were blocked, so the
  // details, buttons and hidden label are refreshed by hand.
  ShowSelection();
}

void Tfgetprofile::ResetClick() {
  BuildFilters();
  BuildTree();
}

// Called before the dialog runs. The printer filter is narrowed only when TitleCase(printerType)
// is a real entry: findText gives -1 for no match, and 0 is "All Printers". A current profile that
// belongs to another printer is then not in the tree, and nothing is selected.
void Tfgetprofile::Prepare(const std::string& currentProfile, const std::string& printerType) {
  const int i = Filters[0]->findText(Q(TitleCase(printerType)), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i > 0) {
    Filters[0]->setCurrentIndex(i);
    BuildTree();
  }
  SelectFile(currentProfile);
}

// Finds a listed profile by its path, ignoring case, and makes it current, which runs
// ShowSelection. When none matches the selection is cleared, so SelectedFile is empty afterwards;
// IntroduceClick relies on that.
bool Tfgetprofile::SelectFile(const std::string& file) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
    const int leaf = (*it)->data(0, kLeafRole).toInt();
    if (leaf < 0) continue;
    if (Q(Leaves_[static_cast<std::size_t>(leaf)].FileName).compare(Q(file), Qt::CaseInsensitive) == 0) {
      Tree->setCurrentItem(*it);
      return true;
    }
  }
  Tree->setCurrentItem(nullptr);
  return false;
}

// Brings everything that depends on the current item up to date: hidden label, buttons, images,
// details and status text. The file is tested on disk each time, so a leaf whose file has since
// been deleted shows as no profile and cannot be compiled or selected by button.
void Tfgetprofile::ShowSelection() {
  const QTreeWidgetItem* item = Tree->currentItem();
  const int leaf = item ? item->data(0, kLeafRole).toInt() : -1;
  const std::string file = leaf >= 0 ? Leaves_[static_cast<std::size_t>(leaf)].FileName : std::string();
  SelectedFileLabel->setText(Q(file));
  const bool exists = FileExists(file);
  SelectButton->setEnabled(exists && !Compiling_);
  CompileButton->setEnabled(exists && !Compiling_);
  CompileProfileItem->setEnabled(exists && !Compiling_);
  OpenFileItem->setEnabled(exists);
  if (!exists) {
    Compiled->setChecked(false);
    GamutImage->clear();
    GamutImage->setAccessibleDescription("none");
    ToneImage->clear();
    ToneImage->setAccessibleDescription("none");
    Description->clear();
    // An unreadable file says why; anything else shows the usual text.
    StatusFile->setText(item && item->parent() && item->parent()->text(0) == kUnreadableGroup ? item->toolTip(0)
                                                                                               : kNoProfile);
    NotCompiledWarning->hide();
    return;
  }
  const bool compiled = IsProfileCompiled(file);
  Compiled->setChecked(compiled);
  NotCompiledWarning->setVisible(!compiled);
  StatusFile->setText(Q(file));
  QImage gamut, tone;
  std::vector<std::string> lines;
  // The two images and the details are read under separate handlers, so one damaged section leaves
  // the other parts visible. An exception must not travel through Qt's signal delivery, which is
  // how this method is mostly reached.
  try {
    gamut = ProfileGamutImage(file, State_);
  } catch (const std::exception&) {
    gamut = QImage();  // a damaged gamut section draws no diagram
  }
  const QColor face = Description->palette().color(QPalette::Base);
  ShadeProfileImage(face.rgb(), gamut);
  try {
    tone = ProfileToneImage(file, palette().color(QPalette::Button).rgb());
  } catch (const std::exception&) {
    tone = QImage();
  }
  try {
    lines = ProfileDetails(file);
  } catch (const std::exception& e) {
    lines = {e.what()};
  }
  GamutImage->setPixmap(QPixmap::fromImage(gamut));
  GamutImage->setAccessibleDescription(compiled ? "gamut of " + Q(file) : "not compiled");
  ToneImage->setPixmap(tone.isNull() ? QPixmap() : QPixmap::fromImage(tone));
  ToneImage->setAccessibleDescription("output curves of " + Q(file));
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + Q(lines[i]);
  Description->setPlainText(text);
}

// Accepts the dialog only for a compiled profile. An uncompiled one needs a Yes first, and when
// the compile fails the dialog stays open with the same selection.
void Tfgetprofile::SelectClick() {
  if (SelectedFile().empty() || Compiling_) return;
  if (!Compiled->isChecked()) {
    if (GetPrompts().Message("This profile must be compiled for the first time.\nWould you like to compile it now?",
                             MessageKind::Confirmation, Buttons::YesNo, Answer::No) != Answer::Yes)
      return;
    // Compiling waits here; a profile that is compiled then is the choice.
    if (!CompileClick() || !Compiled->isChecked()) return;
  }
  accept();
}

// Switching busy off enables every control regardless of the selection, so ShowSelection must run
// afterwards to disable Select and Compile again where no file is chosen.
void Tfgetprofile::SetBusy(bool busy) {
  Compiling_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{Tree, IntroduceButton, WebUpdateButton, CompileButton,
                                                    ExpandAllButton, CollapseAllButton, ResetButton, SelectButton,
                                                    CancelButton})
    w->setEnabled(!busy);
  for (QComboBox* c : Filters) c->setEnabled(!busy);
  for (QAction* a : {OpenProfileItem, WebUpdateItem, CompileProfileItem, ExitItem, SetPathsItem, FlushCachedDataItem})
    a->setEnabled(!busy);
  CompileProgress->setVisible(busy);
}

// Compiles the selected file and returns once the compiler has ended. True needs three things: the
// process started, it exited with 0, and the profile then tests as compiled. Failures past the
// first check are reported here, so callers need no message of their own.
bool Tfgetprofile::CompileClick() {
  const std::string file = SelectedFile();
  if (!FileExists(file) || Compiling_) return false;
  const std::string compiler = LocateCompiler(DefaultCompilerSearch(Folder_));
  if (compiler.empty()) {
    Message(std::string("Unable to locate ") + kCompilerName + "\nInstall it beside this program or in a folder of PATH.",
            MessageKind::Error);
    return false;
  }
  SetBusy(true);
  StatusFile->setText("Compiling " + Q(file) + " ...");
  // The compiler runs on a worker thread, so this window keeps painting.
  SpawnResult r;
  QEventLoop loop;
  const std::vector<std::string> argv{compiler, file};
  std::thread worker([&] {
    r = GetShell().SpawnCapturing(argv);
    // Queued, so the quit is carried out in the thread that owns the loop. If the compiler ends
    // before exec() starts, the request waits in the event queue; a direct quit at that point
    // would be lost and the loop would never end.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  // The worker writes `r` and uses `argv` and `loop` by reference, so it must be finished before
  // `r` is read and before these locals go out of scope.
  worker.join();
  // ShowSelection reads Compiling_ to set the buttons, so the flag is cleared first. It also tests
  // the file again, which gives the Compiled box its new state for the check below.
  SetBusy(false);
  ShowSelection();
  const bool ok = r.Started && r.ExitCode == 0;
  if (!ok || !Compiled->isChecked()) {
    std::string text = "The profile " + file + " was not compiled.";
    if (!r.Error.empty()) text += "\n" + r.Error;
    else if (ok) text += "\n" + std::string(kCompilerName) + " ended without writing its lookup table.";
    if (!r.Output.empty()) {
      // Keeps the end of long output: of 5000 bytes, the first 2000 are dropped and "..." stands
      // in their place.
      const std::string out = r.Output.size() > kShownOutput ? "..." + r.Output.substr(r.Output.size() - kShownOutput)
                                                             : r.Output;
      text += "\n\n" + out;
    }
    Message(text, MessageKind::Error);
    return false;
  }
  return true;
}

// Copies a chosen profile into the profile folder, selects it and compiles it. Replacing an
// existing file needs a Yes, and the question names the older backups that would be lost as well.
void Tfgetprofile::IntroduceClick() {
  FileDialogOptions o;
  o.Title = "Select Profile to Load";
  o.Filter =
      "KestraneRIP Profiles (*.icc)|*.icc|KestraneRIP Profiles Info (*.ini)|*.ini|All Files (*.*)|*.*";
  o.DefaultExt = "ini";
  const auto chosen = GetPrompts().OpenFile(o);
  if (!chosen || chosen->empty()) return;
  const std::string target = IntroduceTarget(*chosen, Folder_);
  std::error_code ec;
  // A target that does not exist yet gives an error or false, so `same` is true only when the user
  // picked the very file already in the folder; the question about replacing it is then skipped.
  const bool same = std::filesystem::equivalent(*chosen, target, ec) && !ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as an
  // existing name.
  if (!same && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    std::string text = "A Profile already exists with this name!\n" + target + "\nDo you want to replace it?";
    const auto replaced = IntroduceBackupsReplaced(*chosen, Folder_);
    if (!replaced.empty()) {
      text += "\n\nThe earlier backup";
      for (const std::string& b : replaced) text += "\n" + b;
      text += "\nwill be replaced by the current files.";
    }
    if (GetPrompts().Message(text, MessageKind::Warning, Buttons::YesNo, Answer::No) != Answer::Yes) return;
  }
  try {
    IntroduceProfile(*chosen, Folder_);
  } catch (const std::exception& e) {
    Message(std::string(e.what()) + "\nThe profile folder was left as it was.", MessageKind::Error);
    return;
  }
  // Opens all filters before the search; with an old filter still set, the new profile might not
  // be in the tree and SelectFile would miss it.
  ResetClick();
  SelectFile(target);
  if (SelectedFile().empty()) {
    // Not a listable profile (another kind, or a group value missing).
    Message("The file " + target + " was copied but is not a colour profile the browser lists.",
            MessageKind::Warning);
    return;
  }
  // The result is not needed: a failed compile shows its own message, and the profile stays in the
  // folder and selected.
  CompileClick();
}

void Tfgetprofile::WebUpdateClick() {
  const std::string url = RegistryStore().ReadString(kRegistryKey, kWebUpdateValue).value_or("");
  if (url.empty()) {
    Message(std::string("No web update address is set.\nStore the address of the update page as the setting \"") +
                kWebUpdateValue + "\".",
            MessageKind::Information);
    return;
  }
  // rfind with position 0 can match only at the very start, so this is a prefix test. It is
  // case-sensitive, and it keeps file paths and other schemes from being handed to the default
  // application.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    Message("The web update address \"" + url + "\" is not a web page address (http:// or https://).",
            MessageKind::Error);
    return;
  }
  const SpawnResult r = OpenWithDefaultApplication(url);
  if (!r.Started) Message("Cannot open " + url + "\n" + r.Error, MessageKind::Error);
}

void Tfgetprofile::OpenFileClick() {
  const std::string file = SelectedFile();
  if (!FileExists(file)) return;
  const SpawnResult r = EditTextFile(file);
  if (!r.Started) Message("Cannot open " + file + "\n" + r.Error, MessageKind::Error);
}

// Reports only the files that could not be deleted; when all went well nothing is shown.
void Tfgetprofile::FlushClick() {
  std::vector<std::string> failed;
  FlushProfileCache(Folder_, &failed);
  if (!failed.empty()) {
    std::string text = "These cached files could not be deleted:";
    for (const std::string& f : failed) text += "\n" + f;
    Message(text, MessageKind::Warning);
  }
}

void Tfgetprofile::SetPathsClick() {
  if (!ShowPathEditor()) return;
  // Taken before ResetClick, which clears the selection and with it the label. The full path is
  // searched for afterwards, so the selection comes back only if the folder now in use still lists
  // that path.
  const std::string keep = SelectedFile();
  RegistryStore reg;
  Folder_ = SystemFolder(reg, "ProfileDir");
  ResetClick();
  SelectFile(keep);
}

// The nested loop in CompileClick keeps delivering events, so Escape can arrive during a compile
// even though Cancel and Exit are disabled. Closing then would end the dialog while CompileClick
// is still running on it.
void Tfgetprofile::reject() {
  if (Compiling_) return;  // the compiler is still writing; close once it ended
  QDialog::reject();
}

// The window's close button gets the same answer as reject while a compile runs: the event is
// ignored and the form stays open.
void Tfgetprofile::closeEvent(QCloseEvent* e) {
  if (Compiling_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// An empty result means either that no modal dialog can be shown now or that the user cancelled;
// the caller cannot tell which. The path is copied out of the form before the form is destroyed.
std::string BrowseForProfile(const std::string& currentProfile, const std::string& printerType,
                             const ColourStateRef& state) {
  if (!CanShowModal()) return {};
  Tfgetprofile form(state, HostWidget());
  form.Prepare(CompleteProfileName(currentProfile), printerType);
  if (ExecModal(form) != QDialog::Accepted) return {};
  return form.SelectedFile();
}

std::string BrowseForProfile(const std::string& currentProfile, const std::string& printerType) {
  // Built on the first call and kept until the program ends, so later calls share one state
  // instead of setting it up again.
  static const auto startup = std::make_unique<StartupColourState>();
  return BrowseForProfile(currentProfile, printerType, startup->Ref);
}

}  // namespace kr::ui
