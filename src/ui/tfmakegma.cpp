/*
 * Lets an operator edit a gamut mapping definition by hand and see at once what it does to
 * colours. The form works directly on the colour, gamut and mapping state it is given: the curve
 * editor, buttons and scroll bars write into Gma(), GmaChanged then recomputes the mapped source
 * boundary, and the views redraw from the result. Loading a record runs RefreshEditorControls,
 * GmaChanged and RedrawGraphs in that order, as redraws are suppressed while controls are being
 * filled. Colours picked in the picture or the bars run through the same mapping and can be traced
 * to inks. Changes reach a profile only through WriteToProfile and the boundary saving, and long
 * renderings let events run, so Esc can stop them.
 */
#include "ui/tfmakegma.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "colour/gma_presets.h"
#include "colour/gma_state.h"
#include "colour/hue_value.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "preview/preview.h"
#include "ui/qt_app.h"
#include "ui/tfmakegma_model.h"

namespace kr::ui {

namespace {

// Radians in one degree. Angles are kept in radians and shown in degrees, so the code multiplies
// by this on the way in and divides on the way out: 90 * kDegree is about 1.571.
constexpr double kDegree = kPi / 180.0;
// Doubles as the mark for "no profile": ProfilePath compares the label's text with it and returns
// an empty path when they match.
constexpr const char* kNoProfileText = "Click to Load Profile";
// The order is that of GmaHuePoint::Values: the index of a radio button is the index of the value
// that P1 shows and edits.
constexpr const char* kValueNames[7] = {"HUE SHIFT (F1)", "LTAR SPRD (F2)", "TARGET (F3)", "L SKEW (F4)",
                                        "L RANGE (F5)",   "C RANGE (F6)",   "POLAR BLND"};
// Entry i belongs to Params[i + 1], so "Contrast" (1) is Params[2]. Params[0] has no scroll bar.
constexpr const char* kParamNames[5] = {"Clipping %", "Contrast", "Saturation", "Brightness", "Gamma"};

// The store/restore slot and the quick slots "1" and "2" live as long as the
// library, so a definition kept there survives closing the editor.
GmaRecord& ScratchSlot() {
  static GmaRecord r = [] {
    GmaRecord g{};
    ResetGma(g);
    return g;
  }();
  return r;
}
// Both slots are filled at the first call with whatever ScratchSlot holds at that moment. If Store
// was pressed before a quick slot was first used, "1" and "2" start with the stored definition
// instead of a reset one. The index must be 0 or 1.
GmaRecord& QuickSlotRecord(int i) {
  static GmaRecord r[2] = {ScratchSlot(), ScratchSlot()};
  return r[i];
}

// The clamp matters because qRgb keeps only the low eight bits: a component of 260 would turn into
// 4, nearly black, instead of 255.
QRgb ToQRgb(const Rgb8& c) { return qRgb(std::clamp(c.R, 0, 255), std::clamp(c.G, 0, 255), std::clamp(c.B, 0, 255)); }
// Unpacks a colour that has red in its lowest byte, the reverse of QRgb: 0xFF8000 gives red 0,
// green 128, blue 255.
QColor WinColour(std::int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
double Chroma(const Jab& p) { return std::hypot(p.A, p.B); }
// Maps lightness and chroma to the 400 x 200 plane at two pixels a unit, with lightness growing
// upwards: J 100, C 0 is the top left corner and J 60, C 50 is (100, 80). The mouse handlers of
// the plane and PaintColourImage carry the same scale in their own arithmetic and must change with
// it.
QPointF PlanePoint(double j, double c) { return {2.0 * c, 200.0 - 2.0 * j}; }

// Sets the colour both as a style and as a description, so that assistive technology can read a
// swatch that has no text.
void ShowSwatch(QLabel* l, QRgb c) {
  l->setStyleSheet(QString("background-color: %1; border: 1px solid black;").arg(QColor(c).name()));
  l->setAccessibleDescription(QString("RGB %1, %2, %3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)));
}

// A button that reports which mouse button pressed it.
class PressButton final : public QPushButton {
 public:
  PressButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
  // Called for the right button only. The left button keeps the normal QPushButton behaviour and
  // is handled through the pressed or clicked signal, so a user of this class has to connect both
  // ways.
  std::function<void(Qt::MouseButton)> OnPress;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A right press ends here and does not reach QPushButton, so it neither shows the button as
    // down nor emits a signal. Without a handler it falls through to the base class.
    if (e->button() == Qt::RightButton && OnPress) {
      OnPress(Qt::RightButton);
      return;
    }
    QPushButton::mousePressEvent(e);
  }
};

// Exposes each view's values to assistive technology.
class ViewAccessible final : public QAccessibleWidget {
 public:
  ViewAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  // The cast holds only because ViewFactory creates this interface for the four GmaView classes it
  // names and for nothing else.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value || t == QAccessible::Description)
      return static_cast<const GmaView*>(widget())->ValueText();
    return QAccessibleWidget::text(t);
  }
};

// Qt asks with the class name of the object, namespace included. A renamed or new view must be
// entered here as well, otherwise it gets the plain widget interface and its values are not read
// out.
QAccessibleInterface* ViewFactory(const QString& key, QObject* o) {
  if (!o || !o->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(o);
  if (key == QLatin1String("kr::ui::GmaCurveEditor") || key == QLatin1String("kr::ui::GmaHuePlaneView"))
    return new ViewAccessible(w, QAccessible::Chart);
  if (key == QLatin1String("kr::ui::GmaColourBars") || key == QLatin1String("kr::ui::GmaImageArea"))
    return new ViewAccessible(w, QAccessible::Graphic);
  return nullptr;
}

void InstallViewAccessibility() {
  // The static initialiser runs once in the process, so the factory is installed a single time
  // although the constructors of all four view classes call this.
  static const bool installed = (QAccessible::installFactory(ViewFactory), true);
  (void)installed;
}

// Tells a running screen reader the new values after a redraw. ValueText is built only when one is
// active. The widget must be a GmaView, as the cast is unchecked.
void Announce(QWidget* w) {
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent ev(w, static_cast<const GmaView*>(w)->ValueText());
    QAccessible::updateAccessibility(&ev);
  }
}

// Disables the form's controls while long work lets messages run, so nothing
// changes the definition half-way; Esc still reaches the form.
class BusyControls {
 public:
  explicit BusyControls(QWidget& form) {
    for (QObject* o : form.children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w->isEnabled()) {
        w->setEnabled(false);
        Disabled_.push_back(w);
      }
  }
  ~BusyControls() {
    for (QWidget* w : Disabled_) w->setEnabled(true);
  }

 private:
  std::vector<QWidget*> Disabled_;
};

}  // namespace

// --- Views --------------------------------------------------------------------

void GmaView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.drawImage(0, 0, Image_);
}

GmaCurveEditor::GmaCurveEditor(Tfmakegma& form) : GmaView(&form), Form_(form) {
  InstallViewAccessibility();
  setFixedSize(360, 150);
  setMouseTracking(true);
  setObjectName("P1");
  setAccessibleName("Curve editor");
  // One pixel column per degree. Rows run from value 1 at the top over 0 at row 75 to -1 at row
  // 150.
  Image_ = QImage(360, 150, QImage::Format_RGB32);
  Image_.fill(Qt::white);
}

QString GmaCurveEditor::ValueText() const {
  const GmaRecord& g = Form_.Gma();
  const int index = Form_.SelectedIndex();
  QStringList parts;
  for (const GmaHuePoint& h : g.Hues)
    parts << QString("%1 %2° %3")
                 .arg(QString::fromStdString(h.Name.Str()))
                 .arg(Round(h.Angle / kDegree))
                 .arg(h.Values[index], 0, 'f', 3);
  return QString("%1: %2").arg(kValueNames[index], parts.join(", "));
}

// Draws the selected value of the twelve hue points from scratch, which also wipes the hover
// circle and the dots of PlotChromas. With withTitle, the name and value of the selected point are
// written in the corner, as is done while a point is dragged or stepped.
void GmaCurveEditor::Redraw(bool withTitle) {
  const GmaRecord& g = Form_.Gma();
  const int index = Form_.SelectedIndex();
  Image_.fill(Qt::white);
  QPainter pa(&Image_);
  pa.setPen(Qt::gray);
  pa.drawLine(0, 75, 360, 75);
  for (const GmaHuePoint& h : g.Hues) {
    const int x = static_cast<int>(Round(h.Angle / kDegree));
    pa.setPen(WinColour(h.Colour));
    pa.drawLine(x, 0, x, 150);
  }
  // The selected hue.
  const int hx = Form_.ScrollBar1->value();
  pa.setPen(Qt::black);
  pa.drawLine(hx, 140, hx, 150);
  // The text position stops at 330 so that three digits still fit inside the 360 pixels.
  pa.drawText(std::min(hx + 2, 330), 146, QString::number(hx));
  // The curve through the twelve points, closed across 0 / 360 degrees.
  QPolygonF line;
  auto pt = [&](const GmaHuePoint& h, double shift) {
    // A value of 0.4 is drawn at row 75 - 30 = 45.
    return QPointF(h.Angle / kDegree + shift, 75.0 - h.Values[index] * 75.0);
  };
  // The last point is repeated one turn earlier and the first one turn later, so the line leaves
  // the picture at both sides as the closed curve does. A last point at 345 degrees is also drawn
  // at -15, and a first one at 15 also at 375. The points are joined in array order.
  line << pt(g.Hues[11], -360.0);
  for (const GmaHuePoint& h : g.Hues) line << pt(h, 0);
  line << pt(g.Hues[0], 360.0);
  pa.setRenderHint(QPainter::Antialiasing);
  pa.setPen(Qt::black);
  pa.drawPolyline(line);
  for (const GmaHuePoint& h : g.Hues) pa.drawEllipse(pt(h, 0), 3, 3);
  if (withTitle && Form_.SelectedPoint() >= 0) {
    const GmaHuePoint& h = g.Hues[Form_.SelectedPoint()];
    pa.drawText(4, 14, QString("%1  %2").arg(QString::fromStdString(h.Name.Str())).arg(h.Values[index], 0, 'f', 3));
  }
  pa.end();
  update();
  Announce(this);
}

// Adds, for each degree, the largest chroma of the printer boundary in black and of the source
// boundary in blue, taken over elevation steps 1 to 19. The chroma is the row itself, counted from
// the top: a chroma of 60 gives a dot at row 60, so larger chromas lie lower. The dots sit on top
// of the curves and last until the next Redraw.
void GmaCurveEditor::PlotChromas() {
  const GamutState& gamut = Form_.State().Gamut;
  QPainter pa(&Image_);
  for (int d = 0; d < 360; ++d) {
    const double h = d * kDegree;
    double cp = 0, cs = 0;
    for (int e = 1; e <= 19; ++e) {
      cp = std::max(cp, Chroma(BoundaryPointAtHue(gamut.PrinterBoundary, e, h)));
      cs = std::max(cs, Chroma(BoundaryPointAtHue(gamut.SourceBoundary, e, h)));
    }
    pa.setPen(Qt::black);
    pa.drawPoint(d, static_cast<int>(Round(cp)));
    pa.setPen(Qt::blue);
    pa.drawPoint(d, static_cast<int>(Round(cs)));
  }
  pa.end();
  update();
}

// While a point is held, the mouse row becomes its value, and with Ctrl the value of all hue
// points. The form then recomputes and redraws through PointDragged. Otherwise the move only looks
// for a point near enough to grab and shows the curve's value at the mouse.
void GmaCurveEditor::mouseMoveEvent(QMouseEvent* e) {
  const QPoint m = e->position().toPoint();
  if (Grabbed_ >= 0) {
    GmaRecord& g = Form_.Gma();
    const double v = CurveValueAtRow(m.y());
    if (e->modifiers() & Qt::ControlModifier)
      for (GmaHuePoint& h : g.Hues) h.Values[Form_.SelectedIndex()] = v;
    else
      g.Hues[Grabbed_].Values[Form_.SelectedIndex()] = v;
    Form_.PointDragged(Grabbed_);
    return;
  }
  // Remembered for mousePressEvent, which grabs this point. A negative result means none is near.
  Candidate_ = CurvePointNear(Form_.Gma(), Form_.SelectedIndex(), m.x(), m.y());
  setCursor(Candidate_ >= 0 ? Qt::CrossCursor : Qt::ArrowCursor);
  // Redrawn first to remove the circle of the previous move. The new one is then painted over the
  // picture at the interpolated value for the hue under the mouse.
  Redraw();
  QPainter pa(&Image_);
  const double v = HueValue(Form_.Gma(), Form_.SelectedIndex(), std::clamp(m.x(), 0, 360) * kDegree);
  pa.setPen(Qt::darkGray);
  pa.drawEllipse(QPointF(m.x(), 75.0 - v * 75.0), 2, 2);
  pa.end();
  update();
}

void GmaCurveEditor::mousePressEvent(QMouseEvent* e) {
  // Covers a press that no hover found a point for, by searching once more at the position of the
  // press itself.
  if (Candidate_ < 0)
    Candidate_ = CurvePointNear(Form_.Gma(), Form_.SelectedIndex(), e->position().toPoint().x(),
                                e->position().toPoint().y());
  if (Candidate_ >= 0) {
    Grabbed_ = Candidate_;
    Form_.SetSelectedPoint(Grabbed_);
  }
}

void GmaCurveEditor::mouseReleaseEvent(QMouseEvent*) {
  if (Grabbed_ < 0) return;
  // Cleared before DragEnded, so that mouse moves handled during the rendering it may start no
  // longer change the point.
  Grabbed_ = -1;
  Form_.DragEnded();
}

GmaHuePlaneView::GmaHuePlaneView(Tfmakegma& form) : GmaView(&form), Form_(form) {
  InstallViewAccessibility();
  setFixedSize(400, 200);
  setMouseTracking(true);
  setObjectName("P2");
  setAccessibleName("Hue plane");
  Image_ = QImage(400, 200, QImage::Format_RGB32);
  Image_.fill(Qt::white);
}

// Builds the section through the colour space at the chosen hue, chroma to the right and lightness
// upwards, in layers: anchor band, premapped grid, target, printer boundary in blue, mapped source
// in green and the anchor lines. The text for assistive technology is collected from the same
// numbers. It does nothing while the controls are being filled.
void GmaHuePlaneView::Redraw() {
  if (Form_.Refreshing()) return;
  const GmaEditorState& s = Form_.State();
  GmaRecord& gma = Form_.Gma();
  const double h = Form_.HueRadians();
  // Done here as well as in GmaChanged, so callers that changed only the gamut, such as
  // OpenProfile or the smoothing, get a current mapped boundary in this view.
  PrepareMappedSource(s.Gma, s.Gamut);
  Image_.fill(Qt::white);
  QPainter pa(&Image_);
  pa.setRenderHint(QPainter::Antialiasing);
  // Method 0: the lightness-anchor interval.
  if (gma.Method == 0) {
    // Values from -1 to 1 become lightnesses from 0 to 100. With Target 0.2 and TargetSpread 0.3
    // the centre is 60 and the spread 15, so the band covers J 45 to 75, which is rows 50 to 110.
    // The ends are held within 1 and 99, and the band stays at least one pixel high so that a zero
    // spread is still visible.
    const double centre = 50 + 50 * HueValue(gma, Target, h);
    const double spread = 50 * HueValue(gma, TargetSpread, h);
    const double low = std::max(1.0, centre - spread), high = std::min(99.0, centre + spread);
    pa.fillRect(QRectF(0, 200 - 2 * high, 400, std::max(1.0, 2 * (high - low))), QColor(255, 255, 0));
  }
  // The pre-mapping grid.
  pa.setPen(QColor(210, 210, 210));
  // Takes j and c by value, as PremapLightnessChroma changes them in place. The bent grid thus
  // shows where an even grid of lightness and chroma goes before compression.
  auto premapped = [&](double j, double c) {
    PremapLightnessChroma(s.Gma, s.Gamut, j, c, h);
    return PlanePoint(j, c);
  };
  for (int j = 0; j <= 100; j += 10) {
    QPolygonF l;
    for (int c = 0; c <= 200; c += 10) l << premapped(j, c);
    pa.drawPolyline(l);
  }
  for (int c = 0; c <= 200; c += 10) {
    QPolygonF l;
    for (int j = 0; j <= 100; j += 10) l << premapped(j, c);
    pa.drawPolyline(l);
  }
  // Target lightness.
  const double targetJ = 50 + 50 * HueValue(gma, Target, h);
  pa.setPen(Qt::black);
  pa.drawEllipse(PlanePoint(targetJ, 0), 3, 3);
  // Method 1: the cusp and its two lines.
  if (gma.Method == 1) {
    // In this method TargetSpread gives the chroma of the cusp instead of the width of a band: 0.4
    // means 50 + 20 = 70. The minimum of 1 keeps the cusp off the axis.
    const double jc = targetJ, cc = std::max(1.0, 50 + 50 * HueValue(gma, TargetSpread, h));
    pa.drawEllipse(PlanePoint(jc, cc), 3, 3);
    const double bj = s.Gamut.PrinterBlackJ;
    // Both lines run through the cusp to twice its distance. With black at 10 and the cusp at J
    // 60, C 70, the first ends at J 110, C 140 and the second, from white, at J 20, C 140, so the
    // cusp lies in the middle of each.
    pa.drawLine(PlanePoint(bj, 0), PlanePoint(bj + 2 * (jc - bj), 2 * cc));
    pa.drawLine(PlanePoint(100, 0), PlanePoint(100 + 2 * (jc - 100), 2 * cc));
  }
  // The printer boundary at the shifted hue.
  const double hShift = h + HueValue(gma, HueShift, h) * 50 * kDegree;
  QPolygonF printer;
  printer << PlanePoint(s.Gamut.PrinterBlackJ, 0);
  Jab printerCusp{};
  for (int e = 0; e < kBoundarySteps; ++e) {
    const Jab q = BoundaryPointAtHue(s.Gamut.PrinterBoundary, e, hShift);
    // Keeps the point of largest chroma while the outline is collected. It starts from zero
    // chroma, so an empty boundary reports a cusp at J 0, C 0.
    if (Chroma(q) > Chroma(printerCusp)) printerCusp = q;
    printer << PlanePoint(q.J, Chroma(q));
  }
  printer << PlanePoint(100, 0);
  pa.setPen(QPen(Qt::blue, 1));
  pa.drawPolyline(printer);
  // The mapped source.
  QPolygonF source;
  source << PlanePoint(s.Gamut.MappedSourceBlackJ, 0);
  Jab sourceCusp{};
  for (int e = 0; e < kBoundarySteps; ++e) {
    const Jab q = BoundaryPointAtHue(s.Gamut.MappedSourceBoundary, e, h);
    if (Chroma(q) > Chroma(sourceCusp)) sourceCusp = q;
    source << PlanePoint(q.J, Chroma(q));
  }
  source << PlanePoint(100, 0);
  pa.setPen(QPen(Qt::darkGreen, 1));
  pa.drawPolyline(source);
  // The anchor of the mapped source's cusp.
  const QPointF cusp = PlanePoint(sourceCusp.J, Chroma(sourceCusp));
  // The dotted line joins the mapped source's cusp with its anchor on the lightness axis, and the
  // solid navy one runs level from the axis to the cusp. The angle between them shows how far the
  // anchor departs from the cusp's own lightness.
  const double anchor = LightnessAnchor(gma, h, sourceCusp.J);
  pa.setPen(QPen(Qt::blue, 1, Qt::DotLine));
  pa.drawLine(PlanePoint(anchor, 0), cusp);
  pa.setPen(QPen(QColor(0, 0, 128), 1));
  pa.drawLine(PlanePoint(sourceCusp.J, 0), cusp);
  pa.end();
  Value_ = QString("Hue %1°, method %2: printer cusp J %3 C %4, mapped source cusp J %5 C %6, anchor J %7, "
                   "target J %8")
               .arg(Form_.ScrollBar1->value())
               .arg(gma.Method)
               .arg(printerCusp.J, 0, 'f', 1)
               .arg(Chroma(printerCusp), 0, 'f', 1)
               .arg(sourceCusp.J, 0, 'f', 1)
               .arg(Chroma(sourceCusp), 0, 'f', 1)
               .arg(anchor, 0, 'f', 1)
               .arg(targetJ, 0, 'f', 1);
  // Comes after the lines, so that the colours fill only the pixels still white and leave the
  // drawing readable.
  if (Form_.DrawRGB->isChecked()) PaintColourImage(false);
  update();
  Announce(this);
}

// Fills the plane with its real colours, a 2 x 2 block for each whole unit: J 60, C 50 covers
// columns 100 and 101 of rows 80 and 81. Colours outside the RGB gamut become white. With `all`
// false only white pixels are replaced and the graph stays on top; with true everything is
// overwritten, graph included.
void GmaHuePlaneView::PaintColourImage(bool all) {
  const GmaEditorState& s = Form_.State();
  ColourSpaceState& colour = s.Colour;
  const double h = Form_.HueRadians();
  const bool mapped = Form_.dshowmapped->isChecked();
  const QRgb white = qRgb(255, 255, 255);
  for (int i = 0; i <= 100; ++i)
    for (int j = 0; j <= 200; ++j) {
      Jab jab{100.0 - i, j * std::cos(h), j * std::sin(h)};
      // The flag lives in the shared colour state, so it is cleared before each conversion to tell
      // about this colour alone, and once more after the loop so that nothing is left behind for
      // others.
      colour.OutOfGamutFlag = false;
      QRgb c = ToQRgb(colour.JabToRgb(jab));
      if (colour.OutOfGamutFlag) {
        c = white;
      } else if (mapped) {
        // The gamut test above is made on the unmapped colour, so the mapped picture has the same
        // outline as the unmapped one and only the colours within it change.
        MapColour(s.Gma, s.Gamut, jab);
        c = ToQRgb(colour.JabToRgb(jab));
      }
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * j + dx, y = 2 * i + dy;
          // Both loops include their upper end, so the blocks for J 0 and C 200 would start at row
          // 200 and column 400, just outside the picture.
          if (x >= Image_.width() || y >= Image_.height()) continue;
          if (all || Image_.pixel(x, y) == white) Image_.setPixel(x, y, c);
        }
    }
  colour.OutOfGamutFlag = false;
  update();
}

