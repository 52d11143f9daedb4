// The CUPS side of the output channel: one raw job with one document per Open.
#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <string>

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
  const int e = httpError(http);
  return e == ETIMEDOUT || e == EAGAIN || e == EWOULDBLOCK;
}

std::string NoAnswer(const std::string& detail) { return "The print server did not answer in time (" + detail + ")"; }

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
    if (!Connect(printerIndex)) return FailOpen();

    const std::string title = documentName.empty() ? std::string("KestraneRIP") : documentName;
    info_ = cupsCopyDestInfo(http_, dest_);
    http_status_t started;
    if (info_ != nullptr) {
      const ipp_status_t s = cupsCreateDestJob(http_, dest_, info_, &job_, title.c_str(), 0, nullptr);
      if (IppFailed(s) || job_ <= 0) return FailOpen(CupsErrorText());
      started = cupsStartDestDocument(http_, dest_, info_, job_, title.c_str(), CUPS_FORMAT_RAW, 0, nullptr, 1);
    } else {
      // A queue that gives no destination information: the plain job calls.
      job_ = cupsCreateJob(http_, dest_->name, title.c_str(), 0, nullptr);
      if (job_ <= 0) return FailOpen(CupsErrorText());
      started = cupsStartDocument(http_, dest_->name, job_, title.c_str(), CUPS_FORMAT_RAW, 1);
    }
    if (started != HTTP_STATUS_CONTINUE) {
      error_ = CupsErrorText();
      CancelJob();
      return FailOpen();
    }
    open_ = true;
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (!open_) {
      if (error_.empty()) error_ = "The print job is not open.";
      return false;
    }
    if (broken_) return false;  // the request is over; error_ tells why
    if (count == 0) return true;
    const http_status_t s = cupsWriteRequestData(http_, reinterpret_cast<const char*>(data), count);
    if (s != HTTP_STATUS_CONTINUE) {
      broken_ = true;
      timedOut_ = TimedOut(http_);
      error_ = cupsLastError() == IPP_STATUS_OK ? std::string(httpStatus(s)) : CupsErrorText();
      if (timedOut_) error_ = NoAnswer(error_);
      return false;
    }
    written = count;
    return true;
  }

  bool Close() override {
    if (!open_) return true;
    bool ok = !broken_;
    if (ok) {
      const ipp_status_t s =
          info_ != nullptr ? cupsFinishDestDocument(http_, dest_, info_) : cupsFinishDocument(http_, dest_->name);
      if (IppFailed(s)) {
        timedOut_ = TimedOut(http_);
        error_ = timedOut_ ? NoAnswer(CupsErrorText()) : CupsErrorText();
        ok = false;
      }
    }
    if (!ok) CancelJob();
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

 private:
  // Picks the destination and connects to the scheduler that serves it.
  bool Connect(int printerIndex) {
    http_ = ConnectScheduler(timeouts_, error_);
    if (http_ == nullptr) return false;
    DestList list;
    if (!ReadDests(http_, list, error_)) return false;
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
    if (cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options) == nullptr) {
      // A printer found on the network rather than a queue of the scheduler:
      // libcups sets up a queue for it and connects there.
      httpClose(http_);
      http_ = nullptr;
      viaDest_ = true;
      http_ = ConnectDest(error_);
      if (http_ == nullptr) return false;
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
  // or broken); error_ keeps the first failure. A server that timed out is not
  // asked again.
  void CancelJob() {
    if (job_ <= 0 || dest_ == nullptr) return;
    if (!timedOut_) {
      std::string ignored;
      http_t* http = viaDest_ ? ConnectDest(ignored) : ConnectScheduler(timeouts_, ignored);
      if (http != nullptr) {
        if (info_ != nullptr)
          cupsCancelDestJob(http, dest_, job_);
        else
          cupsCancelJob2(http, dest_->name, job_, 0);
        httpClose(http);
      }
    }
    job_ = 0;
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
    if (info_ != nullptr) cupsFreeDestInfo(info_);
    info_ = nullptr;
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
    dest_ = nullptr;
    job_ = 0;
    broken_ = false;
    timedOut_ = false;
    viaDest_ = false;
  }

  CupsTimeouts timeouts_;
  http_t* http_ = nullptr;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_ = 0;
  bool open_ = false;
  bool broken_ = false;    // a write failed: the document request is over
  bool timedOut_ = false;  // ...because the server stopped answering
  bool viaDest_ = false;   // connected through cupsConnectDest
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

 private:
  CupsTimeouts timeouts_;
  std::unique_ptr<OutputChannel> cups_;
  std::unique_ptr<OutputChannel> file_;
  OutputChannel* active_ = nullptr;
};

}  // namespace

std::unique_ptr<OutputChannel> CreateOutputChannel() { return CreateOutputChannel(CupsTimeouts{}); }

std::unique_ptr<OutputChannel> CreateOutputChannel(const CupsTimeouts& timeouts) {
  return std::make_unique<SwitchingChannel>(timeouts);
}

PrinterListResult QueryPrinters(const CupsTimeouts& timeouts) {
  PrinterListResult r;
  http_t* http = ConnectScheduler(timeouts, r.ErrorText);
  if (http == nullptr) return r;
  {
    DestList list;
    if (ReadDests(http, list, r.ErrorText)) {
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
