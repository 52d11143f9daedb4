/*
 * Holds a length as a float in millimetres and shows it as formatted text. Typed text stays mere
 * text until Enter or a loss of focus runs Commit, which restores the old text, switches the unit,
 * stores the number or hands over to OutOfRange. Rewrite builds the text from the value, unit and
 * decimals, so those three fields, not the text, are the state to change. A click that brings the
 * focus passes through focusInEvent and then mousePressEvent, which share one flag.
 */
#include "ui/tmm_num_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kr::ui {

TmmNumEdit::TmmNumEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignRight);
  resize(100, sizeHint().height());
  SetValue(0);
  Rewrite();
}

QSize TmmNumEdit::sizeHint() const { return {100, QLineEdit::sizeHint().height()}; }

// The comparison matters: setText drops the selection, the caret position and the undo history
// even when the text is the same.
void TmmNumEdit::Rewrite() {
  const QString shown = QString::fromStdString(FormatLength(Value_, Unit_, Decimals_));
  if (text() != shown) setText(shown);
}

void TmmNumEdit::SetValue(float mm) {
  Value_ = mm;
  setToolTip(QString::fromStdString(LengthHint(mm)));
  Rewrite();
}

void TmmNumEdit::SetNumberFormat(LengthUnit unit) {
  Unit_ = unit;
  Rewrite();
}

// A maximum of 0 counts as not set, so the minimum may come first. To move a range, set the outer
// bound first: from 10..50 to 60..100, SetMinValue(60) is ignored until the maximum is 100.
void TmmNumEdit::SetMinValue(double mm) {
  if (mm > Max_ && Max_ != 0) return;
  Min_ = mm;
}

void TmmNumEdit::SetMaxValue(double mm) {
  if (mm < Min_) return;
  Max_ = mm;
}

void TmmNumEdit::SetDecimals(int decimals) {
  Decimals_ = NormaliseLengthDecimals(decimals, maxLength());
  Rewrite();
}

void TmmNumEdit::Commit(bool fromEnter) {
  const LengthEntry entry = ParseLengthEntry(text().toStdString(), Unit_);
  if (entry.What == LengthEntry::Kind::Keep) {
    Rewrite();
    return;
  }
  // Only the display changes here; the millimetres stay, so OnValidEntry is not called.
  if (entry.What == LengthEntry::Kind::Unit) {
    SetNumberFormat(entry.Unit);
    return;
  }
  if (LengthInRange(entry.Mm, Min_, Max_)) {
    OldValue_ = Value_;
    SetValue(entry.Mm);
    // Enter always reports, but a loss of focus only from a change of 0.1 mm on: 10 to 10.05 is
    // stored without a call.
    if (fromEnter || std::fabs(double(Value_) - double(OldValue_)) >= 0.1)
      if (OnValidEntry) OnValidEntry();
    return;
  }
  OutOfRange(!fromEnter);
}

void TmmNumEdit::OutOfRange(bool mayTakeFocus) {
  if (OnInvalidEntry) {
    Rewrite();
    OnInvalidEntry();
    return;
  }
  // Clamps the stored value, not the typed one: with 10..50 and 20 stored, typing 70 brings back
  // 20. A value stored before the range was set may move to a bound.
  SetValue(static_cast<float>(std::clamp<double>(Value_, Min_, Max_)));
  QApplication::beep();
  if (!mayTakeFocus) return;
  // Take the focus back, but never from another length edit: two edits out of
  // range would otherwise hand the focus to each other for ever.
  QPointer<TmmNumEdit> self(this);
  // Waits for the event loop, because the focus is still changing hands during focusOutEvent and
  // focusWidget() must name its final holder.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible() || !self->isEnabled()) return;
    QWidget* holder = QApplication::focusWidget();
    if (holder == self || qobject_cast<TmmNumEdit*>(holder)) return;
    self->setFocus(Qt::OtherFocusReason);
  });
}

void TmmNumEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  KeepSelectionOnClick_ = false;
  // Leaving the window (another application, a menu) is no leaving of the field.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  Commit(false);
}

void TmmNumEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (AutoSelect_) {
    selectAll();
    KeepSelectionOnClick_ = event->reason() == Qt::MouseFocusReason;
  }
}

// Qt gives the focus before it delivers the press. The base class would then place the caret and
// drop the selection made by focusInEvent, so that first left press selects all again instead.
void TmmNumEdit::mousePressEvent(QMouseEvent* event) {
  if (KeepSelectionOnClick_ && event->button() == Qt::LeftButton) {
    KeepSelectionOnClick_ = false;
    selectAll();
    event->accept();
    return;
  }
  KeepSelectionOnClick_ = false;
  QLineEdit::mousePressEvent(event);
}

void TmmNumEdit::keyPressEvent(QKeyEvent* event) {
  if (isReadOnly()) {
    event->accept();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Accepted, as Escape is below, so that a surrounding dialog does not press its default
      // button or close. Commit runs first, so OnEnterPress sees the new value; it is called even
      // when the entry was refused.
      event->accept();
      Commit(true);
      if (OnEnterPress) OnEnterPress();
      return;
    case Qt::Key_Escape:
      event->accept();
      Rewrite();
      return;
    default: break;
  }
  if (event->matches(QKeySequence::Copy)) {
    event->accept();
    CopyToClipboard();
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    event->accept();
    CutToClipboard();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    event->accept();
    PasteFromClipboard();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TmmNumEdit::CopyToClipboard() {
  if (!hasSelectedText()) return;
  QApplication::clipboard()->setText(QString::fromStdString(LengthClipboardText(selectedText().toStdString())));
}

void TmmNumEdit::CutToClipboard() {
  if (!hasSelectedText() || isReadOnly()) return;
  CopyToClipboard();
  del();
}

void TmmNumEdit::PasteFromClipboard() {
  if (isReadOnly()) return;
  if (hasSelectedText()) del();
  insert(QApplication::clipboard()->text());
}

void TmmNumEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const bool editable = !isReadOnly();
  menu.addAction(tr("Cu&t"), this, &TmmNumEdit::CutToClipboard)->setEnabled(editable && hasSelectedText());
  menu.addAction(tr("&Copy"), this, &TmmNumEdit::CopyToClipboard)->setEnabled(hasSelectedText());
  menu.addAction(tr("&Paste"), this, &TmmNumEdit::PasteFromClipboard)
      ->setEnabled(editable && !QApplication::clipboard()->text().isEmpty());
  menu.addSeparator();
  menu.addAction(tr("Select &All"), this, &QLineEdit::selectAll)->setEnabled(!text().isEmpty());
  menu.exec(event->globalPos());
}

}  // namespace kr::ui
