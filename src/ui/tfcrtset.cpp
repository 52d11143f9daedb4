/*
 * Lets the operator edit the plug-in's CurrentMonitor and try it at once. FillControls copies the
 * record into the controls and ReadControls builds a record from them; PreviewClick puts that
 * record in force, and puts the old one back if the model throws. Choosing, resetting, saving and
 * nudging all end in that same apply step, and the caller's callback follows a successful one.
 * Backup_, taken when the dialog is shown, is what Reset and Cancel return to. Filling_ must be
 * set while code moves the sliders, or their signals would start previews from half-filled
 * controls.
 */
#include "ui/tfcrtset.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <optional>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "job/monitor_store.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "ui/qt_app.h"

namespace kr::ui {

namespace {

// The patch is centred by integer division: (100 - 45) / 2 = 27, so it covers columns 27 to 71 and
// leaves 27 columns on its left and 28 on its right.
constexpr int kFieldWidth = 100, kFieldHeight = 121, kPatchWidth = 45;

// The palette presets of ComboBox1 and the counts they put into editdp.
struct PalettePreset {
  const char* Item;
  int Colours;
};
// Entry i must stay item i of ComboBox1: the constructor adds the items in this order, and the
// activated handler indexes this table with the chosen row.
constexpr PalettePreset kPalettePresets[] = {
    {"Default (1200)", 1200}, {"Quick (500)", 500}, {"Normal (1000)", 1000}, {"Good (1500)", 1500},
    {"Hi-Quality (2000)", 2000}};

QString Fixed(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

// Edit text as a number; text that is no number counts as 0.
double Number(const QLineEdit* e) { return ParseFloat(e->text().toStdString()).value_or(0.0); }

// The parent owns the edit. The constructor later finds the edits with findChildren and connects
// their editingFinished, so one made here before that loop gets the fixed notation without further
// code.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setAccessibleName(accessibleName);
  e->setFixedWidth(78);
  return e;
}

// setRange also pulls the value into the range, so a slider from 1 to 100 starts at 1. That
// happens before the caller can connect anything, so no handler sees it.
QSlider* Slider(QWidget* parent, const char* name, const char* accessibleName, int lo, int hi,
                Qt::Orientation o = Qt::Horizontal) {
  auto* s = new QSlider(o, parent);
  s->setObjectName(name);
  s->setAccessibleName(accessibleName);
  s->setRange(lo, hi);
  return s;
}

// A push button in a QDialog is an auto-default button unless told otherwise, and Enter in an edit
// line would then click one of them. With this off, Enter just finishes the edit.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& accessibleName = {}) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  if (!accessibleName.isEmpty()) b->setAccessibleName(accessibleName);
  return b;
}

void ShowError(const std::string& text) { GetPrompts().Message(text, MessageKind::Error, Buttons::Ok, Answer::Ok); }

// The gamma field's level for assistive technology.
class GammaFieldAccessible : public QAccessibleWidget {
 public:
  explicit GammaFieldAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    // Value and Description both read as, for example, "Level 128". The name and the other texts
    // come from the base class, which uses the accessible name set on the widget.
    if (t == QAccessible::Value || t == QAccessible::Description)
      return "Level " + QString::number(static_cast<GammaTestField*>(widget())->Level());
    return QAccessibleWidget::text(t);
  }
};

// Qt offers the factory other classes too, so it answers for the field's own class name and
// returns null for the rest, which lets Qt go on to its other factories.
QAccessibleInterface* GammaFieldFactory(const QString& key, QObject* o) {
  if (key == QLatin1String(GammaTestField::staticMetaObject.className()) && o && o->isWidgetType())
    return new GammaFieldAccessible(static_cast<QWidget*>(o));
  return nullptr;
}

}  // namespace

GammaTestField::GammaTestField(int channel, QWidget* parent) : QWidget(parent), Channel_(channel) {
  // A static local is initialised once, so the factory is installed with the first field and not
  // again for the other two. installFactory returns nothing; the comma expression supplies the
  // value to store.
  static const bool installed = (QAccessible::installFactory(GammaFieldFactory), true);
  (void)installed;
  setFixedSize(kFieldWidth, kFieldHeight);
}

