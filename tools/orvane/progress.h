// Progress of the compiler's stages on standard error: a percentage redrawn in
// place on a terminal, one line per stage otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace kr::orvane {

class Progress {
 public:
  // `enabled` false: nothing is shown. `terminal`: redraw percentages in place.
  Progress(bool enabled, bool terminal);
  ~Progress();

  // Starts a stage of `steps` steps (0: no percentage).
  void Stage(const std::string& name, int steps = 0);
  // One more step done; safe to call from worker threads.
  void Step();
  // Ends the current stage.
  void Done();

 private:
  void Draw(int percent);
  bool Enabled_, Terminal_;
  std::string Name_;
  int Steps_ = 0;
  std::atomic<int> Done_{0};
  int Shown_ = -1;
  bool Open_ = false;
  std::chrono::steady_clock::time_point Start_;
  std::mutex Lock_;
};

}  // namespace kr::orvane
