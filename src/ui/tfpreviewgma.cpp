/*
 * Shows a soft proof of the plugin's preview picture and lets the operator tune the current GMA
 * record while watching the result. Controls write straight into Plugin_.Gma.CurrentGma; when a
 * change ends, the mapping state and preview palette are refreshed first and the picture is
 * rendered from them after that. SelectedGma_ keeps the record as last loaded for the reset
 * buttons, and Selection_ holds the picked colour with its hue point. Filling_ tells the scroll
 * bar handlers that code, not the operator, is moving a bar. ShowGmaPreview runs the dialog and
 * hands the record back when it is accepted.
 */
#include "ui/tfpreviewgma.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "base/bitmap.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "preview/gmw_file.h"
#include "preview/preview.h"
#include "ui/qt_app.h"
#include "ui/tf_black_generation.h"
#include "ui/tfcrtset.h"
#include "ui/tfmakegma.h"
#include "ui/tfwindowholder.h"

namespace kr::ui {

namespace {

constexpr const char* kGmaFilter = "GMA Settings (*.gma)|*.gma";
constexpr int kPictureSide = 332;  // the 320-pixel preview and its shadow
constexpr int kShadow = 6;
constexpr int kGmaSections = 21;   // "GMA_0" .. "GMA_20"
constexpr double kThumbnailDpiDivisor = 1.968503937007874;  // pixels per millimetre at 50 dpi

QRgb ToQRgb(Rgb8 c) { return qRgb(c.R, c.G, c.B); }

// A path without a slash comes back whole; one that ends in a slash gives an empty name.
std::string FileNameOnly(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Message(const std::string& text, MessageKind kind) { GetPrompts().Message(text, kind, Buttons::Ok, Answer::Ok); }

// The described pictures for assistive technology: value and description are
// what the picture shows.
class DescribedAccessible : public QAccessibleWidget {
 public:
  explicit DescribedAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  // The casts find out which of the two picture classes is wrapped. Other kinds of text, such as
  // the name, come from the base class, which uses the accessible name set on the widget.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value || t == QAccessible::Description) {
      if (auto* b = qobject_cast<ImageBox*>(widget())) return b->Description();
      if (auto* b = qobject_cast<PreviewPictureBox*>(widget())) return b->Description();
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt passes the class name as the key. Returning null for other classes lets Qt go on to its other
// factories, so ordinary widgets keep their usual interface.
QAccessibleInterface* DescribedFactory(const QString& key, QObject* o) {
  if ((key == QLatin1String(ImageBox::staticMetaObject.className()) ||
       key == QLatin1String(PreviewPictureBox::staticMetaObject.className())) &&
      o && o->isWidgetType())
    return new DescribedAccessible(static_cast<QWidget*>(o));
  return nullptr;
}

void InstallDescribedFactory() {
  // The static makes the installation happen once, however many boxes are built. The comma
  // expression gives the void call a value to initialise it with.
  static const bool installed = (QAccessible::installFactory(DescribedFactory), true);
  (void)installed;
}

void NotifyValue(QWidget* w, const QString& value) {
  // Skips building the event when no assistive tool is listening. The event is handled during the
  // call, so a local object is enough.
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent e(w, value);
  QAccessible::updateAccessibility(&e);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // With auto-default off, Enter goes to Accept, which the dialog makes its default button,
  // whichever of these buttons has the focus.
  b->setAutoDefault(false);
  return b;
}

QScrollBar* Bar(QWidget* parent, const char* name, const QString& accessibleName, int lo, int hi, int value) {
  auto* s = new QScrollBar(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setAccessibleName(accessibleName);
  // The range has to be set before the value: a new scroll bar spans 0 to 99 and would clamp a
  // value outside that.
  s->setRange(lo, hi);
  s->setValue(value);
  s->setPageStep(10);
  return s;
}

ImageBox* Box(QWidget* parent, const char* name, const QString& accessibleName, QSize size) {
  auto* b = new ImageBox(size, parent);
  b->setObjectName(name);
  b->setAccessibleName(accessibleName);
  return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// Calls `ended` when a scroll ends: the handle let go, or a move by keys,
// arrows or the accessibility interface (which have no drag).
void OnScrollEnd(QScrollBar* s, QObject* ctx, const bool& filling, std::function<void()> ended) {
  QObject::connect(s, &QScrollBar::sliderReleased, ctx, ended);
  // While the handle is dragged the steps are passed over, and sliderReleased reports the end
  // once. `filling` is held by reference and read when the signal comes, so it must outlive the
  // connection; the dialog passes its own Filling_.
  QObject::connect(s, &QScrollBar::valueChanged, ctx, [s, &filling, ended] {
    if (!s->isSliderDown() && !filling) ended();
  });
}

QString Percent(int v) { return QString::number(v) + " %"; }
// Maps the bar's 0 to 100 onto a percentage: 50 gives 50 * 3 / 2 + 25 = 100 %, and 100 gives 175
// %. The integer division drops halves, so 51 shows 101 %. A value of 0 is treated as neutral and
// shows 100 % instead of 25 %.
QString GammaText(int v) { return v == 0 ? QString("100 %") : Percent(v * 3 / 2 + 25); }

}  // namespace

// --- ImageBox, PreviewPictureBox -------------------------------------------------

ImageBox::ImageBox(QSize size, QWidget* parent) : QWidget(parent) {
  // The factory must be in place before an interface for this box is asked for, because Qt keeps
  // the interface it first gets for an object.
  InstallDescribedFactory();
  setFixedSize(size);
}

void ImageBox::SetImage(const QImage& image, const QString& description) {
  Image_ = image;
  // The box is repainted in any case, but a screen reader is told only about a changed text.
  // Otherwise the many redraws during a drag would repeat the same words.
  const bool changed = description != Description_;
  Description_ = description;
  update();
  if (changed) NotifyValue(this, Description_);
}

void ImageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Drawn unscaled from the top left corner, so image pixels and widget coordinates agree. The
  // click handler of P1 relies on this when it reads the colour under the mouse.
  painter.drawImage(0, 0, Image_);
}

void ImageBox::mouseMoveEvent(QMouseEvent* e) {
  if (OnHover) OnHover(e->position().toPoint());
}

void ImageBox::mousePressEvent(QMouseEvent* e) {
  if (OnClick && e->button() == Qt::LeftButton) OnClick(e->position().toPoint());
}

PreviewPictureBox::PreviewPictureBox(QWidget* parent) : QWidget(parent) {
  InstallDescribedFactory();
  setFixedSize(kPictureSide, kPictureSide);
  setCursor(Qt::PointingHandCursor);
}

void PreviewPictureBox::SetPicture(const QImage& picture, const QString& description) {
  Picture_ = picture;
  Description_ = description;
  update();
  // Unlike ImageBox, this announces each new picture, even when its text is the same as before.
  NotifyValue(this, Description_);
}

// Centres the picture together with its shadow. The side of 332 less the shadow of 6 leaves 326,
// so a picture 320 wide starts at 3 and its shadow ends at 3 + 6 + 320 = 329, inside the box.
QPoint PreviewPictureBox::Origin() const {
  return {(width() - kShadow - Picture_.width()) / 2, (height() - kShadow - Picture_.height()) / 2};
}

// Turns a widget point into a picture pixel: with the origin at (3, 3), the point (10, 5) is pixel
// (7, 2). A point outside the picture, or a missing picture, gives (-1, -1), and mousePressEvent
// tells this by x alone.
QPoint PreviewPictureBox::PicturePixel(QPoint pt) const {
  const QPoint q = pt - Origin();
  if (Picture_.isNull() || q.x() < 0 || q.y() < 0 || q.x() >= Picture_.width() || q.y() >= Picture_.height())
    return {-1, -1};
  return q;
}

void PreviewPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Picture_.isNull()) return;
  const QPoint o = Origin();
  // The shadow goes first, so that the picture covers all of it but a strip at the right and one
  // at the bottom.
  painter.fillRect(QRect(o + QPoint(kShadow, kShadow), Picture_.size()), QColor(128, 128, 128));  // Shape2
  painter.drawImage(o, Picture_);
}

void PreviewPictureBox::mousePressEvent(QMouseEvent* e) {
  const QPoint px = PicturePixel(e->position().toPoint());
  if (OnPick && e->button() == Qt::LeftButton && px.x() >= 0) OnPick(px);
}

// --- TFCOLORGRAPH ------------------------------------------------------------------

TFCOLORGRAPH::TFCOLORGRAPH(PreviewColours colours, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), Colours_(colours) {
  setObjectName("TFCOLORGRAPH");
  setWindowTitle("Color Specific Parameters");
  resize(310, 200);
  P1 = Box(this, "P1", "Color Specific Parameters graph", {310, 150});
  // ImageBox fixes its size in the constructor. These limits lift that again, so the graph grows
  // with the window, while the hue strip below grows in width and keeps its height of 14.
  P1->setMinimumSize(60, 40);
  P1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  PHUE = Box(this, "PHUE", "Hue strip", {310, 14});
  PHUE->setMinimumWidth(60);
  PHUE->setMaximumWidth(QWIDGETSIZE_MAX);
  auto* status = new QLabel("Current Hue Settings ( Black=Color, Red=Darkness)", this);
  status->setObjectName("StatusBar1");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(P1, 1);
  l->addWidget(PHUE);
  l->addWidget(status);
}

// Draws at the present widget sizes. The hue point is remembered so that resizeEvent can draw the
// same graph again at the new size.
void TFCOLORGRAPH::Redraw(int selectedHuePoint) {
  Selected_ = selectedHuePoint;
  const GmaRecord& gma = Colours_.Gma.CurrentGma;
  P1->SetImage(DrawColourGraph(gma, Selected_, P1->width(), P1->height()), ColourGraphText(gma, Selected_));
  PHUE->SetImage(DrawColourGraphHues(Colours_.Colour, PHUE->width(), PHUE->height()), "Hue circle");
}

void TFCOLORGRAPH::keyPressEvent(QKeyEvent* e) {
  // A plain QWidget does not close on Escape as a QDialog does. Closing hides this window without
  // deleting it, so the preview can show the same object again.
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TFCOLORGRAPH::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Redraw(Selected_);
}

// --- TFPREVIEWGMA ------------------------------------------------------------------

TFPREVIEWGMA::TFPREVIEWGMA(Plugin& plugin, QWidget* parent) : QDialog(parent), Plugin_(plugin) {
  setObjectName("TFPREVIEWGMA");
  setWindowTitle("Soft Proof Virtual Printout Window V1.0");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // Gives the reset buttons a record to go back to until a print mode or another definition is
  // loaded.
  SelectedGma_ = Plugin_.Gma.CurrentGma;

  // Left: the picture, the print modes, the buttons, the status bar.
  auto* left = new QWidget(this);
  left->setObjectName("LeftPanel");
  left->setFixedWidth(kNarrowWidth);
  p = new PreviewPictureBox(left);
  p->setObjectName("p");
  p->setAccessibleName("Soft proof picture");
  auto* modeLabel = new QLabel("Preset Print Mode:", left);
  COMBOGMA = new QComboBox(left);
  COMBOGMA->setObjectName("COMBOGMA");
  COMBOGMA->setAccessibleName("Preset Print Mode:");
  modeLabel->setBuddy(COMBOGMA);
  dquick0 = Button(left, "dquick0", "Default");
  dquick1 = Button(left, "dquick1", "Accurate");
  dquick2 = Button(left, "dquick2", "Saturation");
  dquick3 = Button(left, "dquick3", "Photo");
  const char* quickHints[] = {"Select Default GMA", "Select Accurate GMA", "Select Saturation GMA",
                              "Select Photo GMA"};
  // The position in this array is also the RI# value that QuickButton searches for, so the order
  // of the buttons matters.
  QPushButton* quick[] = {dquick0, dquick1, dquick2, dquick3};
  for (int i = 0; i < 4; ++i) {
    quick[i]->setToolTip(quickHints[i]);
    quick[i]->setAccessibleName(quickHints[i]);
    connect(quick[i], &QPushButton::clicked, this, [this, i] { QuickButton(i); });
  }
  dprintmini = Button(left, "dprintmini", "Thumbnail");
  const QString thumbHint = "Print Thumbnail Preview:\nThis feature will print out a\n2 inch preview of the current\nsettings.";
  dprintmini->setToolTip(thumbHint);
  dprintmini->setAccessibleDescription(thumbHint);
  Original = Button(left, "Original", "Original");
  AddButton = Button(left, "Add", "Add");
  ListButton = Button(left, "List", "List");
  Accept = Button(left, "Accept", "Accept");
  Accept->setDefault(true);
  Cancel = Button(left, "Cancel", "Cancel");
  ColorTUNE = Button(left, "ColorTUNE", "ColorTUNE");
  ImageButton = Button(left, "Image", "Image");
  Options = Button(left, "Options", "Options");
  // The checked state marks the Options page as the chosen one; ShowPage sets it and RedrawPatches
  // reads it for the gamut plot.
  Options->setCheckable(true);

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(false);
  const char* panelNames[] = {"StatusIntent", "StatusProfile", "StatusColour"};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = Label(statusBar, panelNames[i]);
    statusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
  }

  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(modeLabel);
  modeRow->addWidget(COMBOGMA, 1);
  auto* quickRow = new QHBoxLayout;
  for (QPushButton* b : quick) quickRow->addWidget(b);
  auto* pageRow = new QHBoxLayout;
  for (QPushButton* b : {ColorTUNE, ImageButton, Options}) pageRow->addWidget(b);
  auto* windowRow = new QHBoxLayout;
  for (QPushButton* b : {Original, AddButton, ListButton}) windowRow->addWidget(b);
  windowRow->addStretch();
  auto* endRow = new QHBoxLayout;
  endRow->addWidget(dprintmini);
  endRow->addStretch();
  endRow->addWidget(Cancel);
  endRow->addWidget(Accept);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(4, 4, 4, 0);
  leftLayout->addWidget(p, 0, Qt::AlignHCenter);
  leftLayout->addLayout(modeRow);
  leftLayout->addLayout(quickRow);
  leftLayout->addLayout(pageRow);
  leftLayout->addLayout(windowRow);
  leftLayout->addStretch();
  leftLayout->addLayout(endRow);