// Level_ is not range-checked here. The sliders deliver 1 to 254, and qRgb keeps just the low
// eight bits of a component, so 256 would show as black.
void GammaTestField::SetLevel(int v) {
  Level_ = v;
  update();
  // The change event is built only while an assistive client is active. It carries the new level,
  // so a screen reader can announce it as the slider moves.
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent e(this, Level_);
    QAccessible::updateAccessibility(&e);
  }
}

// Builds the picture in two passes: the striped background over the whole area, then the solid
// patch over its middle. It depends on Channel_ and Level_ alone, so it can be called outside
// painting.
QImage GammaTestField::Render() const {
  QImage img(kFieldWidth, kFieldHeight, QImage::Format_RGB32);
  // Puts the level into this field's channel and 0 into the other two: channel 1 at level 128
  // gives rgb(0, 128, 0).
  auto channelColour = [this](int level) {
    return qRgb(Channel_ == 0 ? level : 0, Channel_ == 1 ? level : 0, Channel_ == 2 ? level : 0);
  };
  // Even rows are black and odd rows full drive. With 121 rows, 0 and 120 are both black, which
  // makes 61 black rows and 60 lit ones.
  for (int y = 0; y < kFieldHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < kFieldWidth; ++x) row[x] = y % 2 == 0 ? qRgb(0, 0, 0) : channelColour(255);
  }
  const int left = (kFieldWidth - kPatchWidth) / 2;
  for (int y = 0; y < kFieldHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = left; x < left + kPatchWidth; ++x) row[x] = channelColour(Level_);
  }
  return img;
}

void GammaTestField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

