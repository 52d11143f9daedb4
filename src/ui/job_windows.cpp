/*
 * Puts windows behind the job's display interfaces and routes calls either to an open form or to a
 * fallback object. InstallJobWindows wraps the plug-in's existing displays; after that,
 * UseWindows, asked when a display opens, picks the route. A form lives from Open, Begin or
 * Started until Close, End or Finished, and the QPointer members go null if something else
 * destroys it first. The status and table displays reach their fallback only between opening and
 * closing, the spool display whenever it has no form.
 */
#include "ui/job_windows.h"

#include <QApplication>
#include <QWidget>

#include "job/plugin_instance.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "ui/print_status_form.h"
#include "ui/progress_form.h"
#include "ui/qt_app.h"
#include "ui/spool_file_form.h"

namespace kr::ui {

// Remembers only the windows it disables itself, so the destructor leaves alone those that were
// already hidden or disabled. Windows created later are not touched.
TaskWindowsDisabled::TaskWindowsDisabled(const QWidget* except) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == except || !w->isVisible() || !w->isEnabled()) continue;
    w->setEnabled(false);
    Disabled_.emplace_back(w);
  }
}

// An entry goes null when its window is destroyed in the meantime, and is then skipped.
TaskWindowsDisabled::~TaskWindowsDisabled() {
  for (const QPointer<QWidget>& w : Disabled_)
    if (w) w->setEnabled(true);
}

// ---- status window ----

QtStatusDisplay::QtStatusDisplay(std::unique_ptr<StatusDisplay> fallback) : Fallback_(std::move(fallback)) {}

// Deleting null does nothing, so this covers a closed window and a still open one. Disabled_ is
// destroyed afterwards and enables the other windows again.
QtStatusDisplay::~QtStatusDisplay() { delete Form_.data(); }

void QtStatusDisplay::Open(const JobStatus& job, const PreviewGeometry& preview) {
  if (Form_) return;
  UsingFallback_ = !UseWindows();
  if (UsingFallback_) {
    if (Fallback_) Fallback_->Open(job, preview);
    return;
  }
  auto* form = new Tprintstatusform;
  AttachTransient(form);
  Form_ = form;
  form->Prepare(job, preview);
  Disabled_ = std::make_unique<TaskWindowsDisabled>(form);
  form->show();
}

void QtStatusDisplay::Show(const StatusFigures& f, bool engineError) {
  if (Form_)
    Form_->ShowFigures(f, engineError);
  else if (UsingFallback_ && Fallback_)
    Fallback_->Show(f, engineError);
}

// CloseForGood lets the close event through without the abort question. Resetting Disabled_ then
// gives the other windows back to the user.
void QtStatusDisplay::Close() {
  if (Form_) {
    Form_->CloseForGood();
    delete Form_.data();
    Form_ = nullptr;
    Disabled_.reset();
  } else if (UsingFallback_ && Fallback_) {
    Fallback_->Close();
  }
  UsingFallback_ = false;
}

void QtStatusDisplay::ClearPreview() {
  if (Form_) Form_->ClearPreview();
}

// The row is drawn first because the separation view is computed from what that call stores. The
// fallback gets no preview rows.
void QtStatusDisplay::PreviewRow(const RowBuffers& rows, int r) {
  if (!Form_) return;
  Form_->DrawPreviewRow(rows, r);
  Form_->UpdateSeparationView();
}

bool QtStatusDisplay::AbortRequested() const {
  if (Form_) return Form_->AbortRequested();
  return UsingFallback_ && Fallback_ && Fallback_->AbortRequested();
}

bool QtStatusDisplay::Paused() const {
  if (Form_) return Form_->PauseDown();
  return UsingFallback_ && Fallback_ && Fallback_->Paused();
}

// ---- ink-table progress ----

QtTableProgress::QtTableProgress(std::unique_ptr<TableProgress> fallback) : Fallback_(std::move(fallback)) {}

QtTableProgress::~QtTableProgress() { delete Form_.data(); }

