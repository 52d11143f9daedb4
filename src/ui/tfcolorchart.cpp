/*
 * Shows a colour chart for a chosen hue, and can print it and save its colours as a list. HueAngle
 * holds the one current hue: the name list and the strip both set the spin box, and its
 * valueChanged signal leads through HueChanged to Redraw. During a drag on the strip the chart is
 * not redrawn until the button is released. PrintClick draws a separate chart at print size and
 * uses it for both the print callback and the saved list.
 */
#include "ui/tfcolorchart.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/bitmap.h"
#include "base/errors.h"
#include "base/numeric.h"
#include "graphics/canvas.h"
#include "graphics/colour_chart.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "ui/qt_app.h"

namespace kr::ui {

namespace {

// Redraw asks for a chart of exactly this size, so the view paints it without scaling.
constexpr int kChartViewWidth = 303, kChartViewHeight = 383;

// The path of the current profile wins over the name in the settings. Folder and last extension
// are dropped: "profiles/gloss.icc" gives "gloss".
std::string ProfileStem(const Plugin& p) {
  std::string path = p.Gamut.CurrentProfilePath;
  if (path.empty()) path = p.Settings.ProfileName.Str();
  return std::filesystem::path(path).stem().string();
}

}  // namespace

// --- Hue strip -----------------------------------------------------------

ChartHueStrip::ChartHueStrip(Plugin& plugin, QWidget* parent) : QWidget(parent), Plugin_(plugin) {
  setObjectName("HueStrip");
  setAccessibleName("Hue Strip");
  setMinimumSize(200, 24);
  setCursor(Qt::CrossCursor);
}

void ChartHueStrip::Build() {
  // At least one pixel each way keeps the canvas from being empty and the division by w defined.
  const int w = std::max(1, width()), h = std::max(1, height());
  Strip_ = NewCanvas(w, h, qRgb(255, 255, 255));
  for (int x = 0; x < w; ++x) {
    // The full circle is spread over the width: on a strip 360 pixels wide, column 90 stands for
    // 90 degrees and asks for the colour (65, 0, 150).
    const double a = x * 360.0 / w * kPi / 180;
    const Rgb8 c = Plugin_.Colour.JabToRgb({65, 150 * std::cos(a), 150 * std::sin(a)});
    FillRect(Strip_, QRect(x, 0, 1, h), qRgb(c.R, c.G, c.B));
  }
}

// Moves the marker without calling OnDrag, so Redraw can set the strip from the spin box without
// starting a loop.
void ChartHueStrip::SetHue(double degrees) {
  Hue_ = degrees;
  setAccessibleDescription(QString::number(degrees, 'f', 0));
  update();
}

double ChartHueStrip::HueAt(int x) const {
  const int w = std::max(1, width());
  // Clamping lets a drag run past either end and stay at 0 or 360. The result is in whole degrees:
  // on a strip 300 wide, x = 1 is 1.2 and gives 1, and x = 100 gives 120.
  return static_cast<double>(Round(std::clamp(x, 0, w) * 360.0 / w));
}

void ChartHueStrip::resizeEvent(QResizeEvent*) { Build(); }

void ChartHueStrip::paintEvent(QPaintEvent*) {
  if (Strip_.size() != size()) Build();
  QPainter p(this);
  p.drawImage(0, 0, Strip_);
  // Drawing white in XOR mode inverts the pixels underneath, so the marker takes its contrast from
  // the strip and needs no colour of its own.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1));
  const int x = static_cast<int>(Round(Hue_ * width() / 360.0));
  p.drawLine(x, 0, x, height() - 1);
  const int r = height() / 2;
  p.drawEllipse(QPoint(x, height() / 2), r, r);
}

void ChartHueStrip::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Set before OnDrag is called, because the call reaches HueChanged, which asks Dragging()
  // whether to hold back the chart.
  Dragging_ = true;
  SetHue(HueAt(e->position().toPoint().x()));
  if (OnDrag) OnDrag(Hue_);
}

void ChartHueStrip::mouseMoveEvent(QMouseEvent* e) {
  if (!Dragging_) return;
  SetHue(HueAt(e->position().toPoint().x()));
  if (OnDrag) OnDrag(Hue_);
}

