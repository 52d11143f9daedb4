/*
 * Shows the stages of a run on standard error. Stage closes the stage before it and restarts the
 * count, Step counts and redraws when the whole percentage changes, and Done prints the time
 * taken. The lock guards the drawing and the stage's state, while the count is atomic so that
 * workers can raise it without waiting.
 */
#include "progress.h"

#include <cstdio>

namespace kr::orvane {

Progress::Progress(bool enabled, bool terminal) : Enabled_(enabled), Terminal_(terminal) {}

Progress::~Progress() { Done(); }

void Progress::Stage(const std::string& name, int steps) {
  // Done takes the same non-recursive lock, so it has to run before the lock is taken here.
  Done();
  std::lock_guard<std::mutex> lock(Lock_);
  Name_ = name;
  Steps_ = steps;
  Done_ = 0;
  Shown_ = -1;
  Open_ = true;
  Start_ = std::chrono::steady_clock::now();
  if (!Enabled_) return;
  std::fprintf(stderr, Terminal_ ? "\r  %s..." : "  %s...", Name_.c_str());
  std::fflush(stderr);
}

void Progress::Step() {
  const int done = ++Done_;
  if (!Enabled_ || !Terminal_ || Steps_ <= 0) return;
  const int percent = done * 100 / Steps_;
  std::lock_guard<std::mutex> lock(Lock_);
  if (percent != Shown_) Draw(percent);
}

void Progress::Draw(int percent) {
  Shown_ = percent;
  std::fprintf(stderr, "\r  %s... %3d%%", Name_.c_str(), percent);
  std::fflush(stderr);
}

void Progress::Done() {
  std::lock_guard<std::mutex> lock(Lock_);
  // Makes a second call harmless, so the destructor may follow an explicit Done.
  if (!Open_) return;
  Open_ = false;
  if (!Enabled_) return;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
  // The trailing blanks wipe out what is left of a longer percentage line.
  if (Terminal_) std::fprintf(stderr, "\r  %s... done (%.1f s)    \n", Name_.c_str(), s);
  else std::fprintf(stderr, " done (%.1f s)\n", s);
  std::fflush(stderr);
}

}  // namespace kr::orvane