  // Right: the three pages.
  PageArea = new QWidget(this);
  PageArea->setObjectName("PageArea");
  PageArea->setFixedWidth(kWideWidth - kNarrowWidth);
  Pages = new QStackedWidget(PageArea);
  Pages->setObjectName("PageControl1");
  auto* pageLayout = new QVBoxLayout(PageArea);
  pageLayout->setContentsMargins(0, 4, 4, 0);
  pageLayout->addWidget(Pages);
  // Each page gets its own Hide button. Hiding folds the window up but keeps the chosen page and
  // the checked state of Options.
  auto hideButton = [this](QWidget* page) {
    QPushButton* h = Button(page, "Hide", "Hide");
    connect(h, &QPushButton::clicked, this, [this] { SetNarrow(true); });
    return h;
  };

  // Page 0, "ColorTUNE".
  auto* tune = new QWidget;
  tune->setObjectName("TabColorTune");
  constexpr int stripWidth = 300;
  P3 = Box(tune, "P3", "Hue Selection", {stripWidth, 18});
  P3->setToolTip("Hue");
  // Without tracking, the strip would get move events only while a mouse button is held, and the
  // hue tooltip would not follow the pointer.
  P3->setMouseTracking(true);
  P4 = Box(tune, "P4", "Mapped hues", {stripWidth, 18});
  Label9 = Label(tune, "Label9");
  shapehue = Box(tune, "shapehue", "Current hue colour", {18, 18});
  shapeink = Box(tune, "shapeink", "Selected colour printed", {18, 18});
  // This bar and ScrollBar3 count in hundredths: -100 to 100 stand for -1.00 to 1.00 in the hue
  // point's Values.
  ScrollBar2 = Bar(tune, "ScrollBar2", "Hue +/-", -100, 100, 0);
  SpeedButton6 = Button(tune, "SpeedButton6", "<");
  SpeedButton6->setAccessibleName("Hue minus 5");
  SpeedButton7 = Button(tune, "SpeedButton7", ">");
  SpeedButton7->setAccessibleName("Hue plus 5");
  SpeedButton6->setFixedWidth(26);
  SpeedButton7->setFixedWidth(26);
  Label13 = Label(tune, "Label13", "0.00");
  p5 = Box(tune, "p5", "Hue strip", {stripWidth, 16});
  P6 = Box(tune, "P6", "Hue ruler", {stripWidth, 26});
  ScrollBar3 = Bar(tune, "ScrollBar3", "Darkness", -100, 100, 0);
  Label14 = Label(tune, "Label14", "0.00");
  ScrollBar1 = Bar(tune, "ScrollBar1", "How many patches to show", 2, 15, 4);
  ScrollBar1->setPageStep(1);
  ScrollBar1->setToolTip("How many patches to show");
  P1 = Box(tune, "P1", "RGB Originals", {140, 140});
  p2 = Box(tune, "p2", "Reproduction", {140, 140});
  pink = Box(tune, "pink", "Selected colour mapped", {30, 30});
  DSHOWGRAPH = Button(tune, "DSHOWGRAPH", "Show Graph of current Settings");
  SpeedButton8 = Button(tune, "SpeedButton8", "Reset");
  {
    auto* g = new QGridLayout(tune);
    g->setContentsMargins(4, 4, 4, 4);
    auto* hueRow = new QHBoxLayout;
    hueRow->addWidget(new QLabel("Hue Selection", tune));
    hueRow->addWidget(Label9, 1);
    hueRow->addWidget(shapehue);
    hueRow->addWidget(shapeink);
    g->addLayout(hueRow, 0, 0, 1, 2);
    g->addWidget(P3, 1, 0, 1, 2);
    g->addWidget(P4, 2, 0, 1, 2);
    auto* shiftRow = new QHBoxLayout;
    shiftRow->addWidget(new QLabel("Hue +/-", tune));
    shiftRow->addWidget(SpeedButton6);
    shiftRow->addWidget(ScrollBar2, 1);
    shiftRow->addWidget(SpeedButton7);
    shiftRow->addWidget(Label13);
    g->addLayout(shiftRow, 3, 0, 1, 2);
    g->addWidget(p5, 4, 0, 1, 2);
    g->addWidget(P6, 5, 0, 1, 2);
    auto* darkRow = new QHBoxLayout;
    darkRow->addWidget(new QLabel("Darkness", tune));
    darkRow->addWidget(ScrollBar3, 1);
    darkRow->addWidget(Label14);
    g->addLayout(darkRow, 6, 0, 1, 2);
    g->addWidget(new QLabel("RGB Originals", tune), 7, 0);
    g->addWidget(new QLabel("Reproduction", tune), 7, 1);
    g->addWidget(P1, 8, 0);
    g->addWidget(p2, 8, 1);
    auto* patchRow = new QHBoxLayout;
    patchRow->addWidget(ScrollBar1, 1);
    patchRow->addWidget(pink);
    g->addLayout(patchRow, 9, 0, 1, 2);
    g->addWidget(DSHOWGRAPH, 10, 0, 1, 2);
    auto* tuneButtons = new QHBoxLayout;
    tuneButtons->addStretch();
    tuneButtons->addWidget(SpeedButton8);
    tuneButtons->addWidget(hideButton(tune));
    g->addLayout(tuneButtons, 11, 0, 1, 2);
    g->setRowStretch(12, 1);
  }

