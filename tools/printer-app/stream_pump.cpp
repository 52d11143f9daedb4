#include "stream_pump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kestrane {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

StreamPump::StreamPump(const std::string& folder, Sink sink) : sink_(std::move(sink)) {
  std::string tmpl = (folder.empty() ? std::string("/tmp") : folder) + "/stream.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error(Errno("cannot create a stream folder in " + folder));
  dir_ = buf.data();
  fifo_ = dir_ + "/device-stream";
  if (::mkfifo(fifo_.c_str(), 0600) != 0) {
    const std::string e = Errno("cannot create " + fifo_);
    ::rmdir(dir_.c_str());
    throw std::runtime_error(e);
  }
  // Opened for reading without waiting for a writer, then switched back to
  // blocking reads: the plug-in's open for writing returns at once, and the
  // thread sees the end of the stream only when the plug-in closes it.
  readFd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (readFd_ < 0) {
    const std::string e = Errno("cannot open " + fifo_);
    ::unlink(fifo_.c_str());
    ::rmdir(dir_.c_str());
    throw std::runtime_error(e);
  }
  // A write end held here until the plug-in has its own keeps the first reads
  // from seeing an end of stream before the plug-in opened the FIFO.
  holdFd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) & ~O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

StreamPump::~StreamPump() {
  Release();
  Finish();
  if (readFd_ >= 0) ::close(readFd_);
  ::unlink(fifo_.c_str());
  ::rmdir(dir_.c_str());
}

void StreamPump::Release() {
  std::lock_guard lock(holdMutex_);
  if (holdFd_ >= 0) ::close(holdFd_);
  holdFd_ = -1;
}

void StreamPump::Run() {
  std::vector<std::uint8_t> block(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(readFd_, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (!failed_) error_ = Errno("reading the device stream");
      failed_ = true;
      break;
    }
    if (failed_) continue;  // drain, so the writer never blocks on a dead device
    std::string why;
    if (!sink_(block.data(), static_cast<std::size_t>(n), why)) {
      std::lock_guard lock(mutex_);
      error_ = why.empty() ? "the device stopped taking data" : why;
      failed_ = true;
      continue;
    }
    delivered_ += static_cast<std::uint64_t>(n);
  }
}

bool StreamPump::Finish() {
  Release();
  if (thread_.joinable()) thread_.join();
  return !failed_;
}

std::string StreamPump::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace kestrane
