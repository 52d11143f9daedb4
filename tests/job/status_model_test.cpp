#include <gtest/gtest.h>

#include "job/status_model.h"

using namespace kr;

namespace {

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

class FakeDisplay : public StatusDisplay {
 public:
  void Open(const JobStatus&) override { ++Opened; }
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
  EXPECT_EQ(f.BytesSent, "1024.00 Kb");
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
  EXPECT_EQ(f.TimeRemaining, "0:05");
  j = Job();
  j.OutputHeight = 0;
  j.XResolution = 0;
  j.PagesStarted = 0;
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
  r.Open(j, 5000);
  EXPECT_TRUE(r.Refresh(j, false, 5000));   // the first refresh is at once
  EXPECT_FALSE(r.Refresh(j, false, 5100));
  EXPECT_FALSE(r.Refresh(j, false, 5249));
  EXPECT_TRUE(r.Refresh(j, false, 5250));
  EXPECT_EQ(d.Shown, 2);
  d.Abort = true;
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
  w.Open(j, 0xFFFFFF00u);
  EXPECT_TRUE(w.Refresh(j, false, 0xFFFFFF00u));
  EXPECT_FALSE(w.Refresh(j, false, 0xFFFFFF10u));
  EXPECT_TRUE(w.Refresh(j, false, 0x00000010u));
}

TEST(JobStatusModel, PreviewAndSeparationColours) {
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
  const Rgb8 grey = SeparationTint(1, 100, true);
  EXPECT_EQ(grey.R, 100);
  EXPECT_EQ(grey.G, 100);
  EXPECT_EQ(SeparationTint(4, 255, false).G, 255);  // limited to 255
}
