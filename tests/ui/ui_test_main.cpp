// GoogleTest main for the window tests: an offscreen Qt application owned by
// the test, as a windowed host would own its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/qt_app.h"

int main(int argc, char** argv) {
  // KR_UI_TEST_PLATFORM=xcb runs the tests on an X server (xvfb) instead.
  const char* platform = std::getenv("KR_UI_TEST_PLATFORM");
  ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
  ::setenv("KESTRANE_QUIET", "1", 1);
  QApplication app(argc, argv);
  kr::ui::SetOffscreenFormsAllowed(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