// Paints onto the current picture, so it must follow Redraw, which clears the image. The move is
// also appended to Value_, so several marks add up in the text until the next Redraw writes it
// anew.
void GmaHuePlaneView::MarkMove(double fromJ, double fromC, double toJ, double toC) {
  QPainter pa(&Image_);
  pa.setRenderHint(QPainter::Antialiasing);
  pa.setPen(Qt::red);
  pa.drawLine(PlanePoint(fromJ, fromC), PlanePoint(toJ, toC));
  pa.drawEllipse(PlanePoint(toJ, toC), 3, 3);
  pa.end();
  Value_ += QString("; J %1 C %2 goes to J %3 C %4")
                .arg(fromJ, 0, 'f', 1)
                .arg(fromC, 0, 'f', 1)
                .arg(toJ, 0, 'f', 1)
                .arg(toC, 0, 'f', 1);
  update();
  Announce(this);
}

void GmaHuePlaneView::MarkCircle(double j, double c) {
  QPainter pa(&Image_);
  pa.setPen(Qt::black);
  pa.drawEllipse(PlanePoint(j, c), 4, 4);
  pa.end();
  update();
}

void GmaHuePlaneView::MarkEllipses(int x, int y) {
  QPainter pa(&Image_);
  pa.setPen(Qt::black);
  for (int i = 0; i < 4; ++i) pa.drawEllipse(QPoint(x, y), 20 + 30 * i, 10 + 15 * i);
  pa.end();
  update();
}

