// Transfer of a saved print file to a queue, and the progress reporters.
#include "platform/spooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/numeric.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"

namespace kr {

namespace {

constexpr std::size_t kBlockSize = 16384;
constexpr const char* kDocumentName = "KestraneRIP";

// Ends in a blank line, so the reason stands apart from the heading in the message box.
std::string UnablePrefix() { return "Unable to Print!\n\n"; }

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `n` bytes, continuing after short reads; 0 at the end, -1 on error.
ssize_t ReadBlock(int fd, std::uint8_t* p, std::size_t n) {
  // Full blocks make a short count mean end of file. If a read fails after some bytes arrived, -1
  // is returned and those bytes are not sent.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<ssize_t>(got);
}

// Owns the descriptor and closes it on every return path. A negative value is allowed and means
// nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// True means stop. Abort is the default, so a prompt service that nobody answers ends the transfer
// instead of retrying forever.
bool AskContinueByPrompt() {
  const Answer a = GetPrompts().Message(kAskContinueText, MessageKind::Confirmation, Buttons::AbortRetry,
                                        Answer::Abort);
  return a != Answer::Retry;  // only Retry keeps the transfer running
}

}  // namespace

// Divides by 1024 * 1024: 1572864 bytes show as 1.50 Mb.
std::string FormatMegabytes(std::uint64_t bytes) {
  return FormatFixed(static_cast<double>(bytes) / 1048576.0, 2) + " Mb";
}

// Anything but No aborts, and No is the default, so an unattended prompt lets the transfer go on.
// Only the flag is set here; Transfer sees it after the current block.
void SpoolControls::PressAbort() {
  if (prompts_.Message("Abort Printing?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) != Answer::No) {
    pause_ = false;
    aborted_ = true;
  }
}

// True lets the window close at once. While data flows the answer is false even if the user agrees
// to abort, because the transfer still has to stop by itself. Pause is released first, so
// answering No resumes the data.
bool SpoolControls::RequestClose(bool transferRunning) {
  pause_ = false;
  if (!transferRunning) return true;
  // Closing while data flows means aborting: ask that directly.
  PressAbort();
  return false;
}

namespace {

// Shows a failure and keeps it for the caller.
void Report(SpoolProgress& progress, SpoolOutcome* outcome, const std::string& text) {
  // Every failure is shown, but the outcome keeps only the first, which later follow-on errors
  // must not replace.
  progress.Error(text);
  if (outcome != nullptr && outcome->Error.empty()) outcome->Error = text;
}

// The transfer itself; the caller records the job's state.
bool Transfer(const std::string& file, int printerIndex, const std::string& queueName, SpoolProgress& progress,
              OutputChannel& channel, SpoolOutcome* outcome) {
  // Each path from here on calls Finished once, so a reporter can rely on the pair.
  progress.Started(queueName, BaseName(file));
  PumpMessages();

  if (!channel.Open(printerIndex, kDocumentName, std::string())) {
    Report(progress, outcome, UnablePrefix() + channel.LastErrorText());
    progress.Finished();
    return false;
  }

  // A signal can interrupt open before it succeeds, so EINTR tries again.
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Saved at once, because the calls that follow may change errno before the message is built.
  int code = fd < 0 ? errno : 0;
  Fd input(fd);
  struct stat st {};
  if (code == 0 && ::fstat(fd, &st) != 0) code = errno;
  // A directory can be opened for reading but not read, so it is refused here with the same kind
  // of message as a missing file.
  if (code == 0 && S_ISDIR(st.st_mode)) code = EISDIR;
  if (code != 0) {
    // The channel is already open at this point, so the job must be cancelled or it would be left
    // behind without data.
    channel.Cancel();
    Report(progress, outcome, UnablePrefix() + SystemErrorText(code) + " (" + file + ")");
    progress.Finished();
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  progress.FileOpened(size);

  std::vector<std::uint8_t> block(kBlockSize);
  std::uint64_t sent = 0;
  bool stopped = false;  // aborted, or the user stopped at a write failure
  for (;;) {
    const ssize_t n = ReadBlock(input.get(), block.data(), block.size());
    if (n < 0) {
      Report(progress, outcome, UnablePrefix() + SystemErrorText(errno) + " (" + file + ")");
      stopped = true;
      break;
    }
    // An empty file arrives here on the first pass, sends nothing and still counts as sent if
    // Close succeeds.
    if (n == 0) break;
    PumpMessages();
    // Retry after a failed write sends what the queue has not taken of this
    // block, so the document stays whole.
    std::size_t taken = 0;
    while (taken < static_cast<std::size_t>(n)) {
      std::size_t written = 0;
      const bool ok = channel.Write(block.data() + taken, static_cast<std::size_t>(n) - taken, written);
      // Keeps taken from passing n; otherwise the unsigned subtraction above would wrap to a huge
      // length.
      written = std::min(written, static_cast<std::size_t>(n) - taken);
      taken += written;
      sent += written;
      // A successful write may take only part of the block. With n = 16384 and 10000 written, the
      // next pass offers the remaining 6384.
      if (ok) {
        progress.WriteResult(true);
        continue;
      }
      progress.WriteResult(false);
      if (!channel.CheckJob(0)) {
        // The server has ended the job: no point in asking to go on.
        Report(progress, outcome, UnablePrefix() + channel.LastErrorText());
        stopped = true;
        break;
      }
      // True means stop. On false the loop goes round again with the rest of this block.
      if (progress.AskContinue()) {
        Report(progress, outcome, "Printing Error: " + channel.LastErrorText());
        stopped = true;
        break;
      }
    }
    // The breaks above leave only the inner loop; this one ends the transfer.
    if (stopped) break;
    // Percent of the file: sent * 100 div size (an empty or growing file shows 100).
    const int percent = size == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(sent * 100 / size, 100));
    // The percentage is rounded down: a file of 40000 bytes reports 40, 81 and 100 after its three
    // blocks.
    progress.Sent(sent, percent);
    PumpMessages();
    // Messages are pumped inside the wait so that releasing Pause or pressing Abort can take
    // effect. The abort test ends the wait even if Pause stays down, and the sleep keeps the loop
    // from using a full core.
    while (progress.Paused() && !progress.AbortRequested()) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (progress.AbortRequested()) {
      stopped = true;
      // Goes into the outcome only: the user asked for this, so no error is shown.
      if (outcome != nullptr && outcome->Error.empty()) outcome->Error = "The transfer was aborted";
      break;
    }
    if (!channel.CheckJob(1000)) {
      Report(progress, outcome,
             UnablePrefix() + "The print server ended the job: " + DescribeJobState(channel.JobState()));
      stopped = true;
      break;
    }
  }
  progress.Finished();

  // A stopped transfer is cancelled, never closed, so that an incomplete document is not handed
  // over as a finished one.
  if (stopped) {
    channel.Cancel();
    return false;
  }
  // Close can still fail after every byte was taken, so success is reported only once it returns
  // true. Its error reaches the reporter after Finished.
  if (!channel.Close()) {
    Report(progress, outcome, UnablePrefix() + channel.LastErrorText());
    return false;
  }
  return true;
}

}  // namespace

bool SpoolFile(const std::string& file, int printerIndex, const std::string& queueName, SpoolProgress& progress,
               OutputChannel& channel, SpoolOutcome* outcome) {
  // Clears what an earlier transfer left, since Report writes only into an empty Error.
  if (outcome != nullptr) *outcome = {};
  const bool sent = Transfer(file, printerIndex, queueName, progress, channel, outcome);
  // Read after Cancel or Close, so the state covers how the job ended, on failure as well as
  // success.
  if (outcome != nullptr) outcome->Job = channel.JobState();
  return sent;
}

bool SpoolFile(const std::string& file, int printerIndex, SpoolProgress& progress, SpoolOutcome* outcome) {
  const PrinterListResult printers = QueryPrinters();
  // The default queue is looked up only for its name on display; the channel still receives -1. An
  // index outside the list shows an empty name and is left for the channel's Open to judge.
  const int shown = printerIndex == -1 ? printers.DefaultIndex : printerIndex;
  const std::string queue =
      shown >= 0 && static_cast<std::size_t>(shown) < printers.Names.size() ? printers.Names[shown] : std::string();
  const auto channel = CreateOutputChannel();
  return SpoolFile(file, printerIndex, queue, progress, *channel, outcome);
}

// ---- terminal ----

TerminalSpoolProgress::TerminalSpoolProgress(std::function<bool()> askContinue)
    : askContinue_(std::move(askContinue)), tty_(::isatty(STDERR_FILENO) == 1) {}

void TerminalSpoolProgress::Started(const std::string& queueName, const std::string& fileName) {
  queue_ = queueName;
  file_ = fileName;
}

void TerminalSpoolProgress::FileOpened(std::uint64_t size) {
  size_ = FormatMegabytes(size);
  Draw();
}

// Draws nothing itself; the mark appears or goes with the next Draw.
void TerminalSpoolProgress::WriteResult(bool ok) { failing_ = !ok; }

void TerminalSpoolProgress::Sent(std::uint64_t sent, int percent) {
  sent_ = sent;
  percent_ = percent;
  Draw();
}

void TerminalSpoolProgress::Finished() {
  // The progress line has no line end of its own. The newline keeps later output off it, and
  // clearing drawn_ stops a second one from being added.
  if (tty_ && drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

bool TerminalSpoolProgress::AskContinue() {
  if (tty_ && drawn_) std::fputc('\n', stderr);
  drawn_ = false;
  // The function given by the caller must follow the same sense as the prompt: true stops the
  // transfer.
  return askContinue_ ? askContinue_() : AskContinueByPrompt();
}

void TerminalSpoolProgress::Error(const std::string& text) {
  if (tty_ && drawn_) std::fputc('\n', stderr);
  drawn_ = false;
  GetPrompts().Message(text, MessageKind::Error, Buttons::Ok, Answer::Ok);
}

void TerminalSpoolProgress::Draw() {
  if (!tty_) return;
  // The carriage return redraws over the same line, and the escape sequence clears the rest, so a
  // shorter text leaves no remains of a longer one.
  std::fprintf(stderr, "\r%s -> %s: %s of %s, %3d%%%s\x1b[K", file_.c_str(), queue_.c_str(),
               FormatMegabytes(sent_).c_str(), size_.c_str(), percent_, failing_ ? " (write failed)" : "");
  std::fflush(stderr);
  drawn_ = true;
}

// ---- scripted ----

void ScriptedSpoolProgress::Started(const std::string& queueName, const std::string& fileName) {
  Queue = queueName;
  FileName = fileName;
}

void ScriptedSpoolProgress::FileOpened(std::uint64_t size) { SizeText = FormatMegabytes(size); }

void ScriptedSpoolProgress::Sent(std::uint64_t sent, int percent) {
  SentTotals.push_back(sent);
  Percents.push_back(percent);
  // Blocks count from 1, because the entry has just been added. Transfer asks for pause and abort
  // right after this call, so both take effect before the next block is read.
  const int block = static_cast<int>(Percents.size());
  if (block == pauseAt_) {
    Controls.SetPause(true);
    pauseLeft_ = pausePolls_;
  }
  if (block == abortAt_) Controls.PressAbort();
}

bool ScriptedSpoolProgress::Paused() {
  if (!Controls.PauseDown()) return false;
  // With pausePolls_ at 3 the first three polls return true and the fourth releases Pause, so a
  // scripted pause always ends.
  if (pauseLeft_ > 0) {
    --pauseLeft_;
    ++PausedPolls;
    return true;
  }
  Controls.SetPause(false);  // the scripted user releases Pause
  return false;
}

bool ScriptedSpoolProgress::AskContinue() {
  ++AskContinueCalls;
  // An empty queue stops the transfer, so a test that scripts no answer cannot retry without end.
  if (StopAnswers.empty()) return true;
  const bool stop = StopAnswers.front();
  StopAnswers.pop_front();
  return stop;
}

}  // namespace kr
