/*
 * Exercises a line edit that holds a length in millimetres and shows it in a chosen unit. Typed
 * text becomes the value only on a commit, by Enter or by losing the focus; text that is refused
 * gives way to the last good value. The tests cover unit conversion, events, range limits, the
 * clipboard, and the focus rules between two edits and a button.
 */
#include "ui/tmm_num_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <memory>

namespace kr::ui {
namespace {

// A window with two length edits and a button, shown and active.
struct Window {
  // Declared first because the initialisers below use it as parent. It owns the edits and the
  // button through Qt, so the raw pointers must not be deleted.
  std::unique_ptr<QWidget> W = std::make_unique<QWidget>();
  TmmNumEdit* A = new TmmNumEdit(W.get());
  TmmNumEdit* B = new TmmNumEdit(W.get());
  QPushButton* Button = new QPushButton("OK", W.get());
  Window() {
    auto* l = new QVBoxLayout(W.get());
    l->addWidget(A);
    l->addWidget(B);
    l->addWidget(Button);
    W->show();
    QApplication::setActiveWindow(W.get());
    // Focus changes only reach the edits while their window is active, so the focus test depends
    // on this.
    EXPECT_TRUE(QTest::qWaitForWindowActive(W.get()));
  }
  // Runs several rounds because handling one focus change can queue another.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

TEST(TmmNumEdit, ShowsMillimetresInTheDisplayUnit) {
  TmmNumEdit e;
  EXPECT_EQ(e.text(), "0.0 mm");
  EXPECT_EQ(e.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(e.sizeHint().width(), 100);
  e.SetValue(1257);
  e.SetNumberFormat(LengthUnit::uin);
  // Only the display changes: 1257 / 25.4 = 49.488, while the value stays in millimetres.
  EXPECT_EQ(e.text(), "49.488 in");
  EXPECT_EQ(e.toolTip(), "1257.0 mm\n49.488 inches\n4.124 feet\n1.375 Yards");
  EXPECT_EQ(TmmNumEdit::Version(), "2.50.00.00");
}

TEST(TmmNumEdit, EnterCommitsTypedUnitsAndFiresEvents) {
  TmmNumEdit e;
  int valid = 0, enter = 0;
  e.OnValidEntry = [&] { ++valid; };
  e.OnEnterPress = [&] { ++enter; };
  e.setText("8.5\"");
  QTest::keyClick(&e, Qt::Key_Return);
  // 8.5 inches * 25.4 = 215.9 mm. A unit typed with a number converts the value but leaves the
  // display in millimetres.
  EXPECT_FLOAT_EQ(e.Value(), 215.9f);
  EXPECT_EQ(e.text(), "215.9 mm");
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(enter, 1);
  QTest::keyClick(&e, Qt::Key_Enter);  // unchanged, but Enter always reports a valid entry
  EXPECT_EQ(valid, 2);
  e.Commit(false);  // unchanged and not from Enter: no event
  EXPECT_EQ(valid, 2);

  e.setText("in");  // a unit word changes only the display
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_FLOAT_EQ(e.Value(), 215.9f);
  EXPECT_EQ(e.text(), "8.500 in");

  e.setText("rubbish 1.2.3");  // not a number: the value stays
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(e.text(), "8.500 in");

  e.setText("99");
  QTest::keyClick(&e, Qt::Key_Escape);  // discards the typing
  EXPECT_EQ(e.text(), "8.500 in");
  EXPECT_FLOAT_EQ(e.Value(), 215.9f);
}

TEST(TmmNumEdit, OutOfRangeClampsOrReportsAndReadOnlyIgnoresKeys) {
  TmmNumEdit e;
  e.SetMaxValue(1320);
  e.SetMinValue(10);
  e.SetMinValue(2000);  // above the maximum: ignored
  EXPECT_EQ(e.MinValue(), 10);
  e.SetValue(500);
  // 2 m is 2000 mm, above the maximum of 1320, so the edit goes back to 500 and not to the nearest
  // limit.
  e.setText("2 m");
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_FLOAT_EQ(e.Value(), 500);
  EXPECT_EQ(e.text(), "500.0 mm");

  int invalid = 0;
  e.OnInvalidEntry = [&] { ++invalid; };
  // Below the minimum of 10. With a handler set, the entry is reported once and the old text still
  // returns.
  e.setText("1 mm");
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(e.text(), "500.0 mm");

  e.setReadOnly(true);
  e.setText("7");
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_FLOAT_EQ(e.Value(), 500);
}

TEST(TmmNumEdit, OutOfRangeTakesTheFocusBackButNotFromAnotherEdit) {
  Window w;
  for (TmmNumEdit* e : {w.A, w.B}) {
    e->SetMinValue(0);
    e->SetMaxValue(100);
    e->SetValue(50);
  }
  // To a button: the edit takes the focus back.
  w.A->setFocus();
  Window::Settle();
  w.A->setText("500");
  w.Button->setFocus(Qt::TabFocusReason);
  Window::Settle();
  EXPECT_EQ(QApplication::focusWidget(), w.A);
  EXPECT_EQ(w.A->text(), "50.0 mm");

  // Both edits out of range: the focus settles on the edit that got it.
  w.A->setText("500");
  w.B->setText("700");
  // A loses the focus with a bad entry and is reset, but must not pull the focus back from B. B
  // holds a bad entry too, so otherwise the two could keep taking it from each other.
  w.B->setFocus(Qt::TabFocusReason);
  Window::Settle();
  EXPECT_EQ(QApplication::focusWidget(), w.B);
  w.Button->setFocus(Qt::TabFocusReason);
  Window::Settle();
  EXPECT_EQ(QApplication::focusWidget(), w.B);
  // A hundred more event rounds would bring out a focus that still moves back and forth.
  for (int i = 0; i < 20; ++i) Window::Settle();
  EXPECT_EQ(QApplication::focusWidget(), w.B);
  EXPECT_EQ(w.A->text(), "50.0 mm");
  EXPECT_EQ(w.B->text(), "50.0 mm");
  EXPECT_FLOAT_EQ(w.A->Value(), 50);
  EXPECT_FLOAT_EQ(w.B->Value(), 50);
}

TEST(TmmNumEdit, ClipboardStripsUnitsAndPasteReplacesTheSelection) {
  TmmNumEdit e;
  e.SetValue(1257);
  e.selectAll();
  QTest::keySequence(&e, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "1257.0");
  QApplication::clipboard()->setText("3 cm");
  e.selectAll();
  QTest::keySequence(&e, QKeySequence::Paste);
  // Paste inserts the text with its unit; the conversion to 30 mm waits for Return.
  EXPECT_EQ(e.text(), "3 cm");
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_FLOAT_EQ(e.Value(), 30);
  e.selectAll();
  QTest::keySequence(&e, QKeySequence::Cut);
  EXPECT_EQ(QApplication::clipboard()->text(), "30.0");
  EXPECT_EQ(e.text(), "");
}

}  // namespace
}  // namespace kr::ui