  // Page 1, "Image".
  auto* image = new QWidget;
  image->setObjectName("TabImage");
  labelgmadesc = Label(image, "labelgmadesc");
  scclipping = Bar(image, "scclipping", "Clipping", 0, 100, 0);
  sccontrast = Bar(image, "sccontrast", "Contrast", 0, 100, 0);
  scsaturation = Bar(image, "scsaturation", "Saturation", 0, 100, 0);
  scbrightness = Bar(image, "scbrightness", "Brightness", 0, 100, 0);
  // The gamma bar starts in the middle, since 50 is its neutral position and is shown as 100 %.
  scgamma = Bar(image, "scgamma", "Gamma", 0, 100, 50);
  ScrollBar4 = Bar(image, "ScrollBar4", "Nudge", 1, 10, 4);
  ScrollBar4->setPageStep(1);
  labelclipping = Label(image, "labelclipping");
  labelcontrast = Label(image, "labelcontrast");
  labelsaturation = Label(image, "labelsaturation");
  labelbrightness = Label(image, "labelbrightness");
  labelgamma = Label(image, "labelgamma");
  // The first text is given here because the bar already has its value of 4 before its handler is
  // connected, and so sends no signal for it.
  labelnudge = Label(image, "labelnudge", Percent(4));
  {
    auto* g = new QGridLayout(image);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(labelgmadesc, 0, 0, 1, 5);
    struct Row {
      const char* Caption;
      QScrollBar* Bar;
      QLabel* Value;
      int Param;
      bool Nudges;
    };
    const Row rows[] = {{"Clipping", scclipping, labelclipping, GmaClipping, false},
                        {"Contrast", sccontrast, labelcontrast, GmaContrast, true},
                        {"Saturation", scsaturation, labelsaturation, GmaSaturation, true},
                        {"Brightness", scbrightness, labelbrightness, GmaBrightness, true},
                        {"Gamma", scgamma, labelgamma, GmaGamma, true}};
    int r = 1;
    for (const Row& row : rows) {
      g->addWidget(new QLabel(row.Caption, image), r, 0);
      g->addWidget(row.Value, r, 4);
      g->addWidget(row.Bar, r + 1, 0, 1, 5);
      auto* reset = Button(image, (std::string("dreset") + row.Caption).c_str(), "Reset to Default");
      reset->setAccessibleName(QString("Reset ") + row.Caption + " to Default");
      // Copied for the handler, because the table of rows is gone once the constructor has
      // returned.
      const int param = row.Param;
      connect(reset, &QPushButton::clicked, this, [this, param] { ResetToDefault(param); });
      g->addWidget(reset, r, 1);
      if (row.Nudges) {
        QScrollBar* bar = row.Bar;
        auto* less = Button(image, (std::string("dless") + row.Caption).c_str(), "Less");
        auto* more = Button(image, (std::string("dmore") + row.Caption).c_str(), "More");
        less->setAccessibleName(QString("Less ") + row.Caption);
        more->setAccessibleName(QString("More ") + row.Caption);
        connect(less, &QPushButton::clicked, this, [this, bar] { Nudge(bar, -1); });
        connect(more, &QPushButton::clicked, this, [this, bar] { Nudge(bar, +1); });
        g->addWidget(less, r, 2);
        g->addWidget(more, r, 3);
      }
      r += 2;
    }
    g->addWidget(new QLabel("Nudge", image), r, 0);
    g->addWidget(ScrollBar4, r, 1, 1, 3);
    g->addWidget(labelnudge, r, 4);
    g->addWidget(hideButton(image), r + 1, 4);
    g->setRowStretch(r + 2, 1);
  }

