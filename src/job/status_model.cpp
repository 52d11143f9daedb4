/*
 * Turns a job's status record into display texts and numbers, does the colour and ink-coverage
 * arithmetic of the preview, and paces the updates of an open display. On a due tick the refresher
 * takes a fresh set of figures from the record, may write an abort into it, and hands the figures
 * to the display. The coverage functions work in sequence: one sums the ink of the rows so far,
 * and the gauge, label and graph functions divide those sums. Apart from the refresher and the
 * terminal display, nothing here keeps state between calls.
 */
#include "job/status_model.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>

#include "base/numeric.h"
#include "platform/message_pump.h"

namespace kr {

std::string FormatSize(std::int64_t bytes) {
  if (bytes <= 1048576) return FormatC("%.2f Kb", bytes / 1024.0);
  return FormatC("%.2f Mb", bytes / 1048576.0);
}

// Works on magnitudes and restores the sign last, so halves round away from zero on both sides:
// for -7, 1, 2 it computes (7 + 1) / 2 = 4 and returns -4. The product is taken in 64 bits because
// two 32-bit factors can exceed 32.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return 0;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (p < 0) != (c < 0);
  const std::int64_t q = ((p < 0 ? -p : p) + half) / (c < 0 ? -c : c);
  return static_cast<std::int32_t>(negative ? -q : q);
}