// Shows the colour under the mouse in Shape5, or with Ctrl the colour it is compressed to. The
// arithmetic undoes PlanePoint: position (100, 80) is C 50 and J 60.
void GmaHuePlaneView::mouseMoveEvent(QMouseEvent* e) {
  const GmaEditorState& s = Form_.State();
  const QPoint m = e->position().toPoint();
  const double h = Form_.HueRadians(), c = m.x() / 2.0;
  Jab jab{100.0 - m.y() / 2.0, c * std::cos(h), c * std::sin(h)};
  if (e->modifiers() & Qt::ControlModifier) CompressOnly(Form_.Gma(), s.Gamut, jab);
  ShowSwatch(Form_.Shape5, ToQRgb(s.Colour.JabToRgb(jab)));
}

// Marks where the clicked point goes under CompressOnly. The position counts as already premapped,
// as the plane's grid shows it. Shift adds ellipses around it.
void GmaHuePlaneView::mousePressEvent(QMouseEvent* e) {
  const GmaEditorState& s = Form_.State();
  QPoint m = e->position().toPoint();
  // "Fixed point" replaces the mouse position by a constant one, J 46 and C 1, so that definitions
  // can be compared at the same colour.
  if (Form_.CheckBox3->isChecked()) m = QPoint(2, 108);
  const double h = Form_.HueRadians(), j = 100.0 - m.y() / 2.0, c = m.x() / 2.0;
  Jab jab{j, c * std::cos(h), c * std::sin(h)};
  CompressOnly(Form_.Gma(), s.Gamut, jab);
  MarkMove(j, c, jab.J, Chroma(jab));
  if (e->modifiers() & Qt::ShiftModifier) MarkEllipses(m.x(), m.y());
}

GmaColourBars::GmaColourBars(Tfmakegma& form, bool mapped) : GmaView(&form), Form_(form), Mapped_(mapped) {
  InstallViewAccessibility();
  setFixedSize(353, 41);
  setObjectName(mapped ? "P5" : "P4");
  setAccessibleName(mapped ? "Mapped boundary colours" : "Boundary colours");
  Image_ = QImage(353, 41, QImage::Format_RGB32);
  Image_.fill(Qt::white);
}