  // Page 2, "Options".
  auto* options = new QWidget;
  options->setObjectName("TabOptions");
  dopengma = Button(options, "dopengma", "Open GMA");
  dsavegma = Button(options, "dsavegma", "Save GMA");
  dmakedefault = Button(options, "dmakedefault", "Make Default");
  dcalibration = Button(options, "dcalibration", "Calibration");
  dgcr = Button(options, "dgcr", "UCR / GCR");
  dadvanced = Button(options, "dadvanced", "Advanced");
  daddall = Button(options, "daddall", "Add All");
  dsamples = Button(options, "dsamples", "Samples");
  P8 = Box(options, "P8", "Gamut plot", {300, 220});
  Label29 = Label(options, "Label29");
  {
    auto* g = new QGridLayout(options);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(dopengma, 0, 0);
    g->addWidget(dsavegma, 0, 1);
    g->addWidget(dmakedefault, 0, 2);
    g->addWidget(dcalibration, 1, 0);
    g->addWidget(dgcr, 1, 1);
    g->addWidget(dadvanced, 1, 2);
    g->addWidget(daddall, 2, 0);
    g->addWidget(dsamples, 2, 1);
    g->addWidget(new QLabel("sRGB Gamut (CRT)", options), 3, 0);
    g->addWidget(new QLabel("Printer Gamut", options), 3, 2, Qt::AlignRight);
    g->addWidget(P8, 4, 0, 1, 3);
    g->addWidget(Label29, 5, 0, 1, 2);
    g->addWidget(hideButton(options), 5, 2);
    g->setRowStretch(6, 1);
  }
  // The order of these calls fixes the page numbers that ShowPage gets: 0 for ColorTUNE, 1 for
  // Image and 2 for Options.
  Pages->addWidget(tune);
  Pages->addWidget(image);
  Pages->addWidget(options);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(left);
  body->addWidget(PageArea);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(body, 1);
  outer->addWidget(statusBar);

  // Behaviour.
  connect(Accept, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ColorTUNE, &QPushButton::clicked, this, [this] { ShowPage(0); });
  connect(ImageButton, &QPushButton::clicked, this, [this] { ShowPage(1); });
  connect(Options, &QPushButton::clicked, this, [this] { ShowPage(2); });
  // The activated signal comes from a choice by the operator and not from setCurrentIndex, so the
  // code can move the combo without loading a print mode.
  connect(COMBOGMA, &QComboBox::activated, this, [this](int i) { ChoosePrintMode(i); });
  connect(dprintmini, &QPushButton::clicked, this, [this] { PrintThumbnail(); });
  connect(dopengma, &QPushButton::clicked, this, [this] { OpenGma(); });
  connect(dsavegma, &QPushButton::clicked, this, [this] { SaveGma(); });
  connect(dmakedefault, &QPushButton::clicked, this, [this] { MakeDefault(); });
  connect(dcalibration, &QPushButton::clicked, this, [this] { Calibration(); });
  connect(dgcr, &QPushButton::clicked, this, [this] { BlackGeneration(); });
  connect(dadvanced, &QPushButton::clicked, this, [this] { AdvancedClick(); });
  connect(daddall, &QPushButton::clicked, this, [this] { AddAllClick(); });
  connect(dsamples, &QPushButton::clicked, this, [this] { WindowList()->Samples(); });
  connect(Original, &QPushButton::clicked, this, [this] {
    WindowList()->AddOriginal();
    AddButton->setEnabled(false);
  });
  // Add stays disabled after a click until RefreshMappingState enables it again, which keeps the
  // same state from being added twice in a row.
  connect(AddButton, &QPushButton::clicked, this, [this] {
    WindowList()->AddCurrent();
    AddButton->setEnabled(false);
  });
  connect(ListButton, &QPushButton::clicked, this, [this] {
    WindowList()->show();
    WindowList()->raise();
  });
  p->OnPick = [this](QPoint px) { PickFromPicture(px); };
  // Picks the colour that belongs to the clicked cell and lets SelectColour work out the hue
  // point. P3 and P4 are equally wide, so the width of P3 serves for both.
  auto pickHue = [this](QPoint pt) {
    SelectColour(RgbOfColour(Plugin_.Gma.CurrentGma.Hues[HueCellAt(pt.x(), P3->width())].Colour));
  };
  P3->OnClick = pickHue;
  P4->OnClick = pickHue;
  // Reads the colour from the drawn image itself. That works because the patches are drawn at the
  // size of the box.
  P1->OnClick = [this](QPoint pt) {
    const QRgb c = GetPixel(P1->Image(), pt.x(), pt.y());
    SelectColour({qRed(c), qGreen(c), qBlue(c)});
  };
  P3->OnHover = [this](QPoint pt) {
    const GmaHuePoint& hp = Plugin_.Gma.CurrentGma.Hues[HueCellAt(pt.x(), P3->width())];
    // Turns radians into whole degrees from 0 to 359. The second modulo is for angles below -360:
    // -400 becomes -40, then (-40 + 360) % 360 = 320. An angle of 359.6 rounds up to 720 and ends
    // as 0.
    const long degrees = (Round(hp.Angle * 180.0 / kPi + 360) % 360 + 360) % 360;
    P3->setToolTip(QString::asprintf("Hue: %s (%ld Deg)", hp.Name.Str().c_str(), degrees));
  };
  // During a drag the record, the number and the patches follow the bar; the picture waits for
  // HueScrollEnded. The change goes to the selected hue point alone. Code that moves the bar under
  // Filling_ does this work itself.
  connect(ScrollBar2, &QScrollBar::valueChanged, this, [this](int v) {
    if (Filling_) return;
    Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint].Values[HueShift] = v * 0.01;
    Label13->setText(QString::number(v * 0.01, 'f', 2));
    RedrawPatches();
  });
  connect(ScrollBar3, &QScrollBar::valueChanged, this, [this](int v) {
    if (Filling_) return;
    Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint].Values[PolarBlend] = v * 0.01;
    Label14->setText(QString::number(v * 0.01, 'f', 2));
    RedrawPatches();
  });
  // Connect these after the value handlers above, since Qt calls slots in the order of connection.
  // In the other order HueScrollEnded would run SelectColour on the old record value and set the
  // bar back to it.
  OnScrollEnd(ScrollBar2, this, Filling_, [this] { HueScrollEnded(); });
  OnScrollEnd(ScrollBar3, this, Filling_, [this] { HueScrollEnded(); });
  // The two hue-shift step buttons: five hundredths down or up.
  auto stepHueShift = [this](int step) {
    Filling_ = true;
    // The bar clamps at its ends, so the record takes the value back from the bar instead of
    // adding the step itself: from 98, a step of 5 ends at 100 and stores 1.00. Filling_ keeps the
    // bar's handlers out, so the redraws below run once.
    ScrollBar2->setValue(ScrollBar2->value() + step);
    Filling_ = false;
    Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint].Values[HueShift] = ScrollBar2->value() * 0.01;
    Label13->setText(QString::number(ScrollBar2->value() * 0.01, 'f', 2));
    RedrawPatches();
    RefreshMappingState();
    RedrawPicture();
  };
  connect(SpeedButton6, &QPushButton::clicked, this, [stepHueShift] { stepHueShift(-5); });
  connect(SpeedButton7, &QPushButton::clicked, this, [stepHueShift] { stepHueShift(5); });
  // Clears hue shift and darkness for the selected hue point; the other points keep theirs. The
  // record must be zeroed before HueScrollEnded, because that fills the two bars from the record
  // again.
  connect(SpeedButton8, &QPushButton::clicked, this, [this] {
    Filling_ = true;
    ScrollBar2->setValue(0);
    ScrollBar3->setValue(0);
    Filling_ = false;
    GmaHuePoint& hp = Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint];
    hp.Values[HueShift] = 0;
    hp.Values[PolarBlend] = 0;
    HueScrollEnded();
  });
  // The number of patches affects the view alone, so the record and the picture are left as they
  // are.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { RedrawPatches(); });
  connect(ScrollBar4, &QScrollBar::valueChanged, this, [this](int v) { labelnudge->setText(Percent(v)); });
  // The label follows the bar in either case, but the record is written only when the operator
  // moves it: 35 is stored as 0.35. Under Filling_ the value comes from the record, and writing it
  // back would store the rounded number.
  auto adjustmentLabel = [this](QScrollBar* bar, QLabel* label, int param) {
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, label, param](int v) {
      label->setText(bar == scgamma ? GammaText(v) : Percent(v));
      if (!Filling_) Plugin_.Gma.CurrentGma.Params[param] = v * 0.01;
    });
  };
  adjustmentLabel(scclipping, labelclipping, GmaClipping);
  adjustmentLabel(sccontrast, labelcontrast, GmaContrast);
  adjustmentLabel(scsaturation, labelsaturation, GmaSaturation);
  adjustmentLabel(scbrightness, labelbrightness, GmaBrightness);
  adjustmentLabel(scgamma, labelgamma, GmaGamma);
  // After the value handlers, so the end of a scroll sees the new value.
  for (QScrollBar* bar : {scclipping, sccontrast, scsaturation, scbrightness, scgamma})
    OnScrollEnd(bar, this, Filling_, [this] { AdjustmentEnded(); });
  connect(DSHOWGRAPH, &QPushButton::clicked, this, [this] {
    // Built on first use and then kept; as a child window it is deleted with this dialog. From
    // then on RedrawPatches keeps it up to date.
    if (!ColourGraph) ColourGraph = new TFCOLORGRAPH(Colours(), this);
    ColourGraph->Redraw(Selection_.HuePoint);
    ColourGraph->show();
    ColourGraph->raise();
  });

  // Creation: the print modes, narrow.
  BuildPrintModes();
  SetNarrow(true);
}

