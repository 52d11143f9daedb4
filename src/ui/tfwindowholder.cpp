/*
 * Keeps a list of child windows, each with a GMA record, its picture and a caption, and arranges,
 * saves, reopens and prints them. Windows enter the list through AddGmaWindow and leave it through
 * Forget or by being popped before deletion; UpdateStatus then brings the count, the save button
 * and the next placement offset into line. Pictures are drawn from the plug-in's one shared
 * preview, so code that changes the preview to take a picture has to put it back afterwards.
 * Clicks in a child window reach the soft proof through the holder's callbacks, and drags pass
 * through Snapped.
 */
#include "ui/tfwindowholder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "base/numeric.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "preview/gma_window_geometry.h"
#include "preview/gmw_file.h"
#include "preview/preview.h"
#include "ui/tfprintwiz.h"

namespace kr::ui {

namespace {

constexpr int kPanelHeight = 22;
constexpr const char* kGmwFilter = "Gamut Mapping Windows (*.gmw)|*.gmw";

void Info(const std::string& text, MessageKind kind) { GetPrompts().Message(text, kind, Buttons::Ok, Answer::Ok); }

}  // namespace

// --- One window ----------------------------------------------------------

TFGMAWINDOW::TFGMAWINDOW(TFWINDOWHOLDER& holder, const GmaRecord& record, const QImage& picture,
                         const QString& caption, QWidget* parent)
    : QWidget(parent), Holder_(holder), Record_(record), Picture_(picture), Caption_(caption) {
  setObjectName("TFGMAWINDOW");
  setAccessibleName(caption);
  setAutoFillBackground(true);
  // Closing destroys the window, and its destroyed signal is what takes it off the holder's list.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(kPanelHeight);
  Panel1->setCursor(Qt::SizeAllCursor);
  auto* top = new QHBoxLayout(Panel1);
  top->setContentsMargins(2, 0, 2, 0);
  top->setSpacing(2);
  DZOOM = new QToolButton(Panel1);
  DZOOM->setObjectName("DZOOM");
  DZOOM->setText("-");
  DZOOM->setCheckable(true);
  DZOOM->setToolTip("Small/Big Preview");
  DZOOM->setAccessibleName("Small/Big Preview");
  SpeedButton1 = new QToolButton(Panel1);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("Edit");
  SpeedButton1->setToolTip("Activate Edit Screen");
  auto* title = new QLabel(caption, Panel1);
  title->setObjectName("Caption");
  top->addWidget(DZOOM);
  top->addWidget(SpeedButton1);
  top->addWidget(title, 1);
  layout->addWidget(Panel1);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setAccessibleName(caption + " picture");
  Image1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Image1->setCursor(Qt::PointingHandCursor);
  layout->addWidget(Image1);
  Panel1->installEventFilter(this);
  // The caption label covers much of the panel, so it is watched too and a drag can start on the
  // text.
  title->installEventFilter(this);
  Image1->installEventFilter(this);
  // The button is checkable, so the argument is its new state: down means small.
  connect(DZOOM, &QToolButton::clicked, this, [this](bool down) {
    SetSmall(down);
    raise();
  });
  connect(SpeedButton1, &QToolButton::clicked, this, &TFGMAWINDOW::EditClick);
  // A negative Method marks a definition that cannot be loaded; PictureClick and EditClick test
  // for the same thing.
  if (Record_.Method < 0) SpeedButton1->setEnabled(false);
  Fit();
}

void TFGMAWINDOW::SetSmall(bool small) {
  Small_ = small;
  // Keeps the button in step when the list window changes the size; setChecked does not emit
  // clicked, so this does not loop back.
  DZOOM->setChecked(small);
  Fit();
}

// Scales from the full-size Picture_ each time, so going small and large again loses no detail. A
// 300 x 200 picture shown small becomes 150 x 100, its label 154 x 104 and the window 158 x 131.
void TFGMAWINDOW::Fit() {
  QImage shown = Picture_;
  // At least one pixel is kept each way, since halving a side of 1 would give 0.
  if (Small_ && !shown.isNull())
    shown = shown.scaled(std::max(1, shown.width() / 2), std::max(1, shown.height() / 2), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  // Without a picture a light grey canvas stands in, so the window still has a size and can be
  // clicked.
  if (shown.isNull()) shown = NewCanvas(Small_ ? 72 : 143, Small_ ? 50 : 100, qRgb(192, 192, 192));
  Image1->setPixmap(QPixmap::fromImage(shown));
  Image1->setFixedSize(shown.size() + QSize(4, 4));
  // The window never gets narrower than 143 pixels, even when the picture does: a placeholder 72
  // wide would otherwise give only 80.
  const int w = std::max(shown.width() + 8, 143);
  resize(w, shown.height() + 8 + kPanelHeight + 1);
}

void TFGMAWINDOW::PictureClick() {
  raise();
  PumpMessages();
  // A window that cannot be loaded is still raised, but neither the soft proof nor the status text
  // changes.
  if (Record_.Method < 0) return;
  if (Holder_.Link().LoadDefinition) Holder_.Link().LoadDefinition(Record_);
  Holder_.WindowClicked(*this);
}

void TFGMAWINDOW::EditClick() {
  PictureClick();
  // Method is tested again because PictureClick does not report whether it loaded anything. The
  // soft proof comes forward only after the definition has been handed over.
  if (Record_.Method >= 0 && Holder_.Link().BringToFront) Holder_.Link().BringToFront();
}

// Handles presses on the picture and drags by the title panel. Returning true consumes the event;
// false lets the watched widget treat it as usual.
bool TFGMAWINDOW::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
    PictureClick();
    return true;
  }
  if (watched == Image1) return false;
  auto* m = dynamic_cast<QMouseEvent*>(event);
  // Paint, enter and other events that are not mouse events pass through untouched.
  if (!m) return false;
  // Measured in the parent's coordinates, because the window moves under the mouse and a position
  // relative to it would shift with every step.
  const QPoint inParent = mapToParent(mapFromGlobal(m->globalPosition().toPoint()));
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (m->button() != Qt::LeftButton) return false;
      Dragging_ = true;
      // Remembers where the window was gripped. Pressed at (50, 35) with the window at (40, 30),
      // the offset is (10, 5); the mouse at (90, 60) then proposes (80, 55), which Snapped may
      // adjust.
      DragOffset_ = inParent - pos();
      raise();
      return true;
    case QEvent::MouseMove:
      if (!Dragging_) return false;
      move(Holder_.Snapped(*this, inParent - DragOffset_));
      return true;
    case QEvent::MouseButtonRelease:
      Dragging_ = false;
      return true;
    default:
      return false;
  }
}