namespace {
std::string MinSec(std::int64_t minutes, std::int64_t seconds) {
  return FormatC("%lld:%.2lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
}
}  // namespace

StatusFigures ComputeStatusFigures(const JobStatus& job, std::uint32_t now) {
  StatusFigures f;
  // PagesStarted includes the page in progress, so only the pages before it count in full. With
  // height 1000, 3 pages started and row 250 the result is 2250; before the first page the product
  // is negative and is raised to 0.
  std::int64_t rowsDone = static_cast<std::int64_t>(job.OutputHeight) * (job.PagesStarted - 1);
  if (rowsDone < 0) rowsDone = 0;
  rowsDone += job.CurrentRow;
  f.RowsDone = rowsDone;
  f.Stage = job.StatusText.Str();
  f.StatusWord = job.Status;
  f.JobName = job.JobName.Str();
  f.PageNumber = std::to_string(job.PageNumber);
  const std::uint32_t elapsed = now - job.StartTime;  // tick arithmetic wraps
  f.ElapsedMs = elapsed;
  f.TimeElapsed = MinSec(elapsed / 60000, (elapsed / 1000) % 60);

  const std::int64_t total_rows = static_cast<std::int64_t>(job.OutputHeight) * job.Copies;
  double frac = total_rows != 0 ? static_cast<double>(rowsDone) / static_cast<double>(total_rows) : 0.0;
  if (job.Status > 0) frac = 1;
  f.Fraction = frac;

  const std::int64_t s = elapsed / 1000;
  // The 0.001 keeps the division finite while no row is done. After 60 s at a fraction of 0.25, 60
  // / 0.251 gives 239 s, shown as "3:50"; 239 - 60 leaves 179 s, shown as "2:55", since seconds
  // are cut to tens and the remainder adds 5.
  const std::int64_t total = Round(static_cast<double>(s) / (frac + 0.001));
  f.TotalEstimatedTime = MinSec(total / 60, (total % 60) / 10 * 10);
  const std::int64_t remaining = total - Round(static_cast<double>(total) * frac);
  f.TimeRemaining = MinSec(remaining / 60, (remaining % 60) / 10 * 10 + 5);

  f.BytesSent = FormatSize(job.BytesSent);
  f.TotalEstimatedSize = FormatSize(Round(job.BytesSent / (frac + 0.001)));
  f.Scanline = FormatC("%d / %d", job.CurrentRow, job.OutputHeight);

  // Counting at least one second avoids dividing by zero at the start of a job.
  const double e = static_cast<double>(s < 1 ? 1 : s);
  if (job.XResolution != 0 && job.YResolution != 0) {
    // Rows run down the page: the length printed is rows over the vertical
    // resolution, the area that length times the page width.
    const double inches = static_cast<double>(job.CurrentRow) / job.YResolution;
    // 91.44 is 0.0254 m per inch times 3600 s per hour; the area factor below is the same
    // conversion with the inch squared.
    f.Throughput = FormatC("%.2f in/sec. %.2f m/hr.", inches / e, inches * 91.44 / e);
    const double area = static_cast<double>(job.OutputWidth) / job.XResolution * inches;
    f.Performance = FormatC("%.2f sq.in/sec. %.2f sq.m/hr.", area / e, area * 2.32258 / e);
  }
  f.StatusBar = "Status:  Page " + f.PageNumber + "   Time: " + f.TimeElapsed + "   Remaining: " + f.TimeRemaining +
                "   File Size: " + f.TotalEstimatedSize;
  f.Percent = static_cast<int>(Round(frac * 100));
  return f;
}

std::string JobSizeText(const JobStatus& job) {
  if (job.XResolution == 0 || job.YResolution == 0) return {};
  return FormatC("%.2f x %.2f in.", static_cast<double>(job.OutputWidth) / job.XResolution,
                 static_cast<double>(job.OutputHeight) / job.YResolution);
}

std::string ResolutionText(const JobStatus& job) {
  return FormatC("%d x %d dpi.", job.XResolution, job.YResolution);
}

Rgb8 CompositePreviewColour(std::uint8_t k, std::uint8_t c, std::uint8_t m, std::uint8_t y) {
  const int K = 255 - k;
  // Comes to about v × k / 255, so black darkens each channel and the result stays within 0..255.
  // For v = 128 and k = 128, K is 127 and 128 + 63 - 127 gives 64.
  auto mix = [&](int v) { return v + MulDiv(255 - v, K, 255) - K; };
  return {mix(c), mix(m), mix(y)};
}

int SeparationPlane(int button, int planes) { return button >= 0 && button < planes && button < 8 ? button : 0; }

Rgb8 SeparationTint(int plane, std::uint8_t v, bool grayscale) {
  struct Channel {
    int Base, Factor;
  };
  struct Tint {
    Channel R, G, B;
  };
  // Each channel is Base + v × Factor / 4: {0, 4} passes the value through and {255, 0} holds it
  // at full. Every row reaches white at v = 255; Orange runs from 255, 128, 64 at v = 0.
  static const Tint kTints[8] = {
      {{0, 4}, {0, 4}, {0, 4}},      // Black
      {{0, 4}, {255, 0}, {255, 0}},  // Cyan
      {{255, 0}, {0, 4}, {255, 0}},  // Magenta
      {{255, 0}, {255, 0}, {0, 4}},  // Yellow
      {{255, 0}, {128, 2}, {64, 3}}, // Orange
      {{0, 4}, {255, 0}, {0, 4}},    // Green
      {{255, 0}, {0, 4}, {0, 4}},    // Red
      {{0, 4}, {0, 4}, {255, 0}},    // Blue
  };
  const Tint& t = grayscale ? kTints[0] : kTints[plane >= 0 && plane < 8 ? plane : 0];
  auto ch = [&](Channel c) {
    const int x = c.Base + v * c.Factor / 4;
    return x > 255 ? 255 : x;
  };
  return {ch(t.R), ch(t.G), ch(t.B)};
}

// Uses the same test as SeparationPlane, which falls back to plane 0 for a button refused here;
// change both together.
bool SeparationButtonEnabled(int button, int planes) { return button >= 0 && button < planes && button < 8; }

CoverageFigures ComputeCoverage(const std::array<const std::uint8_t*, 8>& planes, int width, int lastRow) {
  CoverageFigures f;
  if (width <= 0 || lastRow < 0) return f;
  f.Pixels = static_cast<std::int64_t>(width) * (lastRow + 1);
  for (int p = 0; p < 8; ++p) {
    const std::uint8_t* v = planes[static_cast<std::size_t>(p)];
    if (!v) continue;
    // Sum of values, then n × 255 minus it: one add per pixel.
    std::uint64_t sum = 0;
    // Reads the plane as one unbroken run from row 0 on each call, so the buffer must hold Pixels
    // bytes. Two pixels of 255 and 55 sum to 310, leaving 510 - 310 = 200 of ink.
    for (std::int64_t i = 0; i < f.Pixels; ++i) sum += v[i];
    f.Sums[static_cast<std::size_t>(p)] = f.Pixels * 255 - static_cast<std::int64_t>(sum);
  }
  for (std::int64_t s : f.Sums) f.Total += s;
  return f;
}

int CoverageGauge(const CoverageFigures& f, int plane, bool includePaper) {
  if (plane < 0 || plane >= 8) return 0;
  // Before any row the area is 0: show 0 rather than divide by it.
  const std::int64_t d = includePaper ? f.Pixels * 255 : f.Total;
  if (d <= 0) return 0;
  // The 1 inside Total keeps even a sole inked plane at 99 when paper is left out: 200 × 100 /
  // 201.
  return static_cast<int>(f.Sums[static_cast<std::size_t>(plane)] * 100 / d);
}

int CoveragePercent(const CoverageFigures& f, int plane) {
  if (plane < 0 || plane >= 8) return 0;
  // The added 1 makes the divisor valid before any row exists, and caps full coverage at 99.
  return static_cast<int>(f.Sums[static_cast<std::size_t>(plane)] * 100 / (f.Pixels * 255 + 1));
}

GraphLine InkUsageLine(const CoverageFigures& previous, const CoverageFigures& f, int plane, int previewWidth,
                       std::int64_t previewSize, int graphWidth, int graphHeight) {
  const std::int64_t s = previewSize > 0 ? previewSize : 1;
  const std::int64_t w = graphWidth, h = graphHeight;
  const auto p = static_cast<std::size_t>(plane >= 0 && plane < 8 ? plane : 0);
  // The step covers one preview row, so it starts a row's width back, or at 0 for the first row.
  const std::int64_t from = f.Pixels - previewWidth > 0 ? f.Pixels - previewWidth : 0;
  GraphLine g;
  g.X0 = static_cast<int>(w * from / s);
  // Each end is the share at its own time (the previous sum over the previous
  // total), so the segments join into one curve instead of a saw.
  g.Y0 = static_cast<int>(h - (h - 2) * previous.Sums[p] / previous.Total - 1);
  g.X1 = static_cast<int>(w * f.Pixels / s);
  // Y grows downward: with a height of 100, no ink gives 99, a half share 50, and a share close to
  // 1 gives 2, so the line stays inside the graph.
  g.Y1 = static_cast<int>(h - (h - 2) * f.Sums[p] / f.Total - 1);
  return g;
}

void StatusRefresher::Open(const JobStatus& job, const PreviewGeometry& preview, std::uint32_t now) {
  if (Open_) return;
  Open_ = true;
  if (Display_) Display_->Open(job, preview);
  PumpMessages();
  // Makes the first Refresh due immediately, as a difference of 0 is not negative.
  NextRefresh_ = now;
}

void StatusRefresher::Close() {
  if (!Open_) return;
  Open_ = false;
  if (Display_) Display_->Close();
}

bool StatusRefresher::Refresh(JobStatus& job, bool engineError, std::uint32_t now) {
  if (!Open_) return false;
  // Tick counts wrap: compare by signed difference.
  if (static_cast<std::int32_t>(now - NextRefresh_) < 0) {
    // Between refreshes the window still answers clicks (and the desktop's
    // accessibility bus) about 50 times a second.
    if (static_cast<std::uint32_t>(now - LastPump_) >= 20) {
      LastPump_ = now;
      PumpMessages();
    }
    return false;
  }
  LastPump_ = now;
  NextRefresh_ = now + 250;
  // Pause holds the job here; the display stays responsive, the CPU idle.
  while (Display_ && Display_->Paused() && !Display_->AbortRequested()) {
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Taken before the abort is copied below, so this refresh still shows the real fraction; the
  // next one sees status 1 and reports 100%.
  const StatusFigures f = ComputeStatusFigures(job, now);
  // Only a zero status is replaced, so a status already set is not overwritten by an abort.
  if (job.Status == 0 && !engineError && Display_ && Display_->AbortRequested()) job.Status = 1;
  if (Display_) Display_->Show(f, engineError);
  PumpMessages();
  return true;
}

namespace {

// Keeps the base class's Paused and AbortRequested, which return false, so a job shown here is
// never held or aborted through the display.
class TerminalStatusDisplay final : public StatusDisplay {
 public:
  explicit TerminalStatusDisplay(bool quiet) : Active_(!quiet && ::isatty(STDERR_FILENO)) {}
  void Open(const JobStatus&, const PreviewGeometry&) override {}
  void Show(const StatusFigures& f, bool engineError) override {
    if (!Active_) return;
    std::fprintf(stderr, "\r\033[K%s %3d%%  %s / %s left  %s%s", f.Stage.c_str(), f.Percent, f.TimeElapsed.c_str(),
                 f.TimeRemaining.c_str(), f.Throughput.c_str(), engineError ? "  [write error]" : "");
    std::fflush(stderr);
    Drawn_ = true;
  }
  void Close() override {
    // Ends the progress line only if one was drawn; clearing Drawn_ keeps a second Close from
    // adding another newline.
    if (Active_ && Drawn_) std::fputc('\n', stderr);
    Drawn_ = false;
  }

 private:
  bool Active_;
  bool Drawn_ = false;
};

}  // namespace

std::unique_ptr<StatusDisplay> MakeTerminalStatusDisplay(bool quiet) {
  return std::make_unique<TerminalStatusDisplay>(quiet);
}

}  // namespace kr
