// Custom-drawn controls of the job windows: a looping animation, a needle
// gauge, a picture in a frame with its shadow, and a graph. Each tells the
// accessibility bus what it shows (value and text), so a screen reader and an
// end-to-end test can read it.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace kr::ui {

// Something that describes its current content for the accessibility bus.
class Describable {
 public:
  virtual ~Describable() = default;
  virtual QString AccessibleValueText() const = 0;
};

// A looping picture: a print head crossing a sheet. Runs while started.
class Animation final : public QWidget, public Describable {
  Q_OBJECT
 public:
  explicit Animation(QWidget* parent = nullptr);
  void Start();
  void Stop();
  bool Running() const { return Timer_.isActive(); }
  QString AccessibleValueText() const override { return Running() ? "running" : "stopped"; }
  QSize sizeHint() const override { return {104, 78}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer Timer_;
  int Frame_ = 0;
};

// A dial 0..100 with a needle.
class NeedleGauge final : public QWidget, public Describable {
  Q_OBJECT
 public:
  explicit NeedleGauge(QWidget* parent = nullptr);
  void SetValue(int v);
  int Value() const { return Value_; }
  QString AccessibleValueText() const override { return QString::number(Value_) + " %"; }
  QSize sizeHint() const override { return {120, 70}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int Value_ = 0;
};

// A picture centred in a frame of fixed size with a shadow 3 pixels right and
// down. The picture is the control's content; `Describe` says what it shows.
class PictureFrame final : public QWidget, public Describable {
  Q_OBJECT
 public:
  PictureFrame(QSize frame, QWidget* parent = nullptr);
  void SetImage(const QImage& image);  // 24-bit RGB
  QImage& Image() { return Image_; }
  const QImage& Image() const { return Image_; }
  void SetDescription(const QString& d) { Description_ = d; }
  QString AccessibleValueText() const override { return Description_; }
  // Where the picture sits in the frame: (frame - image) div 2.
  QPoint ImageOffset() const;
  QSize sizeHint() const override { return Frame_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QSize Frame_;
  QImage Image_;
  QString Description_;
};

// An off-screen picture the control copies when it paints (the ink-usage graph).
class GraphBox final : public QWidget, public Describable {
  Q_OBJECT
 public:
  GraphBox(QSize size, QWidget* parent = nullptr);
  QImage& Image() { return Image_; }
  void SetDescription(const QString& d) { Description_ = d; }
  QString AccessibleValueText() const override { return Description_; }
  QSize sizeHint() const override { return Image_.size(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage Image_;
  QString Description_;
};

// Registers the accessibility interfaces of the controls above (once).
void InstallAccessibleControls();

}  // namespace kr::ui