TFPREVIEWGMA::~TFPREVIEWGMA() = default;

PreviewColours TFPREVIEWGMA::Colours() { return {Plugin_.Colour, Plugin_.Gamut, Plugin_.Gma}; }

// Asks for the area's own hidden flag and not for visibility, which would be false for as long as
// the dialog itself is not on screen.
bool TFPREVIEWGMA::PagesShown() const { return !PageArea->isHidden(); }

void TFPREVIEWGMA::showEvent(QShowEvent* e) {
  StatusPanels[1]->setText(QString::fromStdString("Profile: " + FileNameOnly(Plugin_.Gamut.CurrentProfilePath)));
  QDialog::showEvent(e);
}

void TFPREVIEWGMA::SetNarrow(bool narrow) {
  // Kept for the move below: a window that becomes 300 narrower goes 150 to the right and so keeps
  // its centre. Before the dialog is shown it is not moved.
  const int oldWidth = width();
  PageArea->setVisible(!narrow);
  setFixedSize(narrow ? kNarrowWidth : kWideWidth, kClientHeight);
  // The width change keeps the window centred horizontally.
  if (isVisible() && oldWidth != width()) move(x() + (oldWidth - width()) / 2, y());
}

void TFPREVIEWGMA::ShowPage(int page) {
  Pages->setCurrentIndex(page);
  // A click has already toggled this checkable button, so its state is set from the page number.
  // Clicking Options twice therefore leaves it down.
  Options->setChecked(page == 2);
  // The pages must be open before the patches are redrawn, because RedrawPatches asks PagesShown
  // when it draws the gamut plot.
  if (!PagesShown()) SetNarrow(false);
  RedrawPatches();  // the gamut plot is coloured while "Options" is down
}

// Lists the print modes of the current profile and enables the quick buttons to match. Entry 0 is
// no print mode: it holds a prompt at first and later the name of the loaded record.
void TFPREVIEWGMA::BuildPrintModes() {
  COMBOGMA->clear();
  COMBOGMA->addItem("Select Print Mode...");
  bool intents[4] = {};
  const IniFile profile(Plugin_.Gamut.CurrentProfilePath);
  for (int n = 0; n < kGmaSections; ++n) {
    const std::string section = "GMA_" + std::to_string(n);
    const std::string desc = profile.ReadString(section, "DESC", "");
    // A section without a description is passed over and does not end the search. The combo index
    // is therefore not the section number: with only GMA_0 and GMA_2 filled, entry 2 is GMA_2.
    // This is why ChoosePrintMode searches by text.
    if (desc.empty()) continue;
    COMBOGMA->addItem(QString::fromStdString(desc));
    const int ri = profile.ReadInteger(section, "RI#", -1);
    // An RI# of 1 to 3 enables the matching quick button. A missing RI# reads as -1 and enables
    // none; 0 needs no mark, as Default is enabled regardless.
    if (ri >= 1 && ri <= 3) intents[ri] = true;
  }
  dquick0->setEnabled(true);
  dquick1->setEnabled(intents[1]);
  dquick2->setEnabled(intents[2]);
  dquick3->setEnabled(intents[3]);
  COMBOGMA->setCurrentIndex(0);
}

void TFPREVIEWGMA::LoadSection(const std::string& section) {
  // Read into a copy: a damaged definition changes nothing.
  GmaRecord record = Plugin_.Gma.CurrentGma;
  try {
    ReadGma(record, section, Plugin_.Gamut.CurrentProfilePath, Plugin_.Gma.LcMapEnabled);
  } catch (const std::exception& e) {
    Message(std::string("The print mode cannot be read: ") + e.what(), MessageKind::Error);
    return;
  }
  Plugin_.Gma.CurrentGma = record;
  // The same record becomes the base that ResetToDefault goes back to.
  SelectedGma_ = record;
  FillAdjustments();
  // Has to come before RedrawPicture, which renders from the palette refreshed here.
  RefreshMappingState();
  RedrawPicture();
  // Selects the same colour once more, so that its mapped colour, the hue bars and the patches
  // follow the new record.
  SelectColour(Shapergb_);
  // Entry 0 serves as the display line for the loaded record, and ChoosePrintMode ignores that
  // index.
  COMBOGMA->setItemText(0, QString::fromLatin1(record.Desc.Str().c_str()));
  COMBOGMA->setCurrentIndex(0);
}

// Finds the section again by its description and loads the first match, so of two modes with the
// same text the one with the lower number is taken.
void TFPREVIEWGMA::ChoosePrintMode(int index) {
  if (index <= 0) return;
  const std::string text = COMBOGMA->itemText(index).toStdString();
  const IniFile profile(Plugin_.Gamut.CurrentProfilePath);
  for (int n = 0; n < kGmaSections; ++n) {
    const std::string section = "GMA_" + std::to_string(n);
    if (profile.ReadString(section, "DESC", "") == text) {
      LoadSection(section);
      return;
    }
  }
}

// Loads the first section whose RI# equals the button's intent. A section without RI# reads as -1,
// which no button asks for. When nothing matches, the click changes nothing.
void TFPREVIEWGMA::QuickButton(int intent) {
  const IniFile profile(Plugin_.Gamut.CurrentProfilePath);
  for (int n = 0; n < kGmaSections; ++n) {
    const std::string section = "GMA_" + std::to_string(n);
    if (profile.SectionExists(section) && profile.ReadInteger(section, "RI#", -1) == intent) {
      LoadSection(section);
      return;
    }
  }
}

