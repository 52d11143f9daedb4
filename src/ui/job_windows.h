// The job's reporting windows behind the core's display interfaces: the status
// window (StatusDisplay), the "Progress" window (TableProgress) and the
// spooling window (SpoolProgress). Where windows are not used (no display, a
// terminal host) each passes everything to the terminal stand-in it replaced.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "job/status_model.h"
#include "platform/spooler.h"
#include "separation/table_progress.h"

class QWidget;

namespace kr {
class Plugin;
}

namespace kr::ui {

class Tfprogress;
class Tfspoolfile;
class Tprintstatusform;

// Disables the application's other windows for as long as it lives.
class TaskWindowsDisabled {
 public:
  explicit TaskWindowsDisabled(const QWidget* except);
  ~TaskWindowsDisabled();
  TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
  TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;

 private:
  std::vector<QPointer<QWidget>> Disabled_;
};

class QtStatusDisplay final : public StatusDisplay {
 public:
  explicit QtStatusDisplay(std::unique_ptr<StatusDisplay> fallback);
  ~QtStatusDisplay() override;
  void Open(const JobStatus& job, const PreviewGeometry& preview) override;
  void Show(const StatusFigures& f, bool engineError) override;
  void Close() override;
  void ClearPreview() override;
  void PreviewRow(const RowBuffers& rows, int r) override;
  bool AbortRequested() const override;
  bool Paused() const override;
  // The open window, or null (tests, screens).
  Tprintstatusform* Window() const;

 private:
  std::unique_ptr<StatusDisplay> Fallback_;
  QPointer<Tprintstatusform> Form_;
  std::unique_ptr<TaskWindowsDisabled> Disabled_;
  bool UsingFallback_ = false;
};

class QtTableProgress final : public TableProgress {
 public:
  explicit QtTableProgress(std::unique_ptr<TableProgress> fallback);
  ~QtTableProgress() override;
  void Begin() override;
  void Position(int percent) override;
  void Tile(int tile) override;
  void End() override;
  Tfprogress* Window() const;

 private:
  std::unique_ptr<TableProgress> Fallback_;
  QPointer<Tfprogress> Form_;
  bool UsingFallback_ = false;
};

class QtSpoolProgress final : public SpoolProgress {
 public:
  QtSpoolProgress();
  ~QtSpoolProgress() override;
  void Started(const std::string& queueName, const std::string& fileName) override;
  void FileOpened(std::uint64_t size) override;
  void WriteResult(bool ok) override;
  void Sent(std::uint64_t sent, int percent) override;
  void Finished() override;
  bool Paused() override;
  bool AbortRequested() override;
  bool AskContinue() override;
  void Error(const std::string& text) override;
  Tfspoolfile* Window() const;

 private:
  TerminalSpoolProgress Fallback_;
  QPointer<Tfspoolfile> Form_;
};

// Hands the plug-in the three windows (the terminal stand-ins stay behind them).
void InstallJobWindows(Plugin& plugin);
// The spooling window when windows are used, else the terminal line.
std::unique_ptr<SpoolProgress> MakeSpoolProgress();

}  // namespace kr::ui
