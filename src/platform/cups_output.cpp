// The CUPS side of the output channel: one raw job with one document per Open.
#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/output_channel.h"

namespace kr {

namespace {

// Once a wait for the server has lasted the channel's I/O timeout, give up.
int GiveUp(http_t*, void*) { return 0; }

std::string CupsErrorText() {
  const char* s = cupsLastErrorString();
  if (s != nullptr && *s != '\0') return s;
  return ippErrorString(cupsLastError());
}

bool IppFailed(ipp_status_t s) { return s > IPP_STATUS_OK_EVENTS_COMPLETE; }

// The connection gave up because the server stopped answering.
bool TimedOut(http_t* http) {
  const int e = http != nullptr ? httpError(http) : 0;
  return e == ETIMEDOUT || e == EAGAIN || e == EWOULDBLOCK;
}

// "The print server did not answer in time (nothing for 30 s)".
std::string NoAnswer(double seconds) {
  char n[32];
  std::snprintf(n, sizeof n, "%g", seconds);
  return std::string("The print server did not answer in time (nothing for ") + n + " s)";
}

// A connection to the scheduler named by CUPS_SERVER / the client configuration.
http_t* ConnectScheduler(const CupsTimeouts& t, std::string& error) {
  const std::string server = cupsServer();
  http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, t.ConnectMs,
                              nullptr);
  if (http == nullptr) {
    const std::string where = server.empty() || server[0] == '/' ? server : server + ":" + std::to_string(ippPort());
    error = "Unable to connect to the print server " + where + ": " + CupsErrorText();
    return nullptr;
  }
  httpSetTimeout(http, t.IoSeconds, GiveUp, nullptr);
  return http;
}


using Clock = std::chrono::steady_clock;

// Bounds blocking libcups calls in wall-clock time. Arm() before a call,
// Disarm() after it: when the call has not returned by the deadline, the
// connection's socket is shut down, which ends the waits inside libcups with
// an error (a stopped server cannot keep a poll or a read going).
class CallDeadline {
 public:
  // `how`: SHUT_RDWR, or SHUT_RD for a document's connection, which must not
  // send the server an end (sends there are bounded by SO_SNDTIMEO instead).
  explicit CallDeadline(int how = SHUT_RDWR) : how_(how) {}
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  ~CallDeadline() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Arm(int fd, double seconds) {
    std::lock_guard<std::mutex> lock(m_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    fd_ = fd;
    fired_ = false;
    armed_ = fd >= 0;
    deadline_ = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    cv_.notify_all();
  }
  // True when the deadline struck during the call.
  bool Disarm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
    return fired_;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(lock);
        continue;
      }
      const auto until = deadline_;
      if (cv_.wait_until(lock, until) == std::cv_status::timeout && armed_ && deadline_ == until) {
        ::shutdown(fd_, how_);
        fired_ = true;
        armed_ = false;
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  const int how_;
  int fd_ = -1;
  bool armed_ = false;
  bool fired_ = false;
  bool quit_ = false;
  Clock::time_point deadline_{};
};

// A call through `http` that may take at most `seconds`; `timedOut` becomes
// true when it was cut off.
template <typename F>
auto Bounded(CallDeadline& d, http_t* http, double seconds, bool& timedOut, F&& call) -> decltype(call()) {
  d.Arm(http != nullptr ? httpGetFd(http) : -1, seconds);
  auto result = call();
  if (d.Disarm()) timedOut = true;
  return result;
}

OutputJobState::Phase PhaseOf(int ippState) {
  using P = OutputJobState::Phase;
  switch (ippState) {
    case IPP_JSTATE_PENDING: return P::Pending;
    case IPP_JSTATE_HELD: return P::Held;
    case IPP_JSTATE_PROCESSING: return P::Processing;
    case IPP_JSTATE_STOPPED: return P::Stopped;
    case IPP_JSTATE_CANCELED: return P::Canceled;
    case IPP_JSTATE_ABORTED: return P::Aborted;
    case IPP_JSTATE_COMPLETED: return P::Completed;
    default: return P::Unknown;
  }
}

std::string Text(ipp_t* response, const char* name) {
  ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* v = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
  return v != nullptr ? v : "";
}

// Reads job `jobId` and its printer (at `printerUri`) into `state` through
// `http`. False, with `error`, when the server did not answer.
bool ReadJobState(http_t* http, const std::string& printerUri, int jobId, OutputJobState& state, std::string& error) {
  static const char* const kJobAttrs[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kJobAttrs);
  ipp_t* job = cupsDoRequest(http, req, "/jobs/");
  if (job == nullptr || IppFailed(cupsLastError())) {
    const bool gone = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    error = CupsErrorText();
    ippDelete(job);
    if (!gone) return false;
    // The job or its queue was deleted: it will not print.
    state.State = OutputJobState::Phase::Removed;
    state.Reasons.clear();
    state.JobMessage.clear();
    return true;
  }
  ipp_attribute_t* st = ippFindAttribute(job, "job-state", IPP_TAG_ENUM);
  state.State = st != nullptr ? PhaseOf(ippGetInteger(st, 0)) : OutputJobState::Phase::Unknown;
  state.Reasons.clear();
  if (ipp_attribute_t* r = ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(r); ++i)
      if (const char* k = ippGetString(r, i, nullptr); k != nullptr && std::strcmp(k, "none") != 0)
        state.Reasons.push_back(k);
  state.JobMessage = Text(job, "job-printer-state-message");
  ippDelete(job);

  static const char* const kPrinterAttrs[] = {"printer-state", "printer-state-message"};
  req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kPrinterAttrs);
  ipp_t* printer = cupsDoRequest(http, req, "/");
  if (printer != nullptr && !IppFailed(cupsLastError())) {
    ipp_attribute_t* ps = ippFindAttribute(printer, "printer-state", IPP_TAG_ENUM);
    state.PrinterStopped = ps != nullptr && ippGetInteger(ps, 0) == IPP_PSTATE_STOPPED;
    state.PrinterMessage = Text(printer, "printer-state-message");
  }
  ippDelete(printer);
  return true;
}

std::string DestName(const cups_dest_t& d) {
  std::string n = d.name ? d.name : "";
  if (d.instance != nullptr && *d.instance != '\0') n += std::string("/") + d.instance;
  return n;
}

struct DestList {
  int Count = 0;
  cups_dest_t* Dests = nullptr;
  DestList() = default;
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  ~DestList() { cupsFreeDests(Count, Dests); }
};

// Fills `list` from the scheduler; false (with `error`) when it could not be asked.
bool ReadDests(http_t* http, DestList& list, std::string& error) {
  list.Count = cupsGetDests2(http, &list.Dests);
  // "Not found" only means the scheduler has no queues.
  if (list.Count == 0 && IppFailed(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    error = CupsErrorText();
    return false;
  }
  return true;
}

class CupsChannel final : public OutputChannel {
 public:
  explicit CupsChannel(const CupsTimeouts& t) : timeouts_(t) {}
  ~CupsChannel() override {
    if (open_) Cancel();
    Release();
  }

  bool Open(int printerIndex, const std::string& documentName, const std::string&) override {
    if (open_) Cancel();
    Release();
    error_.clear();
    bytes_ = 0;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      state_ = {};
    }
    if (!Connect(printerIndex)) return FailOpen();

    const std::string title = documentName.empty() ? std::string("KestraneRIP") : documentName;
    info_ = Call([&] { return cupsCopyDestInfo(http_, dest_); });
    if (timedOut_) return FailOpen(NoAnswer(timeouts_.IoSeconds));
    http_status_t started;
    if (info_ != nullptr) {
      const ipp_status_t s = Call([&] { return cupsCreateDestJob(http_, dest_, info_, &job_, title.c_str(), 0, nullptr); });
      if (timedOut_) return FailOpen(NoAnswer(timeouts_.IoSeconds));
      if (IppFailed(s) || job_ <= 0) return FailOpen(CupsErrorText());
      started = Call([&] {
        return cupsStartDestDocument(http_, dest_, info_, job_, title.c_str(), CUPS_FORMAT_RAW, 0, nullptr, 1);
      });
    } else {
      // A queue that gives no destination information: the plain job calls.
      job_ = Call([&] { return cupsCreateJob(http_, dest_->name, title.c_str(), 0, nullptr); });
      if (timedOut_) return FailOpen(NoAnswer(timeouts_.IoSeconds));
      if (job_ <= 0) return FailOpen(CupsErrorText());
      started = Call([&] { return cupsStartDocument(http_, dest_->name, job_, title.c_str(), CUPS_FORMAT_RAW, 1); });
    }
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      state_.Queue = queue_;
      state_.JobId = job_;
      state_.State = OutputJobState::Phase::Pending;
    }
    if (started != HTTP_STATUS_CONTINUE) {
      error_ = timedOut_ ? NoAnswer(timeouts_.IoSeconds) : CupsErrorText();
      CancelJob();
      return FailOpen();
    }
    open_ = true;
    lastCheck_ = Clock::now();
    errorAtOpen_ = httpError(http_);
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (!open_) {
      if (error_.empty()) error_ = "The print job is not open.";
      return false;
    }
    if (endedByServer_) {
      broken_ = true;
      error_ = EndedText();
    }
    if (broken_) return false;  // the request is over; error_ tells why
    if (count == 0) return true;
    http_status_t s =
        Call([&] { return cupsWriteRequestData(http_, reinterpret_cast<const char*>(data), count); });
    // libcups drops buffered data whose flush timed out or failed and still
    // answers "continue"; the connection's error tells.
    if (s == HTTP_STATUS_CONTINUE && httpError(http_) != errorAtOpen_) s = HTTP_STATUS_ERROR;
    if (s != HTTP_STATUS_CONTINUE) {
      broken_ = true;
      WriteFailed(s);
      return false;
    }
    written = count;
    bytes_ += static_cast<std::int64_t>(count);
    return true;
  }

