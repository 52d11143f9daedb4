// TmmNumEdit: a one-line edit for lengths. It holds its value in millimetres,
// shows it in a chosen unit and reads a unit written after the number.
#pragma once

#include <QLineEdit>
#include <functional>

#include "base/metric_number.h"

namespace kr::ui {

class TmmNumEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TmmNumEdit(QWidget* parent = nullptr);

  float Value() const { return Value_; }
  // Stores `mm`, sets the hint and rewrites the text when it differs.
  void SetValue(float mm);

  LengthUnit NumberFormat() const { return Unit_; }
  void SetNumberFormat(LengthUnit unit);

  double MinValue() const { return Min_; }
  double MaxValue() const { return Max_; }
  // A minimum above the maximum (or a maximum below the minimum) is ignored;
  // both 0 means no range.
  void SetMinValue(double mm);
  void SetMaxValue(double mm);

  int Decimals() const { return Decimals_; }
  void SetDecimals(int decimals);

  bool AutoSelect() const { return AutoSelect_; }
  void SetAutoSelect(bool on) { AutoSelect_ = on; }

  static QString Version() { return QStringLiteral("2.50.00.00"); }

  // Events. OnInvalidEntry, when assigned, replaces the clamping and the beep.
  std::function<void()> OnValidEntry;
  std::function<void()> OnInvalidEntry;
  std::function<void()> OnEnterPress;

  // Reads the text into the value (run on focus loss and on Enter).
  void Commit(bool fromEnter = false);

  // The clipboard rules: copy and cut strip separators, blanks and 'm'; paste
  // replaces the selection as if typed.
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Rewrite();
  void OutOfRange(bool mayTakeFocus);

  float Value_ = 0;
  float OldValue_ = 0;
  LengthUnit Unit_ = LengthUnit::umm;
  double Min_ = 0;
  double Max_ = 0;
  int Decimals_ = kLengthUnitDecimals;
  bool AutoSelect_ = true;
  bool KeepSelectionOnClick_ = false;
};

}  // namespace kr::ui