void TFPREVIEWGMA::FillAdjustments() {
  const GmaRecord& g = Plugin_.Gma.CurrentGma;
  // Without Filling_ the handlers would write the rounded bar values back into the record: 0.333
  // moves the bar to 33 and would return as 0.33. They would also redraw the picture for each bar
  // that moves.
  Filling_ = true;
  labelgmadesc->setText(QString::fromLatin1(g.Desc.Str().c_str()));
  scclipping->setValue(Round32(g.Params[GmaClipping] * 100));
  sccontrast->setValue(Round32(g.Params[GmaContrast] * 100));
  scsaturation->setValue(Round32(g.Params[GmaSaturation] * 100));
  scbrightness->setValue(Round32(g.Params[GmaBrightness] * 100));
  const int gamma = Round32(g.Params[GmaGamma] * 100);
  // A stored gamma of 0 counts as neutral and puts the bar in the middle. The record itself keeps
  // its 0 until the operator moves the bar.
  scgamma->setValue(gamma == 0 ? 50 : gamma);
  Filling_ = false;
  const std::pair<QScrollBar*, QLabel*> labels[] = {{scclipping, labelclipping}, {sccontrast, labelcontrast},
                                                    {scsaturation, labelsaturation}, {scbrightness, labelbrightness}};
  // A bar that already has the value sends no signal, so its handler cannot be relied on to write
  // the label. On the first fill this is the case for a parameter of 0, whose bar was created at
  // 0.
  for (const auto& [bar, label] : labels) label->setText(Percent(bar->value()));
  labelgamma->setText(GammaText(scgamma->value()));
}

// Takes over a finished record from a file, a GMA window or the caller of ShowGmaPreview, where
// LoadSection reads one from the profile. It becomes both the working record and the base for the
// reset buttons.
void TFPREVIEWGMA::LoadDefinitionIntoPreview(const GmaRecord& record, bool fromWindow) {
  Plugin_.Gma.CurrentGma = record;
  SelectedGma_ = record;
  COMBOGMA->setItemText(0, QString::fromLatin1(record.Desc.Str().c_str()));
  COMBOGMA->setCurrentIndex(0);
  FillAdjustments();
  SelectColour(Shapergb_);
  RefreshMappingState();
  RedrawPatches();
  // Must follow RefreshMappingState, which has just enabled Add. A record that comes from a window
  // is already in the list, so Add goes off again.
  if (fromWindow) AddButton->setEnabled(false);
  RedrawPicture();
}

// Brings what is derived from the current record up to date: palette, mapped source, page buttons
// and intent text. Call it after a change to the record and before RedrawPicture. It draws neither
// picture nor patches itself.
void TFPREVIEWGMA::RefreshMappingState() {
  // With method 2 the ColorTUNE and Image pages are switched off and the window folds up, even
  // when Options was open. The Options button stays enabled, so that page can be opened again.
  const bool pagesUsable = Plugin_.Gma.CurrentGma.Method != 2;
  ImageButton->setEnabled(pagesUsable);
  ColorTUNE->setEnabled(pagesUsable);
  if (!pagesUsable) SetNarrow(true);
  ColourContext cc = Plugin_.Colours();
  RefreshPreviewPalette(Plugin_.Preview, cc);  // prepares the mapped source too
  PrepareMappedSource(Plugin_.Gma, Plugin_.Gamut);  // also without a picture
  AddButton->setEnabled(true);
  WriteStatusIntent();
}

void TFPREVIEWGMA::WriteStatusIntent() {
  const int ri = Plugin_.Gma.CurrentGma.RenderingIntent;
  StatusPanels[0]->setText(QString::asprintf("Intent: %d %s", ri, RenderingIntentName(ri)));
}

void TFPREVIEWGMA::WriteStatusColour() {
  // The L*a*b* numbers belong to the mapped colour, while the RGB and the hue in the same text
  // describe the picked one. Selection_ must therefore be up to date before this is called.
  const Lab lab = Plugin_.Colour.JabToLab(Selection_.Mapped);
  const std::string name = Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint].Name.Str();
  StatusPanels[2]->setText(QString::asprintf("RGB %d,%d,%d  Hue: %.2f\u00b0 (%s)  L*a*b* %.1f,%.1f,%.1f",
                                             Selection_.Rgb.R, Selection_.Rgb.G, Selection_.Rgb.B,
                                             Selection_.Hue * 180.0 / kPi, name.c_str(), lab.L, lab.A, lab.B));
}

// The central step for a picked colour: it works out Selection_ with the current record, then
// updates the swatches, the hue bars, the status text and the patches. Callers pass Shapergb_
// again to redo this after the record has changed. The large picture is not touched.
void TFPREVIEWGMA::SelectColour(Rgb8 colour) {
  Shapergb_ = colour;
  PreviewColours pc = Colours();
  Selection_ = SelectColourOf(pc, colour);
  const GmaHuePoint& hp = Plugin_.Gma.CurrentGma.Hues[Selection_.HuePoint];
  const QString name = QString::fromLatin1(hp.Name.Str().c_str());
  Label9->setText(name);
  QImage hue(18, 18, QImage::Format_RGB32);
  hue.fill(ToQRgb(RgbOfColour(hp.Colour)));
  shapehue->SetImage(hue, name);
  shapehue->setToolTip("\nCurrent Hue: " + name);
  QImage ink(18, 18, QImage::Format_RGB32);
  ink.fill(ToQRgb(Selection_.MappedRgb));
  shapeink->SetImage(ink, QString::asprintf("RGB %d,%d,%d", Selection_.MappedRgb.R, Selection_.MappedRgb.G,
                                            Selection_.MappedRgb.B));
  // Without Filling_, moving the bars would reach HueScrollEnded, which calls this method again.
  Filling_ = true;
  ScrollBar2->setValue(Round32(hp.Values[HueShift] * 100));
  ScrollBar3->setValue(Round32(hp.Values[PolarBlend] * 100));
  Filling_ = false;
  // Written here because the bars' own handlers return early while Filling_ is set.
  Label13->setText(QString::number(ScrollBar2->value() * 0.01, 'f', 2));
  Label14->setText(QString::number(ScrollBar3->value() * 0.01, 'f', 2));
  WriteStatusColour();
  RedrawPatches();
}

// Redraws what depends on the selected hue, in the pages and in the graph window, but not the
// picture. It uses Selection_ as it stands: during a drag the mapped values of the picked colour
// stay as they were until HueScrollEnded has SelectColour work them out again.
void TFPREVIEWGMA::RedrawPatches() {
  PreviewColours pc = Colours();
  const GmaRecord& g = Plugin_.Gma.CurrentGma;
  const int sel = Selection_.HuePoint;
  const QString selName = QString::fromLatin1(g.Hues[sel].Name.Str().c_str());
  P3->SetImage(DrawHueCells(pc, sel, false, P3->width(), P3->height()), "Selected hue: " + selName);
  P4->SetImage(DrawHueCells(pc, sel, true, P4->width(), P4->height()), "Selected hue: " + selName);
  p5->SetImage(DrawHueStrip(pc, sel, p5->width(), p5->height()), "Hue shift of " + selName);
  // The ruler text gives half the bar's value as degrees, so -100 to 100 reads as -50 to 50. The
  // integer division drops the half: 30 gives 15, and 5 gives 2.
  P6->SetImage(DrawHueRuler(ScrollBar2->value(), p5->width(), P6->width(), P6->height()),
               QString::number(ScrollBar2->value() / 2) + " Deg.");
  const int n = ScrollBar1->value();
  // The first argument fills both places marked %1, so a value of 4 reads as 4 x 4 patches.
  const QString patches = QString("%1 x %1 patches at hue %2 Deg.").arg(n).arg(Selection_.HueDegrees);
  P1->SetImage(DrawPatches(pc, Selection_.HueDegrees, n, false, P1->width(), P1->height()), patches);
  p2->SetImage(DrawPatches(pc, Selection_.HueDegrees, n, true, p2->width(), p2->height()), patches);
  QImage mapped(pink->width(), pink->height(), QImage::Format_RGB32);
  mapped.fill(ToQRgb(Selection_.MappedRgb));
  pink->SetImage(mapped, QString::asprintf("RGB %d,%d,%d", Selection_.MappedRgb.R, Selection_.MappedRgb.G,
                                           Selection_.MappedRgb.B));
  // The gamut plot.
  const double chroma = std::hypot(Selection_.Source.A, Selection_.Source.B);
  const double mappedChroma = std::hypot(Selection_.Mapped.A, Selection_.Mapped.B);
  Label29->setText(QString::asprintf("Hue Angle: %.1f Deg.", Selection_.Hue * 180.0 / kPi));
  // Options can still be checked after Hide has folded the pages away, so both conditions are
  // tested.
  P8->SetImage(DrawGamutPlot(pc, Selection_, Options->isChecked() && PagesShown(), P8->width(), P8->height()),
               QString::asprintf("Hue %.1f Deg.: colour J %.1f C %.1f, printed J %.1f C %.1f",
                                 Selection_.Hue * 180.0 / kPi, Selection_.Source.J, chroma, Selection_.Mapped.J,
                                 mappedChroma));
  if (ColourGraph) ColourGraph->Redraw(sel);
}

