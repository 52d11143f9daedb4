// The job's windows as a job shows them halfway: the status window on each of
// its pages, the spooling window and the table-building progress.
#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>

#include "job/status_model.h"
#include "records/job_status.h"
#include "separation/row_separation.h"
#include "ui/print_status_form.h"
#include "ui/progress_form.h"
#include "ui/spool_file_form.h"
#include "screen_grab.h"

namespace {

// A poster 40 % printed: 6 inks of a colour wheel over a grey ramp.
void FillPreview(kr::RowBuffers& rows, int w, int h) {
  // Sizes and fills all six planes for a w by h preview. Both sizes must be above zero, because
  // the ramps divide by them.
  rows.InkCount = 6;
  rows.PreviewWidth = w;
  rows.PreviewHeight = h;
  // Each plane holds w * h pixels plus 8 spare bytes that keep the value 255; for 140 x 210 that
  // is 29408 bytes.
  for (int p = 0; p < 6; ++p) rows.PreviewPlanes[p].assign(static_cast<std::size_t>(w) * h + 8, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      // Integer ramps across and down. With 140 x 210 both end at 253, since 139 * 255 / 140 and
      // 209 * 255 / 210 round down.
      const int u = x * 255 / w, v = y * 255 / h;
      // The product is at most 253 * 253 / 400 = 160, so the value stays between 95 and 255 and
      // fits the byte.
      rows.PreviewPlanes[0][i] = static_cast<std::uint8_t>(255 - (u * v) / 400);
      rows.PreviewPlanes[1][i] = static_cast<std::uint8_t>(u);
      rows.PreviewPlanes[2][i] = static_cast<std::uint8_t>(255 - u);
      rows.PreviewPlanes[3][i] = static_cast<std::uint8_t>(v);
      rows.PreviewPlanes[4][i] = static_cast<std::uint8_t>(255 - ((u + v) / 4));
      rows.PreviewPlanes[5][i] = static_cast<std::uint8_t>(200 + u / 5);
    }
}

}  // namespace

bool RenderJobWindows(const QString& dir) {
  bool ok = true;
  {
    kr::JobStatus job{};
    job.JobName.Assign("poster.png");
    job.StatusText.Assign("Printing...");
    job.PageNumber = 1;
    job.PagesStarted = 1;
    job.Copies = 1;
    // At 360 dots per inch, 14173 x 21260 dots come to about 1 x 1.5 m. Row 8504 is exactly 40 %
    // of 21260.
    job.XResolution = 360;
    job.YResolution = 360;
    job.OutputWidth = 14173;
    job.OutputHeight = 21260;
    job.CurrentRow = 8504;
    job.BytesSent = 96 * 1048576;
    // A fixed start, with the fixed 95'000 passed to ComputeStatusFigures below, keeps the clock
    // out of the figures shown.
    job.StartTime = 0;
    job.PrinterIndex = -1;
    kr::RowBuffers rows;
    FillPreview(rows, 140, 210);
    kr::ui::Tprintstatusform form;
    form.Prepare(job, kr::PreviewGeometry{140, 210, 6});
    // 210 * 0.4 = 84, in step with CurrentRow; change one and the picture contradicts the figures.
    const int drawn = 84;  // 40 % of the preview rows
    for (int r = 0; r < drawn; ++r) {
      form.DrawPreviewRow(rows, r);
      form.UpdateSeparationView();
    }
    form.ShowFigures(kr::ComputeStatusFigures(job, 95'000), false);
    for (int page = 0; page < form.PageControl1->count(); ++page) {
      form.PageControl1->setCurrentIndex(page);
      // The tab's caption becomes part of the file name, so two tabs with the same caption would
      // overwrite each other's picture.
      QString name = form.PageControl1->tabText(page);
      name.replace(' ', '_');
      ok &= GrabScreen(form, dir, "Tprintstatusform-" + name);
    }
    form.CloseForGood();
  }
  {
    kr::ui::Tfspoolfile form;
    form.ShowQueueAndFile("CJ70", "poster.prn");
    form.ShowSize(1572864);
    form.SetTransferRunning(true);
    // 655360 of 1572864 bytes is 41.67 %, passed as 41 with the fraction dropped; the three
    // numbers must be changed together.
    form.ShowSent(655360, 41);
    ok &= GrabScreen(form, dir, "Tfspoolfile");
    form.SetTransferRunning(false);
    form.hide();
  }
  {
    kr::ui::Tfprogress form;
    form.Begin();
    form.Position(53);
    for (int t = 0; t <= 34; ++t) form.Tile(t);
    ok &= GrabScreen(form, dir, "Tfprogress");
    form.hide();
  }
  return ok;
}
