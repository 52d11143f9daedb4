/*
 * Lets the operator edit a GCR record through spin boxes and presets while a graph follows the
 * changes. The dialog works directly on the caller's record: a spin box edit goes through
 * SpinChanged into Working_, a preset or Reset changes Working_ and goes back to the controls
 * through Fill, and both paths end in Redraw. Filling_ keeps those two directions from feeding
 * each other. Because the edits are live, ShowBlackGenerationDialog keeps its own copy and puts it
 * back unless the dialog is accepted.
 */
#include "ui/tf_black_generation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <array>

#include "base/numeric.h"
#include "graphics/black_generation_graph.h"
#include "ui/qt_app.h"

namespace kr::ui {

namespace {

constexpr const char* kStatusStart = "Black Generation Module V1.0";

const char* const kCyanKeyHint[] = {"The blue area of the graph represents the range of ",
                                    "black values that is comprised solely of black ink.",
                                    " ",
                                    "There is no black generation in this area.",
                                    "  ",
                                    "It is useful to set this value for the darker regions to ",
                                    "minimize the amount of ink required for very dark",
                                    "colors."};
const char* const kYellowKeyHint[] = {"The yllow area of the graph represents the range of ",
                                      "black values that is comprised solely of neutral",
                                      "combinations of cyan, magenta and yellow ink.",
                                      " ",
                                      "There is total black generation in this area.",
                                      "  ",
                                      "It is useful to set this value for the lighter regions to ",
                                      "minimize the amount of black ink used in lighter",
                                      "colors, as they can look dirty as a result of the",
                                      "black specs, in contrast to the equivilant amount",
                                      "of CMY combinations."};

// N is deduced from the array, so a hint can gain or lose lines without a count to keep in step.
template <std::size_t N>
QString Lines(const char* const (&lines)[N]) {
  QStringList l;
  for (const char* s : lines) l << QString::fromLatin1(s);
  return l.join('\n');
}

// The presets of the list, after item 0 "Current Settings".
struct Preset {
  const char* Item;
  const GcrRecord* Record;
};
// The order is the order of the list: item i takes entry i - 1, so item 3 is "Light BG (small
// CMY)". PresetChosen depends on this offset.
const std::array<Preset, 5> kPresets{{{"Standard Mode", &GcrStandard},
                                      {"No BG ( K only)", &GcrNoBg},
                                      {"Light BG (small CMY)", &GcrLight},
                                      {"Heavy BG (more CMY)", &GcrHeavy},
                                      {"Total BG (all CMY, no K)", &GcrTotal}}};

// Exposes the graph's values to assistive technology.
class GraphAccessible : public QAccessibleWidget {
 public:
  explicit GraphAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
  QString text(QAccessible::Text t) const override {
    // The values also as the description, which every reader of the bus shows.
    if (t == QAccessible::Value || t == QAccessible::Description)
      return static_cast<BlackGenerationGraphView*>(widget())->ValueText();
    // The other texts, such as the name set with setAccessibleName, come from the base class.
    return QAccessibleWidget::text(t);
  }
};

// Qt offers the factory class names and objects of all kinds; nullptr declines those that are not
// the graph, so that Qt can look elsewhere for an interface.
QAccessibleInterface* GraphFactory(const QString& key, QObject* o) {
  if (key == QLatin1String(BlackGenerationGraphView::staticMetaObject.className()) && o && o->isWidgetType())
    return new GraphAccessible(static_cast<QWidget*>(o));
  return nullptr;
}

QDoubleSpinBox* Spin(QWidget* parent, const char* name, double lo, double hi, double step, int decimals) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setDecimals(decimals);
  // Without keyboard tracking a typed number is reported when it is finished, not digit by digit:
  // typing 0.35 does not first put 0.3 into the record and redraw the graph.
  s->setKeyboardTracking(false);
  return s;
}

QLabel* ColourKey(QWidget* parent, const char* name, const char* accessibleName, QRgb colour, const QString& hint) {
  auto* key = new QLabel(parent);
  key->setObjectName(name);
  QPixmap p(17, 17);
  p.fill(QColor::fromRgb(colour));
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // takes it.
    QPainter painter(&p);
    painter.setPen(Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 16 x 16 lands
    // exactly on the edge of the 17 x 17 pixmap.
    painter.drawRect(0, 0, 16, 16);
  }
  key->setPixmap(p);
  key->setToolTip(hint);
  key->setAccessibleName(accessibleName);
  key->setAccessibleDescription(hint);
  return key;
}

}  // namespace