// --- The list window -----------------------------------------------------

TFWINDOWHOLDER::TFWINDOWHOLDER(Plugin& plugin, GmaPreviewLink link, QWidget* parent)
    : QWidget(parent, Qt::Window), Plugin_(plugin), Link_(std::move(link)) {
  setObjectName("TFWINDOWHOLDER");
  setWindowTitle("GMA Window List");
  resize(447, 404);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu("File");
  QMenu* windows = menus->addMenu("Windows");

  auto* bar = new QWidget(this);
  auto* tools = new QHBoxLayout(bar);
  tools->setContentsMargins(2, 2, 2, 2);
  // Makes one tool button; the hint doubles as its accessible name, since the visible text is
  // short.
  auto tool = [&](const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setMinimumSize(32, 32);
    tools->addWidget(b);
    return b;
  };
  tooldelete = tool("tooldelete", "Clear", "Clear All Windows");
  toolload = tool("toolload", "Open", "Open Window List");
  toolsave = tool("toolsave", "Save", "Save Current Windows");
  toolall = tool("toolall", "All", "Add all Presets");
  tooledit = tool("tooledit", "Edit", "Edit Current");
  toolprint = tool("toolprint", "Print", "Print Samples");
  tooltile = tool("tooltile", "Tile", "Tile Windows");
  toolcascade = tool("toolcascade", "Cascade", "Cascade Windows");
  toolsmall = tool("toolsmall", "Small", "Small Windows");
  toolbig = tool("toolbig", "Large", "Large Windows");
  tools->addStretch();
  layout->addWidget(bar);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAccessibleName("GMA Windows");
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QColor(211, 211, 211));
  Panel1->setPalette(pal);
  layout->addWidget(Panel1, 1);

  auto* status = new QWidget(this);
  auto* sl = new QHBoxLayout(status);
  sl->setContentsMargins(4, 2, 4, 2);
  for (int i = 0; i < 2; ++i) {
    StatusPanels[i] = new QLabel(status);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    // The index is also the stretch factor: the item count gets 0 and keeps its natural width,
    // while the clicked caption gets 1 and takes the rest.
    sl->addWidget(StatusPanels[i], i);
  }
  layout->addWidget(status);

  connect(tooldelete, &QToolButton::clicked, this, &TFWINDOWHOLDER::CloseAllClick);
  connect(toolload, &QToolButton::clicked, this, &TFWINDOWHOLDER::OpenClick);
  connect(toolsave, &QToolButton::clicked, this, &TFWINDOWHOLDER::SaveClick);
  connect(toolall, &QToolButton::clicked, this, [this] {
    if (Link_.AddAll) Link_.AddAll();
  });
  connect(tooledit, &QToolButton::clicked, this, [this] {
    if (Link_.BringToFront) Link_.BringToFront();
  });
  connect(toolprint, &QToolButton::clicked, this, [this] { Samples(); });
  connect(tooltile, &QToolButton::clicked, this, &TFWINDOWHOLDER::Tile);
  connect(toolcascade, &QToolButton::clicked, this, &TFWINDOWHOLDER::Cascade);
  connect(toolsmall, &QToolButton::clicked, this, &TFWINDOWHOLDER::SmallWindows);
  connect(toolbig, &QToolButton::clicked, this, &TFWINDOWHOLDER::LargeWindows);
  // Buttons whose callback was not supplied are disabled; the handlers test the callback as well,
  // since calling an empty std::function throws.
  toolall->setEnabled(static_cast<bool>(Link_.AddAll));
  tooledit->setEnabled(static_cast<bool>(Link_.BringToFront));

  file->addAction("Close All Windows", this, &TFWINDOWHOLDER::CloseAllClick);
  file->addAction("Open List of Window", this, &TFWINDOWHOLDER::OpenClick);
  file->addAction("Save Current Windows", this, &TFWINDOWHOLDER::SaveClick);
  file->addAction("Print Samples", this, [this] { Samples(); });
  file->addSeparator();
  file->addAction("Close List", this, &QWidget::close);
  windows->addAction("Tile Windows", this, &TFWINDOWHOLDER::Tile);
  windows->addAction("Cascade Windows", this, &TFWINDOWHOLDER::Cascade);
  windows->addAction("Small Windows", this, &TFWINDOWHOLDER::SmallWindows);
  windows->addAction("Large Windows", this, &TFWINDOWHOLDER::LargeWindows);
  // Needs the status labels and tool buttons, so it runs once they exist.
  UpdateStatus();
}

