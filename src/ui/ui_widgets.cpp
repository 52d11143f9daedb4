/*
 * Draws four small controls and describes them to assistive software. Setters store their state
 * and call update(), and paintEvent later draws from that state alone. For accessibility, Factory
 * wraps a control in an AccessibleControl, which asks it for its text through Describable and, for
 * the gauge, for its number. Qt asks Factory only after InstallAccessibleControls has registered
 * it.
 */
#include "ui/ui_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>

namespace kr::ui {

Animation::Animation(QWidget* parent) : QWidget(parent) {
  setFixedSize(104, 78);
  Timer_.setInterval(120);
  connect(&Timer_, &QTimer::timeout, this, [this] {
    Frame_ = (Frame_ + 1) % 16;
    update();
  });
}

void Animation::Start() {
  // Starting an active QTimer begins its interval anew, so without the test frequent calls could
  // hold the picture still.
  if (!Timer_.isActive()) Timer_.start();
}

void Animation::Stop() { Timer_.stop(); }

void Animation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 255));
  // The sheet, the rows printed so far and the head on its rail.
  p.setPen(QColor(128, 128, 128));
  p.drawRect(12, 20, 80, 52);
  // One more row per frame, 3 pixels apart: frame 0 shows an empty sheet, frame 5 rows at y = 0 to
  // 12, frame 15 fifteen rows.
  const int rows = Frame_ * 3;
  for (int y = 0; y < rows && y < 50; y += 3) {
    static const QColor inks[4] = {QColor(0, 160, 230), QColor(230, 0, 140), QColor(250, 220, 0), QColor(30, 30, 30)};
    p.fillRect(14, 22 + y, 76, 2, inks[(y / 3) % 4]);
  }
  p.fillRect(4, 8, 96, 4, QColor(90, 90, 90));
  // A triangle wave over 8 frames: x runs 8, 28, 48, 68, 88 and back over 68, 48, 28, so the head
  // crosses and returns twice per loop of 16 frames.
  const int headX = 8 + (Frame_ % 8 < 4 ? Frame_ % 8 : 8 - Frame_ % 8) * 20;
  p.fillRect(headX, 4, 16, 12, QColor(40, 60, 120));
}

NeedleGauge::NeedleGauge(QWidget* parent) : QWidget(parent) { setMinimumSize(100, 60); }

void NeedleGauge::SetValue(int v) {
  v = v < 0 ? 0 : (v > 100 ? 100 : v);
  if (v == Value_) return;
  // Stored before the event goes out, so a client that reads the value in answer gets the new one.
  Value_ = v;
  update();
  QAccessibleValueChangeEvent ev(this, Value_);
  QAccessible::updateAccessibility(&ev);
}

void NeedleGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int r = std::min(width() / 2, height()) - 6;
  const QPointF c(width() / 2.0, height() - 4.0);
  p.setPen(QPen(QColor(64, 64, 64), 2));
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock; this is the upper
  // half circle.
  p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 0, 180 * 16);
  for (int i = 0; i <= 10; ++i) {
    const double a = M_PI * (1 - i / 10.0);
    p.drawLine(QPointF(c.x() + (r - 5) * std::cos(a), c.y() - (r - 5) * std::sin(a)),
               QPointF(c.x() + r * std::cos(a), c.y() - r * std::sin(a)));
  }
  // Maps 0 to the left end (pi) and 100 to the right (0); 25 gives 0.75 pi, up and to the left.
  // The sine is subtracted because y grows downwards.
  const double a = M_PI * (1 - Value_ / 100.0);
  p.setPen(QPen(QColor(200, 0, 0), 2));
  p.drawLine(c, QPointF(c.x() + (r - 8) * std::cos(a), c.y() - (r - 8) * std::sin(a)));
}

PictureFrame::PictureFrame(QSize frame, QWidget* parent) : QWidget(parent), Frame_(frame) { setFixedSize(frame); }

void PictureFrame::SetImage(const QImage& image) {
  Image_ = image;
  update();
}

// A picture larger than the frame gets a negative offset and is cropped on both sides: 140 wide in
// 100 starts at -20.
QPoint PictureFrame::ImageOffset() const {
  return {(Frame_.width() - Image_.width()) / 2, (Frame_.height() - Image_.height()) / 2};
}

void PictureFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (Image_.isNull()) return;
  const QPoint o = ImageOffset();
  p.fillRect(QRect(o + QPoint(3, 3), Image_.size()), QColor(128, 128, 128));
  p.drawImage(o, Image_);
}

// The picture is filled white because a new QImage holds undefined pixels. Drawing into Image()
// does not repaint the control; the caller has to call update().
GraphBox::GraphBox(QSize size, QWidget* parent)
    : QWidget(parent), Image_(size, QImage::Format_RGB888) {
  Image_.fill(Qt::white);
  setFixedSize(size);
}

void GraphBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Image_);
}

namespace {

// Name and description as set on the widget; value and text from the control.
class AccessibleControl final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  AccessibleControl(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    // Every adapter inherits the value interface, but only a gauge has a number to offer. The cast
    // picks the right base subobject before the pointer becomes void*.
    if (t == QAccessible::ValueInterface && qobject_cast<NeedleGauge*>(widget()))
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return Control()->AccessibleValueText();
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
      return Control()->AccessibleValueText();
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override {
    auto* g = qobject_cast<NeedleGauge*>(widget());
    return g ? g->Value() : 0;
  }
  void setCurrentValue(const QVariant&) override {}  // read only
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  // Describable is no QObject, hence dynamic_cast. The result is used untested, which holds
  // because Factory accepts only the four classes that implement Describable.
  const Describable* Control() const { return dynamic_cast<const Describable*>(widget()); }
};

// The key is the class name from the meta object, namespace included, so renaming a control means
// changing it here too. A null result leaves the object to Qt's other factories.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
  QWidget* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  if (key == "kr::ui::NeedleGauge") return new AccessibleControl(w, QAccessible::ProgressBar);
  if (key == "kr::ui::PictureFrame" || key == "kr::ui::Animation") return new AccessibleControl(w, QAccessible::Graphic);
  if (key == "kr::ui::GraphBox") return new AccessibleControl(w, QAccessible::Chart);
  return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
  static bool done = false;
  if (done) return;
  done = true;
  QAccessible::installFactory(&Factory);
}

}  // namespace kr::ui
