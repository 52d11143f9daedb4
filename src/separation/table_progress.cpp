/*
 * Redraws a single progress line on standard error by returning to its start, and stays silent
 * when that is not a terminal.
 */
#include "separation/table_progress.h"

#include <unistd.h>

#include <cstdio>

namespace kr {

TerminalTableProgress::TerminalTableProgress() : Tty_(::isatty(STDERR_FILENO) == 1) {}

void TerminalTableProgress::Begin() {
  Open_ = true;
  Last_ = -1;
  Position(0);
}

void TerminalTableProgress::Position(int percent) {
  // Repeated percentages are not redrawn; Begin sets Last_ to -1 so its 0 gets through.
  if (!Tty_ || !Open_ || percent == Last_) return;
  Last_ = percent;
  std::fprintf(stderr, "\rBuilding Lookup Tables... %3d%%", percent);
  std::fflush(stderr);
}

void TerminalTableProgress::End() {
  if (Tty_ && Open_) {
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  Open_ = false;
}

}  // namespace kr