void QtTableProgress::Begin() {
  UsingFallback_ = !UseWindows();
  if (UsingFallback_) {
    if (Fallback_) Fallback_->Begin();
    return;
  }
  // A Begin that follows another without End finds the form still there and uses it again.
  if (!Form_) {
    auto* form = new Tfprogress;
    AttachTransient(form);
    Form_ = form;
  }
  Form_->Begin();
  Form_->show();
  PumpMessages();
}

void QtTableProgress::Position(int percent) {
  if (Form_)
    Form_->Position(percent);
  else if (UsingFallback_ && Fallback_)
    Fallback_->Position(percent);
}

void QtTableProgress::Tile(int tile) {
  if (Form_)
    Form_->Tile(tile);
  else if (UsingFallback_ && Fallback_)
    Fallback_->Tile(tile);
}

void QtTableProgress::End() {
  if (Form_) {
    delete Form_.data();
    Form_ = nullptr;
  } else if (UsingFallback_ && Fallback_) {
    Fallback_->End();
  }
  UsingFallback_ = false;
}

// ---- spooling ----

QtSpoolProgress::QtSpoolProgress() = default;

QtSpoolProgress::~QtSpoolProgress() { delete Form_.data(); }

void QtSpoolProgress::Started(const std::string& queueName, const std::string& fileName) {
  if (!UseWindows()) {
    Fallback_.Started(queueName, fileName);
    return;
  }
  auto* form = new Tfspoolfile;
  AttachTransient(form);
  Form_ = form;
  form->ShowQueueAndFile(queueName, fileName);
  form->show();
  // repaint draws at once instead of waiting for the event loop, so the names are visible before
  // this returns.
  form->repaint();
}

void QtSpoolProgress::FileOpened(std::uint64_t size) {
  if (!Form_) return Fallback_.FileOpened(size);
  Form_->ShowSize(size);
  Form_->SetTransferRunning(true);
}

void QtSpoolProgress::WriteResult(bool ok) {
  if (!Form_) return Fallback_.WriteResult(ok);
  Form_->ShowWriteResult(ok);
}

void QtSpoolProgress::Sent(std::uint64_t sent, int percent) {
  if (!Form_) return Fallback_.Sent(sent, percent);
  Form_->ShowSent(sent, percent);
}

void QtSpoolProgress::Finished() {
  if (!Form_) return Fallback_.Finished();
  Form_->SetTransferRunning(false);
  delete Form_.data();
  Form_ = nullptr;
}

bool QtSpoolProgress::Paused() { return Form_ ? Form_->PauseDown() : Fallback_.Paused(); }

bool QtSpoolProgress::AbortRequested() { return Form_ ? Form_->AbortTag() == 1 : Fallback_.AbortRequested(); }

bool QtSpoolProgress::AskContinue() {
  if (!Form_) return Fallback_.AskContinue();
  const Answer a =
      GetPrompts().Message(kAskContinueText, MessageKind::Confirmation, Buttons::AbortRetry, Answer::Abort);
  return a != Answer::Retry;
}

void QtSpoolProgress::Error(const std::string& text) {
  if (!Form_) return Fallback_.Error(text);
  GetPrompts().Message(text, MessageKind::Error, Buttons::Ok, Answer::Ok);
}

Tprintstatusform* QtStatusDisplay::Window() const { return Form_.data(); }
Tfprogress* QtTableProgress::Window() const { return Form_.data(); }
Tfspoolfile* QtSpoolProgress::Window() const { return Form_.data(); }

// Each old display is moved into its wrapper before the wrapper takes its slot, so it stays alive
// as the fallback. Status gets a raw pointer, so it needs a new one whenever StatusDisplayImpl is
// replaced.
void InstallJobWindows(Plugin& plugin) {
  plugin.StatusDisplayImpl = std::make_unique<QtStatusDisplay>(std::move(plugin.StatusDisplayImpl));
  plugin.Status.SetDisplay(plugin.StatusDisplayImpl.get());
  plugin.TableProgressDisplay = std::make_unique<QtTableProgress>(std::move(plugin.TableProgressDisplay));
  plugin.SpoolProgressFactory = &MakeSpoolProgress;
}

std::unique_ptr<SpoolProgress> MakeSpoolProgress() { return std::make_unique<QtSpoolProgress>(); }

}  // namespace kr::ui