// Renders from the preview state alone. A change to the record shows up here only after the
// palette has been refreshed, by RefreshMappingState or by the calibration callback.
void TFPREVIEWGMA::RedrawPicture() {
  const OwnedBitmap bmp = RenderPreview(Plugin_.Preview);
  if (!bmp) {
    // The empty picture replaces the previous one, and PicturePixel then turns down clicks on it.
    p->SetPicture({}, "No picture");
    return;
  }
  const QImage img = ImageFromBitmap(*bmp);
  // What the picture shows, for a reader: its size and its mean colour.
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < img.height(); ++y) {
    // Reads the line as 32-bit pixels, so ImageFromBitmap has to deliver an image of that depth.
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      r += qRed(row[x]);
      g += qGreen(row[x]);
      b += qBlue(row[x]);
    }
  }
  // The lower limit of 1 avoids a division by zero for an image without pixels; its mean is then
  // 0.
  const double count = std::max(1, img.width() * img.height());
  p->SetPicture(img, QString::asprintf("Soft proof %d x %d, mean RGB %.1f,%.1f,%.1f", img.width(), img.height(),
                                       r / count, g / count, b / count));
}

// Ends a hue or darkness change: the picked colour is mapped again with the new values, then the
// palette is refreshed, and the picture is rendered from it last.
void TFPREVIEWGMA::HueScrollEnded() {
  SelectColour(Shapergb_);
  RefreshMappingState();
  RedrawPicture();
}

// Used for the five bars of the Image page. As in HueScrollEnded, the palette has to be refreshed
// before the picture is rendered.
void TFPREVIEWGMA::AdjustmentEnded() {
  RefreshMappingState();
  RedrawPicture();
  RedrawPatches();
}

void TFPREVIEWGMA::Nudge(QScrollBar* bar, int sign) {
  // The step comes from the Nudge bar and lies between 1 and 10. From 97, a step of +4 aims at
  // 101: it beeps, the bar stops at 100 and 1.00 is stored. Landing exactly on 0 or 100 beeps as
  // well.
  const int target = bar->value() + sign * ScrollBar4->value();
  if (target <= 0 || target >= 100) QApplication::beep();
  // Keeps the bar's signal from running AdjustmentEnded a second time. The label is still updated,
  // since its handler writes it regardless of Filling_.
  Filling_ = true;
  bar->setValue(std::clamp(target, 0, 100));
  Filling_ = false;
  // A bar not named here counts as gamma. One that gets Less and More buttons in the constructor's
  // table therefore needs its own branch; Clipping has no such buttons.
  const int param = bar == sccontrast ? GmaContrast : bar == scsaturation ? GmaSaturation
                                                    : bar == scbrightness ? GmaBrightness
                                                                          : GmaGamma;
  Plugin_.Gma.CurrentGma.Params[param] = bar->value() * 0.01;
  AdjustmentEnded();
}

void TFPREVIEWGMA::ResetToDefault(int param) {
  // The default is the value in the record as last loaded, not a fixed number. The other
  // parameters keep their edits.
  Plugin_.Gma.CurrentGma.Params[param] = SelectedGma_.Params[param];
  FillAdjustments();
  AdjustmentEnded();
}

// Goes from the shown pixel through the index map to the palette and selects the source colour
// stored there. The colour picked is thus the one before mapping, not the one seen on the screen.
void TFPREVIEWGMA::PickFromPicture(QPoint pixel) {
  const PreviewState& pv = Plugin_.Preview;
  if (pv.PreviewPalette.size() < 2 || pv.Width <= 0 || pv.Height <= 0) return;
  // Scales from the shown picture to the preview's own size: pixel 101 of a picture 320 wide over
  // a preview 160 wide gives 101 * 160 / 320 = 50. The clamp keeps the result inside the index
  // map.
  const std::int32_t x = std::clamp(pixel.x() * pv.Width / std::max(1, p->Picture().width()), 0, pv.Width - 1);
  const std::int32_t y = std::clamp(pixel.y() * pv.Height / std::max(1, p->Picture().height()), 0, pv.Height - 1);
  const std::int32_t index = pv.PreviewIndex[static_cast<std::size_t>(y) * pv.Width + x];
  // An index outside the palette selects nothing and leaves the previous colour in place.
  if (index < 0 || index >= static_cast<std::int32_t>(pv.PreviewPalette.size())) return;
  const auto& c = pv.PreviewPalette[static_cast<std::size_t>(index)].SourceRgb;
  SelectColour({c[0], c[1], c[2]});
}