// Takes n colours of the source boundary at the current hue, from dark to light, and keeps them in
// Colours for picking. The mapped variant sends them through MapColour first, so P4 and P5 show
// the same colours before and after.
void GmaColourBars::Redraw() {
  const GmaEditorState& s = Form_.State();
  const int n = std::max(1, Form_.SpinEdit1->value());
  const double h = Form_.HueRadians();
  Colours.clear();
  Image_.fill(Qt::white);
  QPainter pa(&Image_);
  QStringList parts;
  for (int b = 0; b < n; ++b) {
    // The middle of each of n equal steps between -90 and 90 degrees, so the poles themselves are
    // not used. Five bars lie at -72, -36, 0, 36 and 72 degrees.
    const double elevation = (b + 0.5) * kPi / n - kPi / 2;
    const double r = s.Gamut.BoundaryRadius(s.Gamut.SourceBoundary, h, elevation, 300, 0);
    Jab jab = FromSpherical(h, elevation, r);
    if (Mapped_) MapColour(s.Gma, s.Gamut, jab);
    const QRgb c = ToQRgb(s.Colour.JabToRgb(jab));
    Colours.push_back(c);
    // Each bar starts where the previous one ends, so integer rounding leaves no gap: five bars
    // start at 0, 70, 141, 211 and 282, and the last ends at 353.
    const int x0 = b * 353 / n, x1 = (b + 1) * 353 / n;
    pa.fillRect(x0, 0, x1 - x0, 41, QColor(c));
    parts << QString("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
  }
  s.Colour.OutOfGamutFlag = false;
  pa.end();
  Value_ = QString("%1 bars, RGB %2").arg(n).arg(parts.join("; "));
  update();
  Announce(this);
}

void GmaColourBars::mousePressEvent(QMouseEvent* e) {
  if (Mapped_ || Colours.empty()) return;
  // With five bars, column 200 gives 200 * 5 / 353 = 2.8 and so bar 2. The clamp covers a position
  // on or beyond the edge.
  const int b = std::clamp(static_cast<int>(e->position().x() * static_cast<double>(Colours.size()) / 353.0), 0,
                           static_cast<int>(Colours.size()) - 1);
  Form_.PickColour(Colours[static_cast<std::size_t>(b)]);
}

// It has no parent here because the scroll area takes ownership of it in Build.
GmaImageArea::GmaImageArea(Tfmakegma& form) : GmaView(nullptr), Form_(form) {
  InstallViewAccessibility();
  setObjectName("p");
  setAccessibleName("Picture");
  SetPicture(QImage());
}

QString GmaImageArea::ValueText() const {
  if (Picture_.isNull()) return "No picture";
  return QString("Picture %1 x %2").arg(Picture_.width()).arg(Picture_.height());
}

// Keeps two images of one size: Picture_, the source that colours are picked from, and Image_, the
// one painted and rendered into. Rendering can thus start again from the original after every
// change. A null picture becomes a single white pixel, so the pixel loops always have a valid
// image.
void GmaImageArea::SetPicture(const QImage& picture) {
  Picture_ = picture.isNull() ? QImage(1, 1, QImage::Format_RGB888) : picture.convertToFormat(QImage::Format_RGB888);
  if (picture.isNull()) Picture_.fill(Qt::white);
  Image_ = Picture_.convertToFormat(QImage::Format_RGB32);
  setFixedSize(Picture_.size());
  update();
}

// The right button pastes a picture from the clipboard, if there is one. Other buttons pick the
// colour under the mouse from the unmapped source, even when a mapped rendering is shown.
void GmaImageArea::mousePressEvent(QMouseEvent* e) {
  const QPoint m = e->position().toPoint();
  if (e->button() == Qt::RightButton) {
    const QImage clip = QGuiApplication::clipboard()->image();
    if (!clip.isNull()) Form_.PastePicture(clip);
    return;
  }
  if (QRect(QPoint(0, 0), Picture_.size()).contains(m)) Form_.PickColour(Picture_.pixel(m));
}

// --- The form -------------------------------------------------------------------

Tfmakegma::Tfmakegma(const GmaEditorState& state, QWidget* parent)
    : QDialog(parent), S_(state), MinAngle_(-45 * kDegree) {
  setWindowTitle(kGmaEditorCaption);
  setObjectName("Tfmakegma");
  setFixedSize(868, 738);
  Build();
  BuildMenu();
  Wire();
  RefreshEditorControls();
  GmaChanged();
  RedrawGraphs();
}

Tfmakegma::~Tfmakegma() = default;

GmaRecord& Tfmakegma::Gma() { return S_.Gma.CurrentGma; }
double Tfmakegma::HueRadians() const { return ScrollBar1->value() * kDegree; }
QString Tfmakegma::ProfilePath() const {
  return LABEL_PROFILE->text() == kNoProfileText ? QString() : LABEL_PROFILE->text();
}
void Tfmakegma::SetProfilePath(const QString& path) {
  LABEL_PROFILE->setText(path.isEmpty() ? QString(kNoProfileText) : path);
}
void Tfmakegma::SetPicture(const QImage& picture) {
  p->SetPicture(picture);
  update();
}

// Creates all controls at fixed positions. Views get a reference to the form at construction, when
// some controls they use do not exist yet, so their constructors must not call Redraw.
void Tfmakegma::Build() {
  auto button = [this](const char* name, const QString& text, int x, int y, int w, int h = 24) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    // In a dialog, Enter in a text field would otherwise press one of the buttons, for example
    // while the description is being typed.
    b->setAutoDefault(false);
    return b;
  };
  auto press = [this](const char* name, const QString& text, int x, int y, int w) {
    auto* b = new PressButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, y, w, 24);
    b->setAutoDefault(false);
    return b;
  };
  auto check = [this](const char* name, const QString& text, int x, int y, int w) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    c->setGeometry(x, y, w, 22);
    return c;
  };
  auto label = [this](const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, this);
    l->setGeometry(x, y, w, 20);
    return l;
  };
  auto swatch = [this](const char* name, const char* accessible, int x, int y, int w, int h) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setAccessibleName(accessible);
    l->setGeometry(x, y, w, h);
    ShowSwatch(l, qRgb(255, 255, 255));
    return l;
  };

  Menu = new QMenuBar(this);
  Menu->setGeometry(0, 0, 868, 24);

  LABEL_PROFILE = button("LABEL_PROFILE", kNoProfileText, 8, 28, 852, 22);
  LABEL_PROFILE->setFlat(true);
  LABEL_PROFILE->setStyleSheet("text-align: left; color: navy;");
  LABEL_PROFILE->setAccessibleName("Profile");

  // Curve editor, hue and the per-hue value choice.
  P1 = new GmaCurveEditor(*this);
  P1->move(8, 56);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  ScrollBar1->setObjectName("ScrollBar1");
  ScrollBar1->setAccessibleName("Hue");
  ScrollBar1->setRange(0, 360);
  ScrollBar1->setGeometry(8, 210, 360, 18);
  HueLabel = label("0", 374, 209, 60);
  HueLabel->setObjectName("HueLabel");
  for (int i = 0; i < 7; ++i) {
    Radio[i] = new QRadioButton(kValueNames[i], this);
    Radio[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
    // Four to a row: button 5 lands in column 1 of row 1, at x 120 and y 256.
    Radio[i]->setGeometry(8 + (i % 4) * 112, 234 + (i / 4) * 22, 110, 22);
  }
  Radio[0]->setChecked(true);
  SpeedButton15 = button("SpeedButton15", "CLR", 344, 256, 44);
  SpeedButton20 = button("SpeedButton20", "-", 392, 256, 24);
  SpeedButton20->setAccessibleName("Value down");
  SpeedButton21 = button("SpeedButton21", "+", 420, 256, 24);
  SpeedButton21->setAccessibleName("Value up");

  // Automatic per-hue values and the chroma plot.
  SpeedButton14 = button("SpeedButton14", "LT", 8, 284, 40);
  SpeedButton16 = button("SpeedButton16", "LS", 52, 284, 40);
  SpeedButton19 = button("SpeedButton19", "?", 96, 284, 40);
  SpeedButton5 = button("SpeedButton5", "H", 140, 284, 40);
  SpeedButton4 = button("SpeedButton4", "H1", 184, 284, 40);
  // Presets and slots.
  PresetDf = press("PresetDf", "Df", 240, 284, 36);
  PresetAc = press("PresetAc", "Ac", 280, 284, 36);
  PresetSt = press("PresetSt", "St", 320, 284, 36);
  PresetPh = press("PresetPh", "Ph", 360, 284, 36);
  SpeedButton17 = press("SpeedButton17", "1", 404, 284, 20);
  SpeedButton18 = press("SpeedButton18", "2", 428, 284, 20);

  // Global parameters.
  label("Method", 8, 316, 60);
  COMBOMETHOD = new QComboBox(this);
  COMBOMETHOD->setObjectName("COMBOMETHOD");
  COMBOMETHOD->setAccessibleName("Method");
  COMBOMETHOD->addItems({"0. Default", "1. K Clip"});
  COMBOMETHOD->setGeometry(72, 314, 120, 24);
  CheckBox1 = check("CheckBox1", "LC Map", 200, 314, 80);
  CheckBox1->setChecked(true);
  for (int i = 0; i < 5; ++i) {
    const int y = 344 + i * 24;
    auto* name = label(kParamNames[i], 8, y, 90);
    (void)name;
    ParamBars[i] = new QScrollBar(Qt::Horizontal, this);
    ParamBars[i]->setObjectName(QString("ScrollBar%1").arg(i + 2));
    ParamBars[i]->setAccessibleName(kParamNames[i]);
    ParamBars[i]->setRange(0, 100);
    ParamBars[i]->setGeometry(100, y + 1, 290, 18);
    ParamLabels[i] = label("0", 396, y, 50);
    ParamLabels[i]->setObjectName(QString("LabelParam%1").arg(i + 2));
  }

  // Profile sections.
  label("Section", 8, 466, 60);
  COMBOSECTION = new QComboBox(this);
  COMBOSECTION->setObjectName("COMBOSECTION");
  COMBOSECTION->setAccessibleName("Section");
  // Editable, so a section outside GMA_0 to GMA_9 can be named. WriteToProfile checks the text for
  // that reason.
  COMBOSECTION->setEditable(true);
  for (int i = 0; i <= 9; ++i) COMBOSECTION->addItem(QString("GMA_%1").arg(i));
  COMBOSECTION->setGeometry(72, 464, 90, 24);
  COMBOINTENT = new QComboBox(this);
  COMBOINTENT->setObjectName("COMBOINTENT");
  COMBOINTENT->setAccessibleName("Intent");
  for (int i = 0; i <= 5; ++i) COMBOINTENT->addItem(QString("%1 %2").arg(i).arg(RenderingIntentName(i)));
  COMBOINTENT->setGeometry(168, 464, 110, 24);
  EDITDESC = new QLineEdit(this);
  EDITDESC->setObjectName("EDITDESC");
  EDITDESC->setAccessibleName("Description");
  EDITDESC->setMaxLength(40);
  EDITDESC->setGeometry(284, 464, 164, 24);
  SpeedButton11 = button("SpeedButton11", "Read from Profile", 8, 494, 130);
  SpeedButton7 = button("SpeedButton7", "Write to Profile", 142, 494, 130);
  SpeedButton6 = button("SpeedButton6", "Copy to Clipboard", 276, 494, 130);
  SpeedButton8 = button("SpeedButton8", "Store", 8, 522, 60);
  SpeedButton9 = button("SpeedButton9", "Restore", 72, 522, 60);
  SpeedButton10 = button("SpeedButton10", "Reset", 136, 522, 60);

  // Hue plane, colour bars and the boundary tools.
  P2 = new GmaHuePlaneView(*this);
  P2->move(460, 56);
  P4 = new GmaColourBars(*this, false);
  P4->move(460, 262);
  P5 = new GmaColourBars(*this, true);
  P5->move(460, 306);
  label("No. Bars", 818, 262, 50);
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit1->setAccessibleName("No. Bars");
  SpinEdit1->setRange(1, 64);
  SpinEdit1->setValue(5);
  SpinEdit1->setGeometry(818, 282, 46, 24);
  SpeedButton1 = button("SpeedButton1", "CRT", 460, 352, 50);
  SpeedButton3 = button("SpeedButton3", "Set View", 514, 352, 70);
  Button1 = button("Button1", "Make Gamut", 588, 352, 90);
  Button1->setEnabled(false);
  Button2 = button("Button2", "Smooth Ink", 682, 352, 90);
  savegbd = button("savegbd", "Save GBD", 776, 352, 84);
  DrawRGB = check("DrawRGB", "DrawRGB", 460, 380, 80);
  dshowmapped = button("dshowmapped", "Mapped", 544, 380, 70);
  // Made as a button, but it stays down: its state selects mapped or unmapped colours in
  // PaintColourImage.
  dshowmapped->setCheckable(true);
  CheckBox3 = check("CheckBox3", "Fixed point", 620, 380, 100);
  Shape5 = swatch("Shape5", "Colour under the mouse", 830, 380, 30, 22);

  // The ink trace.
  Shape1 = swatch("Shape1", "Picked colour", 460, 410, 30, 24);
  Shape2 = swatch("Shape2", "Mapped colour", 494, 410, 30, 24);
  shapelut = button("shapelut", "", 530, 410, 30, 24);
  shapelut->setAccessibleName("Traced colour");
  shapelut->setStyleSheet("background-color: #000000;");
  dloadlut = button("dloadlut", "Load", 566, 410, 50);
  LUT = check("LUT", "LUT", 620, 410, 50);
  DSHOWLUT = button("DSHOWLUT", "INSPECT", 674, 410, 80);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setAccessibleName("Trace");
  Memo1->setReadOnly(true);
  Memo1->setGeometry(460, 440, 270, 172);
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSize(8);
  Memo1->setFont(mono);
  static const char* const kInks[6] = {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green"};
  static const char* const kInkColours[6] = {"#000000", "#00c0ff", "#ff00ff", "#e0e000", "#ff8000", "#00a000"};
  for (int i = 0; i < 6; ++i) {
    const int y = 440 + i * 28;
    label(kInks[i], 736, y, 60);
    InkBars[i] = new QLabel(this);
    InkBars[i]->setObjectName(QString("Shape%1").arg(6 + i));
    InkBars[i]->setAccessibleName(kInks[i]);
    InkBars[i]->setStyleSheet(QString("background-color: %1;").arg(kInkColours[i]));
    // Starts with no width; TraceInks sets it from the ink amount.
    InkBars[i]->setGeometry(736, y + 16, 0, 8);
    InkValues[i] = label("0", 800, y, 60);
    InkValues[i]->setObjectName(QString("LabelInk%1").arg(i));
  }

  // Image area.
  DrawPreview = check("DrawPreview", "DrawPreview", 8, 552, 100);
  QuickMap = check("QuickMap", "Quick map", 112, 552, 90);
  GM = check("GM", "GM", 206, 552, 50);
  Mon = check("Mon", "Mon", 260, 552, 50);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setGeometry(8, 578, 440, 152);
  p = new GmaImageArea(*this);
  ScrollBox1->setWidget(p);
  ScrollBox1->setWidgetResizable(false);
}

void Tfmakegma::BuildMenu() {
  QMenu* file = Menu->addMenu("File");
  ActOpenProfile = file->addAction("Open Profile");
  QMenu* gbd = Menu->addMenu("GBD");
  ActCreateGbd = gbd->addAction("Create GBD");
  ActSaveGbd = gbd->addAction("Save GBD in Profile");
  ActSmoothHa = gbd->addAction("Smooth Ha");
  ActSmoothLa = gbd->addAction("Smooth La");
  ActSetMinAngle = gbd->addAction("Set Min Angle");
  ActRecalcPolar = gbd->addAction("Recalc Polar");
  QMenu* edit = Menu->addMenu("Edit");
  static const char* const kEditItems[6] = {"Hue Shift", "Spread", "Target", "L Skew", "L Range", "C Range"};
  for (int i = 0; i < 6; ++i) {
    ActEditValue[i] = edit->addAction(kEditItems[i]);
    // The key codes of F1 to F6 are consecutive. The seventh value, POLAR BLND, has no menu item
    // and no key.
    ActEditValue[i]->setShortcut(QKeySequence(Qt::Key_F1 + i));
  }
  QMenu* preview = Menu->addMenu("Preview");
  ActSetPreview = preview->addAction("Set Preview");
  ActGetPreviewBm = preview->addAction("Get Preview BM");
  ActClearBlackLocus = preview->addAction("Clear Black Locus");
  QMenu* profile = Menu->addMenu("Profile");
  ActEditCurrent = profile->addAction("Edit Current");
  ActCreateRgb64 = profile->addAction("Create RGB64 BMP");
  QMenu* test = Menu->addMenu("Test");
  ActSetBpCrt = test->addAction("Set BP crt");
  ActTestBlack = test->addAction("Test Black");
  // Evaluates device-link tables that nothing in the driver loads.
  ActTestBlack->setEnabled(false);
  ActTestBlack->setToolTip("Needs device-link tables, which no profile provides");
}

void Tfmakegma::Wire() {
  connect(LABEL_PROFILE, &QPushButton::clicked, this, &Tfmakegma::OpenProfile);
  connect(ActOpenProfile, &QAction::triggered, this, &Tfmakegma::OpenProfile);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    S_.Gamut.BuildSourceBoundary(S_.Colour);
    QApplication::restoreOverrideCursor();
    GmaChanged();
    RedrawGraphs();
  });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] {
    S_.Colour.DeriveViewingConditions();
    RedrawGraphs();
  });
  auto noGbd = [] {
    GetPrompts().Message("The gamut boundary of a profile is made by the profile compiler (orvane); "
                         "here it can be smoothed and saved.",
                         MessageKind::Information, Buttons::Ok, Answer::Ok);
  };
  connect(Button1, &QPushButton::clicked, this, noGbd);
  connect(ActCreateGbd, &QAction::triggered, this, noGbd);
  // Sectors are smoothed first and bands second, each with its own redraw and its own error
  // message.
  connect(Button2, &QPushButton::clicked, this, [this] {
    SmoothLa();
    SmoothHa();
  });
  auto saveGbd = [this] {
    if (!ProfileChosen("save the boundary")) return;
    try {
      SaveGbd(ProfilePath().toStdString(), S_.Gamut.PrinterBoundary, S_.Gamut.PrinterBlackJ);
    } catch (const Error& e) {
      ShowError(e.what());
    }
  };
  connect(savegbd, &QPushButton::clicked, this, saveGbd);
  connect(ActSaveGbd, &QAction::triggered, this, saveGbd);
  connect(ActSmoothHa, &QAction::triggered, this, &Tfmakegma::SmoothHa);
  connect(ActSmoothLa, &QAction::triggered, this, &Tfmakegma::SmoothLa);
  connect(ActSetMinAngle, &QAction::triggered, this, &Tfmakegma::SetMinAngle);
  connect(ActRecalcPolar, &QAction::triggered, this, [this] {
    RecalcPolar(S_.Gamut);
    P2->Redraw();
  });

  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int v) {
    // The label follows every change, but the views are left alone while PickColour sets the hue:
    // it redraws what it needs and then adds its marks.
    HueLabel->setText(QString::number(v));
    if (!PickingColour_) RedrawGraphs();
    if (!ScrollBar1->isSliderDown() && DrawRGB->isChecked()) P2->PaintColourImage(false);
  });
  connect(ScrollBar1, &QScrollBar::sliderReleased, this, [this] {
    if (DrawRGB->isChecked()) P2->PaintColourImage(false);
  });
  connect(COMBOMETHOD, &QComboBox::currentIndexChanged, this, [this](int i) {
    // The combo box reports -1 when nothing is selected, which is not a method.
    if (i < 0) return;
    Gma().Method = i;
    GmaChanged();
    if (!RefreshingEditor_) RedrawGraphs();
  });
  for (int i = 0; i < 5; ++i) {
    connect(ParamBars[i], &QScrollBar::valueChanged, this, [this, i](int v) { ParamMoved(i, v); });
    // While the slider is held, ParamMoved leaves out the picture, so it is rendered here once on
    // release.
    connect(ParamBars[i], &QScrollBar::sliderReleased, this, [this] { RenderImageArea(); });
  }
  for (int i = 0; i < 7; ++i)
    connect(Radio[i], &QRadioButton::toggled, this, [this, i](bool on) {
      // Choosing another radio button emits toggled twice, once for the one switched off; only the
      // one switched on counts.
      if (on) SelectIndex(i);
    });
  // Menu items and function keys go through the radio button, so the button shown and the index in
  // use cannot drift apart.
  for (int i = 0; i < 6; ++i)
    connect(ActEditValue[i], &QAction::triggered, this, [this, i] { Radio[i]->setChecked(true); });
  connect(SpeedButton15, &QPushButton::clicked, this, [this] {
    for (GmaHuePoint& h : Gma().Hues) h.Values[SelectedIndex_] = 0;
    GmaChanged();
    RedrawGraphs();
  });
  connect(SpeedButton20, &QPushButton::clicked, this, [this] { StepSelected(-0.01); });
  connect(SpeedButton21, &QPushButton::clicked, this, [this] { StepSelected(0.01); });

  for (int slot = 0; slot < 2; ++slot) {
    // The cast relies on Build having made these with `press`. PressButton has no Q_OBJECT, so
    // qobject_cast is not available for it.
    auto* b = static_cast<PressButton*>(slot == 0 ? SpeedButton17 : SpeedButton18);
    b->OnPress = [this, slot](Qt::MouseButton m) { QuickSlot(slot, m); };
    connect(b, &QPushButton::pressed, this, [this, slot] { QuickSlot(slot, Qt::LeftButton); });
  }
  connect(SpeedButton8, &QPushButton::clicked, this, [this] {
    ScratchSlot() = Gma();
    Beep();
  });
  connect(SpeedButton9, &QPushButton::clicked, this, [this] {
    Gma() = ScratchSlot();
    RefreshEditorControls();
    GmaChanged();
    RedrawGraphs();
    Beep();
  });
  connect(SpeedButton10, &QPushButton::clicked, this, [this] {
    ResetGma(Gma());
    RefreshEditorControls();
    GmaChanged();
    RedrawGraphs();
  });
  connect(SpeedButton11, &QPushButton::clicked, this, [this] { ReadFromProfile(COMBOSECTION->currentText()); });
  connect(SpeedButton7, &QPushButton::clicked, this, [this] { WriteToProfile(); });
  connect(SpeedButton6, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(QString::fromStdString(GmaClipboardText(Gma())));
  });
  QPushButton* presets[4] = {PresetDf, PresetAc, PresetSt, PresetPh};
  for (int i = 0; i < 4; ++i) {
    // A right press on a preset reads section GMA_0 to GMA_3 from the profile, while a left click
    // computes the preset anew.
    static_cast<PressButton*>(presets[i])->OnPress = [this, i](Qt::MouseButton) {
      ReadFromProfile(QString("GMA_%1").arg(i));
    };
    connect(presets[i], &QPushButton::clicked, this, [this, i] { ApplyPreset(i); });
  }
  connect(SpeedButton14, &QPushButton::clicked, this, &Tfmakegma::AutoTargetClick);
  connect(SpeedButton16, &QPushButton::clicked, this, &Tfmakegma::AutoSpreadClick);
  connect(SpeedButton19, &QPushButton::clicked, this, &Tfmakegma::AutoAnchorClick);
  connect(SpeedButton5, &QPushButton::clicked, this, &Tfmakegma::AutoHueShiftClick);
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { P1->PlotChromas(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    S_.Gma.LcMapEnabled = on;
    GmaChanged();
    RedrawGraphs();
  });
  connect(DrawRGB, &QCheckBox::toggled, this, [this](bool on) {
    if (on) P2->PaintColourImage(false);
  });
  connect(dshowmapped, &QPushButton::toggled, this, [this](bool down) {
    // Going down overwrites the whole plane, lines included, so coming up needs a complete redraw
    // to bring the graph back.
    if (down)
      P2->PaintColourImage(true);
    else
      P2->Redraw();
  });
  connect(DrawPreview, &QCheckBox::toggled, this, [this] { RenderImageArea(); });
  connect(QuickMap, &QCheckBox::toggled, this, [this] { RenderImageArea(); });
  connect(GM, &QCheckBox::toggled, this, [this] { RenderImageArea(); });
  connect(Mon, &QCheckBox::toggled, this, [this] { RenderImageArea(); });
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] {
    P4->Redraw();
    P5->Redraw();
  });
  connect(ActSetPreview, &QAction::triggered, this, &Tfmakegma::SetPreviewPalette);
  connect(ActGetPreviewBm, &QAction::triggered, this, &Tfmakegma::GetPreviewBm);
  // Without a preview state these controls have nothing to work on. The methods behind them test
  // the pointer as well.
  if (!S_.Preview) {
    ActSetPreview->setEnabled(false);
    ActGetPreviewBm->setEnabled(false);
    QuickMap->setEnabled(false);
  }
  connect(ActClearBlackLocus, &QAction::triggered, this, [this] {
    S_.Colour.ProfileBlackPoint = {0, 0, 0};
    RenderImageArea();
  });
  connect(shapelut, &QPushButton::clicked, this, [this] {
    const QVariant kept = shapelut->property("colour");
    const QColor c = kept.isValid() ? QColor(static_cast<QRgb>(kept.toUInt())) : QColor(Qt::black);
    // The colour prompt works with red in the lowest byte, so the value is packed this way and
    // unpacked again below: pure blue goes in as 0xFF0000.
    const auto chosen = GetPrompts().ChooseColour(static_cast<std::uint32_t>(c.red() | c.green() << 8 | c.blue() << 16));
    if (!chosen) return;
    PickColour(qRgb(*chosen & 0xFF, (*chosen >> 8) & 0xFF, (*chosen >> 16) & 0xFF));
  });
  connect(dloadlut, &QPushButton::clicked, this, &Tfmakegma::LoadLutClick);
  connect(LUT, &QCheckBox::toggled, this, [this](bool on) {
    if (on) LoadLutClick();
  });
  connect(DSHOWLUT, &QPushButton::clicked, this, &Tfmakegma::TraceInks);
  connect(ActEditCurrent, &QAction::triggered, this, &Tfmakegma::EditCurrent);
  connect(ActCreateRgb64, &QAction::triggered, this, &Tfmakegma::CreateRgb64);
  connect(ActSetBpCrt, &QAction::triggered, this, &Tfmakegma::SetBpCrt);
}

