// Sending a print file that was saved earlier to a print queue unchanged, with
// progress, Pause and Abort. The progress window is one SpoolProgress; a
// terminal line and a scripted one for tests are the others.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/output_channel.h"

namespace kr {

class Prompts;

// Bytes in megabytes (bytes / 1048576), fixed with two decimals, and " Mb".
// 1572864 -> "1.50 Mb".
std::string FormatMegabytes(std::uint64_t bytes);

// What a running transfer shows and asks. Calls arrive on the caller's thread,
// in this order: Started, FileOpened, then per block WriteResult and Sent (with
// Paused/AbortRequested polled), Finished last. Error may come at any point.
class SpoolProgress {
 public:
  virtual ~SpoolProgress() = default;
  // The queue's name ("" when the index is not in the list) and the file name
  // without its folder.
  virtual void Started(const std::string& queueName, const std::string& fileName) = 0;
  // The file is open; its size in bytes. Abort becomes available.
  virtual void FileOpened(std::uint64_t size) = 0;
  // The last block was accepted (data flows) or refused (show the error sign).
  virtual void WriteResult(bool ok) = 0;
  // After each block: bytes sent so far and percent of the file (sent * 100 div size).
  virtual void Sent(std::uint64_t sent, int percent) = 0;
  // The transfer is over (Abort no longer available).
  virtual void Finished() = 0;
  // Pause is down: the transfer waits, letting messages run, until it is released.
  virtual bool Paused() = 0;
  // The user has confirmed Abort.
  virtual bool AbortRequested() = 0;
  // A block could not be written: true when the user chooses to stop, false to
  // send the rest of it again.
  virtual bool AskContinue() = 0;
  // A failure for the user to read.
  virtual void Error(const std::string& text) = 0;
};

// Pause and Abort of a running transfer as the progress window drives them.
class SpoolControls {
 public:
  explicit SpoolControls(Prompts& prompts) : prompts_(prompts) {}
  void SetPause(bool down) { pause_ = down; }
  bool PauseDown() const { return pause_; }
  // Abort pressed: asks "Abort Printing?" (Yes/No); unless No, Pause is released
  // and the abort stands.
  void PressAbort();
  // The window is asked to close. Pause is released; while the transfer runs the
  // close is refused and the Abort question is asked.
  bool RequestClose(bool transferRunning);
  bool Aborted() const { return aborted_; }
  void Reset() { pause_ = aborted_ = false; }

 private:
  Prompts& prompts_;
  bool pause_ = false;
  bool aborted_ = false;
};

// Sends `file` unchanged as a raw document "KestraneRIP" through `channel`
// (opened here on queue `printerIndex` (-1: the default), closed before returning). Blocks of
// 16384 bytes; after each the progress is updated and messages run (also while
// paused). True only when the whole file was sent and the document finished:
// an abort, a write failure the user stopped at, a file that cannot be read or
// a queue that fails give false (the job is then cancelled) after an error
// message ("Unable to Print!", "Printing Error:") where the user has not seen one.
// After Retry the part of the block the queue did not take is sent again, so
// the document stays whole. `queueName` is only shown.
// The queue's job is looked at about once a second: one the print server cancels
// or aborts stops the transfer at once ("Unable to Print!" with the server's
// reason). A document the server takes in but then cancels or aborts gives false.
// `outcome`, when given, receives the job's state and the failure's text.
struct SpoolOutcome {
  OutputJobState Job;
  std::string Error;  // "" when the file was sent
};
bool SpoolFile(const std::string& file, int printerIndex, const std::string& queueName, SpoolProgress& progress,
               OutputChannel& channel, SpoolOutcome* outcome = nullptr);
// The same through a new CUPS channel; the queue's name comes from PrinterList().
bool SpoolFile(const std::string& file, int printerIndex, SpoolProgress& progress, SpoolOutcome* outcome = nullptr);

// One progress line on stderr when it is a terminal (nothing otherwise); errors
// and the write-failure question go through the prompt service. Never pauses or
// aborts by itself.
class TerminalSpoolProgress final : public SpoolProgress {
 public:
  // `askContinue` answers a write failure (true = stop); by default the prompt
  // service asks, and stops when nobody can answer.
  explicit TerminalSpoolProgress(std::function<bool()> askContinue = {});
  void Started(const std::string& queueName, const std::string& fileName) override;
  void FileOpened(std::uint64_t size) override;
  void WriteResult(bool ok) override;
  void Sent(std::uint64_t sent, int percent) override;
  void Finished() override;
  bool Paused() override { return false; }
  bool AbortRequested() override { return false; }
  bool AskContinue() override;
  void Error(const std::string& text) override;

 private:
  void Draw();
  std::function<bool()> askContinue_;
  bool tty_;
  bool drawn_ = false;
  std::string queue_, file_, size_;
  std::uint64_t sent_ = 0;
  int percent_ = 0;
  bool failing_ = false;
};

// Records everything a transfer shows and plays a script of user actions
// (for tests and for hosts that drive the transfer themselves).
class ScriptedSpoolProgress final : public SpoolProgress {
 public:
  // `prompts` answers the Abort question; AskContinue answers come from
  // StopAnswers (empty: stop).
  explicit ScriptedSpoolProgress(Prompts& prompts) : Controls(prompts) {}

  // Script: press Abort after block `n` (1-based); hold Pause down after block
  // `n` for `polls` polls of Paused().
  void AbortAfterBlock(int n) { abortAt_ = n; }
  void PauseAfterBlock(int n, int polls) {
    pauseAt_ = n;
    pausePolls_ = polls;
  }

  void Started(const std::string& queueName, const std::string& fileName) override;
  void FileOpened(std::uint64_t size) override;
  void WriteResult(bool ok) override { Writes.push_back(ok); }
  void Sent(std::uint64_t sent, int percent) override;
  void Finished() override { FinishedCalls++; }
  bool Paused() override;
  bool AbortRequested() override { return Controls.Aborted(); }
  bool AskContinue() override;
  void Error(const std::string& text) override { Errors.push_back(text); }

  SpoolControls Controls;
  std::string Queue, FileName, SizeText;
  std::vector<std::uint64_t> SentTotals;
  std::vector<int> Percents;
  std::vector<bool> Writes;
  std::vector<std::string> Errors;
  std::deque<bool> StopAnswers;  // AskContinue answers, true = stop
  int AskContinueCalls = 0;
  int PausedPolls = 0;           // polls answered "paused"
  int FinishedCalls = 0;

 private:
  int abortAt_ = 0;
  int pauseAt_ = 0;
  int pausePolls_ = 0;
  int pauseLeft_ = 0;
};

}  // namespace kr
