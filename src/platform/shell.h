// Starting programs and opening files, pages and queues: always an argument
// vector for posix_spawnp, never a shell command line, so no file or printer
// name can change what runs. A Shell service so tests can record instead.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kr {

struct SpawnResult {
  bool Started = false;  // the program could be started
  int ExitCode = -1;     // when waited for: its exit status (-1 if killed or not waited)
  std::string Error;     // why it could not be started / did not end well
  std::string Output;    // SpawnCapturing: what it wrote to its output and error
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Starts argv[0] (searched in PATH) with the arguments argv; when `wait`,
  // waits for it and returns its exit status. Output and input are inherited.
  virtual SpawnResult Spawn(const std::vector<std::string>& argv, bool wait) = 0;
  // Starts argv[0] as Spawn does, waits for it and keeps what it writes to its
  // standard output and error (the last `limit` bytes) in Output. Safe to call
  // from a worker thread while the caller's window stays responsive.
  virtual SpawnResult SpawnCapturing(const std::vector<std::string>& argv, std::size_t limit = 64 * 1024) {
    (void)limit;
    return Spawn(argv, true);
  }
};

// posix_spawnp; children not waited for are reaped at the next Spawn.
class PosixShell final : public Shell {
 public:
  ~PosixShell() override;
  SpawnResult Spawn(const std::vector<std::string>& argv, bool wait) override;
  SpawnResult SpawnCapturing(const std::vector<std::string>& argv, std::size_t limit = 64 * 1024) override;

 private:
  void Reap();
  std::vector<int> Running_;
};

// Records every argument vector; answers from Results (empty: started, exit 0).
class RecordingShell final : public Shell {
 public:
  SpawnResult Spawn(const std::vector<std::string>& argv, bool wait) override;
  std::vector<std::vector<std::string>> Calls;
  std::vector<bool> Waited;
  std::vector<SpawnResult> Results;  // used front first
};

// The process's shell (PosixShell until another is installed).
Shell& GetShell();
// Installs a shell; returns the previous one. Null restores PosixShell.
std::unique_ptr<Shell> SetShell(std::unique_ptr<Shell> s);

// Splits a command setting ($EDITOR) into words the way a shell would split a
// plain command, without running one: blanks separate, '…' and "…" quote,
// a backslash escapes the next character. Nothing is expanded.
std::vector<std::string> SplitCommandWords(const std::string& text);

// `xdg-open target` (a file or a URL), not waited for.
SpawnResult OpenWithDefaultApplication(const std::string& target);
// The user's editor for a text file: $VISUAL, else $EDITOR (words split as
// above, the file appended), else xdg-open.
SpawnResult EditTextFile(const std::string& file);

// The local CUPS server's web pages of queue `queue`: its queue page, and the
// page where its options are set. Names are percent-encoded.
std::string CupsQueuePageUrl(const std::string& queue);
std::string CupsQueueOptionsUrl(const std::string& queue);
// The local CUPS server's page where a print queue is added.
std::string CupsAddPrinterUrl();

// Finds `printerName` among the print queues (ignoring case) and opens its
// queue page / its options page in the browser. False when no queue matches,
// the list cannot be read or nothing could be started.
bool OpenPrinterWindow(const std::string& printerName);
bool OpenPrinterProperties(const std::string& printerName);

}  // namespace kr
