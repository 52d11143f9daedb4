// Test double for the output channel: keeps the stream in memory and can fail
// after a set number of bytes, as a full disk would.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/print_engine.h"
#include "platform/output_channel.h"

namespace kr::test {

// The record lives outside the channel, so that a test can set failures beforehand and read the
// results after the channel is gone.
struct ChannelLog {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::size_t> WriteSizes;
  int Opens = 0, Closes = 0;
  // Stays at -2 until the first Open, apart from the -1 and 0 that the engine tests pass.
  int PrinterIndex = -2;
  std::string Document, File;
  std::size_t FailAfter = std::numeric_limits<std::size_t>::max();  // accept this many bytes in all
  bool FailOpen = false, FailClose = false;
};

class MemoryChannel : public OutputChannel {
 public:
  explicit MemoryChannel(ChannelLog& log) : Log_(log) {}
  bool Open(int printerIndex, const std::string& documentName, const std::string& outputFile) override {
    ++Log_.Opens;
    Log_.PrinterIndex = printerIndex;
    Log_.Document = documentName;
    Log_.File = outputFile;
    if (Log_.FailOpen) Error_ = "No such printer";
    return !Log_.FailOpen;
  }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    // The size asked for is logged, even if less is accepted.
    Log_.WriteSizes.push_back(count);
    // Comparing first keeps the unsigned subtraction from wrapping. With FailAfter 100 and 90
    // bytes stored, a write of 20 stores 10 and returns false.
    const std::size_t room = Log_.FailAfter > Log_.Bytes.size() ? Log_.FailAfter - Log_.Bytes.size() : 0;
    written = count < room ? count : room;
    Log_.Bytes.insert(Log_.Bytes.end(), data, data + written);
    if (written < count) Error_ = "No space left on device";
    return written == count;
  }
  bool Close() override {
    ++Log_.Closes;
    if (Log_.FailClose) Error_ = "Input/output error";
    return !Log_.FailClose;
  }
  std::string LastErrorText() const override { return Error_; }

 private:
  ChannelLog& Log_;
  std::string Error_;
};

// The factory captures log by reference, so log must outlive it and its channels. Channels made by
// later calls append to the same log.
inline OutputChannelFactory MemoryChannels(ChannelLog& log) {
  return [&log]() -> std::unique_ptr<OutputChannel> { return std::make_unique<MemoryChannel>(log); };
}

inline std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace kr::test