// Fills the controls from the definition. Setting them runs their handlers, which write back into
// Gma() and would redraw; RefreshingEditor_ suppresses the redraws, so callers follow with
// GmaChanged and RedrawGraphs. Intent and description have no handler: what is typed there enters
// the definition only in WriteToProfile.
void Tfmakegma::RefreshEditorControls() {
  RefreshingEditor_ = true;
  // A copy, because the handlers below change Gma() while its values are still being read.
  const GmaRecord g = Gma();
  COMBOINTENT->setCurrentIndex(std::clamp(g.RenderingIntent, 0, 5));
  EDITDESC->setText(QString::fromStdString(g.Desc.Str()));
  COMBOMETHOD->setCurrentIndex(std::clamp(g.Method, 0, 1));
  for (int i = 0; i < 5; ++i) {
    // The bars hold whole percents within 0 to 100, so filling them also rounds the definition: a
    // parameter of 0.456 becomes 46 and is written back as 0.46, and 1.3 becomes 1.00.
    const int pos = static_cast<int>(std::clamp<std::int64_t>(Round(g.Params[i + 1] * 100), 0, 100));
    // The position writes the parameter back, also when it does not move.
    ParamBars[i]->setValue(pos);
    // Called by hand because setValue emits nothing when the position stays the same, and then
    // label and parameter would not be brought into line.
    ParamMoved(i, pos);
  }
  CheckBox1->setChecked(S_.Gma.LcMapEnabled);
  RefreshingEditor_ = false;
}

