// The "Custom Color Charts" dialog: the operator picks a hue by name, angle or
// on the hue strip, sees the chart of that hue, prints it through the host and
// saves its colours as a named colour list in ProfileDir/ColorCharts.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QLabel;

namespace kr {
class Plugin;
}

namespace kr::ui {

// The hue strip: every column the colour of its hue; the current hue marked by
// an inverted line and circle. Pressing and dragging chooses a hue.
class ChartHueStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ChartHueStrip(Plugin& plugin, QWidget* parent = nullptr);
  void SetHue(double degrees);
  double Hue() const { return Hue_; }
  bool Dragging() const { return Dragging_; }
  std::function<void(double degrees)> OnDrag;  // while pressed
  std::function<void()> OnRelease;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Build();
  double HueAt(int x) const;
  Plugin& Plugin_;
  QImage Strip_;
  double Hue_ = 0;
  bool Dragging_ = false;
};

// The chart preview (a paint box of 303 × 383).
class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);
  void Show(const QImage& image);
  const QImage& Image() const { return Image_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage Image_;
};

class Tfcolorchart : public QDialog {
  Q_OBJECT

 public:
  explicit Tfcolorchart(Plugin& plugin, QWidget* parent = nullptr);

  QComboBox* StandardColors = nullptr;
  QDoubleSpinBox* HueAngle = nullptr;
  ChartHueStrip* Strip = nullptr;
  ChartView* Chart = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QLabel* Status = nullptr;

  double Hue() const;
  double Cusp() const { return Cusp_; }
  // "Print": name, print through the host, save the colour list.
  void PrintClick();

 private:
  void NameChosen(int index);
  void HueChanged();
  void Redraw();
  QString HueTitle() const;

  Plugin& Plugin_;
  double Cusp_ = 0;
  bool Choosing_ = false;
};

// Shows the dialog modally (nothing when no operator can see it).
void ShowColourChartDialog(Plugin& plugin, QWidget* parent = nullptr);

}  // namespace kr::ui
