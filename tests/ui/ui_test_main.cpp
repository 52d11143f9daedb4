// GoogleTest main for the window tests: an offscreen Qt application owned by
// the test, as a windowed host would own its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/qt_app.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("KESTRANE_QUIET", "1", 1);
  QApplication app(argc, argv);
  kr::ui::SetOffscreenFormsAllowed(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
