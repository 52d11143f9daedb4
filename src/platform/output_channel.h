// Where a device stream goes: a CUPS queue (raw job) or a file. The engine owns
// one channel per job and writes every command through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr {

// What the print server made of a job sent to a queue, as far as it was told.
struct OutputJobState {
  // IPP job states, plus None (no queue job: a file, or never created),
  // Unknown (the server could not be asked) and Removed (the server no longer
  // knows the job: it or its queue was deleted).
  enum class Phase { None = 0, Unknown = 1, Removed = 2, Pending = 3, Held = 4, Processing = 5, Stopped = 6, Canceled = 7,
                     Aborted = 8, Completed = 9 };
  std::string Queue;               // the destination's name ("" for a file)
  int JobId = 0;                   // the server's job number, 0 when none
  Phase State = Phase::None;
  std::vector<std::string> Reasons;  // job-state-reasons keywords
  std::string JobMessage;          // job-printer-state-message
  bool PrinterStopped = false;     // the queue's printer-state is stopped
  std::string PrinterMessage;      // printer-state-message
  std::int64_t BytesSent = 0;      // bytes the destination accepted

  // Canceled, aborted or removed: the job will never print.
  bool Failed() const { return State == Phase::Canceled || State == Phase::Aborted || State == Phase::Removed; }
  // Still on its way: pending, held, processing or stopped.
  bool Queued() const {
    return State == Phase::Pending || State == Phase::Held || State == Phase::Processing || State == Phase::Stopped;
  }
  bool Final() const { return Failed() || State == Phase::Completed; }
};

// "pending", "held", "processing", "stopped", "canceled", "aborted",
// "completed"; "unknown", "removed" and "none" for the others.
const char* JobPhaseName(OutputJobState::Phase phase);
// One line for the user: "queued as job 12", "queued as job 12; the printer has
// stopped: Paused", "job 12 was canceled (job-canceled-by-user)", "job 12 has
// printed", with the job's own message where the server gave one.
std::string DescribeJobState(const OutputJobState& state);

class OutputChannel {
 public:
  virtual ~OutputChannel() = default;
  // Opens a raw document on the destination `printerIndex` of PrinterList(), or,
  // when `outputFile` is not empty, the file instead. False on failure, with the
  // reason in LastErrorText(). An index of -1 means the default destination.
  virtual bool Open(int printerIndex, const std::string& documentName, const std::string& outputFile) = 0;
  // Writes count bytes; `written` receives what was accepted. False on failure.
  virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) = 0;
  // Ends the document and closes the destination; false when finishing failed.
  virtual bool Close() = 0;
  virtual std::string LastErrorText() const = 0;
  // Abandons the open document: a queue job is cancelled so nothing of it prints;
  // a file is closed as it stands (left for the user to see). Nothing when closed.
  virtual void Cancel() { Close(); }
  // (A channel destroyed while open cancels a queue job and closes a file.)
  // True between a successful Open and Close/Cancel.
  virtual bool IsOpen() const { return false; }
  // What became of the job at the destination so far; after Close() the state
  // read once the document was finished. A file has Phase::None.
  virtual OutputJobState JobState() const { return {}; }
  // While open: asks the server about the job when the last look is older than
  // `minIntervalMs` (0: now). False when the server has ended the job (canceled
  // or aborted there): writes then fail at once with the server's reason, and the
  // caller ends the job as an abort. True otherwise, also when nobody could be asked.
  virtual bool CheckJob(int /*minIntervalMs*/) { return true; }
};

// Bounds on how long talking to the CUPS scheduler may stall, so a server that
// is gone or hangs turns into an error instead of a frozen host.
struct CupsTimeouts {
  int ConnectMs = 10000;     // establishing a connection
  double IoSeconds = 30.0;   // the longest any one call to the server may take (wall clock)
  // The defaults, with IoSeconds (and ConnectMs, at most) taken from
  // KESTRANE_CUPS_TIMEOUT (seconds, > 0) when it is set.
  static CupsTimeouts FromEnvironment();
};

// A channel that opens a file or a CUPS queue as Open() decides.
std::unique_ptr<OutputChannel> CreateOutputChannel();
std::unique_ptr<OutputChannel> CreateOutputChannel(const CupsTimeouts& timeouts);

// Only the file side: Open() needs a file name and ignores the printer index.
// Writes are collected in a buffer of `bufferSize` bytes (at least 1).
std::unique_ptr<OutputChannel> CreateFileChannel(std::size_t bufferSize = 256 * 1024);

// The print queues of the CUPS scheduler (CUPS_SERVER or the client configuration),
// as "name" or "name/instance" in cupsGetDests2 order; PrinterIndex indexes it.
struct PrinterListResult {
  std::vector<std::string> Names;
  int DefaultIndex = -1;     // the user's or the server's default, -1 when none
  std::string ErrorText;     // why the list is empty when the server could not be asked
};
PrinterListResult QueryPrinters(const CupsTimeouts& timeouts = CupsTimeouts::FromEnvironment());

// Asks the scheduler about job `jobId` of queue `queue` (a name from
// QueryPrinters). State Unknown, with `error`, when it could not be asked.
OutputJobState QueryJob(const std::string& queue, int jobId, std::string& error,
                        const CupsTimeouts& timeouts = CupsTimeouts::FromEnvironment());

// QueryPrinters().Names: empty when there are no queues or no server.
std::vector<std::string> PrinterList();

// The system's message text for an errno value (in the user's language); for a
// code the system does not know, "Error in FormatMessage: " and the number of
// the lookup's own error.
std::string SystemErrorText(int code);

}  // namespace kr