// Must follow a change to the definition, before P5 or the picture is drawn: MapColour works with
// the mapped source boundary that is prepared here.
void Tfmakegma::GmaChanged() { PrepareMappedSource(S_.Gma, S_.Gamut); }

void Tfmakegma::RedrawGraphs() {
  if (RefreshingEditor_) return;
  P1->Redraw();
  P2->Redraw();
  P4->Redraw();
  P5->Redraw();
}

// Brings any angle into 0 to 359 before moving the bar: -30 becomes 330, and 360 becomes 0. With
// redraw false the valueChanged handler leaves out RedrawGraphs, and the caller has to redraw
// itself.
void Tfmakegma::SetHueDegrees(int degrees, bool redraw) {
  PickingColour_ = !redraw;
  ScrollBar1->setValue(((degrees % 360) + 360) % 360);
  PickingColour_ = false;
}

// Writes position 45 as 0.45 and recomputes. The first parameter, clipping, does not redraw the
// hue plane. The picture waits until the slider is let go, as rendering at each step of a drag
// would be slow.
void Tfmakegma::ParamMoved(int i, int position) {
  Gma().Params[i + 1] = position * 0.01;
  ParamLabels[i]->setText(QString::number(position));
  GmaChanged();
  if (RefreshingEditor_) return;
  if (i > 0) P2->Redraw();
  if (!ParamBars[i]->isSliderDown()) RenderImageArea();
}

void Tfmakegma::SelectIndex(int index) {
  SelectedIndex_ = index;
  P1->Redraw();
}

// Changes the selected value of the point last grabbed in the curve editor, and does nothing
// before one was grabbed. The traced colour is run again, so its inks can be watched while
// stepping.
void Tfmakegma::StepSelected(double delta) {
  if (SelectedPoint_ < 0) return;
  double& v = Gma().Hues[SelectedPoint_].Values[SelectedIndex_];
  if ((delta < 0 && v > -1) || (delta > 0 && v < 1)) v += delta;
  GmaChanged();
  P1->Redraw(true);
  P2->Redraw();
  TraceInks();
}

void Tfmakegma::QuickSlot(int slot, Qt::MouseButton button) {
  // The right button stores the current definition and then loads the same one again, so both
  // buttons share the refresh below.
  if (button == Qt::RightButton) QuickSlotRecord(slot) = Gma();
  Gma() = QuickSlotRecord(slot);
  RefreshEditorControls();
  GmaChanged();
  Beep();
  RedrawGraphs();
}

// Runs at each mouse move of a drag: the hue follows the dragged point, and the curve is drawn
// with the value as title. Bars and picture are left for DragEnded.
void Tfmakegma::PointDragged(int k) {
  SetHueDegrees(static_cast<int>(Round(Gma().Hues[k].Angle / kDegree)), true);
  GmaChanged();
  P1->Redraw(true);
  P2->Redraw();
}

void Tfmakegma::DragEnded() {
  GmaChanged();
  P1->Redraw();
  P2->Redraw();
  P4->Redraw();
  P5->Redraw();
  RenderImageArea();
}

// Follows one RGB colour through the mapping: sets the hue to that of the colour, marks its
// premapped place and its move in the hue plane, shows the mapped colour in Shape2 and keeps the
// colour for TraceInks. The bars are not redrawn, so they stay at the hue they were picked from.
void Tfmakegma::PickColour(QRgb colour) {
  ShowSwatch(Shape1, colour);
  const Jab jab = EditorRgbToJab(S_.Colour, qRed(colour), qGreen(colour), qBlue(colour));
  // atan2 gives -180 to 180 degrees; SetHueDegrees brings negative ones into range. This hue is
  // rounded to whole degrees for the views, while the mapping below uses the exact one.
  SetHueDegrees(static_cast<int>(Round(std::atan2(jab.B, jab.A) / kDegree)), false);
  // The redraws come before MarkCircle and MarkMove, because they would wipe the marks.
  P2->Redraw();
  P1->Redraw();
  double j = jab.J, c = Chroma(jab);
  const double h = std::atan2(jab.B, jab.A);
  // Changes j and c in place. The two stages are run separately here so that the circle can show
  // the state between them.
  PremapLightnessChroma(S_.Gma, S_.Gamut, j, c, h);
  P2->MarkCircle(j, c);
  Jab mapped{j, c * std::cos(h), c * std::sin(h)};
  CompressOnly(Gma(), S_.Gamut, mapped);
  P2->MarkMove(j, c, mapped.J, Chroma(mapped));
  ShowSwatch(Shape2, ToQRgb(S_.Colour.JabToRgb(mapped)));
  shapelut->setStyleSheet(QString("background-color: %1;").arg(QColor(colour).name()));
  // The property, not the style, is what TraceInks and the colour prompt read; until it is set
  // both use black.
  shapelut->setProperty("colour", QVariant::fromValue(static_cast<unsigned>(colour)));
  if (LUT->isChecked()) TraceInks();
}

// Sends the colour kept on shapelut through the loaded profile transform and shows the steps as
// text and the six inks as bars. Each trace also replaces the clipboard's content with its text,
// including those started by picking a colour or stepping a value.
void Tfmakegma::TraceInks() {
  const QRgb c = shapelut->property("colour").isValid() ? static_cast<QRgb>(shapelut->property("colour").toUInt())
                                                         : qRgb(0, 0, 0);
  ColourContext cc{S_.Colour, S_.Gamut, S_.Gma};
  const ColourTrace t = TraceColour(Transform_, cc, S_.WorkingGcr, qRed(c), qGreen(c), qBlue(c));
  QStringList lines;
  for (const std::string& l : t.Lines) lines << QString::fromStdString(l);
  Memo1->setPlainText(lines.join('\n'));
  for (int i = 0; i < 6; ++i) {
    const int v = t.Inks[static_cast<std::size_t>(i)];
    // Scales 0 to 255 to at most 60 pixels: 128 gives 30. The product comes first because 60 / 255
    // would be 0 in integers.
    InkBars[i]->resize(v * 60 / 255, 8);
    InkValues[i]->setText(QString::number(v));
  }
  QGuiApplication::clipboard()->setText(Memo1->toPlainText());
}

