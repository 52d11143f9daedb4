// The figures and texts of the print status display, computed from the job
// status record without any UI, and the display interface the job drives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "colour/colour_types.h"
#include "records/job_status.h"

namespace kr {

struct RowBuffers;

// "%.2f Kb" up to 1048576 bytes, "%.2f Mb" above.
std::string FormatSize(std::int64_t bytes);
// Windows-style MulDiv: a × b / c rounded to nearest (halves away from zero); 0 for c = 0.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

struct StatusFigures {
  std::string Stage;
  std::string JobName;
  std::string PageNumber;
  std::string TimeElapsed;         // "m:ss"
  std::string TotalEstimatedTime;  // "m:s0"
  std::string TimeRemaining;       // "m:s5"
  std::string BytesSent;
  std::string TotalEstimatedSize;
  std::string Scanline;            // "row / height"
  std::string Throughput;          // "%.2f in/sec. %.2f m/hr."
  std::string Performance;         // "%.2f sq.in/sec. %.2f sq.m/hr."
  std::string StatusBar;
  double Fraction = 0;             // of the job done, 0..1
  int Percent = 0;                 // Round(Fraction × 100)
  std::int64_t RowsDone = 0;
  std::int32_t StatusWord = 0;     // the job's status word when the figures were taken
  std::uint32_t ElapsedMs = 0;
};

// The figures for `now` (tick count in ms).
StatusFigures ComputeStatusFigures(const JobStatus& job, std::uint32_t now);
// "Job Size" ("%.2f x %.2f in.") and "Resolution" ("%d x %d dpi.") of the job.
std::string JobSizeText(const JobStatus& job);
std::string ResolutionText(const JobStatus& job);

// Composite preview colour of one pixel from its black, cyan, magenta and yellow
// plane values (255 = no ink): red, green, blue.
Rgb8 CompositePreviewColour(std::uint8_t k, std::uint8_t c, std::uint8_t m, std::uint8_t y);

// The separation view: plane shown for a button (0 Black, 1 Cyan, ... 7 Blue)
// when the job has `planes` planes, and the tint of a plane value.
int SeparationPlane(int button, int planes);
Rgb8 SeparationTint(int plane, std::uint8_t value, bool grayscale);
// A separation button is offered exactly when the job separates its plane
// (Black, Cyan, Magenta, Yellow always; Orange and Green with six planes).
bool SeparationButtonEnabled(int button, int planes);

// The preview the display is to show: `Width` x `Height` pixels of `Planes`
// planes (0 x 0 when the job has none).
struct PreviewGeometry {
  int Width = 0;
  int Height = 0;
  int Planes = 0;
};

// Ink coverage of the preview rows written so far (rows 0 .. last, all of them).
struct CoverageFigures {
  std::array<std::int64_t, 8> Sums{};  // per plane: sum of (255 - value); 0 for planes the job lacks
  std::int64_t Pixels = 0;             // n: pixels of the rows written
  std::int64_t Total = 1;              // T: 1 + all sums
};
// `planes[p]` points at plane p of a preview `width` pixels wide (null past the
// job's planes); `lastRow` is the last preview row written (-1: none).
CoverageFigures ComputeCoverage(const std::array<const std::uint8_t*, 8>& planes, int width, int lastRow);
// The ink gauge: the plane's share of all ink, or of the whole area (paper
// included), in percent, truncated.
int CoverageGauge(const CoverageFigures& f, int plane, bool includePaper);
// The percentage label: share of the full area, whatever the check box says.
int CoveragePercent(const CoverageFigures& f, int plane);
// One line of the ink-usage graph (W x H) for the step from `previous` to `f`:
// from the previous share (previous sum / previous total) at the previous
// row's end to the current share; consecutive lines join.
struct GraphLine {
  int X0, Y0, X1, Y1;
};
GraphLine InkUsageLine(const CoverageFigures& previous, const CoverageFigures& f, int plane, int previewWidth,
                       std::int64_t previewSize, int graphWidth, int graphHeight);

// What a status display shows, with the operator's two controls. The job calls
// it; a Qt window or a terminal line implements it.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  virtual void Open(const JobStatus& job, const PreviewGeometry& preview) = 0;
  virtual void Show(const StatusFigures& f, bool engineError) = 0;
  virtual void Close() = 0;
  // A new page starts: the preview picture is cleared.
  virtual void ClearPreview() {}
  // Preview row r of the reduced page is ready in `rows` (the separation's buffers).
  virtual void PreviewRow(const RowBuffers& /*rows*/, int /*r*/) {}
  // True once the operator confirmed Abort (one-way).
  virtual bool AbortRequested() const { return false; }
  // True while Pause is down; the job waits, pumping messages.
  virtual bool Paused() const { return false; }
};

// A progress line on a terminal (stage, %, elapsed / remaining, throughput);
// draws nothing when stderr is not a terminal or when quiet.
std::unique_ptr<StatusDisplay> MakeTerminalStatusDisplay(bool quiet);

// The refresh rules of the status display: at most every 250 ms, the abort
// request copied into the status word while it is 0 and the engine is well.
class StatusRefresher {
 public:
  explicit StatusRefresher(StatusDisplay* display = nullptr) : Display_(display) {}
  void SetDisplay(StatusDisplay* d) { Display_ = d; }
  StatusDisplay* Display() const { return Display_; }
  bool IsOpen() const { return Open_; }
  void Open(const JobStatus& job, const PreviewGeometry& preview, std::uint32_t now);
  void Close();
  // Forces the next refresh to happen at once.
  void ForceNext() { NextRefresh_ = 0; }
  // The refresh of one row; returns true when it did its work.
  bool Refresh(JobStatus& job, bool engineError, std::uint32_t now);

 private:
  StatusDisplay* Display_ = nullptr;
  bool Open_ = false;
  std::uint32_t NextRefresh_ = 0;
  std::uint32_t LastPump_ = 0;
};

}  // namespace kr
