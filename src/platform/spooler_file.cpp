// The file side of the output channel, and system error texts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/output_channel.h"

namespace kr {

std::string SystemErrorText(int code) {
  // strerrordesc_np tells whether the code is known at all; strerror_r gives
  // the text in the user's language.
  if (strerrordesc_np(code) == nullptr) return "Error in FormatMessage: " + std::to_string(EINVAL);
  char buf[1024];
  return strerror_r(code, buf, sizeof buf);
}

namespace {

class FileChannel final : public OutputChannel {
 public:
  explicit FileChannel(std::size_t bufferSize) : capacity_(bufferSize ? bufferSize : 1) {}
  ~FileChannel() override { Close(); }

  bool Open(int, const std::string&, const std::string& outputFile) override {
    Close();
    error_.clear();
    if (outputFile.empty()) {
      error_ = "No output file name given.";
      return false;
    }
    int fd;
    do {
      fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno, outputFile);
    fd_ = fd;
    path_ = outputFile;
    buffer_.reserve(capacity_);
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (fd_ < 0) return Fail(EBADF, path_);
    if (count == 0) return true;
    if (buffer_.size() + count > capacity_ && !Flush()) return false;
    if (count >= capacity_) {
      // Large blocks go straight out instead of through the buffer.
      std::size_t done = 0;
      const bool ok = WriteAll(data, count, done);
      written = done;
      return ok;
    }
    buffer_.insert(buffer_.end(), data, data + count);
    written = count;
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    bool ok = Flush();
    if (::close(fd_) != 0 && errno != EINTR && ok) ok = Fail(errno, path_);
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return ok;
  }

  std::string LastErrorText() const override { return error_; }
  bool IsOpen() const override { return fd_ >= 0; }

 private:
  bool Fail(int code, const std::string& what) {
    error_ = SystemErrorText(code);
    if (!what.empty()) error_ += " (" + what + ")";
    return false;
  }

  // Writes out the buffer. On failure what could not be written is dropped, so
  // the next block starts afresh; the file keeps what reached it.
  bool Flush() {
    if (buffer_.empty()) return true;
    std::size_t done = 0;
    const bool ok = WriteAll(buffer_.data(), buffer_.size(), done);
    buffer_.clear();
    return ok;
  }

  bool WriteAll(const std::uint8_t* p, std::size_t n, std::size_t& done) {
    while (done < n) {
      const ssize_t r = ::write(fd_, p + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        return Fail(r < 0 ? errno : ENOSPC, path_);
      }
    }
    return true;
  }

  std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;
  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace

std::unique_ptr<OutputChannel> CreateFileChannel(std::size_t bufferSize) {
  return std::make_unique<FileChannel>(bufferSize);
}

}  // namespace kr
