// What the status window costs a job: the job of bench/job (14173 pixels a row,
// three source rows repeated, error diffusion, 4 inks) printed to a file with
// the window shown (offscreen) and without any display, best of N runs each.
//
//   status_window_bench [--rows N] [--width W] [--runs R]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "ui/job_windows.h"
#include "ui/qt_app.h"

namespace {

// Prints the same job repeatedly through one plug-in instance, switching offscreen forms off and
// on, and compares the fastest time of each kind. main sets the environment, creates the
// application, installs the Qt interface and initialises the plug-in, in that order, then does a
// short untimed run. RunJob prepares the job before its clock starts and finalises it after the
// clock stops, so the figure covers opening the printer through closing it. A failed preparation
// or opening ends the process with status 1.
double RunJob(kr::Plugin& p, int width, int rows, const std::string& out) {
  p.Settings.OutputFileName.Assign(out);
  std::vector<std::uint8_t> ch[3][3];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) {
      ch[v][c].resize(width);
      // The pattern wraps at 256; for v = 2, c = 1, x = 37 it gives 2 + 170 + 40 = 212.
      for (int x = 0; x < width; ++x) ch[v][c][x] = static_cast<std::uint8_t>((x * (c + 1) / 37 + v * 85 + c * 40) & 255);
    }
  std::vector<std::uint8_t> code(width, 0);
  if (p.PreparePrintJob(width, rows, width, rows, 1, "bench")) {
    std::fprintf(stderr, "status_window_bench: %s\n", p.LastError.c_str());
    std::exit(1);
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (p.OpenPrinter() != 0) std::exit(1);
  p.StartDoc("bench");
  p.StartPage(1);
  for (int r = 0; r < rows; ++r) {
    // The source changes every 7 rows: 0 to 6 use the first, 7 to 13 the second, 14 to 20 the
    // third, and 21 starts again.
    const auto& c = ch[(r / 7) % 3];
    if (r % 7 == 0) p.PrintRow(c[0].data(), c[1].data(), c[2].data(), code.data(), width, -1);
    p.PrintRow(c[0].data(), c[1].data(), c[2].data(), code.data(), width, r);
  }
  p.EndPage();
  p.EndDoc();
  p.ClosePrinter();
  const auto t1 = std::chrono::steady_clock::now();
  p.FinalizePrintJob();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 2000, width = 14173, runs = 3;
  // Options are read in pairs, so a last option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rows") rows = std::atoi(argv[i + 1]);
    else if (a == "--width") width = std::atoi(argv[i + 1]);
    else if (a == "--runs") runs = std::atoi(argv[i + 1]);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("KESTRANE_QUIET", "1", 1);
  const std::string dir = std::string(KR_BENCH_BUILD_DIR) + "/bench";
  ::setenv("KESTRANE_REGISTRY", (dir + "/status-window-bench.ini").c_str(), 0);
  QApplication app(argc, argv);
  kr::Plugin plugin;
  kr::ui::InstallQtUi(plugin);
  kr::SetPrompts(std::make_unique<kr::ScriptedPrompts>());  // the no-profile warning answers itself
  plugin.InitializePlugin();
  const std::string out = dir + "/status-window-bench.prn";
  RunJob(plugin, width, 64, out);  // tables built and cached once
  double best[2] = {1e9, 1e9};
  bool shown = false;
  // Both kinds alternate within each pass, so slow drift in machine load or temperature falls on
  // both.
  for (int i = 0; i < runs; ++i)
    for (int window = 0; window < 2; ++window) {
      kr::ui::SetOffscreenFormsAllowed(window == 1);
      const double t = RunJob(plugin, width, rows, out);
      if (t < best[window]) best[window] = t;
      if (window == 1) shown = true;
    }
  // The cost is relative to the run without a window: 2.0 s against 2.1 s prints 5.00.
  std::printf("{\"width\":%d,\"rows\":%d,\"runs\":%d,\"without_window_s\":%.3f,\"with_window_s\":%.3f,"
              "\"window_cost_percent\":%.2f,\"window_shown\":%s}\n",
              width, rows, runs, best[0], best[1], (best[1] - best[0]) / best[0] * 100, shown ? "true" : "false");
  std::remove(out.c_str());
  // Runs while the application and plug-in still exist; on return, plugin is destroyed before app.
  kr::ui::ShutdownQtUi();
  return 0;
}