  bool Close() override {
    if (!open_) return true;
    bool ok = !broken_;
    if (ok && httpError(http_) != errorAtOpen_) {
      // A flush failed inside libcups: part of the document is lost.
      if (TimedOut(http_)) timedOut_ = true;
      error_ = timedOut_ ? NoAnswer(timeouts_.IoSeconds)
                         : SystemErrorText(httpError(http_));
      ok = false;
    }
    if (ok) {
      const ipp_status_t s = Call(
          [&] { return info_ != nullptr ? cupsFinishDestDocument(http_, dest_, info_) : cupsFinishDocument(http_, dest_->name); });
      if (IppFailed(s) || timedOut_) {
        if (TimedOut(http_)) timedOut_ = true;
        error_ = timedOut_ ? NoAnswer(timeouts_.IoSeconds) : CupsErrorText();
        ok = false;
        // The server may have refused the document because the job had ended there.
        if (!timedOut_ && Look() && Snapshot().Failed()) error_ = EndedText();
      }
    }
    if (ok) {
      // The document is in: what the server makes of it now decides the outcome.
      // A printer that is ready takes the job at once; a moment's look shows it
      // done, or what the printer says (a printer that cannot be reached).
      const auto until = Clock::now() + std::chrono::milliseconds(1000);
      bool answered = Look();
      while (answered && !Snapshot().Final() && Snapshot().State != OutputJobState::Phase::Held &&
             !Snapshot().PrinterStopped && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answered = Look();
      }
      if (Snapshot().Failed()) ok = false;
    }
    if (!ok) {
      const bool byServer = endedByServer_ || Snapshot().Failed();
      CancelJob();
      // The reason as the server gives it once the job has settled.
      if (byServer && Snapshot().Failed()) error_ = EndedText();
    }
    open_ = false;
    Release();
    return ok;
  }

