// Where a device stream goes: a CUPS queue (raw job) or a file. The engine owns
// one channel per job and writes every command through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr {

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
};

// Bounds on how long talking to the CUPS scheduler may stall, so a server that
// is gone or hangs turns into an error instead of a frozen host.
struct CupsTimeouts {
  int ConnectMs = 10000;     // establishing a connection
  double IoSeconds = 30.0;   // any single wait for the server while a job runs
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
PrinterListResult QueryPrinters(const CupsTimeouts& timeouts = {});

// QueryPrinters().Names: empty when there are no queues or no server.
std::vector<std::string> PrinterList();

// The system's message text for an errno value (in the user's language); for a
// code the system does not know, "Error in FormatMessage: " and the number of
// the lookup's own error.
std::string SystemErrorText(int code);

}  // namespace kr