TFWINDOWHOLDER::~TFWINDOWHOLDER() {
  // From the last to the first, while the list window still stands.
  while (!Windows_.empty()) {
    TFGMAWINDOW* w = Windows_.back();
    // Taken off the list before deletion, so Forget finds nothing and returns. Left to QWidget's
    // destructor, the windows would go after Windows_ itself was destroyed, and their destroyed
    // signal would still call Forget.
    Windows_.pop_back();
    delete w;
  }
}

std::vector<GmaRecord> TFWINDOWHOLDER::VisibleRecords() const {
  std::vector<GmaRecord> out;
  // isHidden() reflects the window's own state, so windows count even while the list window is not
  // on screen.
  for (const TFGMAWINDOW* w : Windows_)
    if (!w->isHidden()) out.push_back(w->Record());
  return out;
}

TFGMAWINDOW* TFWINDOWHOLDER::AddGmaWindow(const GmaRecord& record, const QImage& picture, const QString& caption,
                                          bool small) {
  // Panel1 is the parent, so positions in tiling, cascading and snapping are relative to it.
  auto* w = new TFGMAWINDOW(*this, record, picture, caption, Panel1);
  if (small) w->SetSmall(true);
  // Covers windows the user closes. By the time the signal arrives only the QObject part is left,
  // so the pointer may be compared but not used.
  connect(w, &QObject::destroyed, this, [this, w] { Forget(w); });
  Windows_.push_back(w);
  // Runs after the window joins the list and before the move, because it works out Offset_ from
  // the new count.
  UpdateStatus();
  w->move(Offset_, Offset_);
  // A child created without an explicit show stays hidden, and VisibleRecords and Tile would then
  // skip it.
  w->show();
  return w;
}

void TFWINDOWHOLDER::Forget(TFGMAWINDOW* w) {
  const auto it = std::find(Windows_.begin(), Windows_.end(), w);
  // Not found when ClearWindowList or the destructor has already popped the window; leaving here
  // avoids a status update for each one.
  if (it == Windows_.end()) return;
  Windows_.erase(it);
  UpdateStatus();
}

void TFWINDOWHOLDER::ClearWindowList() {
  while (!Windows_.empty()) {
    TFGMAWINDOW* w = Windows_.back();
    Windows_.pop_back();
    delete w;
  }
  UpdateStatus();
}

