/*
 * Checks how the plug-in's forms meet Qt: message boxes and their answers, the behaviour without a
 * display, the parent a form gets from the host's window id, and the text conversions for filters
 * and line breaks. A modal call blocks, so its handler is handed to WhenModal first and runs while
 * the box is open. The switch set by SetOffscreenFormsAllowed outlives a test, which is why the
 * test that turns it off turns it on again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <algorithm>

#include "job/plugin_instance.h"
#ifdef KR_HAVE_XCB
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>
#endif
#include "ui/qt_app.h"
#include "ui/qt_prompts.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

using uitest::WhenModal;

// One row of the button table: what is passed to Message, what the box must show, which button is
// pressed and the answer wanted. In the rows that offer a choice, Press differs from the default,
// so returning the default unasked would fail.
struct PromptCase {
  Buttons Set;
  Answer Default;
  QList<QMessageBox::StandardButton> Expected;
  QMessageBox::StandardButton Press;
  Answer Result;
};

TEST(QtPrompts, ShowsTheButtonsAndDefaultAndReturnsThePressedOne) {
  const PromptCase cases[] = {
      {Buttons::Ok, Answer::Ok, {QMessageBox::Ok}, QMessageBox::Ok, Answer::Ok},
      {Buttons::OkCancel, Answer::Cancel, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, Answer::Ok},
      {Buttons::YesNo, Answer::Yes, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, Answer::No},
      {Buttons::YesNoCancel, Answer::No, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       QMessageBox::Cancel, Answer::Cancel},
      {Buttons::AbortRetry, Answer::Retry, {QMessageBox::Abort, QMessageBox::Retry}, QMessageBox::Abort,
       Answer::Abort},
  };
  QtPrompts prompts;
  for (const PromptCase& c : cases) {
    QList<QMessageBox::StandardButton> shown;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString text;
    // Queued before Message, which does not return until the click at the end closes the box. What
    // the box showed is copied out here, because the checks run after the call.
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* b : box->buttons()) shown.push_back(box->standardButton(b));
      if (box->defaultButton()) defaultButton = box->standardButton(box->defaultButton());
      text = box->text();
      box->button(c.Press)->click();
    });
    const Answer a = prompts.Message("First line\rsecond\r\nthird", MessageKind::Confirmation, c.Set, c.Default);
    EXPECT_EQ(a, c.Result);
    // The order of buttons in a box follows the platform's style, so both lists are sorted and
    // only the set is compared.
    std::sort(shown.begin(), shown.end());
    QList<QMessageBox::StandardButton> expected = c.Expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // Translates the default answer into Qt's button; Retry is what remains after the five tests.
    EXPECT_EQ(defaultButton, QMessageBox::StandardButton(c.Default == Answer::Ok       ? QMessageBox::Ok
                                                         : c.Default == Answer::Cancel ? QMessageBox::Cancel
                                                         : c.Default == Answer::Yes    ? QMessageBox::Yes
                                                         : c.Default == Answer::No     ? QMessageBox::No
                                                         : c.Default == Answer::Abort  ? QMessageBox::Abort
                                                                                       : QMessageBox::Retry));
    // Carriage returns become real line breaks.
    EXPECT_EQ(text, "First line\nsecond\nthird");
  }
}

TEST(QtPrompts, WithoutADisplayNothingIsShownAndTheDefaultAnswers) {
  SetOffscreenFormsAllowed(false);
  EXPECT_FALSE(CanShowModal());
  EXPECT_NE(NoOperatorReason().find("No display"), std::string::npos) << NoOperatorReason();
  QtPrompts prompts;
  // Would block here if a box were shown: nothing answers it.
  EXPECT_EQ(prompts.Message("Abort Printing?", MessageKind::Confirmation, Buttons::YesNo, Answer::No), Answer::No);
  // No file chosen is an empty optional, not an empty path.
  EXPECT_FALSE(prompts.OpenFile({}).has_value());
  SetOffscreenFormsAllowed(true);
  EXPECT_FALSE(QApplication::activeModalWidget());
  EXPECT_TRUE(CanShowModal());
}

TEST(HostWindow, AWidgetOfThisProcessOwnsTheFormsAnythingElseLeavesThemUnowned) {
  Plugin plugin;
  InstallQtUi(plugin);
  QWidget host;
  // Asking for the id makes Qt create the native window; an unshown widget may have none yet.
  host.winId();
  QDialog form;
  // Ids that name no window of this process (nor, here, any window at all).
  const auto ours = static_cast<std::intptr_t>(host.winId());
  for (std::intptr_t bogus : {std::intptr_t(0x7ffffff0), std::intptr_t(-5), ours + 1000}) {
    plugin.Host.ParentWindow = bogus;
    AttachToHost(&form);
    EXPECT_EQ(form.parentWidget(), nullptr);
  }
  // The same form and call as in the loop, now with a real id, so the parent must come from
  // looking the id up among this process's widgets.
  plugin.Host.ParentWindow = static_cast<std::intptr_t>(host.winId());
  EXPECT_EQ(HostWidget(), &host);
  AttachToHost(&form);
  EXPECT_EQ(form.parentWidget(), &host);
  // Giving a widget a parent can turn it into an embedded child; the form must stay a window of
  // its own.
  EXPECT_TRUE(form.isWindow());
  form.setParent(nullptr);
  ShutdownQtUi();
}

#ifdef KR_HAVE_XCB
// A window of another client has no QWidget here, so parentWidget stays null and the tie exists
// one level down, between the QWindows.
TEST(HostWindow, AnX11WindowOfAnotherClientBecomesTheTransientParent) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (see the xvfb test)";
  // A window made directly on the X server, as another program's would be.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // A second connection makes this test a separate client for the server, distinct from Qt's own
  // connection.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t foreign = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, foreign, screen->root, 0, 0, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // A round trip, not just a flush: the server has made the window before the
  // plug-in's own connection asks about it (on a busy machine it had not).
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ASSERT_NE(x11, nullptr);
  Plugin plugin;
  InstallQtUi(plugin);
  QDialog form;
  plugin.Host.ParentWindow = static_cast<std::intptr_t>(foreign);
  AttachToHost(&form);
  EXPECT_EQ(form.parentWidget(), nullptr);
  ASSERT_NE(form.windowHandle(), nullptr);
  ASSERT_NE(form.windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(form.windowHandle()->transientParent()->winId(), static_cast<WId>(foreign));
  // An id the server does not know: no parent, no crash.
  QDialog other;
  // An id that was never created. Having no native window yet and having one without a transient
  // parent both count as unowned.
  plugin.Host.ParentWindow = static_cast<std::intptr_t>(foreign + 77);
  AttachToHost(&other);
  EXPECT_TRUE(!other.windowHandle() || !other.windowHandle()->transientParent());
  plugin.Host.ParentWindow = 0;
  ShutdownQtUi();
  xcb_destroy_window(c, foreign);
  xcb_disconnect(c);
}
#endif

// The input alternates description and pattern, split by "|". "All files|*" becomes "All files
// (*)", while a description that already ends in its patterns is not given them twice; entries are
// joined by ";;".
TEST(QtPrompts, FileFiltersBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilters("Profiles (*.icc *.ini)|*.icc;*.ini|All files|*"),
            "Profiles (*.icc *.ini);;All files (*)");
  EXPECT_EQ(QtNameFilters("Print files|*.prn"), "Print files (*.prn)");
  EXPECT_EQ(QtNameFilters(""), "");
}

// Each lone carriage return is one break and a CR LF pair is one as well, so "\r\r" gives two line
// feeds and "\r\n" gives one.
TEST(QtPrompts, LineBreaksAreNormalised) {
  EXPECT_EQ(NormaliseLineBreaks("a\r\rb\r\nc\nd"), "a\n\nb\nc\nd");
}

}  // namespace
}  // namespace kr::ui
