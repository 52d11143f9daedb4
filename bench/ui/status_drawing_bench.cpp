// The status window's per-row drawing: DrawPreviewRow + UpdateSeparationView
// for one preview row, preview 320 pixels wide, 6 planes, halfway down the page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "separation/row_separation.h"
#include "ui/print_status_form.h"

namespace {

// Draws the first 100 of 200 preview rows untimed, then times one row plus the separation view per
// iteration, cycling through rows 100 to 199 so the page stays at least half full. The application
// and its arguments are static because the library calls this function repeatedly, while Qt allows
// one QApplication and keeps references to argc and argv.
void BM_PreviewRowAndSeparationView(benchmark::State& state) {
  static int argc = 1;
  static char arg0[] = "status_drawing_bench";
  static char* argv[] = {arg0, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  const int w = static_cast<int>(state.range(0)), h = 200;
  kr::RowBuffers rows;
  rows.InkCount = 6;
  rows.PreviewWidth = w;
  rows.PreviewHeight = h;
  for (int p = 0; p < 6; ++p) {
    rows.PreviewPlanes[p].resize(static_cast<std::size_t>(w) * h + 8);
    // Each plane steps at its own rate, 3 for plane 0 up to 8 for plane 5, so their contents
    // differ.
    for (std::size_t i = 0; i < rows.PreviewPlanes[p].size(); ++i)
      rows.PreviewPlanes[p][i] = static_cast<std::uint8_t>((i * (p + 3)) & 255);
  }
  kr::JobStatus job{};
  job.XResolution = job.YResolution = 360;
  kr::ui::Tprintstatusform form;
  form.Prepare(job, kr::PreviewGeometry{w, h, 6});
  for (int r = 0; r < h / 2; ++r) form.DrawPreviewRow(rows, r);
  int r = h / 2;
  for (auto _ : state) {
    form.DrawPreviewRow(rows, r);
    form.UpdateSeparationView();
    r = r + 1 < h ? r + 1 : h / 2;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewRowAndSeparationView)->Arg(210)->Arg(320)->Unit(benchmark::kMicrosecond);

}  // namespace