// Hands the thumbnail to the host's callback, if there is one, and puts a copy on the clipboard in
// either case. The prompt's default answer is No, so nothing is printed by a hasty Enter.
void TFPREVIEWGMA::PrintThumbnail() {
  if (GetPrompts().Message("Print Preview Thumbnail?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) !=
      Answer::Yes)
    return;
  ColourContext cc = Plugin_.Colours();
  const GmaRecord current = Plugin_.Gma.CurrentGma;
  const OwnedBitmap thumb = PreviewLabImage(Plugin_.Preview, cc, current);
  if (!thumb) return;
  // The thumbnail prints two inches wide: x and y are its width over 1.9685.
  const std::int32_t resolution = Round32(thumb->Width / kThumbnailDpiDivisor);
  // The bitmap still belongs to `thumb` and is freed when this method returns, so the pointer is
  // only lent to the callback.
  if (KRHostCallback cb = Plugin_.Host.Callback) cb(2, reinterpret_cast<std::intptr_t>(thumb.get()), resolution, resolution);
  if (QClipboard* clip = QGuiApplication::clipboard()) clip->setImage(ImageFromBitmap(*thumb));
}

// Loads the first record of the chosen file and ignores further ones. A read error or a file
// without records leaves the current definition as it was.
void TFPREVIEWGMA::OpenGma() {
  FileDialogOptions o;
  o.Title = "Open GMA Settings";
  o.Filter = kGmaFilter;
  o.DefaultExt = "gma";
  const std::optional<std::string> file = GetPrompts().OpenFile(o);
  if (!file) return;
  WindowListFile list;
  try {
    list = ReadWindowListFile(*file);
  } catch (const std::exception& e) {
    Message(e.what(), MessageKind::Error);
    return;
  }
  if (list.StoredCount <= 0 || list.Records.empty()) {
    Message("This file does not contain any GMA Data", MessageKind::Warning);
    return;
  }
  const std::string current = FileNameOnly(Plugin_.Gamut.CurrentProfilePath);
  // A different profile name is reported but does not stop the load. Only the file name is
  // compared, without the folder.
  if (!SameText(list.ProfileName, current))
    Message("This GMA file was created for a different profile!\n\n" + list.ProfileName + "\n" + current,
            MessageKind::Error);
  LoadDefinitionIntoPreview(list.Records.front(), false);
}

void TFPREVIEWGMA::SaveGma() {
  FileDialogOptions o;
  o.Title = "Save GMA Settings";
  o.Filter = kGmaFilter;
  o.DefaultExt = "gma";
  const std::optional<std::string> file = GetPrompts().SaveFile(o);
  if (!file) return;
  GmaRecord& g = Plugin_.Gma.CurrentGma;
  // The current record itself is renamed, not a copy, so the preview goes on under the file's
  // name. At most the first 40 bytes of that name are kept.
  g.Desc.Assign(FileNameOnly(*file).substr(0, 40));
  try {
    // Writes a list with a single record, the form in which OpenGma reads it back.
    SaveWindowListFile(*file, FileNameOnly(Plugin_.Gamut.CurrentProfilePath), std::span<const GmaRecord>(&g, 1));
  } catch (const std::exception& e) {
    Message(e.what(), MessageKind::Error);
    return;
  }
  labelgmadesc->setText(QString::fromLatin1(g.Desc.Str().c_str()));
}

// Overwrites section GMA_0 in the profile file itself, which is why it asks first, with No as the
// default answer.
void TFPREVIEWGMA::MakeDefault() {
  if (GetPrompts().Message("Do you want to replace the profile\ndefault GMA with the current one?",
                           MessageKind::Confirmation, Buttons::YesNo, Answer::No) != Answer::Yes)
    return;
  if (Plugin_.Gamut.CurrentProfilePath.empty()) {
    Message("No profile is loaded: there is no default GMA to replace.", MessageKind::Error);
    return;
  }
  try {
    WriteGma(Plugin_.Gma.CurrentGma, "GMA_0", Plugin_.Gamut.CurrentProfilePath);
  } catch (const std::exception& e) {
    Message(e.what(), MessageKind::Error);
  }
}

void TFPREVIEWGMA::Calibration() {
  ShowMonitorCalibration(
      Plugin_,
      [this] {
        // Refreshes the palette directly, as RefreshMappingState would also enable Add and could
        // fold up the pages. The order still matters: palette first, then the picture that is
        // rendered from it.
        ColourContext cc = Plugin_.Colours();
        RefreshPreviewPalette(Plugin_.Preview, cc);
        RedrawPicture();
        RedrawPatches();
      },
      this);
}

void TFPREVIEWGMA::BlackGeneration() {
  FormScope scope;
  ShowBlackGenerationDialog(Plugin_.WorkingGcr, Plugin_.Transform.Curves);
}

// Creates the list window on the first call and shows it on each call, so a caller gets it on the
// screen as well as the pointer. The links let the list load a record here, bring this dialog to
// the front and start AddAllClick.
TFWINDOWHOLDER* TFPREVIEWGMA::WindowList() {
  if (!WindowList_) {
    GmaPreviewLink link;
    // Passing true marks the record as coming from a window, so that Add ends up disabled for it.
    link.LoadDefinition = [this](const GmaRecord& r) { LoadDefinitionIntoPreview(r, true); };
    link.BringToFront = [this] {
      raise();
      activateWindow();
    };
    link.AddAll = [this] { AddAllClick(); };
    // A window of ours: it and every GMA window go with the preview.
    WindowList_ = new TFWINDOWHOLDER(Plugin_, link, this);
  }
  WindowList_->show();
  return WindowList_;
}

void TFPREVIEWGMA::AddAllClick() {
  TFWINDOWHOLDER* list = WindowList();
  if (!list->Windows().empty() &&
      GetPrompts().Message("Clear current Windows first?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) ==
          Answer::Yes)
    list->ClearWindowList();
  // Starts at 1 because entry 0 is the display line. Each pass loads a print mode as if the
  // operator had chosen it and adds a window for it, so the mode loaded last stays the current
  // record.
  for (int i = 1; i < COMBOGMA->count(); ++i) {
    COMBOGMA->setCurrentIndex(i);
    ChoosePrintMode(i);
    // Lets pending events run, so that the screen can catch up with the mode just loaded before
    // its window is added.
    ProcessEvents();
    list->AddCurrent();
    AddButton->setEnabled(false);
    list->Cascade();
    ProcessEvents();
  }
}

void TFPREVIEWGMA::AdvancedClick() {
  // The question is whether to cancel, so the answers are turned round: Yes, the default, leaves,
  // and No goes on to the editor.
  if (GetPrompts().Message("This feature is an advanced configuration option for factory settings.\nUnless you have "
                           "been told to use this feature, you should not alter\nany of these settings.\n\nDo you "
                           "wish to cancel this operation?",
                           MessageKind::Warning, Buttons::YesNo, Answer::Yes) == Answer::Yes)
    return;
  // The preview picture as it is, without gamut mapping.
  QImage picture;
  // Without a preview the picture stays null and is passed to the editor like that.
  const PreviewState& pv = Plugin_.Preview;
  if (pv.HasPreview()) {
    picture = QImage(pv.Width, pv.Height, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < pv.Height; ++y)
      for (std::int32_t x = 0; x < pv.Width; ++x) {
        const std::int32_t i = pv.PreviewIndex[static_cast<std::size_t>(y) * pv.Width + x];
        // Here an index outside the palette takes the nearest entry, so -1 is drawn with entry 0.
        // PickFromPicture ignores such an index instead.
        const auto& c = pv.PreviewPalette[static_cast<std::size_t>(std::clamp<std::int32_t>(
                                              i, 0, static_cast<std::int32_t>(pv.PreviewPalette.size()) - 1))]
                            .SourceRgb;
        picture.setPixel(x, y, qRgb(c[0], c[1], c[2]));
      }
  }
  const std::string profile = Plugin_.Gamut.CurrentProfilePath;
  if (!ShowGmaEditor(Plugin_, profile, picture)) {
    // A false result with an empty LastError ends without a message; in both cases the views stay
    // as they are.
    if (!Plugin_.LastError.empty()) Message(Plugin_.LastError, MessageKind::Error);
    return;
  }
  try {
    // The gamut is loaded again from the profile after the editor returns. If this fails, the
    // error is shown and the list of modes, the palette and the picture are still refreshed below.
    Plugin_.Gamut.LoadProfileGamut(profile, Plugin_.Colour, Plugin_.Gma);
  } catch (const std::exception& e) {
    Message(e.what(), MessageKind::Error);
  }
  BuildPrintModes();
  RefreshMappingState();
  RedrawPicture();
  SelectColour(Shapergb_);
}

// --- ShowGmaPreview ------------------------------------------------------------------

QImage DefaultPreviewChart() {
  // Holds 64 patches of 20 x 20 pixels: red picks one of 4 columns and 4 * green + blue one of 16
  // rows, with the levels 0, 85, 170 and 255. For i = 1, j = 2, k = 3 the patch lies at x = 20, y
  // = 20 * 11 = 220 and has the colour 85, 170, 255.
  QImage img(80, 320, QImage::Format_RGB32);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        FillRect(img, QRect(20 * i, 20 * (4 * j + k), 20, 20), qRgb(i * 255 / 3, j * 255 / 3, k * 255 / 3));
  return img;
}

// Runs the preview for `record` and changes it only when the dialog is accepted. A colour chart
// takes the place of a missing picture. During the run plugin.Gma.CurrentGma is the working
// record, and it is not put back here after a cancel.
bool ShowGmaPreview(Plugin& plugin, GmaRecord& record) {
  if (!plugin.Preview.HasPreview()) {
    KRBitmap* chart = BitmapFromImage(DefaultPreviewChart(), 24);
    try {
      // The chart belongs to this function and is freed on both paths. An exception is passed on
      // to the caller after that.
      plugin.SetPluginPreview(chart);
    } catch (...) {
      FreeBitmap(chart);
      throw;
    }
    FreeBitmap(chart);
  }
  if (!plugin.Preview.HasPreview()) return false;
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    plugin.Fail(why);
    return false;
  }
  TFPREVIEWGMA form(plugin, HostWidget());
  // The constructor draws no picture and selects no colour. This call does both for the first
  // time, so it has to come before the dialog is shown.
  form.LoadDefinitionIntoPreview(record, false);
  const bool accepted = ExecModal(form) == QDialog::Accepted;
  if (accepted) record = plugin.Gma.CurrentGma;
  return accepted;
}

}  // namespace kr::ui