  void Cancel() override {
    if (!open_) return;
    CancelJob();
    open_ = false;
    Release();
  }

  std::string LastErrorText() const override { return error_; }
  bool IsOpen() const override { return open_; }

  OutputJobState JobState() const override {
    OutputJobState s = Snapshot();
    s.BytesSent = bytes_;
    return s;
  }

  bool CheckJob(int minIntervalMs) override {
    if (!open_ || endedByServer_) return !endedByServer_;
    if (minIntervalMs > 0 && Clock::now() - lastCheck_ < std::chrono::milliseconds(minIntervalMs)) return true;
    if (Look() && Snapshot().Failed()) endedByServer_ = true;
    return !endedByServer_;
  }

 private:
  // A call on the job's connection, bounded by the I/O timeout. A send that
  // cannot go on fails after the timeout with the connection still whole (so a
  // cancel can reach a server that stalled before the connection ends); the
  // deadline a little later cuts off whatever else hangs.
  template <typename F>
  auto Call(F&& f) -> decltype(f()) {
    if (timedOut_) {
      // The connection was cut off: nothing more goes through it.
      using R = decltype(f());
      if constexpr (std::is_pointer_v<R>) return static_cast<R>(nullptr);
      else if constexpr (std::is_same_v<R, http_status_t>) return HTTP_STATUS_ERROR;
      else if constexpr (std::is_same_v<R, ipp_status_t>) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
      else return R{};
    }
    LimitSends();
    return Bounded(deadline_, http_, timeouts_.IoSeconds + 2.0, timedOut_, std::forward<F>(f));
  }