void TFWINDOWHOLDER::UpdateStatus() {
  // The new offset builds on the previous one, so each call may move it on; Tile and Cascade set
  // it back to 0.
  Offset_ = NextPlacementOffset(Offset_, static_cast<int>(Windows_.size()), width());
  StatusPanels[0]->setText(QString("Items: %1").arg(Windows_.size()));
  // Opening a list is what an empty list needs most.
  toolload->setEnabled(true);
  toolsave->setEnabled(!Windows_.empty());
}

// Only the file name without its folder, so the same profile in another directory still matches in
// OpenWindowList.
std::string TFWINDOWHOLDER::ProfileFileName() const {
  return std::filesystem::path(Plugin_.Gamut.CurrentProfilePath).filename().string();
}

void TFWINDOWHOLDER::SaveWindowList(const std::string& fileName) {
  SaveWindowListFile(fileName, ProfileFileName(), VisibleRecords());
}

void TFWINDOWHOLDER::OpenWindowList(const std::string& fileName) {
  WindowListFile list;
  try {
    // The file is read in full before the list is touched, so a failure here leaves the open
    // windows as they were.
    list = ReadWindowListFile(fileName);
  } catch (const Error& e) {
    Info(e.what(), MessageKind::Error);
    return;
  }
  if (list.StoredCount <= 0 || list.Records.empty()) {
    Info("This file does not contain any GMA Windows", MessageKind::Warning);
    return;
  }
  // A shortened file is still used: with 12 windows named and 9 held, the user is warned and the 9
  // are opened.
  if (static_cast<std::int64_t>(list.Records.size()) < list.StoredCount)
    Info("The file names " + std::to_string(list.StoredCount) + " GMA windows; the " +
             std::to_string(list.Records.size()) + " it holds are opened.",
         MessageKind::Warning);
  const std::string current = ProfileFileName();
  // Only a message: the windows are opened for the current profile all the same.
  if (!SameText(list.ProfileName, current))
    Info("These GMA Windows where created for a different profile!\n\n" + list.ProfileName + "\n" + current,
         MessageKind::Error);
  ClearWindowList();
  // A copy, because applying the listed records below replaces the definition in use; it is
  // applied again after the loop.
  const GmaRecord kept = Plugin_.Gma.CurrentGma;
  ColourContext cc = Plugin_.Colours();
  for (const GmaRecord& r : list.Records) {
    // RenderCurrent draws whatever is in force, so each record has to be applied before its
    // picture is taken.
    ApplyJobGma(cc, r);
    AddGmaWindow(r, RenderCurrent(), QString::fromStdString(r.Desc.Str()), true);
  }
  ApplyJobGma(cc, kept);
  Tile();
}

QImage TFWINDOWHOLDER::RenderCurrent() const {
  OwnedBitmap b = RenderPreview(Plugin_.Preview);
  // A failed render gives a null image, which the window shows as its grey placeholder.
  return b ? ImageFromBitmap(*b) : QImage();
}

TFGMAWINDOW* TFWINDOWHOLDER::AddCurrent() {
  // A reference, so the numbered description is also written back to the plug-in's current
  // definition and not just to the new window.
  GmaRecord& current = Plugin_.Gma.CurrentGma;
  const std::string desc = NumberedDescription(current.Desc.Str(), static_cast<int>(Windows_.size()));
  current.Desc.Assign(desc);
  return AddGmaWindow(current, RenderCurrent(), QString::fromStdString(desc), true);
}

TFGMAWINDOW* TFWINDOWHOLDER::AddOriginal() {
  // The picture must be taken between the reset and the refresh: the reset shows the preview
  // without the current definition, and the refresh brings the mapped palette back.
  ResetPreviewPalette(Plugin_.Preview, Plugin_.Colour);
  const QImage picture = RenderCurrent();
  ColourContext cc = Plugin_.Colours();
  RefreshPreviewPalette(Plugin_.Preview, cc);
  // Changing a copy leaves the Method of the current definition alone.
  GmaRecord record = Plugin_.Gma.CurrentGma;
  record.Method = -1;  // not loadable
  return AddGmaWindow(record, picture, "Original", false);
}

std::string TFWINDOWHOLDER::SampleFolder() const {
  RegistryStore reg = Plugin_.Registry();
  const std::string folder = SystemFolder(reg, "DataDir");
  if (!ForceDirectories(folder)) throw IoError("Cannot create the folder " + folder);
  return folder;
}