BlackGenerationGraphView::BlackGenerationGraphView(QWidget* parent) : QWidget(parent) {
  // The static initialiser runs once, so the factory is installed a single time however many
  // graphs are created.
  static const bool installed = (QAccessible::installFactory(GraphFactory), true);
  (void)installed;
  setFixedSize(kBlackGenerationGraphSize, kBlackGenerationGraphSize);
  // Without tracking, Qt would send moves only while a mouse button is held, and the hover readout
  // would stay still.
  setMouseTracking(true);
}

// Renders the graph once into Image_, which paintEvent merely copies, so a repaint costs no new
// calculation. The text is built from the same record and stays in step with the picture. MaxInk
// counts 255 as 100 %, so 765 reads as 300.0.
void BlackGenerationGraphView::Show(const GcrRecord& gcr, const InkCurves& curves) {
  Image_ = DrawBlackGenerationDialogGraph(gcr, curves);
  Value_ = QString::asprintf(
      "Begin Black Generation at: %.2f; Transition up to this Point: %.2f; Transition Smoothing: %.2f; "
      "Black Generation effect: %.2f; Maximum Ink Coverage (%%): %.1f",
      gcr.X1, gcr.X2, gcr.Y1, gcr.Y2, gcr.MaxInk * 100.0 / 255.0);
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent e(this, Value_);
    QAccessible::updateAccessibility(&e);
  }
}

void BlackGenerationGraphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Image_);
}

void BlackGenerationGraphView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // While a button is held Qt keeps sending moves from outside the widget, so the position is
  // checked before it is reported.
  if (OnHover && rect().contains(pos)) OnHover(pos.x(), pos.y());
}

// Kept_ copies the record before any control can change it; Working_ and Curves_ remain references
// to the caller's objects.
TfBlackGeneration::TfBlackGeneration(GcrRecord& working, const InkCurves& curves, QWidget* parent)
    : QDialog(parent), Working_(working), Curves_(curves), Kept_(working) {
  setObjectName("TfBlackGeneration");
  setWindowTitle("Black Generation Options");

  Graph = new BlackGenerationGraphView(this);
  Graph->setObjectName("Graph");
  Graph->setAccessibleName("Black Generation Graph");
  auto* ramp = new QLabel(this);
  ramp->setObjectName("GreyRamp");
  ramp->setAccessibleName("Grey Ramp");
  ramp->setPixmap(QPixmap::fromImage(DrawGreyRamp(257, 17)));

  auto* presetLabel = new QLabel("Preset Mode:", this);
  PresetMode = new QComboBox(this);
  PresetMode->setObjectName("PresetMode");
  PresetMode->setAccessibleName("Preset Mode:");
  presetLabel->setBuddy(PresetMode);
  PresetMode->addItem("Current Settings");
  for (const Preset& p : kPresets) PresetMode->addItem(p.Item);
  ResetButton = new QPushButton("Reset", this);
  ResetButton->setObjectName("Reset");
  // With autoDefault off, this button does not take over the default role when it has the focus,
  // and Enter still goes to Accept. Cancel is set up the same way.
  ResetButton->setAutoDefault(false);

  auto* inkLimit = new QGroupBox("Ink Limit", this);
  // In the record's units this range is 255 to 1020.
  MaxInkCoverage = Spin(inkLimit, "MaxInkCoverage", 100, 400, 1, 1);
  auto* inkForm = new QFormLayout(inkLimit);
  inkForm->addRow("Maximum Ink Coverage (%)", MaxInkCoverage);

  auto* settings = new QGroupBox("Settings", this);
  BeginX1 = Spin(settings, "BeginX1", 0, 1, 0.05, 2);
  TransitionX2 = Spin(settings, "TransitionX2", 0, 1, 0.05, 2);
  SmoothingY1 = Spin(settings, "SmoothingY1", 0, 1, 0.05, 2);
  EffectY2 = Spin(settings, "EffectY2", 0, 1, 0.05, 2);
  auto* form = new QFormLayout(settings);
  const std::pair<const char*, QDoubleSpinBox*> rows[] = {{"Begin Black Generation at:", BeginX1},
                                                          {"Transition up to this Point:", TransitionX2},
                                                          {"Transition Smoothing:", SmoothingY1},
                                                          {"Black Generation effect:", EffectY2}};
  for (const auto& [label, spin] : rows) {
    spin->setAccessibleName(label);
    form->addRow(label, spin);
  }
  MaxInkCoverage->setAccessibleName("Maximum Ink Coverage (%)");

  auto* keys = new QHBoxLayout;
  keys->addWidget(ColourKey(this, "BlackOnlyKey", "Light cyan key", qRgb(230, 255, 255), Lines(kCyanKeyHint)));
  keys->addWidget(ColourKey(this, "NeutralCmyKey", "Light yellow key", qRgb(255, 255, 230), Lines(kYellowKeyHint)));
  keys->addStretch();

  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("Cancel");
  CancelButton->setAutoDefault(false);
  AcceptButton = new QPushButton("Accept", this);
  AcceptButton->setObjectName("Accept");
  AcceptButton->setDefault(true);

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(false);
  Status = new QLabel(kStatusStart, statusBar);
  Status->setObjectName("StatusBar");
  statusBar->addWidget(Status, 1);

  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  left->addWidget(Graph);
  left->addWidget(ramp);
  left->addStretch();
  auto* presetRow = new QHBoxLayout;
  presetRow->addWidget(presetLabel);
  presetRow->addWidget(PresetMode, 1);
  presetRow->addWidget(ResetButton);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelButton);
  buttons->addWidget(AcceptButton);
  auto* right = new QVBoxLayout;
  right->addLayout(presetRow);
  right->addWidget(inkLimit);
  right->addWidget(settings);
  right->addLayout(keys);
  right->addStretch();
  right->addLayout(buttons);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(body);
  outer->addWidget(statusBar);
  // Ties the window to the size its contents ask for, so the operator cannot resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // These connections exist before the first Fill below, so Filling_ is already needed there. All
  // five boxes share one handler, which reads every box again.
  for (QDoubleSpinBox* s : {MaxInkCoverage, BeginX1, TransitionX2, SmoothingY1, EffectY2})
    connect(s, &QDoubleSpinBox::valueChanged, this, [this] { SpinChanged(); });
  // activated reports the operator's own choices, not setCurrentIndex, so clearing the selection
  // in SpinChanged does not come back as a preset.
  connect(PresetMode, &QComboBox::activated, this, [this](int i) { PresetChosen(i); });
  connect(ResetButton, &QPushButton::clicked, this, [this] {
    Working_ = Kept_;
    Fill();
    Redraw();
  });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(AcceptButton, &QPushButton::clicked, this, &QDialog::accept);
  // Both axes count down from 255: x = 0 is 100 % black and x = 255 is 0 %, and x = 204 gives 51 /
  // 2.55 = 20 %. The ink value likewise grows towards the top.
  Graph->OnHover = [this](int x, int y) {
    Status->setText(QString::asprintf("Black Channel Value: %.2f%s  Ink Value: %.2f%s", (255 - x) / 2.55, "%",
                                      (255 - y) / 2.55, "%"));
  };
  Fill();
  Redraw();
}