  void LimitSends() {
    const int fd = http_ != nullptr ? httpGetFd(http_) : -1;
    if (fd < 0 || fd == limitedFd_) return;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeouts_.IoSeconds);
    tv.tv_usec = static_cast<suseconds_t>((timeouts_.IoSeconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    limitedFd_ = fd;
  }

  // The state as last read.
  OutputJobState Snapshot() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
  }

  // "The print server ended the job: job 12 was canceled (...)".
  std::string EndedText() const { return "The print server ended the job: " + DescribeJobState(Snapshot()); }

  // Reads the job's state on a connection of its own (the job's connection is
  // busy with the document), within a short bound. False when the server
  // could not be asked; the state then stays as it was (Unknown after Close).
  bool Look() {
    std::lock_guard<std::mutex> looking(lookMutex_);
    lastCheck_ = Clock::now();
    if (job_ <= 0 || printerUri_.empty()) return MarkUnknown();
    if (statusHttp_ == nullptr && !statusTimedOut_) {
      std::string ignored;
      statusHttp_ = viaDest_ ? ConnectDest(ignored) : ConnectScheduler(timeouts_, ignored);
    }
    if (statusHttp_ == nullptr || statusTimedOut_) return MarkUnknown();
    OutputJobState fresh = Snapshot();
    std::string error;
    const double bound = std::min(timeouts_.IoSeconds, 5.0);
    const bool ok = Bounded(statusDeadline_, statusHttp_, bound, statusTimedOut_,
                            [&] { return ReadJobState(statusHttp_, printerUri_, job_, fresh, error); });
    if (!ok || statusTimedOut_) return MarkUnknown();
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = fresh;
    return true;
  }

