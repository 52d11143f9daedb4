/*
 * Exercises the status figures, refresh throttling and preview arithmetic shown while a job
 * prints. The tests take a running job from one helper, change the fields that matter and compare
 * exact texts or integers, so a change of rounding or wording shows up here. Ticks are passed in
 * as plain millisecond numbers, so nothing waits on a real clock. The refresher is driven through
 * a recording display, in the order open, refresh, close.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "job/status_model.h"

using namespace kr;

namespace {

// Value-initialised, so Status starts at 0, a job still running. At 360 dpi the output measures 10
// by 2.78 in, and a tick of 1000 + n means n ms into the job.
JobStatus Job() {
  JobStatus j{};
  j.StatusText.Assign("Printing...");
  j.JobName.Assign("Poster");
  j.PageNumber = 1;
  j.PagesStarted = 1;
  j.Copies = 1;
  j.XResolution = 360;
  j.YResolution = 360;
  j.OutputWidth = 3600;
  j.OutputHeight = 1000;
  j.StartTime = 1000;
  return j;
}

// Counts the calls and keeps the last arguments. Abort is the one input: a test sets it to play
// the user's request, which the refresher picks up by asking the display.
class FakeDisplay : public StatusDisplay {
 public:
  void Open(const JobStatus&, const PreviewGeometry& g) override {
    ++Opened;
    Geometry = g;
  }
  void Show(const StatusFigures& f, bool error) override {
    ++Shown;
    Last = f;
    LastError = error;
  }
  void Close() override { ++Closed; }
  bool AbortRequested() const override { return Abort; }
  int Opened = 0, Shown = 0, Closed = 0;
  bool Abort = false, LastError = false;
  StatusFigures Last;
  PreviewGeometry Geometry;
};

}  // namespace

TEST(JobStatusModel, FiguresOfARunningJob) {
  JobStatus j = Job();
  j.CurrentRow = 250;
  j.BytesSent = 1048576;
  const StatusFigures f = ComputeStatusFigures(j, 1000 + 95'500);  // 95.5 s in
  EXPECT_EQ(f.TimeElapsed, "1:35");
  EXPECT_DOUBLE_EQ(f.Fraction, 0.25);
  EXPECT_EQ(f.Percent, 25);
  // total = Round(95 / 0.251) = 378 s -> 6:10 (seconds down to tens); remaining 378 - 94 = 284 -> 4:45.
  EXPECT_EQ(f.TotalEstimatedTime, "6:10");
  EXPECT_EQ(f.TimeRemaining, "4:45");
  // Exactly 1048576 bytes still reads in Kb; the switch to Mb needs one byte more, as the next
  // test checks.
  EXPECT_EQ(f.BytesSent, "1024.00 Kb");
  // The estimate divides by the fraction plus 0.001, as the time does: 1 Mb / 0.251 = 3.98, where
  // a plain 0.25 would give 4.00.
  EXPECT_EQ(f.TotalEstimatedSize, "3.98 Mb");
  EXPECT_EQ(f.Scanline, "250 / 1000");
  // 250 rows at 360 dpi = 0.694 in in 95 s.
  EXPECT_EQ(f.Throughput, "0.01 in/sec. 0.67 m/hr.");
  EXPECT_EQ(f.StatusBar, "Status:  Page 1   Time: 1:35   Remaining: 4:45   File Size: 3.98 Mb");
  EXPECT_EQ(JobSizeText(j), "10.00 x 2.78 in.");
  EXPECT_EQ(ResolutionText(j), "360 x 360 dpi.");
}

TEST(JobStatusModel, StoppedJobsShowAllDoneAndZeroSizesNeverDivide) {
  JobStatus j = Job();
  j.Status = 1;
  j.CurrentRow = 10;
  StatusFigures f = ComputeStatusFigures(j, 1000 + 30'000);
  EXPECT_EQ(f.Percent, 100);
  // Row 10 of 1000 would be 1 %, but a nonzero Status overrides the progress. The remaining time
  // still reads five seconds, not zero.
  EXPECT_EQ(f.TimeRemaining, "0:05");
  j = Job();
  j.OutputHeight = 0;
  j.XResolution = 0;
  j.PagesStarted = 0;
  // The tick equals StartTime, so the elapsed time is zero as well.
  f = ComputeStatusFigures(j, 1000);
  EXPECT_EQ(f.Percent, 0);
  EXPECT_EQ(f.Throughput, "");
  EXPECT_EQ(FormatSize(1048577), "1.00 Mb");
  EXPECT_EQ(FormatSize(0), "0.00 Kb");
}

TEST(JobStatusModel, RefreshAtMostEvery250MsAndAbortReachesTheStatusWord) {
  FakeDisplay d;
  StatusRefresher r(&d);
  JobStatus j = Job();
  EXPECT_FALSE(r.Refresh(j, false, 5000));  // not open: nothing
  r.Open(j, PreviewGeometry{210, 58, 6}, 5000);
  EXPECT_EQ(d.Geometry.Width, 210);  // the display knows the preview before the first row
  EXPECT_EQ(d.Geometry.Height, 58);
  EXPECT_EQ(d.Geometry.Planes, 6);
  EXPECT_TRUE(r.Refresh(j, false, 5000));   // the first refresh is at once
  EXPECT_FALSE(r.Refresh(j, false, 5100));
  EXPECT_FALSE(r.Refresh(j, false, 5249));
  // The interval runs from the last refresh shown, at 5000, and includes its end: 250 ms is
  // enough, and the refused calls in between do not postpone it.
  EXPECT_TRUE(r.Refresh(j, false, 5250));
  EXPECT_EQ(d.Shown, 2);
  d.Abort = true;
  // Lets the next call through only 10 ms after the last one shown.
  r.ForceNext();
  EXPECT_TRUE(r.Refresh(j, true, 5260));    // a write error keeps the word as it is
  EXPECT_EQ(j.Status, 0);
  EXPECT_TRUE(d.LastError);
  r.ForceNext();
  r.Refresh(j, false, 5270);
  EXPECT_EQ(j.Status, 1);
  r.Close();
  r.Close();
  EXPECT_EQ(d.Closed, 1);
  // Tick counts wrap around.
  StatusRefresher w(&d);
  // Elapsed time must be an unsigned 32-bit difference: 0x00000010 - 0xFFFFFF00 = 0x110, or 272
  // ms, past the limit, while 0xFFFFFF10 is only 16 ms on. Comparing the ticks directly would fail
  // at the wrap.
  w.Open(j, {}, 0xFFFFFF00u);
  EXPECT_TRUE(w.Refresh(j, false, 0xFFFFFF00u));
  EXPECT_FALSE(w.Refresh(j, false, 0xFFFFFF10u));
  EXPECT_TRUE(w.Refresh(j, false, 0x00000010u));
}

TEST(JobStatusModel, PreviewAndSeparationColours) {
  // 255 means no ink and 0 full ink. The first argument is black, the second cyan.
  const Rgb8 paper = CompositePreviewColour(255, 255, 255, 255);
  EXPECT_EQ(paper.R, 255);
  EXPECT_EQ(paper.B, 255);
  const Rgb8 black = CompositePreviewColour(0, 255, 255, 255);
  EXPECT_EQ(black.R, 0);
  EXPECT_EQ(black.G, 0);
  const Rgb8 cyan = CompositePreviewColour(255, 0, 255, 255);
  EXPECT_EQ(cyan.R, 0);
  EXPECT_EQ(cyan.G, 255);
  // Half black over no colour: 255 + MulDiv(0, 128, 255) - 128 = 127.
  EXPECT_EQ(CompositePreviewColour(127, 255, 255, 255).R, 127);
  // Halves round away from zero, on both sides. A zero divisor gives 0, unlike the Windows
  // function of the same name, which returns -1.
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(1, 1, 0), 0);

  EXPECT_EQ(SeparationPlane(4, 4), 0);  // a plane the job does not have shows black
  EXPECT_EQ(SeparationPlane(5, 6), 5);
  const Rgb8 orange = SeparationTint(4, 100, false);
  EXPECT_EQ(orange.R, 255);
  EXPECT_EQ(orange.G, 178);  // 128 + 100 × 2 / 4
  EXPECT_EQ(orange.B, 139);  // 64 + 100 × 3 / 4
  const Rgb8 cyanTint = SeparationTint(1, 0, false);
  EXPECT_EQ(cyanTint.R, 0);
  EXPECT_EQ(cyanTint.G, 255);
  // The last argument drops the tint and puts the plane's value in the channels unchanged.
  const Rgb8 grey = SeparationTint(1, 100, true);
  EXPECT_EQ(grey.R, 100);
  EXPECT_EQ(grey.G, 100);
  EXPECT_EQ(SeparationTint(4, 255, false).G, 255);  // limited to 255
}

TEST(JobStatusModel, ThroughputRunsDownThePageAndAreaIsWidthTimesLength) {
  // 720 x 360 dpi, 7200 pixels (10 in) wide: 360 rows in one second are 1 in of
  // paper and 10 sq.in.
  JobStatus j = Job();
  // The two resolutions differ so that swapped axes show: 360 rows over 720 dpi would give half an
  // inch.
  j.XResolution = 720;
  j.YResolution = 360;
  j.OutputWidth = 7200;
  j.CurrentRow = 360;
  const StatusFigures f = ComputeStatusFigures(j, 1000 + 1000);
  EXPECT_EQ(f.Throughput, "1.00 in/sec. 91.44 m/hr.");
  EXPECT_EQ(f.Performance, "10.00 sq.in/sec. 23.23 sq.m/hr.");
}

TEST(JobStatusModel, CoverageCountsEveryRowWrittenAndNeverDividesByZero) {
  // A 4 x 3 preview of two planes; rows 0 and 1 written.
  std::vector<std::uint8_t> k = {255, 255, 0, 0, /**/ 0, 0, 0, 0, /**/ 9, 9, 9, 9};
  // Ink is 255 minus the stored value, so 155 counts 100 and 55 counts 200. The 9s fill a row not
  // yet written and would add 246 a pixel if it were read too early.
  std::vector<std::uint8_t> c = {155, 255, 255, 255, /**/ 255, 255, 255, 55, /**/ 9, 9, 9, 9};
  std::array<const std::uint8_t*, 8> planes{k.data(), c.data()};
  // The last argument is the index of the last row written, so -1 means none. Total starts at 1,
  // which keeps the divisions valid.
  const CoverageFigures none = ComputeCoverage(planes, 4, -1);
  EXPECT_EQ(none.Pixels, 0);
  EXPECT_EQ(none.Total, 1);
  for (bool paper : {false, true}) EXPECT_EQ(CoverageGauge(none, 0, paper), 0);
  EXPECT_EQ(CoveragePercent(none, 0), 0);

  const CoverageFigures f = ComputeCoverage(planes, 4, 1);
  EXPECT_EQ(f.Pixels, 8);
  EXPECT_EQ(f.Sums[0], 6 * 255);      // the last row written (row 1) counts
  EXPECT_EQ(f.Sums[1], 100 + 200);
  EXPECT_EQ(f.Sums[2], 0);
  EXPECT_EQ(f.Total, 1 + 6 * 255 + 300);
  // Without the paper flag the gauge is this plane's share of all ink laid down: 153000 / 1831 =
  // 83. With it, the measure is the area covered so far.
  EXPECT_EQ(CoverageGauge(f, 0, false), 6 * 255 * 100 / (1 + 6 * 255 + 300));  // 83
  EXPECT_EQ(CoverageGauge(f, 0, true), 75);                                   // 6 of 8 pixels
  EXPECT_EQ(CoveragePercent(f, 1), 300 * 100 / (8 * 255 + 1));                // 14
  EXPECT_EQ(CoverageGauge(f, 8, true), 0);

  // Ink-usage line of plane 0 from row 0 to row 1 in a 256 x 256 graph of a 12-pixel preview.
  const CoverageFigures f0 = ComputeCoverage(planes, 4, 0);
  const GraphLine g = InkUsageLine(f0, f, 0, 4, 12, 256, 256);
  EXPECT_EQ(g.X0, 256 * 4 / 12);
  EXPECT_EQ(g.X1, 256 * 8 / 12);
  // Y grows downwards, so a larger share sits higher. Integer division gives 254 × 510 / 611 = 212
  // and 254 × 1530 / 1831 = 212, so both ends land on 43.
  EXPECT_EQ(g.Y0, 256 - 254 * (2 * 255) / f0.Total - 1);
  EXPECT_EQ(g.Y1, 256 - 254 * (6 * 255) / f.Total - 1);
  // The next line starts where this one ended.
  const CoverageFigures f2 = ComputeCoverage(planes, 4, 2);
  EXPECT_EQ(InkUsageLine(f, f2, 0, 4, 12, 256, 256).Y0, g.Y1);
  EXPECT_EQ(InkUsageLine(f, f2, 0, 4, 12, 256, 256).X0, g.X1);
  // A job without a preview: the graph's scale never divides by zero.
  EXPECT_EQ(InkUsageLine(none, none, 0, 0, 0, 256, 256).X1, 0);
}

TEST(JobStatusModel, SeparationButtonsFollowThePlanesTheJobSeparates) {
  // Buttons count from 0, so a job of n planes enables 0 to n - 1.
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(SeparationButtonEnabled(b, 4));
  for (int b = 4; b < 8; ++b) EXPECT_FALSE(SeparationButtonEnabled(b, 4));
  EXPECT_TRUE(SeparationButtonEnabled(4, 6));
  EXPECT_TRUE(SeparationButtonEnabled(5, 6));
  EXPECT_FALSE(SeparationButtonEnabled(6, 6));
  EXPECT_FALSE(SeparationButtonEnabled(7, 6));
}