// Builds the controls first, then connects them, then fills them. The connections are live during
// the last step, which is why FillControls has to raise Filling_.
TFCRTSET::TFCRTSET(Plugin& plugin, std::function<void()> previewChanged, QWidget* parent)
    : QDialog(parent), Plugin_(plugin), PreviewChanged_(std::move(previewChanged)) {
  setObjectName("TFCRTSET");
  setWindowTitle("Monitor Calibration Tool");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* heading = new QLabel("Monitor Calibration Tool V1.0", this);
  heading->setObjectName("Heading");
  QFont f = heading->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  heading->setFont(f);

  auto* listLabel = new QLabel("Standard Monitors", this);
  ComboMonitors = new QComboBox(this);
  ComboMonitors->setObjectName("ComboMonitors");
  ComboMonitors->setAccessibleName("Standard Monitors");
  ComboMonitors->setMinimumWidth(200);
  listLabel->setBuddy(ComboMonitors);
  SpeedButton1 = Button(this, "SpeedButton1", "+", "Add Current to List");
  SpeedButton1->setToolTip("Add Current to List");
  SpeedButton2 = Button(this, "SpeedButton2", "Edit...", "Edit Current List");
  SpeedButton2->setToolTip("Edit Current List");

  // The primaries, whites and their gammas.
  auto* values = new QGroupBox(this);
  auto* grid = new QGridLayout(values);
  const char* columns[] = {"X Value", "Y Value", "Z value", "Gamma"};
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(columns[c], values), 0, c + 1, Qt::AlignHCenter);
  // Each row holds the addresses of the member pointers, so one loop can create an edit and store
  // it in its member. A null name marks a column the row lacks, and its null address is then not
  // touched.
  struct Row {
    const char* Caption;
    const char* Names[4];
    QLineEdit** Edits[4];
  };
  const Row rows[] = {
      {"Red Phosphor", {"editRX", "EDITRY", "editrz", "EDITRG"}, {&editRX, &EDITRY, &editrz, &EDITRG}},
      {"Green Phosphor", {"EDITGX", "EDITGY", "editgz", "EDITGG"}, {&EDITGX, &EDITGY, &editgz, &EDITGG}},
      {"Blue Phosphor", {"EDITBX", "EDITBY", "editbz", "EDITBG"}, {&EDITBX, &EDITBY, &editbz, &EDITBG}},
      {"Reference White", {"EDITWX", "EDITWY", "editwz", nullptr}, {&EDITWX, &EDITWY, &editwz, nullptr}},
      {"Flare Chromacity", {"EDITFX", "EDITFY", "editfz", nullptr}, {&EDITFX, &EDITFY, &editfz, nullptr}}};
  int gridRow = 1;
  for (const Row& r : rows) {
    // The three primaries take grid rows 1 to 3, so 4 is reached just before "Reference White".
    // The labels use row 4, and the extra increment moves the two white rows to 5 and 6.
    if (gridRow == 4) {
      // The white of the primaries, between them and "Reference White".
      label_wx = new QLabel(values);
      label_wy = new QLabel(values);
      label_wz = new QLabel(values);
      QLabel* whites[] = {label_wx, label_wy, label_wz};
      const char* names[] = {"label_wx", "label_wy", "label_wz"};
      for (int c = 0; c < 3; ++c) {
        whites[c]->setObjectName(names[c]);
        whites[c]->setAccessibleName(QString("White of the primaries ") + "XYZ"[c]);
        grid->addWidget(whites[c], gridRow, c + 1, Qt::AlignHCenter);
      }
      ++gridRow;
    }
    grid->addWidget(new QLabel(r.Caption, values), gridRow, 0);
    for (int c = 0; c < 4; ++c) {
      if (!r.Names[c]) continue;
      *r.Edits[c] = Edit(values, r.Names[c], QString(r.Caption) + " " + columns[c]);
      grid->addWidget(*r.Edits[c], gridRow, c + 1);
    }
    ++gridRow;
  }

  // Field brightness, flare ratio, palette size.
  auto* viewing = new QGroupBox(this);
  auto* vgrid = new QGridLayout(viewing);
  EDITFB = Edit(viewing, "EDITFB", "Field Brightness");
  EDITFR = Edit(viewing, "EDITFR", "Flare Ratio");
  editdp = Edit(viewing, "editdp", "Display Palette (# of Colors)");
  SCFB = Slider(viewing, "SCFB", "Field Brightness slider", 1, 100);
  // A position is a thousandth of the flare ratio, so 0 to 50 covers 0 to 0.050.
  SCFR = Slider(viewing, "SCFR", "Flare Ratio slider", 0, 50);
  dlesscontrast = Button(viewing, "dlesscontrast", "<", "Less Field Brightness");
  dmorecontrast = Button(viewing, "dmorecontrast", ">", "More Field Brightness");
  dlesssaturation = Button(viewing, "dlesssaturation", "<", "Less Flare Ratio");
  dmoresaturation = Button(viewing, "dmoresaturation", ">", "More Flare Ratio");
  for (QPushButton* b : {dlesscontrast, dmorecontrast, dlesssaturation, dmoresaturation}) b->setFixedWidth(24);
  vgrid->addWidget(new QLabel("Field Brightness", viewing), 0, 0);
  vgrid->addWidget(EDITFB, 0, 1);
  vgrid->addWidget(dlesscontrast, 0, 2);
  vgrid->addWidget(SCFB, 0, 3);
  vgrid->addWidget(dmorecontrast, 0, 4);
  vgrid->addWidget(new QLabel("Flare Ratio", viewing), 1, 0);
  vgrid->addWidget(EDITFR, 1, 1);
  vgrid->addWidget(dlesssaturation, 1, 2);
  vgrid->addWidget(SCFR, 1, 3);
  vgrid->addWidget(dmoresaturation, 1, 4);
  vgrid->addWidget(new QLabel("Display Palette (# of Colors)", viewing), 2, 0);
  vgrid->addWidget(editdp, 2, 1);
  ComboBox1 = new QComboBox(viewing);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setAccessibleName("Palette presets");
  for (const PalettePreset& p : kPalettePresets) ComboBox1->addItem(p.Item);
  // Adding the first item makes it current. Clearing that keeps the box from naming a preset that
  // need not match the count in editdp.
  ComboBox1->setCurrentIndex(-1);
  vgrid->addWidget(ComboBox1, 2, 3, 1, 2);

  // The visual gamma test.
  GammaArea = new QGroupBox("Monitor Gamma", this);
  GammaArea->setObjectName("GammaArea");
  GammaArea->setStyleSheet("QGroupBox#GammaArea { background: rgb(128,128,128); }");
  auto* garea = new QGridLayout(GammaArea);
  const char* channelNames[] = {"Red", "Green", "Blue"};
  QSlider** sliders[] = {&SCR, &SCG, &SCB};
  QLabel** levels[] = {&LBR, &LBG, &LBB};
  GammaTestField** fields[] = {&PR, &PG, &PB};
  const char* sliderNames[] = {"SCR", "SCG", "SCB"};
  const char* levelNames[] = {"LBR", "LBG", "LBB"};
  const char* fieldNames[] = {"PR", "PG", "PB"};
  // Each slider starts at 128, the same as the label's text and the field's initial Level_. The
  // three agree before any signal is connected.
  for (int c = 0; c < 3; ++c) {
    *fields[c] = new GammaTestField(c, GammaArea);
    (*fields[c])->setObjectName(fieldNames[c]);
    (*fields[c])->setAccessibleName(QString(channelNames[c]) + " gamma test");
    *sliders[c] = Slider(GammaArea, sliderNames[c], "", 1, 254);
    (*sliders[c])->setAccessibleName(QString(channelNames[c]) + " gamma slider");
    (*sliders[c])->setValue(128);
    auto* caption = new QLabel(channelNames[c], GammaArea);
    *levels[c] = new QLabel("128", GammaArea);
    (*levels[c])->setObjectName(levelNames[c]);
    (*levels[c])->setAccessibleName(QString(channelNames[c]) + " level");
    garea->addWidget(*fields[c], 0, c * 2, 1, 2, Qt::AlignHCenter);
    garea->addWidget(*sliders[c], 1, c * 2, 1, 2);
    garea->addWidget(caption, 2, c * 2, Qt::AlignRight);
    garea->addWidget(*levels[c], 2, c * 2 + 1, Qt::AlignLeft);
  }

  DUPDATE = Button(this, "DUPDATE", "Preview");
  Button1 = Button(this, "Button1", "Reset");
  Button3 = Button(this, "Button3", "Cancel");
  Button2 = Button(this, "Button2", "Apply");
  dgamma = Button(this, "dgamma", "Gamma");
  dgamma->setCheckable(true);
  // Checked before toggled is connected, which matches GammaArea being part of the layout from the
  // start.
  dgamma->setChecked(true);

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(false);
  // Just the displayed text is lower-cased; the file is opened through Plugin_.MonitorsIniPath as
  // it stands.
  StatusBar = new QLabel(QString::fromStdString(Plugin_.MonitorsIniPath).toLower(), statusBar);
  StatusBar->setObjectName("StatusBar");
  statusBar->addWidget(StatusBar, 1);

  auto* listRow = new QHBoxLayout;
  listRow->addWidget(listLabel);
  listRow->addWidget(ComboMonitors, 1);
  listRow->addWidget(SpeedButton1);
  listRow->addWidget(SpeedButton2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dgamma);
  buttons->addStretch();
  for (QPushButton* b : {DUPDATE, Button1, Button3, Button2}) buttons->addWidget(b);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(heading);
  outer->addLayout(listRow);
  outer->addWidget(values);
  outer->addWidget(viewing);
  outer->addLayout(buttons);
  outer->addWidget(GammaArea);
  outer->addWidget(statusBar);
  // Ties the dialog's size to its size hint, so the window shrinks and grows when the "Gamma"
  // button hides or shows GammaArea.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // Leaving an edit line writes its number back in fixed notation.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    connect(e, &QLineEdit::editingFinished, this, [e] { e->setText(Fixed(Number(e), 5)); });
  // activated comes from the operator's choice and not from setCurrentIndex, so LoadList can
  // refill and select without applying a monitor.
  connect(ComboMonitors, &QComboBox::activated, this, [this](int i) { ChooseMonitor(i); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { AddCurrentToListClick(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditCurrentListClick(); });
  connect(DUPDATE, &QPushButton::clicked, this, [this] { PreviewClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { ResetClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(dgamma, &QPushButton::toggled, this, [this](bool down) { GammaArea->setVisible(down); });
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(std::size(kPalettePresets))) editdp->setText(QString::number(kPalettePresets[i].Colours));
  });
  // This must be connected before the ScrollEnded connection below. Slots run in the order they
  // were connected, so EDITFB already holds the new value when PreviewClick reads it.
  connect(SCFB, &QSlider::valueChanged, this, [this](int v) {
    if (!Filling_) EDITFB->setText(Fixed(FieldBrightnessOfSlider(v), 0));
  });
  // Position 12 writes "0.01200". While Filling_ is set the text is left alone, because a slider
  // position is coarser than the value in the record.
  connect(SCFR, &QSlider::valueChanged, this, [this](int v) {
    if (!Filling_) EDITFR->setText(Fixed(v * 0.001, 5));
  });
  for (int c = 0; c < 3; ++c) {
    QSlider* s = *sliders[c];
    QLabel* level = *levels[c];
    GammaTestField* field = *fields[c];
    // Not guarded by Filling_: the label and the field follow the slider when FillControls moves
    // it as well.
    connect(s, &QSlider::valueChanged, this, [level, field](int v) {
      level->setText(QString::number(v));
      field->SetLevel(v);
    });
  }
  // The end of a scroll: the handle let go, or a move by keys or by the
  // accessibility interface (which has no drag).
  for (QSlider* s : {SCFB, SCFR, SCR, SCG, SCB}) {
    // During a drag isSliderDown() is true, so the second connection stays quiet and the release
    // ends the scroll once. Keys and page clicks change the value with no handle held, and there
    // the second connection does the work.
    connect(s, &QSlider::sliderReleased, this, [this, s] { ScrollEnded(s); });
    connect(s, &QSlider::valueChanged, this, [this, s] {
      if (!s->isSliderDown() && !Filling_) ScrollEnded(s);
    });
  }
  connect(dlesscontrast, &QPushButton::clicked, this, [this] {
    if (SCFB->value() >= 2) Nudge(SCFB, -2);
  });
  // The step is 2 and the test looks 3 ahead: the highest position that still moves is 96, which
  // goes to 98. From 97 upwards the button does nothing.
  connect(dmorecontrast, &QPushButton::clicked, this, [this] {
    if (SCFB->value() + 3 < 100) Nudge(SCFB, 2);
  });
  connect(dlesssaturation, &QPushButton::clicked, this, [this] {
    if (SCFR->value() >= 2) Nudge(SCFR, -2);
  });
  // The same test against the slider's maximum of 50: 46 still moves to 48, and 47 stays.
  connect(dmoresaturation, &QPushButton::clicked, this, [this] {
    if (SCFR->value() + 3 < SCFR->maximum()) Nudge(SCFR, 2);
  });

  // No listed section is -1, so this selects the first entry, or nothing in an empty list. The
  // selection does not apply that monitor.
  LoadList(-1);
  Backup_ = Plugin_.CurrentMonitor;
  FillControls();
}

// Takes the backup afresh whenever the dialog is shown, since CurrentMonitor may have changed
// after construction. The controls are filled from the same record before the window appears.
void TFCRTSET::showEvent(QShowEvent* e) {
  Backup_ = Plugin_.CurrentMonitor;
  FillControls();
  QDialog::showEvent(e);
}

void TFCRTSET::keyPressEvent(QKeyEvent* e) {
  // Esc is "Cancel"; the title bar's close box keeps what was last previewed.
  if (e->key() == Qt::Key_Escape) {
    // QDialog would answer Esc with reject() alone, leaving the previewed monitor in force.
    // CancelClick puts Backup_ back first.
    CancelClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Reads the file again and refills Listed_ and the combo box together, because entry i of one must
// be entry i of the other. The monitor is found by section, as its index can shift: with sections
// 0, 3 and 7, asking for 3 selects index 1. A section that is gone falls back to the first entry.
void TFCRTSET::LoadList(int selectSection) {
  Listed_ = ListMonitors(OpenMonitorsIni(Plugin_.MonitorsIniPath));
  ComboMonitors->clear();
  int select = Listed_.empty() ? -1 : 0;
  for (std::size_t i = 0; i < Listed_.size(); ++i) {
    ComboMonitors->addItem(QString::fromStdString(Listed_[i].Desc));
    if (Listed_[i].Section == selectSection) select = static_cast<int>(i);
  }
  ComboMonitors->setCurrentIndex(select);
}

// Shows CurrentMonitor in the controls. Filling_ stops the slider handlers from overwriting the
// edits and from calling PreviewClick halfway, when the later controls still hold old values.
void TFCRTSET::FillControls() {
  const MonitorSettings& m = Plugin_.CurrentMonitor;
  Filling_ = true;
  // The white of the primaries is the sum of their X, Y and Z. It is computed just here, so typing
  // into an edit does not move it until the next fill.
  label_wx->setText(Fixed(m.Red.X + m.Green.X + m.Blue.X, 5));
  label_wy->setText(Fixed(m.Red.Y + m.Green.Y + m.Blue.Y, 5));
  label_wz->setText(Fixed(m.Red.Z + m.Green.Z + m.Blue.Z, 5));
  const std::pair<QLineEdit*, double> edits[] = {
      {editRX, m.Red.X},        {EDITRY, m.Red.Y},        {editrz, m.Red.Z},          {EDITRG, m.RedGamma},
      {EDITGX, m.Green.X},      {EDITGY, m.Green.Y},      {editgz, m.Green.Z},        {EDITGG, m.GreenGamma},
      {EDITBX, m.Blue.X},       {EDITBY, m.Blue.Y},       {editbz, m.Blue.Z},         {EDITBG, m.BlueGamma},
      {EDITWX, m.White.X},      {EDITWY, m.White.Y},      {editwz, m.White.Z},        {EDITFX, m.FlareWhite.X},
      {EDITFY, m.FlareWhite.Y}, {editfz, m.FlareWhite.Z}};
  for (const auto& [e, v] : edits) e->setText(Fixed(v, 5));
  SCFB->setValue(FieldBrightnessSliderPosition(m.FieldBrightness));
  SCFR->setValue(FlareRatioSliderPosition(m.FlareRatio));
  SCR->setValue(GammaSliderPosition(m.RedGamma));
  SCG->setValue(GammaSliderPosition(m.GreenGamma));
  SCB->setValue(GammaSliderPosition(m.BlueGamma));
  // After the sliders, so these show the record's values.
  EDITFB->setText(Fixed(m.FieldBrightness, 5));
  EDITFR->setText(Fixed(m.FlareRatio, 5));
  editdp->setText(QString::number(m.PaletteLevel));
  Filling_ = false;
}

// Reads the edits, not the sliders: a gamma slider counts through the text ScrollEnded wrote into
// its edit. Unreadable text becomes 0 and is passed on, so it is left to ApplyMonitorSettings to
// refuse it.
MonitorSettings TFCRTSET::ReadControls() const {
  MonitorSettings m = Plugin_.CurrentMonitor;  // Desc stays
  m.Red = {Number(editRX), Number(EDITRY), Number(editrz)};
  m.RedGamma = Number(EDITRG);
  m.Green = {Number(EDITGX), Number(EDITGY), Number(editgz)};
  m.GreenGamma = Number(EDITGG);
  m.Blue = {Number(EDITBX), Number(EDITBY), Number(editbz)};
  m.BlueGamma = Number(EDITBG);
  m.White = {Number(EDITWX), Number(EDITWY), Number(editwz)};
  m.FlareWhite = {Number(EDITFX), Number(EDITFY), Number(editfz)};
  m.FieldBrightness = Number(EDITFB);
  m.FlareRatio = Number(EDITFR);
  // Leaving this edit rewrites 1200 as "1200.00000", so the text is parsed as a real number and
  // rounded before the limits are applied.
  m.PaletteLevel = LimitPaletteLevel(Round32(Number(editdp)));
  return m;
}

void TFCRTSET::ChangedInForce() {
  if (PreviewChanged_) PreviewChanged_();
}

// ApplyMonitorSettings takes no argument, so the new record has to be in CurrentMonitor before the
// call, with a copy kept for the way back. After a failure the edits keep what was typed, so the
// operator can correct it.
bool TFCRTSET::PreviewClick() {
  const MonitorSettings before = Plugin_.CurrentMonitor;
  Plugin_.CurrentMonitor = ReadControls();
  try {
    Plugin_.ApplyMonitorSettings();
  } catch (const std::exception& e) {
    // A gamma or field brightness the model cannot use: the monitor in force stays.
    Plugin_.CurrentMonitor = before;
    ShowError(std::string(e.what()) + ".\nThe previous monitor settings are kept.");
    return false;
  }
  // Reached after a successful apply alone, so the callback does not run for refused settings.
  ChangedInForce();
  return true;
}

// The section comes from Listed_, but its values are read from the file again, so an edit made
// there since the list was filled is picked up.
void TFCRTSET::ChooseMonitor(int index) {
  if (index < 0 || index >= static_cast<int>(Listed_.size())) return;
  MonitorSettings chosen = Plugin_.CurrentMonitor;
  ReadMonitorSettings(OpenMonitorsIni(Plugin_.MonitorsIniPath), MonitorSection(Listed_[index].Section), chosen);
  const MonitorSettings before = Plugin_.CurrentMonitor;
  Plugin_.CurrentMonitor = chosen;
  try {
    Plugin_.ApplyMonitorSettings();
  } catch (const std::exception& e) {
    Plugin_.CurrentMonitor = before;
    ShowError("The monitor \"" + Listed_[index].Desc + "\" cannot be used: " + e.what() +
              ".\nThe previous monitor settings are kept.");
    return;
  }
  // The values came from the file and not from the controls, so the controls have to catch up
  // before a later PreviewClick reads them.
  FillControls();
  ChangedInForce();
}

// Stores the controls' values as a named monitor. Keeping the proposed name of the selected entry
// overwrites its section; another name takes the first free section. Nothing is applied or written
// until the name and the target are settled.
void TFCRTSET::AddCurrentToListClick() {
  // The file may have been edited since the list was filled: list it again,
  // keeping the selected monitor by its section.
  const int shown = ComboMonitors->currentIndex();
  const int selectedSection = shown >= 0 && shown < static_cast<int>(Listed_.size()) ? Listed_[shown].Section : -1;
  LoadList(selectedSection);
  const int n = static_cast<int>(Listed_.size());
  int s = -1;
  for (int i = 0; i < n; ++i)
    if (Listed_[static_cast<std::size_t>(i)].Section == selectedSection) s = i;
  std::string proposed = "Untitled" + std::to_string(n + 1), oldName;
  // Index 0 counts as no selection here: its name is neither proposed nor replaced. With three
  // monitors listed and the first selected, the proposal is "Untitled4".
  if (s > 0) proposed = oldName = Listed_[static_cast<std::size_t>(s)].Desc;
  const std::optional<std::string> answer =
      GetPrompts().Input("Add Settings to List", "Please enter a Description for this Monitor", proposed);
  // A cancelled prompt and an empty name both end here, with nothing applied or saved.
  if (!answer || answer->empty()) return;
  int target = -1;
  if (s > 0 && *answer == oldName) {
    target = Listed_[static_cast<std::size_t>(s)].Section;
  } else {
    target = FirstFreeMonitorSection(Listed_);
    if (target < 0) {
      ShowError("The list already holds " + std::to_string(kMonitorSections) +
                " monitors, the most it can keep.\nChoose a monitor and keep its name to replace it.");
      return;
    }
  }
  // Applying comes before saving, so settings the model refuses do not reach the list.
  if (!PreviewClick()) return;
  Plugin_.CurrentMonitor.Desc = answer->substr(0, kMonitorDescMax);
  try {
    IniFile ini = OpenMonitorsIni(Plugin_.MonitorsIniPath);
    // The folder is the path up to its last slash, "/a/b" for "/a/b/Monitors.ini". It is created
    // before Save writes the file into it.
    ForceDirectories(Plugin_.MonitorsIniPath.substr(0, Plugin_.MonitorsIniPath.rfind('/')));
    WriteMonitorSettings(ini, MonitorSection(target), Plugin_.CurrentMonitor);
    ini.Save(true);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  // Lists again so that the new or renamed entry appears, and selects it by the section just
  // written.
  LoadList(target);
}

// Starts an editor on the list file. Nothing is reloaded here: AddCurrentToListClick lists the
// file again and ChooseMonitor reads its section again when they are used.
void TFCRTSET::EditCurrentListClick() {
  try {
    SeedMonitorsIni(Plugin_.MonitorsIniPath);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  const SpawnResult r = EditTextFile(Plugin_.MonitorsIniPath);
  if (!r.Started) ShowError("The editor could not be started: " + r.Error);
}

// The order matters: PreviewClick takes its values from the controls, so they must show Backup_
// first. The restored values therefore pass through the edits' five decimals, and 0.1234567 comes
// back as 0.12346.
void TFCRTSET::ResetClick() {
  Plugin_.CurrentMonitor = Backup_;
  FillControls();
  PreviewClick();
}

void TFCRTSET::CancelClick() {
  ResetClick();
  reject();
}

// Records the settings as section MON_0 with the description "Current". If saving fails the dialog
// stays open, with the settings already in force; the dialog is accepted after a successful save.
void TFCRTSET::ApplyClick() {
  if (GetPrompts().Message("Record changes to Settings?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) !=
      Answer::Yes)
    return;
  if (!PreviewClick()) return;
  Plugin_.CurrentMonitor.Desc = "Current";
  try {
    IniFile ini = OpenMonitorsIni(Plugin_.MonitorsIniPath);
    ForceDirectories(Plugin_.MonitorsIniPath.substr(0, Plugin_.MonitorsIniPath.rfind('/')));
    WriteMonitorSettings(ini, "MON_0", Plugin_.CurrentMonitor);
    ini.Save(true);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  accept();
}

// Field brightness and flare ratio are applied at once. A gamma slider just writes its gamma into
// the edit, which takes effect with the next preview; a slider that is neither SCR nor SCG is
// taken as blue.
void TFCRTSET::ScrollEnded(QSlider* s) {
  if (s == SCFB || s == SCFR) {
    PreviewClick();
    return;
  }
  QLineEdit* gamma = s == SCR ? EDITRG : s == SCG ? EDITGG : EDITBG;
  gamma->setText(Fixed(GammaOfSliderLevel(s->value()), 5));
}

// Moves a slider by a button's step. Filling_ silences both the text handler and the ScrollEnded
// one, so the edit is written by hand below and must be up to date before PreviewClick. For SCFR,
// 10 plus 2 gives "0.01200".
void TFCRTSET::Nudge(QSlider* s, int delta) {
  QApplication::beep();
  Filling_ = true;  // one "Preview" below, not one per value change
  const int v = s->value() + delta;
  s->setValue(v);
  Filling_ = false;
  if (s == SCFB) EDITFB->setText(Fixed(FieldBrightnessOfSlider(v), 0));
  if (s == SCFR) EDITFR->setText(Fixed(v * 0.001, 5));
  PreviewClick();
}

// The dialog lives on the stack, so plugin and whatever previewChanged refers to need to last
// until this call returns. When no modal window can be shown it returns before building anything.
void ShowMonitorCalibration(Plugin& plugin, std::function<void()> previewChanged, QWidget* parent) {
  if (!CanShowModal()) return;
  TFCRTSET dialog(plugin, std::move(previewChanged), parent);
  if (parent) {
    FormScope scope;  // a form of ours owns it: prompts stay message boxes
    dialog.exec();
  } else {
    ExecModal(dialog);
  }
}

}  // namespace kr::ui