  // Right after a cancel the server may still report "processing-to-stop-point"
  // and give its real reason moments later (a job cancelled while it came in
  // keeps that one).
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      const OutputJobState s = Snapshot();
      if (!s.Failed() || std::find(s.Reasons.begin(), s.Reasons.end(), "processing-to-stop-point") == s.Reasons.end())
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!Look()) return;
    }
  }

  bool MarkUnknown() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.JobId > 0 && !state_.Final()) state_.State = OutputJobState::Phase::Unknown;
    return false;
  }

  // A write came back without "continue": the server stopped listening (timed
  // out), answered the request early (it ended the job), or the connection broke.
  void WriteFailed(http_status_t s) {
    if (TimedOut(http_)) timedOut_ = true;
    if (timedOut_) {
      error_ = NoAnswer(timeouts_.IoSeconds);
      return;
    }
    if (s == HTTP_STATUS_OK) {
      // The server answered before the document was complete: read its answer.
      ippDelete(Call([&] { return cupsGetResponse(http_, "/"); }));
    }
    std::string why = cupsLastError() == IPP_STATUS_OK ? std::string() : CupsErrorText();
    if (Look() && Snapshot().Failed()) {
      endedByServer_ = true;
      error_ = EndedText();
      return;
    }
    if (why.empty() || why == "OK" || why == "successful-ok") {
      const int e = httpError(http_);
      why = s == HTTP_STATUS_ERROR && e != 0
                ? "The connection to the print server broke: " + SystemErrorText(e)
                : "The print server ended the document early (HTTP " + std::to_string(static_cast<int>(s)) + " " +
                      httpStatus(s) + ")";
    }
    error_ = why;
  }

  // Picks the destination and connects to the scheduler that serves it.
  bool Connect(int printerIndex) {
    http_ = ConnectScheduler(timeouts_, error_);
    if (http_ == nullptr) return false;
    DestList list;
    const bool listed = Call([&] { return ReadDests(http_, list, error_); });
    if (timedOut_) {
      error_ = NoAnswer(timeouts_.IoSeconds);
      return false;
    }
    if (!listed) return false;
    const cups_dest_t* chosen = nullptr;
    if (printerIndex == -1) {
      for (int i = 0; i < list.Count; ++i)
        if (list.Dests[i].is_default) chosen = &list.Dests[i];
      if (chosen == nullptr) {
        error_ = "There is no default printer currently selected";
        return false;
      }
    } else if (printerIndex < 0 || printerIndex >= list.Count) {
      error_ = "Printer index out of range";
      return false;
    } else {
      chosen = &list.Dests[printerIndex];
    }
    if (cupsCopyDest(const_cast<cups_dest_t*>(chosen), 0, &dest_) != 1 || dest_ == nullptr) {
      error_ = std::strerror(ENOMEM);
      return false;
    }
    queue_ = DestName(*dest_);
    if (const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options)) {
      printerUri_ = uri;
    } else {
      // A printer found on the network rather than a queue of the scheduler:
      // libcups sets up a queue for it and connects there.
      httpClose(http_);
      http_ = nullptr;
      viaDest_ = true;
      http_ = ConnectDest(error_);
      if (http_ == nullptr) return false;
      if (const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options))
        printerUri_ = uri;
    }
    return true;
  }

  http_t* ConnectDest(std::string& error) {
    struct Outcome {
      bool Failed = false;
    } outcome;
    auto cb = [](void* data, unsigned flags, cups_dest_t*) -> int {
      if (flags & CUPS_DEST_FLAGS_ERROR) static_cast<Outcome*>(data)->Failed = true;
      return 1;
    };
    char resource[1024];
    http_t* http = cupsConnectDest(dest_, CUPS_DEST_FLAGS_NONE, timeouts_.ConnectMs, nullptr, resource,
                                   sizeof resource, cb, &outcome);
    if (http == nullptr || outcome.Failed || httpGetFd(http) < 0) {
      error = CupsErrorText();
      if (http != nullptr) httpClose(http);
      return nullptr;
    }
    httpSetTimeout(http, timeouts_.IoSeconds, GiveUp, nullptr);
    return http;
  }

  // Cancels the job on a fresh connection (the current one may be mid-request
  // or broken), within a short bound; error_ keeps the first failure. The
  // state read afterwards says what the server made of it.
  void CancelJob() {
    if (job_ <= 0 || dest_ == nullptr) return;
    std::string ignored;
    http_t* http = viaDest_ ? ConnectDest(ignored) : ConnectScheduler(timeouts_, ignored);
    // Until the cancel is through, the document's connection must not end as
    // a finished document would.
    if (http_ != nullptr) ResetOnClose(http_);
    if (http != nullptr) {
      bool cut = false;
      const double bound = std::min(timeouts_.IoSeconds, 5.0);
      Bounded(statusDeadline_, http, bound, cut, [&] {
        return info_ != nullptr ? cupsCancelDestJob(http, dest_, job_) : (cupsCancelJob2(http, dest_->name, job_, 0));
      });
      httpClose(http);
      if (!cut) {
        // Cancelled first, so ending the document's connection cannot complete
        // the job; the server then gives its final reason.
        if (http_ != nullptr) {
          const int fd = httpGetFd(http_);
          const linger normal{0, 0};
          if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &normal, sizeof normal);
          httpClose(http_);
        }
        http_ = nullptr;
        if (!statusTimedOut_ && Look()) Settle();
      }
    }
    job_ = 0;
  }

  // A scheduler takes the end of a document's connection for the end of the
  // document. Over TCP the connection is reset instead, so a server that
  // stalled reads an error after what it has, not a complete job. (A local
  // socket has no such ending; the cancel request must do.)
  static void ResetOnClose(http_t* http) {
    const int fd = httpGetFd(http);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }

  bool FailOpen(std::string text = {}) {
    if (!text.empty()) error_ = std::move(text);
    if (error_.empty()) error_ = CupsErrorText();
    CancelJob();
    Release();
    return false;
  }

  void Release() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
    if (statusHttp_ != nullptr) httpClose(statusHttp_);
    statusHttp_ = nullptr;
    if (info_ != nullptr) cupsFreeDestInfo(info_);
    info_ = nullptr;
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
    dest_ = nullptr;
    job_ = 0;
    broken_ = false;
    timedOut_ = false;
    statusTimedOut_ = false;
    endedByServer_ = false;
    viaDest_ = false;
    limitedFd_ = -1;
    printerUri_.clear();
  }

  CupsTimeouts timeouts_;
  CallDeadline deadline_{SHUT_RD};  // the job's connection
  CallDeadline statusDeadline_;  // state queries and the cancel request
  std::mutex lookMutex_;
  http_t* http_ = nullptr;
  http_t* statusHttp_ = nullptr;  // for reading the job's state while the document flows
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_ = 0;
  std::string queue_;
  std::string printerUri_;
  bool open_ = false;
  bool broken_ = false;          // a write failed: the document request is over
  bool timedOut_ = false;        // the job's connection was cut off by the deadline
  bool statusTimedOut_ = false;  // ...and the status connection
  std::atomic<bool> endedByServer_{false};  // canceled or aborted at the server
  bool viaDest_ = false;   // connected through cupsConnectDest
  int limitedFd_ = -1;     // the socket whose sends are time-limited
  int errorAtOpen_ = 0;    // the connection's error code once the document started
  Clock::time_point lastCheck_{};
  std::int64_t bytes_ = 0;
  mutable std::mutex stateMutex_;
  OutputJobState state_;
  std::string error_;
};