// Releasing the left button ends the drag and triggers the chart drawing that was held back
// meanwhile.
void ChartHueStrip::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !Dragging_) return;
  Dragging_ = false;
  if (OnRelease) OnRelease();
}

// --- Chart view ----------------------------------------------------------

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setObjectName("ChartPreview");
  setAccessibleName("Color Chart");
  setFixedSize(kChartViewWidth, kChartViewHeight);
}

void ChartView::Show(const QImage& image) {
  Image_ = image;
  update();
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Image_);
}

// --- Dialog --------------------------------------------------------------

Tfcolorchart::Tfcolorchart(Plugin& plugin, QWidget* parent) : QDialog(parent), Plugin_(plugin) {
  setObjectName("Tfcolorchart");
  setWindowTitle("Custom Color Charts");
  auto* layout = new QVBoxLayout(this);

  auto* row = new QHBoxLayout;
  auto* nameLabel = new QLabel("Standard Colors", this);
  StandardColors = new QComboBox(this);
  StandardColors->setObjectName("StandardColors");
  StandardColors->setAccessibleName("Standard Colors");
  for (const ChartHue& h : kChartHues) StandardColors->addItem(h.Name);
  nameLabel->setBuddy(StandardColors);
  auto* hueLabel = new QLabel("Hue Angle:", this);
  HueAngle = new QDoubleSpinBox(this);
  HueAngle->setObjectName("HueAngle");
  HueAngle->setAccessibleName("Hue Angle:");
  HueAngle->setRange(0, 360);
  HueAngle->setSingleStep(15);
  HueAngle->setDecimals(2);
  hueLabel->setBuddy(HueAngle);
  row->addWidget(nameLabel);
  row->addWidget(StandardColors);
  row->addWidget(hueLabel);
  row->addWidget(HueAngle);
  layout->addLayout(row);

  Strip = new ChartHueStrip(plugin, this);
  Strip->setFixedHeight(24);
  layout->addWidget(Strip);
  Chart = new ChartView(this);
  layout->addWidget(Chart, 0, Qt::AlignHCenter);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  PrintButton = new QPushButton("Print", this);
  PrintButton->setObjectName("PrintButton");
  PrintButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(PrintButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  Status = new QLabel("Custom Color Chart", this);
  Status->setObjectName("StatusBar");
  Status->setAccessibleName("Status");
  layout->addWidget(Status);

  // activated fires for the operator's choice but not for setCurrentIndex, so HueChanged can
  // select the nearest name without the angle jumping to that name's own hue.
  connect(StandardColors, &QComboBox::activated, this, &Tfcolorchart::NameChosen);
  connect(HueAngle, &QDoubleSpinBox::valueChanged, this, [this] { HueChanged(); });
  connect(PrintButton, &QPushButton::clicked, this, &Tfcolorchart::PrintClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Going through the spin box keeps a single source for the hue. It emits valueChanged only when
  // the value differs, so moves within the same degree cause no further work.
  Strip->OnDrag = [this](double degrees) { HueAngle->setValue(degrees); };
  Strip->OnRelease = [this] { Redraw(); };

  // The name nearest to the starting hue.
  StandardColors->setCurrentIndex(NearestChartHue(Hue()));
  // The spin box still has its initial 0 and has emitted nothing, so the first chart has to be
  // drawn here.
  Redraw();
}

double Tfcolorchart::Hue() const { return HueAngle->value(); }

QString Tfcolorchart::HueTitle() const {
  return QString::fromStdString(FormatC("%s (%.0f)", StandardColors->currentText().toStdString().c_str(), Hue()));
}

void Tfcolorchart::NameChosen(int index) {
  if (index < 0 || index >= 12) return;
  // Nothing more is needed here: a changed angle reaches Redraw through HueChanged.
  HueAngle->setValue(kChartHues[index].Degrees);
}

// During a drag the name still follows the hue; the strip has already moved its own marker.
void Tfcolorchart::HueChanged() {
  StandardColors->setCurrentIndex(NearestChartHue(Hue()));
  if (!Strip->Dragging()) Redraw();
}

// Brings the strip, chart, status line and accessible description to the current hue together. The
// drawing code takes radians, so 180 degrees is passed as pi.
void Tfcolorchart::Redraw() {
  Strip->SetHue(Hue());
  const ColourChart chart =
      DrawColourChart(Plugin_.Colour, Plugin_.Gamut,
                      {.Width = Chart->width(), .Height = Chart->height(), .Name = HueTitle().toStdString(),
                       .Hue = Hue() * kPi / 180});
  Cusp_ = chart.Cusp;
  Chart->Show(chart.Image);
  const QString status = HueTitle() + QString::fromStdString(FormatC("  Cusp C*=%.0f", chart.Cusp));
  Status->setText(status);
  Chart->setAccessibleDescription(status);
}

void Tfcolorchart::PrintClick() {
  Prompts& prompts = GetPrompts();
  const std::string def = FormatC("%s_%s_(%.0f)", ProfileStem(Plugin_).c_str(),
                                  StandardColors->currentText().toStdString().c_str(), Hue());
  const auto answer = prompts.Input("Specify Color Chart Name",
                                    "Please enter a unique name to identify this chart.\n\n"
                                    "Note: The name should be a valid DOS filename.",
                                    def);
  // Cancelling or leaving the name empty ends the whole action, including the offer to save the
  // list.
  if (!answer || answer->empty()) return;
  std::string name;
  try {
    name = SanitiseChartName(*answer);
  } catch (const Error& e) {
    prompts.Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
    return;
  }

  // The chart on screen is not reused: this one has the print size, Lab-encoded pixels and the
  // colour list that SaveChartList needs.
  const ColourChart chart = DrawColourChart(Plugin_.Colour, Plugin_.Gamut,
                                            {.Width = kPrintChartWidth, .Height = kPrintChartHeight, .Name = name,
                                             .LabEncoded = true, .WithList = true, .Hue = Hue() * kPi / 180});
  if (prompts.Message("Print this Color Chart?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) ==
      Answer::Yes) {
    if (Plugin_.Host.Callback) {
      KRBitmap* bitmap = BitmapFromImage(chart.Image, 24);
      Plugin_.Host.Callback(2, reinterpret_cast<std::intptr_t>(bitmap), kPrintChartDpi, kPrintChartDpi);
      // The bitmap belongs to this method and is freed as soon as the callback returns, so a
      // callback must be finished with it by then.
      FreeBitmap(bitmap);
    } else {
      prompts.Message("The chart was not printed: the host has no print callback registered.", MessageKind::Warning,
                      Buttons::Ok, Answer::Ok);
    }
  }
  // Asked whether or not the chart was printed, so the list can be saved on its own.
  if (prompts.Message("Save Colors as Spot Color List?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) !=
      Answer::Yes)
    return;
  RegistryStore reg = Plugin_.Registry();
  const std::string file = ChartListPath(SystemFolder(reg, "ProfileDir"), name);
  std::error_code ec;
  // With an error code exists() does not throw: a path that cannot be checked counts as absent,
  // and the save below is still attempted.
  if (std::filesystem::exists(file, ec) &&
      prompts.Message("The color list \"" + name + "\" already exists.\nDo you want to replace it?",
                      MessageKind::Confirmation, Buttons::YesNo, Answer::No) != Answer::Yes)
    return;
  try {
    SaveChartList(file, chart.List);
  } catch (const Error&) {
    prompts.Message("Unable to Save File!\n\n" + file, MessageKind::Error, Buttons::Ok, Answer::Ok);
  }
}

void ShowColourChartDialog(Plugin& plugin, QWidget* parent) {
  if (!CanShowModal()) {
    // With nobody to see a dialog, the reason is recorded on the plug-in instead.
    plugin.Fail(NoOperatorReason());
    return;
  }
  Tfcolorchart dialog(plugin, parent);
  if (parent) {
    // A named object, so that the scope lasts until exec() has returned.
    FormScope scope;
    dialog.exec();
  } else {
    ExecModal(dialog);
  }
}

}  // namespace kr::ui
