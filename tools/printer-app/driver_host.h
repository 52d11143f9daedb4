// The plug-in as the printer application hosts it: loaded once, driven by one
// page job at a time. A page job is a whole job of the plug-in (prepare, open,
// document, one page, rows, close, finalise) whose stream flows through a FIFO
// to a sink as it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../kestrane/cut_path.h"
#include "../kestrane/plugin_api.h"
#include "job_settings.h"
#include "stream_pump.h"

namespace kestrane {

// The profile a job uses when neither the job, the printer's defaults nor the
// driver's settings name one (in the profile folder, when it is there).
inline constexpr const char* kSampleProfile = "FOGRA39.icc";

class DriverHost {
 public:
  // Loads the plug-in the way every host does: resolve, hand over no window,
  // Initialize_Plugin. Throws std::runtime_error when it cannot be loaded.
  explicit DriverHost(const std::string& pluginPath);
  ~DriverHost();

  // The folders the driver's configuration names (ending in '/').
  std::string ProfileFolder() const { return profileFolder_; }
  std::string CutFolder() const { return cutFolder_; }
  // Where FIFOs are made (a private folder).
  std::string WorkFolder() const { return workFolder_; }
  void SetWorkFolder(std::string folder) { workFolder_ = std::move(folder); }

  // The settings block the jobs start from (read at load time).
  const KRSettingsBlock& BaseSettings() const { return base_; }

  PluginApi& Api() { return api_; }
  std::mutex& Lock() { return mutex_; }

 private:
  PluginApi api_;
  KRSettingsBlock base_{};
  std::string profileFolder_, cutFolder_, workFolder_;
  std::mutex mutex_;
};

struct PageSpec {
  int SourceWidth = 0, SourceHeight = 0;  // the rows handed in
  int OutputWidth = 0, OutputHeight = 0;  // the printed raster
  int XResolution = 0, YResolution = 0;   // dpi of the printed raster
  int ColourMode = 1;                     // 1 RGB (blue, green, red planes), 2 L*a*b*
  std::string Name;                       // job and document name
};

// One page through the plug-in. Holds the plug-in for its whole life, so pages
// of different jobs never interleave in a stream.
class PageJob {
 public:
  // Applies the choices for this job only, prepares and opens the job and
  // starts the document and page. Throws std::runtime_error with the reason.
  PageJob(DriverHost& host, const JobChoices& choices, const PageSpec& page, StreamPump::Sink sink);
  // Ends the job (as Finish(true)) when Finish was not called.
  ~PageJob();
  PageJob(const PageJob&) = delete;
  PageJob& operator=(const PageJob&) = delete;

  // Hands in the next source row (top to bottom) as three planes of
  // SourceWidth bytes (blue, green, red; or L*, a*, b* in colour mode 2), and prints every output row that shows it. False once
  // the job failed (see Error()); later rows are then ignored.
  bool Row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red);

  // Ends the page and the document (the contour after the image unless
  // `stopped`), closes and finalises the job, and waits until the stream has
  // reached the sink. True when the whole job was printed and delivered.
  bool Finish(bool stopped);

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  int OutputRowsDone() const { return nextRow_; }
  std::uint64_t BytesDelivered() const { return pump_ ? pump_->BytesDelivered() : 0; }

 private:
  void Fail(const std::string& what);
  int SourceOf(int outputRow) const;

  DriverHost& host_;
  std::unique_lock<std::mutex> lock_;
  PageSpec page_;
  std::unique_ptr<StreamPump> pump_;
  std::vector<CutCommand> cut_;
  std::vector<std::uint8_t> black_;
  KRSettingsBlock saved_{};
  int sourceRow_ = 0, nextRow_ = 0;
  bool prepared_ = false, opened_ = false, started_ = false, finished_ = false;
  std::string error_;
};

}  // namespace kestrane