// Opens a file when a name is given, the queue otherwise.
class SwitchingChannel final : public OutputChannel {
 public:
  explicit SwitchingChannel(const CupsTimeouts& t) : timeouts_(t) {}

  bool Open(int printerIndex, const std::string& documentName, const std::string& outputFile) override {
    if (active_ != nullptr && active_->IsOpen()) active_->Cancel();
    if (outputFile.empty()) {
      if (!cups_) cups_ = std::make_unique<CupsChannel>(timeouts_);
      active_ = cups_.get();
    } else {
      if (!file_) file_ = CreateFileChannel();
      active_ = file_.get();
    }
    return active_->Open(printerIndex, documentName, outputFile);
  }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    if (active_ == nullptr) {
      written = 0;
      return false;
    }
    return active_->Write(data, count, written);
  }
  bool Close() override { return active_ == nullptr || active_->Close(); }
  void Cancel() override {
    if (active_ != nullptr) active_->Cancel();
  }
  std::string LastErrorText() const override {
    return active_ != nullptr ? active_->LastErrorText() : "The output is not open.";
  }
  bool IsOpen() const override { return active_ != nullptr && active_->IsOpen(); }
  OutputJobState JobState() const override { return active_ != nullptr ? active_->JobState() : OutputJobState{}; }
  bool CheckJob(int minIntervalMs) override { return active_ == nullptr || active_->CheckJob(minIntervalMs); }

 private:
  CupsTimeouts timeouts_;
  std::unique_ptr<OutputChannel> cups_;
  std::unique_ptr<OutputChannel> file_;
  OutputChannel* active_ = nullptr;
};

}  // namespace