bool TFWINDOWHOLDER::Samples() {
  std::string fileName;
  try {
    fileName = NextSampleFileName(SampleFolder());
  } catch (const Error& e) {
    Info(e.what(), MessageKind::Error);
    return false;
  }
  std::vector<GmaRecord> records = VisibleRecords();
  // With nothing to print, the soft proof is asked to add its presets, and the records are
  // collected again because the list has changed.
  if (records.empty() && Link_.AddAll) {
    Link_.AddAll();
    records = VisibleRecords();
  }
  if (records.size() > static_cast<std::size_t>(kMaxSampleWindows)) records.resize(kMaxSampleWindows);
  // When the wizard does not print, no window list is written either.
  if (!ShowPrintWizard(Plugin_, fileName, records, this)) return false;
  try {
    // Saves all visible windows, including those cut from the sheet by the limit above. A failed
    // save is reported, but the result stays true because the samples were printed.
    SaveWindowList(fileName);
  } catch (const Error& e) {
    Info(e.what(), MessageKind::Error);
  }
  return true;
}

QPoint TFWINDOWHOLDER::Snapped(const TFGMAWINDOW& w, QPoint proposed) const {
  std::vector<WindowRect> others;
  for (const TFGMAWINDOW* o : Windows_)
    if (o != &w && !o->isHidden()) others.push_back({o->x(), o->y(), o->width(), o->height()});
  const WindowPoint p = SnapWindowPosition(proposed.x(), proposed.y(), w.width(), w.height(), others);
  return {p.X, p.Y};
}

void TFWINDOWHOLDER::WindowClicked(const TFGMAWINDOW& w) { StatusPanels[1]->setText(w.Caption()); }

void TFWINDOWHOLDER::Tile() {
  // Both vectors are filled in step, so position i belongs to window i. Hidden windows are skipped
  // and keep their place.
  std::vector<TFGMAWINDOW*> shown;
  std::vector<WindowRect> rects;
  for (TFGMAWINDOW* w : Windows_)
    if (!w->isHidden()) {
      shown.push_back(w);
      rects.push_back({w->x(), w->y(), w->width(), w->height()});
    }
  const auto at = TilePositions(rects, Panel1->width());
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->move(at[i].X, at[i].Y);
  // Placement starts over, since the windows no longer stand where the old offset put them.
  Offset_ = 0;
}

// Visible windows go to (0, 0), (50, 50), (100, 100) and so on. Each is raised in turn, so the
// last in the list ends on top.
void TFWINDOWHOLDER::Cascade() {
  int v = 0;
  for (TFGMAWINDOW* w : Windows_)
    if (!w->isHidden()) {
      w->move(v, v);
      w->raise();
      v += 50;
    }
  Offset_ = 0;
}

void TFWINDOWHOLDER::SmallWindows() {
  for (TFGMAWINDOW* w : Windows_)
    if (!w->Small()) w->SetSmall(true);
  // The sizes have changed, so the old positions would leave gaps; LargeWindows tiles again
  // because they would overlap.
  Tile();
}

void TFWINDOWHOLDER::LargeWindows() {
  for (TFGMAWINDOW* w : Windows_)
    if (w->Small()) w->SetSmall(false);
  Tile();
}

void TFWINDOWHOLDER::CloseAllClick() {
  if (Windows_.empty()) {
    Info("No Windows to Close!", MessageKind::Information);
    return;
  }
  // No is the default answer, so the windows go only on a clear Yes.
  if (GetPrompts().Message("Are you sure you want to close current windows?", MessageKind::Confirmation,
                           Buttons::YesNo, Answer::No) == Answer::Yes)
    ClearWindowList();
}

void TFWINDOWHOLDER::OpenClick() {
  FileDialogOptions o;
  o.Title = "Open Gamut Mapping Windows";
  o.Filter = kGmwFilter;
  o.DefaultExt = "gmw";
  try {
    o.InitialDir = SampleFolder();
  } catch (const Error&) {
  }
  const auto file = GetPrompts().OpenFile(o);
  if (file) OpenWindowList(*file);
}

void TFWINDOWHOLDER::SaveClick() {
  FileDialogOptions o;
  o.Title = "Save Gamut Mapping Windows";
  o.Filter = kGmwFilter;
  o.DefaultExt = "gmw";
  try {
    o.InitialDir = SampleFolder();
  } catch (const Error&) {
  }
  const auto file = GetPrompts().SaveFile(o);
  if (!file) return;
  try {
    SaveWindowList(*file);
  } catch (const Error& e) {
    Info(e.what(), MessageKind::Error);
  }
}

void TFWINDOWHOLDER::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Tiling depends on the panel's width, so a resize lays the windows out afresh and replaces any
  // cascade or dragged positions.
  Tile();
}

}  // namespace kr::ui
