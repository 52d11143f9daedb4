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
  // reason in LastErrorText().
  virtual bool Open(int printerIndex, const std::string& documentName, const std::string& outputFile) = 0;
  // Writes count bytes; `written` receives what was accepted. False on failure.
  virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) = 0;
  // Ends the document and closes the destination; false when finishing failed.
  virtual bool Close() = 0;
  virtual std::string LastErrorText() const = 0;
};

// A channel that opens a file or a CUPS queue as Open() decides.
std::unique_ptr<OutputChannel> CreateOutputChannel();

// The print queues (CUPS destinations in their list order; PrinterIndex indexes it).
std::vector<std::string> PrinterList();

}  // namespace kr