CupsTimeouts CupsTimeouts::FromEnvironment() {
  CupsTimeouts t;
  if (const char* v = std::getenv("KESTRANE_CUPS_TIMEOUT"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    const double seconds = std::strtod(v, &end);
    if (end != v && *end == '\0' && seconds > 0 && seconds <= 86400) {
      t.IoSeconds = seconds;
      t.ConnectMs = std::min(t.ConnectMs, static_cast<int>(seconds * 1000));
    }
  }
  return t;
}

const char* JobPhaseName(OutputJobState::Phase phase) {
  using P = OutputJobState::Phase;
  switch (phase) {
    case P::None: return "none";
    case P::Unknown: return "unknown";
    case P::Removed: return "removed";
    case P::Pending: return "pending";
    case P::Held: return "held";
    case P::Processing: return "processing";
    case P::Stopped: return "stopped";
    case P::Canceled: return "canceled";
    case P::Aborted: return "aborted";
    case P::Completed: return "completed";
  }
  return "unknown";
}

std::string DescribeJobState(const OutputJobState& s) {
  const std::string job = "job " + std::to_string(s.JobId);
  std::string reasons;
  for (const std::string& r : s.Reasons) reasons += (reasons.empty() ? "" : ", ") + r;
  const std::string message = s.JobMessage.empty() ? std::string() : ": " + s.JobMessage;
  if (s.State == OutputJobState::Phase::Removed) return job + " no longer exists at the print server";
  if (s.Failed())
    return job + " was " + JobPhaseName(s.State) + (reasons.empty() ? "" : " (" + reasons + ")") + message;
  if (s.State == OutputJobState::Phase::Completed) return job + " has completed" + message;
  std::string text = "queued as " + job + message;
  if (s.State == OutputJobState::Phase::Unknown) text += " (the print server did not say what became of it)";
  if (s.PrinterStopped)
    text += "; the printer has stopped" + (s.PrinterMessage.empty() ? std::string() : ": " + s.PrinterMessage);
  return text;
}

OutputJobState QueryJob(const std::string& queue, int jobId, std::string& error, const CupsTimeouts& timeouts) {
  OutputJobState state;
  state.Queue = queue;
  state.JobId = jobId;
  state.State = OutputJobState::Phase::Unknown;
  http_t* http = ConnectScheduler(timeouts, error);
  if (http == nullptr) return state;
  const std::string name = queue.substr(0, queue.find('/'));
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  CallDeadline deadline;
  bool cut = false;
  const bool ok = Bounded(deadline, http, timeouts.IoSeconds, cut, [&] { return ReadJobState(http, uri, jobId, state, error); });
  if (cut) error = NoAnswer(timeouts.IoSeconds);
  if (!ok || cut) state.State = OutputJobState::Phase::Unknown;
  httpClose(http);
  return state;
}

std::unique_ptr<OutputChannel> CreateOutputChannel() { return CreateOutputChannel(CupsTimeouts::FromEnvironment()); }

std::unique_ptr<OutputChannel> CreateOutputChannel(const CupsTimeouts& timeouts) {
  return std::make_unique<SwitchingChannel>(timeouts);
}

PrinterListResult QueryPrinters(const CupsTimeouts& timeouts) {
  PrinterListResult r;
  http_t* http = ConnectScheduler(timeouts, r.ErrorText);
  if (http == nullptr) return r;
  {
    DestList list;
    CallDeadline deadline;
    bool cut = false;
    const bool listed = Bounded(deadline, http, timeouts.IoSeconds, cut, [&] { return ReadDests(http, list, r.ErrorText); });
    if (cut) r.ErrorText = NoAnswer(timeouts.IoSeconds);
    if (listed && !cut) {
      for (int i = 0; i < list.Count; ++i) {
        r.Names.push_back(DestName(list.Dests[i]));
        if (list.Dests[i].is_default) r.DefaultIndex = i;
      }
    }
  }
  httpClose(http);
  return r;
}

std::vector<std::string> PrinterList() { return QueryPrinters().Names; }

}  // namespace kr