// Converts the source picture pixel by pixel into the shown image, mapped when GM is on and
// through the monitor conversion when Mon is on. Events run in between, so Rendering_ turns away a
// second call that a control starts meanwhile, and Esc can set StopRendering_. A stopped rendering
// leaves the rows done so far.
void Tfmakegma::RenderImageArea() {
  if (!DrawPreview->isChecked() || RefreshingEditor_ || Rendering_) return;
  const QImage& src = p->Picture();
  QImage& out = p->Rendered();
  // Quick map first shows the whole picture from the preview palette; the exact rows below then
  // replace it from the top down.
  if (QuickMap->isChecked() && S_.Preview && S_.Preview->HasPreview()) {
    ColourContext cc{S_.Colour, S_.Gamut, S_.Gma};
    RefreshPreviewPalette(*S_.Preview, cc);
    if (const OwnedBitmap rendered = RenderPreview(*S_.Preview)) {
      PalettePreview_ = ImageFromBitmap(*rendered).convertToFormat(QImage::Format_RGB32);
      QPainter pa(&out);
      pa.drawImage(0, 0, PalettePreview_);
    }
  }
  Rendering_ = true;
  StopRendering_ = false;
  for (int y = 0; y < src.height() && !StopRendering_; ++y) {
    for (int x = 0; x < src.width(); ++x) {
      const QRgb c = src.pixel(x, y);
      Jab jab = EditorRgbToJab(S_.Colour, qRed(c), qGreen(c), qBlue(c));
      if (GM->isChecked()) MapColour(S_.Gma, S_.Gamut, jab);
      out.setPixel(x, y, ToQRgb(Mon->isChecked() ? S_.Colour.JabToMonitorRgb(jab) : S_.Colour.JabToRgb(jab)));
    }
    // A black line on the next row shows the progress. The next pass overwrites it, and the last
    // row draws none.
    if (y + 1 < out.height()) {
      QPainter pa(&out);
      pa.setPen(Qt::black);
      pa.drawLine(0, y + 1, out.width(), y + 1);
    }
    // Events run after every third row, a balance between a live window and speed.
    if (y % 3 == 0) {
      p->update();
      QCoreApplication::processEvents();
    }
  }
  S_.Colour.OutOfGamutFlag = false;
  Rendering_ = false;
  if (StopRendering_) Beep();
  p->update();
}

bool Tfmakegma::ProfileChosen(const char* action) {
  if (!ProfilePath().isEmpty()) return true;
  ShowError(std::string("No profile is chosen to ") + action + ": click the profile label or use File > Open Profile.");
  return false;
}