// Without the flag the first setValue would start SpinChanged, which would read the four boxes not
// yet filled and write their old values over Working_. The boxes round to their decimals, while
// Working_ keeps its exact values until the operator edits one.
void TfBlackGeneration::Fill() {
  Filling_ = true;
  BeginX1->setValue(Working_.X1);
  SmoothingY1->setValue(Working_.Y1);
  TransitionX2->setValue(Working_.X2);
  EffectY2->setValue(Working_.Y2);
  MaxInkCoverage->setValue(Working_.MaxInk * 100.0 / 255.0);
  Filling_ = false;
}

void TfBlackGeneration::Redraw() { Graph->Show(Working_, Curves_); }

void TfBlackGeneration::SpinChanged() {
  if (Filling_) return;
  Working_.X1 = BeginX1->value();
  Working_.Y1 = SmoothingY1->value();
  Working_.X2 = TransitionX2->value();
  Working_.Y2 = EffectY2->value();
  // The reverse of the conversion in Fill, rounded to a whole number: 300 % becomes 765.
  Working_.MaxInk = static_cast<std::int32_t>(Round(MaxInkCoverage->value() * 2.55));
  // An edited record no longer stands for the chosen preset, so the list shows no selection.
  PresetMode->setCurrentIndex(-1);
  Redraw();
}

void TfBlackGeneration::PresetChosen(int index) {
  // Valid items run from 0 to kPresets.size(), one more than the array holds, because item 0 is
  // the opening record.
  if (index < 0 || index > static_cast<int>(kPresets.size())) return;
  ApplyGcrPreset(Working_, index == 0 ? Kept_ : *kPresets[static_cast<std::size_t>(index - 1)].Record);
  Fill();
  Redraw();
}

// The copy is needed because the dialog has already changed `working` by the time the operator
// cancels. A false result therefore leaves the record as it came in, whether the dialog was
// cancelled or could not be shown.
bool ShowBlackGenerationDialog(GcrRecord& working, const InkCurves& curves) {
  if (!CanShowModal()) return false;
  const GcrRecord kept = working;
  TfBlackGeneration dialog(working, curves, HostWidget());
  const bool accepted = ExecModal(dialog) == QDialog::Accepted;
  if (!accepted) working = kept;
  return accepted;
}

}  // namespace kr::ui
