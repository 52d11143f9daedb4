// Carries a device stream from the plug-in to a device as it is made: the
// plug-in writes into a FIFO (its output file), a thread reads the FIFO and
// hands every block to a sink. Memory stays one block, whatever the job's size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrane {

class StreamPump {
 public:
  // Writes `count` bytes to the device; false (with a reason) when the device failed.
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t count, std::string& error)>;

  // Creates a private folder (0700) in `folder` holding the FIFO; throws
  // std::runtime_error when that fails.
  StreamPump(const std::string& folder, Sink sink);
  // Stops the thread (see Finish) and removes the FIFO and its folder.
  ~StreamPump();
  StreamPump(const StreamPump&) = delete;
  StreamPump& operator=(const StreamPump&) = delete;

  // The path to give the plug-in as its output file.
  const std::string& Path() const { return fifo_; }

  // Drops the FIFO's own write end: call once the plug-in has opened its
  // output (or failed to), so the end of its stream becomes the end of ours.
  void Release();

  // Waits until the writer has closed the FIFO and everything reached the sink.
  // True when every byte was delivered. Safe to call more than once.
  bool Finish();

  // True once the sink failed; the rest of the stream is then read and dropped
  // so the writer never blocks.
  bool Failed() const { return failed_.load(); }
  std::string Error() const;
  std::uint64_t BytesDelivered() const { return delivered_.load(); }

 private:
  void Run();

  std::string dir_, fifo_;
  Sink sink_;
  int readFd_ = -1;
  int holdFd_ = -1;
  std::mutex holdMutex_;
  std::thread thread_;
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> delivered_{0};
  mutable std::mutex mutex_;
  std::string error_;
};

}  // namespace kestrane