// Asks before it writes, and returns true only when the definition has been written. Description
// and intent are taken over from their controls here, after the confirmation, and stay in Gma()
// even if writing then fails.
bool Tfmakegma::WriteToProfile() {
  if (!ProfileChosen("write to")) return false;
  const std::string section = COMBOSECTION->currentText().trimmed().toStdString();
  // The section name becomes a header line of the profile: it must stay one.
  if (section.empty() || section.find_first_of("[]=\r\n") != std::string::npos) {
    ShowError("\"" + section + "\" cannot name a profile section.");
    return false;
  }
  if (GetPrompts().Message("Write GMA to Profile?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) !=
      Answer::Yes)
    return false;
  std::string desc = EDITDESC->text().toStdString();
  // The line edit limits characters, but this counts UTF-8 bytes: 40 letters like "ü" are 80
  // bytes.
  if (desc.size() > 40) desc.resize(40);
  Gma().Desc.Assign(desc);
  Gma().RenderingIntent = COMBOINTENT->currentIndex();
  try {
    WriteGma(Gma(), section, ProfilePath().toStdString());
  } catch (const Error& e) {
    ShowError(e.what());
    return false;
  }
  Beep();
  return true;
}

// Computes preset 0 to 3 from the printer boundary and offers to write it to its section.
// Declining the write keeps the preset in the editor. The cast needs GmaPreset to have the order
// of the buttons in Wire.
void Tfmakegma::ApplyPreset(int which) {
  GmaPresetInputs in;
  const GmaPreset preset = static_cast<GmaPreset>(which);
  // The automatic steps ask for their amounts; cancelling one cancels the preset.
  if (preset == GmaPreset::Accurate || preset == GmaPreset::Photo) {
    if (!AskAnchorFractions(in.CuspLightnessFraction, in.AboveBlack)) return;
  } else if (preset == GmaPreset::Saturation) {
    if (!AskChromaFraction(in.CuspChromaFraction)) return;
  }
  const std::string section =
      ApplyGmaPreset(preset, Gma(), S_.Gamut.PrinterBoundary, S_.Gamut.PrinterBlackJ, in);
  RefreshEditorControls();
  // Set before WriteToProfile, which takes its section from this box.
  COMBOSECTION->setCurrentText(QString::fromStdString(section));
  GmaChanged();
  RedrawGraphs();
  WriteToProfile();
}

// Replaces the definition by a section of the profile. The controls are refreshed only if
// something was read; a text about it is shown in either case, as a warning after a successful
// read and as an error otherwise.
void Tfmakegma::ReadFromProfile(const QString& section) {
  if (!ProfileChosen("read from")) return;
  const std::string file = ProfilePath().toStdString();
  const GmaReadResult r = ReadGmaForEditor(Gma(), section.toStdString(), file, S_.Gma.LcMapEnabled);
  const std::string text = DescribeGmaRead(r, section.toStdString(), file);
  if (r.Read) {
    RefreshEditorControls();
    GmaChanged();
    RedrawGraphs();
  }
  if (!text.empty())
    GetPrompts().Message(text, r.Read ? MessageKind::Warning : MessageKind::Error, Buttons::Ok, Answer::Ok);
}

// Asks for two amounts and returns false if either is cancelled, empty or not a number. f1 and f2
// are written only after both are valid, so a refusal leaves the caller's values as they were.
bool Tfmakegma::AskAnchorFractions(double& f1, double& f2) {
  const auto a = GetPrompts().Input("Set KPOINT", "Enter the amount 0..1.0 % of Cusp L*", "0.80");
  if (!a || a->empty()) return false;
  const auto v1 = ParseFloat(*a);
  if (!v1) {
    ShowError("'" + *a + "' is not a valid floating point value");
    return false;
  }
  const auto b = GetPrompts().Input("Set KPOINT", "Enter the amount 0..100 +above BP L*", "8");
  if (!b || b->empty()) return false;
  const auto v2 = ParseFloat(*b);
  if (!v2) {
    ShowError("'" + *b + "' is not a valid floating point value");
    return false;
  }
  f1 = *v1;
  f2 = *v2;
  return true;
}

bool Tfmakegma::AskChromaFraction(double& f) {
  const auto a = GetPrompts().Input("Set KPOINT", "Enter the amount of CUSP Chroma 0-1.0", "0.66");
  if (!a || a->empty()) return false;
  const auto v = ParseFloat(*a);
  if (!v) {
    ShowError("'" + *a + "' is not a valid floating point value");
    return false;
  }
  f = *v;
  return true;
}

void Tfmakegma::AutoTargetClick() {
  AutoTarget(Gma(), S_.Gamut.PrinterBoundary);
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::AutoSpreadClick() {
  double f = 0.66;
  if (!AskChromaFraction(f)) return;
  AutoTargetSpread(Gma(), S_.Gamut.PrinterBoundary, f);
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::AutoAnchorClick() {
  double f1 = 0.8, f2 = 8;
  if (!AskAnchorFractions(f1, f2)) return;
  AutoAnchorInterval(Gma(), S_.Gamut.PrinterBoundary, S_.Gamut.PrinterBlackJ, f1, f2);
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::AutoHueShiftClick() {
  AutoHueShift(Gma(), S_.Gamut.PrinterBoundary);
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::SmoothHa() {
  try {
    const bool changed = SmoothBoundaryBands(S_.Gamut, MinAngle_);
    P2->Redraw();
    if (changed) Beep();
  } catch (const Error& e) {
    // The plane is redrawn after a failure too, so it shows the boundary as it stands now.
    P2->Redraw();
    ShowError(e.what());
  }
}

void Tfmakegma::SmoothLa() {
  try {
    const bool changed = SmoothBoundarySectors(S_.Gamut, MinAngle_);
    P2->Redraw();
    if (changed) Beep();
  } catch (const Error& e) {
    P2->Redraw();
    ShowError(e.what());
  }
}

// The angle is shown and entered in whole degrees but kept in radians; it starts at -45.
void Tfmakegma::SetMinAngle() {
  const auto a = GetPrompts().Input("Set Min Angle", "Enter Minimum Angle Tolerance ",
                                    QString::number(Round(MinAngle_ / kDegree)).toStdString());
  if (!a || a->empty()) return;
  const auto v = ParseInt(*a);
  if (!v) {
    ShowError("'" + *a + "' is not a valid integer value");
    return;
  }
  MinAngle_ = *v * kDegree;
}

// Chooses a profile and takes its white point, black point and gamut boundary into the shared
// state. The definition itself is not read: that is left to "Read from Profile". The path is set
// before the file is read, so it stays chosen even when reading fails.
void Tfmakegma::OpenProfile() {
  FileDialogOptions o;
  o.Title = "Open Profile";
  o.Filter = "*.ICC|*.ICC;*.icc|*.INI|*.INI;*.ini";
  const QString current = ProfilePath();
  if (!current.isEmpty()) {
    const auto slash = current.lastIndexOf('/');
    // The slash is kept: "/a/b/x.ini" gives "/a/b/". A name without a slash gives no folder.
    o.InitialDir = slash >= 0 ? current.left(slash + 1).toStdString() : std::string();
    o.FileName = current.toStdString();
  }
  const auto chosen = GetPrompts().OpenFile(o);
  if (!chosen) return;
  SetProfilePath(QString::fromStdString(*chosen));
  Button1->setEnabled(true);
  try {
    const IniFile ini(*chosen);
    const double xn = ini.ReadFloat("WhitePoint", "Xn", 0.968);
    const double yn = ini.ReadFloat("WhitePoint", "Yn", 1.0);
    const double zn = ini.ReadFloat("WhitePoint", "Zn", 0.8867);
    // Scaled so that Yn is 1: 0.48, 0.5, 0.44 becomes 0.96, 1, 0.88. With Yn 0 the division is
    // impossible and the white point stays as it was.
    if (yn != 0) S_.Colour.ProfileWhitePoint = {xn / yn, 1.0, zn / yn};
    S_.Colour.ProfileBlackPoint = {ini.ReadFloat("BlackPoint", "Xn", 0), ini.ReadFloat("BlackPoint", "Yn", 0),
                                   ini.ReadFloat("BlackPoint", "Zn", 0)};
    S_.Gamut.PrinterBlackJ = static_cast<float>(S_.Gamut.LoadGbd(*chosen, S_.Gamut.PrinterBoundary));
  } catch (const Error& e) {
    ShowError(e.what());
  }
  P2->Redraw();
}

void Tfmakegma::LoadLutClick() {
  if (!ProfileChosen("load")) {
    // Unticks the box that may have led here. That emits toggled(false), which the handler
    // ignores, so there is no loop.
    LUT->setChecked(false);
    return;
  }
  ColourContext cc{S_.Colour, S_.Gamut, S_.Gma};
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    LoadProfileTransform(Transform_, cc, ProfilePath().toStdString(), true, 0);
  } catch (const Error& e) {
    // The wait cursor is taken off before the message, or it would stay over the box the operator
    // has to answer.
    QApplication::restoreOverrideCursor();
    ShowError(e.what());
    return;
  }
  QApplication::restoreOverrideCursor();
  if (!Transform_.Lut || !Transform_.Lut->Valid)
    GetPrompts().Message("The profile " + ProfilePath().toStdString() +
                             " has no valid lookup table: the ink trace shows no inks until it is compiled.",
                         MessageKind::Warning, Buttons::Ok, Answer::Ok);
  RefreshEditorControls();
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::SetBpCrt() {
  const auto a = GetPrompts().Input("BLACKPOINT CRT", "ENTER BLACKPOINT RGB",
                                    FormatGeneral(S_.Gamut.SourceBlackJ));
  if (!a || a->empty()) return;
  const auto v = ParseFloat(*a);
  if (!v) {
    ShowError("'" + *a + "' is not a valid floating point value");
    return;
  }
  S_.Gamut.SourceBlackJ = static_cast<float>(*v);
  GmaChanged();
  RedrawGraphs();
}

void Tfmakegma::PastePicture(const QImage& picture) {
  SetPicture(picture);
  // Uses the same amounts that SetPreviewPalette offers as defaults.
  if (S_.Preview) BuildPalette(2000, 0);
}

// Builds the preview palette from the unmapped source picture and returns false when there is no
// preview state, no bitmap or an error, which has then been shown.
bool Tfmakegma::BuildPalette(int colours, int ditherLevel) {
  if (!S_.Preview) return false;
  const OwnedBitmap bitmap(BitmapFromImage(p->Picture(), 24));
  if (!bitmap) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    BuildPreviewPalette(*S_.Preview, S_.Colour, *bitmap, colours, ditherLevel);
  } catch (const Error& e) {
    QApplication::restoreOverrideCursor();
    ShowError(e.what());
    return false;
  }
  QApplication::restoreOverrideCursor();
  return true;
}

void Tfmakegma::SetPreviewPalette() {
  const auto colours = GetPrompts().Input("Set Preview", "Colors=", "2000");
  if (!colours || colours->empty()) return;
  const auto dither = GetPrompts().Input("Set Preview", "Dither Level=", "0");
  if (!dither || dither->empty()) return;
  const auto c = ParseInt(*colours), d = ParseInt(*dither);
  if (!c || !d) {
    // Names the answer that failed to parse; if both did, the first one.
    ShowError("'" + (c ? *dither : *colours) + "' is not a valid integer value");
    return;
  }
  if (*c < 0 || *c > 65536) {
    ShowError("Colors= must lie within 0..65536 (0 means 500)");
    return;
  }
  BuildPalette(*c, *d);
}

// Draws the palette preview into the picture area on request, also when DrawPreview is off. The
// palette is refreshed first so that it follows the current definition.
void Tfmakegma::GetPreviewBm() {
  if (!S_.Preview || !S_.Preview->HasPreview()) {
    ShowError("There is no preview palette yet: build one with Preview > Set Preview.");
    return;
  }
  ColourContext cc{S_.Colour, S_.Gamut, S_.Gma};
  RefreshPreviewPalette(*S_.Preview, cc);
  const OwnedBitmap rendered = RenderPreview(*S_.Preview);
  if (!rendered) return;
  PalettePreview_ = ImageFromBitmap(*rendered).convertToFormat(QImage::Format_RGB32);
  QPainter pa(&p->Rendered());
  pa.drawImage(0, 0, PalettePreview_);
  pa.end();
  p->update();
}

// Maps a whole RGB cube with the current definition and saves it. Events run during the work, so
// it borrows Rendering_ and StopRendering_ from the picture rendering: Esc stops it, and
// RenderImageArea turns away calls until it ends.
void Tfmakegma::CreateRgb64() {
  FileDialogOptions o;
  o.Title = "Create RGB64 BMP";
  o.Filter = "RGB cube (*.dat)|*.dat|All files|*";
  o.InitialDir = S_.TempDir;
  o.FileName = DefaultRgbCubePath(S_.TempDir);
  o.DefaultExt = "dat";
  const auto path = GetPrompts().SaveFile(o);
  if (!path || path->empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  StopRendering_ = false;
  Rendering_ = true;
  // Held in an optional so that the controls can be enabled again right after the work, before
  // saving and its possible error message.
  std::optional<BusyControls> busy(std::in_place, *this);
  const auto cube = MappedRgbCube(S_.Colour, S_.Gma, S_.Gamut, [this](int done) {
    // The title changes at every 4096th colour only. 262144 is 64 x 64 x 64, so 131072 colours
    // done show 50 %.
    if (done % 4096 == 0) setWindowTitle(QString("%1 - %2 %").arg(kGmaEditorCaption).arg(done * 100 / 262144));
    QCoreApplication::processEvents();
    return !StopRendering_;
  });
  busy.reset();
  Rendering_ = false;
  S_.Colour.OutOfGamutFlag = false;
  setWindowTitle(kGmaEditorCaption);
  QApplication::restoreOverrideCursor();
  // An empty cube is answered with a beep and nothing is written.
  if (cube.empty()) {
    Beep();
    return;
  }
  try {
    SaveRgbCube(*path, cube);
  } catch (const Error& e) {
    ShowError(e.what());
  }
}

void Tfmakegma::EditCurrent() {
  if (!ProfileChosen("edit")) return;
  const SpawnResult r = EditTextFile(ProfilePath().toStdString());
  if (!r.Started) ShowError("The editor could not be started: " + r.Error);
}

void Tfmakegma::ShowError(const std::string& text) {
  GetPrompts().Message(text, MessageKind::Error, Buttons::Ok, Answer::Ok);
}

void Tfmakegma::Beep() { QApplication::beep(); }

void Tfmakegma::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Esc stops a running rendering; the editor itself closes from its title bar.
    if (Rendering_) StopRendering_ = true;
    // Accepted in any case, because QDialog would otherwise close the form on Esc and lose the
    // editing session.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Opens the editor modally and returns true once it was shown. The state refers to the plug-in's
// own colour, gamut and mapping objects, so edits take effect there at once and closing the form
// does not undo them. That is also why it is refused while a job is being prepared.
bool ShowGmaEditor(Plugin& plugin, const std::string& profilePath, const QImage& picture) {
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    plugin.Fail(why);
    return false;
  }
  if (plugin.PreparingJob()) {
    plugin.Fail("A print job is being prepared: this can be done once it is ready");
    return false;
  }
  RegistryStore reg = plugin.Registry();
  const GmaEditorState state{plugin.Colour, plugin.Gamut, plugin.Gma, plugin.WorkingGcr,
                             SystemFolder(reg, "TempDir"), &plugin.Preview};
  Tfmakegma form(state, HostWidget());
  form.SetProfilePath(QString::fromStdString(profilePath));
  form.SetPicture(picture);
  ExecModal(form);
  return true;
}

// Rebuilds the picture behind the preview from each pixel's palette index and the palette's source
// colours, that is, before mapping. The result is null when there is no preview or it has no size.
QImage UnmappedPreviewPicture(const PreviewState& preview) {
  if (!preview.HasPreview() || preview.Width <= 0 || preview.Height <= 0) return {};
  QImage out(preview.Width, preview.Height, QImage::Format_RGB888);
  const auto count = static_cast<std::int32_t>(preview.PreviewPalette.size());
  for (int y = 0; y < preview.Height; ++y)
    for (int x = 0; x < preview.Width; ++x) {
      // Rows follow one another: at width 100, pixel x 5, y 2 is entry 205. It is computed in
      // size_t so that a large preview does not overflow an int.
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(preview.Width) +
                             static_cast<std::size_t>(x);
      const std::int32_t i = at < preview.PreviewIndex.size() ? preview.PreviewIndex[at] : 0;
      // A missing or out-of-range index falls back to palette entry 0, so a damaged index list
      // cannot read outside the palette.
      const auto& rgb = preview.PreviewPalette[static_cast<std::size_t>(i >= 0 && i < count ? i : 0)].SourceRgb;
      out.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
    }
  return out;
}

// Only the answer No to the warning goes on to the editor; any other answer leaves with false.
// Afterwards the gamut is loaded again from the profile, so the driver goes on with what the file
// holds and not with the working state the editor left behind.
bool OpenGmaEditorFromPreview(Plugin& plugin) {
  if (GetPrompts().Message(kGmaEditorWarning, MessageKind::Warning, Buttons::YesNo, Answer::Yes) != Answer::No)
    return false;
  // A copy, so the reload uses the path that was current before the editor ran.
  const std::string profile = plugin.Gamut.CurrentProfilePath;
  const bool shown = ShowGmaEditor(plugin, profile, UnmappedPreviewPicture(plugin.Preview));
  if (!shown) return false;
  try {
    plugin.Gamut.LoadProfileGamut(profile, plugin.Colour, plugin.Gma);
  } catch (const Error& e) {
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
  }
  return true;
}

}  // namespace kr::ui
