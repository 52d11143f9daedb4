/*
 * Runs the wizard that prints one sheet of preview samples, one tile per gamut mapping record, and
 * the small dialog that sends the header picture to an external image editor. ShowPrintWizard
 * builds the wizard, hands it the records and recalculates. After that, edits of size, gap, page
 * width or header option go through dcalcClick, which refreshes the shared Layout. Both the page
 * diagram and dprintitClick read that Layout, so it has to be current before either runs. Printing
 * composes the sheet in L*a*b* encoding, passes it to the host's callback and copies it to the
 * clipboard. The editor dialog watches a temporary file and returns the changed picture through
 * Result.
 */
#include "ui/tfprintwiz.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "base/bitmap.h"
#include "base/errors.h"
#include "base/numeric.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "preview/preview.h"
#include "ui/qt_app.h"
#include "ui/tfcolorchart.h"
#include "ui/tmm_num_edit.h"

namespace kr::ui {

namespace {

constexpr int kDiagramWidth = 75, kDiagramHeight = 108;
constexpr QRgb kLabWhite = qRgb(128, 128, 255);  // L* 100, a* b* 0 (red b*, green a*, blue L*)

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The picture as L*a*b*, through the preview's encoding.
QImage LabEncoded(Plugin& plugin, const QImage& picture) {
  // BitmapFromImage returns a raw pointer, so it is tested first and then handed to OwnedBitmap,
  // which frees it on return. A failure at either step gives a null image, which DrawImage skips.
  KRBitmap* bitmap = BitmapFromImage(Rgb32(picture), 24);
  if (!bitmap) return {};
  OwnedBitmap owned(bitmap);
  OwnedBitmap encoded = LabEncodeImage(plugin.Colour, *owned);
  return encoded ? ImageFromBitmap(*encoded) : QImage();
}

// A null image is ignored, so a tile whose conversion failed keeps the sheet's background instead
// of stopping the run. Parts outside the sheet are clipped, which the title strip at y = -10
// relies on.
void DrawImage(QImage& sheet, const QImage& image, int x, int y) {
  if (image.isNull()) return;
  QPainter p(&sheet);
  p.drawImage(x, y, image);
}

// The header the wizard starts with: the company's name to be replaced.
QImage DefaultHeader() {
  QImage h = NewCanvas(kSampleHeaderWidth, kSampleHeaderHeight, qRgb(255, 255, 255));
  FillRect(h, QRect(0, 0, kSampleHeaderWidth, 28), qRgb(0, 64, 128));
  DrawFrame(h, qRgb(0, 64, 128));
  DrawText(h, {10, 6}, QStringLiteral("Your Company"), {.PixelSize = 15, .Bold = true}, qRgb(255, 255, 255));
  DrawText(h, {10, 50}, QStringLiteral("Gamut mapping samples"), {.PixelSize = 13}, qRgb(0, 0, 0));
  DrawText(h, {10, 80}, QStringLiteral("Edit or paste your own header."), {.PixelSize = 11}, qRgb(96, 96, 96));
  return h;
}

// The aspect ratio is dropped on purpose: dprintitClick places the sample picture exactly
// kSampleHeaderHeight below the header, so a header of another size would overlap it or leave a
// gap.
QImage Stretched(const QImage& picture) {
  return Rgb32(picture.scaled(kSampleHeaderWidth, kSampleHeaderHeight, Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation));
}

QString MmText(double mm) { return QString::fromStdString(FormatFixed(mm, 2) + " mm"); }

}  // namespace

// Returns the text already L*a*b* encoded, ready to be copied onto the sheet. The strip has a
// fixed size, so text that is too long is cut at its right edge.
QImage CaptionStrip(Plugin& plugin, const QString& text) {
  QImage strip = NewCanvas(kSampleCaptionWidth, kSampleCaptionHeight, qRgb(255, 255, 255));
  // 10 points at the screen's 96 dots per inch.
  DrawText(strip, {5, 15}, text, {.Family = QStringLiteral("Arial"), .PixelSize = 13}, qRgb(0, 0, 0));
  return LabEncoded(plugin, strip);
}

// --- Diagram -------------------------------------------------------------

SampleDiagram::SampleDiagram(QWidget* parent) : QWidget(parent) {
  setObjectName("ddraw");
  setAccessibleName("Layout Diagram");
  setFixedSize(kDiagramWidth, kDiagramHeight);
}

// Starts from a fresh white canvas on each call and lets the Draw callback fill it. Without a
// callback the result is plain white.
QImage SampleDiagram::Render() const {
  QImage canvas = NewCanvas(width(), height(), qRgb(255, 255, 255));
  if (Draw) Draw(canvas);
  return canvas;
}

// Nothing is cached between paints, so a layout change needs only an update() to show up.
void SampleDiagram::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

// --- Wizard --------------------------------------------------------------

Tfprintwiz::Tfprintwiz(Plugin& plugin, QWidget* parent) : QDialog(parent), Plugin_(plugin) {
  setObjectName("Tfprintwiz");
  setWindowTitle("Print GMA Samples");
  // The host gives the width in thousandths of a millimetre: 610000 becomes 610 mm. Zero means the
  // host gave none, and RollWidth keeps its initial value.
  if (plugin.Host.PageWidth != 0) RollWidth = static_cast<float>(plugin.Host.PageWidth / 1000.0);
  // Keeps the roll width inside the limits set on the Page Width field, which receives it when
  // Roll is clicked.
  RollWidth = static_cast<float>(std::clamp<double>(RollWidth, kMinPageMm, kMaxPageMm));
  // Must come before BuildPages, which already displays Header through ShowHeader.
  Header = DefaultHeader();
  BuildPages();
  Pages->setCurrentIndex(0);
  ChooseTileSize(25.4);
  // setChecked does not emit clicked, so the handlers behind these buttons stay silent. That is
  // why the tile size and the page width are set explicitly here, followed by a final dcalcClick.
  SmallTiles->setChecked(true);
  Letter->setChecked(true);
  PageWidth->SetValue(200.0f);
  dcalcClick();
}

Tfprintwiz::~Tfprintwiz() = default;

void Tfprintwiz::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  Pages = new QStackedWidget(this);
  Pages->setObjectName("Pages");
  layout->addWidget(Pages);
  // Appends a page and returns its layout. The blocks below fetch their page by number with
  // Pages->widget(n), so their order has to match those numbers.
  auto page = [&](const char* title) {
    auto* w = new QWidget(Pages);
    auto* v = new QVBoxLayout(w);
    auto* t = new QLabel(QString("<b>%1</b>").arg(title), w);
    t->setAccessibleName(title);
    v->addWidget(t);
    Pages->addWidget(w);
    return v;
  };
  // Makes a length field with limits in millimetres. A valid entry recalculates the layout at
  // once, so the diagram and totals follow typing without a separate button.
  auto lengthEdit = [&](const char* name, double min, double max, QWidget* owner) {
    auto* e = new TmmNumEdit(owner);
    e->setObjectName(name);
    e->setAccessibleName(name);
    e->SetNumberFormat(LengthUnit::uin);
    e->SetMinValue(min);
    e->SetMaxValue(max);
    e->OnValidEntry = [this] { dcalcClick(); };
    return e;
  };

  // 0: introduction.
  {
    auto* v = page("Print Gamut Mapping Sample");
    auto* text = new QLabel(
        "This wizard prints one sheet of small samples of your picture, one for each gamut mapping window, "
        "so that you can choose the mapping from paper.\n\nClick Next to continue.",
        Pages->widget(0));
    text->setWordWrap(true);
    v->addWidget(text);
    ColorChartsButton = new QPushButton("Color Charts", Pages->widget(0));
    ColorChartsButton->setObjectName("ColorChartsButton");
    connect(ColorChartsButton, &QPushButton::clicked, this, [this] { ShowColourChartDialog(Plugin_, this); });
    v->addWidget(ColorChartsButton, 0, Qt::AlignLeft);
    v->addStretch();
  }
  // 1: tile size.
  {
    auto* v = page("Sample Size");
    QWidget* w = Pages->widget(1);
    v->addWidget(new QLabel("Select the size of each preview tile.", w));
    SmallTiles = new QRadioButton("Small Tiles (1 in)", w);
    MediumTiles = new QRadioButton("Medium tiles (2 in)", w);
    LargeTiles = new QRadioButton("Large Tiles (3 in)", w);
    auto* group = new QButtonGroup(w);
    for (auto* r : {SmallTiles, MediumTiles, LargeTiles}) {
      group->addButton(r);
      v->addWidget(r);
    }
    SmallTiles->setObjectName("SmallTiles");
    MediumTiles->setObjectName("MediumTiles");
    LargeTiles->setObjectName("LargeTiles");
    // Uses clicked rather than toggled, so only the operator's choice overwrites the size. A size
    // typed into the field afterwards leaves the radio selection as it is.
    connect(SmallTiles, &QRadioButton::clicked, this, [this] { ChooseTileSize(25.4); });
    connect(MediumTiles, &QRadioButton::clicked, this, [this] { ChooseTileSize(50.8); });
    connect(LargeTiles, &QRadioButton::clicked, this, [this] { ChooseTileSize(76.2); });
    auto* grid = new QGridLayout;
    TileSize = lengthEdit("Tile Size", kMinTileMm, kMaxTileMm, w);
    GapSize = lengthEdit("Gap size", kMinGapMm, kMaxGapMm, w);
    // Half an inch.
    GapSize->SetValue(12.7f);
    grid->addWidget(new QLabel("Tile Size", w), 0, 0);
    grid->addWidget(TileSize, 0, 1);
    grid->addWidget(new QLabel("Gap size", w), 1, 0);
    grid->addWidget(GapSize, 1, 1);
    grid->addWidget(new QLabel("(Enter mm or in to change units)", w), 2, 0, 1, 2);
    v->addLayout(grid);
    v->addStretch();
  }
  // 2: header picture.
  {
    auto* v = page("Company Information");
    QWidget* w = Pages->widget(2);
    HeaderImage = new QLabel(w);
    HeaderImage->setObjectName("HeaderImage");
    HeaderImage->setAccessibleName("Header Picture");
    HeaderImage->setFixedSize(kSampleHeaderWidth, kSampleHeaderHeight);
    // ShowHeader changes this effect's opacity to dim the picture while the header is left out.
    // The label owns the effect.
    HeaderImage->setGraphicsEffect(new QGraphicsOpacityEffect(HeaderImage));
    v->addWidget(HeaderImage);
    auto* row = new QHBoxLayout;
    OpenHeaderButton = new QPushButton("Open", w);
    OpenHeaderButton->setObjectName("OpenHeaderButton");
    OpenHeaderButton->setToolTip("Open a header picture");
    EditHeaderButton = new QPushButton("Edit", w);
    EditHeaderButton->setObjectName("EditHeaderButton");
    CopyHeaderButton = new QPushButton("Copy", w);
    CopyHeaderButton->setObjectName("CopyHeaderButton");
    PasteHeaderButton = new QPushButton("Paste", w);
    PasteHeaderButton->setObjectName("PasteHeaderButton");
    for (auto* b : {OpenHeaderButton, EditHeaderButton, CopyHeaderButton, PasteHeaderButton}) row->addWidget(b);
    v->addLayout(row);
    IncludeHeader = new QCheckBox("Include Header", w);
    IncludeHeader->setObjectName("IncludeHeader");
    v->addWidget(IncludeHeader);
    v->addStretch();
    connect(OpenHeaderButton, &QPushButton::clicked, this, &Tfprintwiz::OpenHeaderClick);
    connect(EditHeaderButton, &QPushButton::clicked, this, &Tfprintwiz::EditHeaderClick);
    connect(CopyHeaderButton, &QPushButton::clicked, this, &Tfprintwiz::CopyHeaderClick);
    connect(PasteHeaderButton, &QPushButton::clicked, this, &Tfprintwiz::PasteHeaderClick);
    // The header adds height to each tile, so the layout has to be recalculated along with the
    // dimming.
    connect(IncludeHeader, &QCheckBox::toggled, this, [this] {
      ShowHeader();
      dcalcClick();
    });
    ShowHeader();
  }
  // 3: page layout.
  {
    auto* v = page("Printer Layout");
    QWidget* w = Pages->widget(3);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Layout Style:", w));
    Roll = new QRadioButton("Roll", w);
    Roll->setObjectName("Roll");
    Letter = new QRadioButton("Letter", w);
    Letter->setObjectName("Letter");
    auto* group = new QButtonGroup(w);
    group->addButton(Roll);
    group->addButton(Letter);
    row->addWidget(Roll);
    row->addWidget(Letter);
    v->addLayout(row);
    auto* grid = new QGridLayout;
    // From here on the guard in dcalcClick lets calls through, although the labels, totals and
    // Diagram it writes to are created further down. Nothing in between may trigger a
    // recalculation; the first value is set by the constructor after BuildPages.
    PageWidth = lengthEdit("Page Width", kMinPageMm, kMaxPageMm, w);
    grid->addWidget(new QLabel("Page Width", w), 0, 0);
    grid->addWidget(PageWidth, 0, 1);
    GridLabel = new QLabel(w);
    GridLabel->setObjectName("GridLabel");
    GridLabel->setAccessibleName("Tile Grid");
    grid->addWidget(GridLabel, 1, 0, 1, 2);
    TotalWidthEdit = new QLineEdit(w);
    TotalWidthEdit->setObjectName("Total Width");
    TotalWidthEdit->setAccessibleName("Total Width");
    TotalWidthEdit->setReadOnly(true);
    TotalHeightEdit = new QLineEdit(w);
    TotalHeightEdit->setObjectName("Total Height");
    TotalHeightEdit->setAccessibleName("Total Height");
    TotalHeightEdit->setReadOnly(true);
    grid->addWidget(new QLabel("Total Width", w), 2, 0);
    grid->addWidget(TotalWidthEdit, 2, 1);
    grid->addWidget(new QLabel("Total Height", w), 3, 0);
    grid->addWidget(TotalHeightEdit, 3, 1);
    Diagram = new SampleDiagram(w);
    // The widget has no knowledge of the layout; it calls back into the wizard, which draws from
    // the current Layout each time the widget paints.
    Diagram->Draw = [this](QImage& c) { ddrawClick(c); };
    grid->addWidget(Diagram, 0, 2, 4, 1);
    v->addLayout(grid);
    v->addStretch();
    // Letter uses a fixed width of 200 mm. Clicking either style replaces whatever was typed into
    // Page Width.
    connect(Letter, &QRadioButton::clicked, this, [this] {
      PageWidth->SetValue(200.0f);
      dcalcClick();
    });
    connect(Roll, &QRadioButton::clicked, this, [this] {
      PageWidth->SetValue(RollWidth);
      dcalcClick();
    });
  }
  // 4: print.
  {
    auto* v = page("Finished.");
    QWidget* w = Pages->widget(4);
    auto* text = new QLabel(
        "You have completed all the required settings. Click on print when you are ready to print out a sample.", w);
    text->setWordWrap(true);
    v->addWidget(text);
    PrintButton = new QPushButton("  Print", w);
    PrintButton->setObjectName("PrintButton");
    PrintButton->setAccessibleName("Print");
    v->addWidget(PrintButton, 0, Qt::AlignLeft);
    v->addWidget(new QLabel("Progress:", w));
    ProgressText = new QLabel(w);
    ProgressText->setObjectName("ProgressText");
    ProgressText->setAccessibleName("Progress Text");
    Progress = new QProgressBar(w);
    Progress->setObjectName("Progress");
    Progress->setAccessibleName("Progress");
    // A percentage, as dprintitClick computes it.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    v->addWidget(ProgressText);
    v->addWidget(Progress);
    v->addStretch();
    connect(PrintButton, &QPushButton::clicked, this, &Tfprintwiz::PrintClick);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BackButton = new QPushButton("< &Back", this);
  BackButton->setObjectName("BackButton");
  BackButton->setAccessibleName("Back");
  BackButton->setEnabled(false);
  NextButton = new QPushButton("Next >", this);
  NextButton->setObjectName("NextButton");
  NextButton->setAccessibleName("Next");
  NextButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(BackButton);
  buttons->addWidget(NextButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(NextButton, &QPushButton::clicked, this, &Tfprintwiz::NextClick);
  connect(BackButton, &QPushButton::clicked, this, &Tfprintwiz::BackClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Moves one page forward. On the last page the call does nothing, so it is harmless even if the
// button were still enabled.
void Tfprintwiz::NextClick() {
  const int i = Pages->currentIndex();
  if (i >= Pages->count() - 1) return;
  // Going from page 3 to page 4, the last one, disables Next. The 3 is tied to there being five
  // pages; another page means raising it.
  if (i + 1 > 3) NextButton->setEnabled(false);
  Pages->setCurrentIndex(i + 1);
  BackButton->setEnabled(true);
}

// The mirror of NextClick: arriving at page 0 disables Back, and any step back makes Next
// available again.
void Tfprintwiz::BackClick() {
  const int i = Pages->currentIndex();
  if (i <= 0) return;
  if (i - 1 <= 0) BackButton->setEnabled(false);
  Pages->setCurrentIndex(i - 1);
  NextButton->setEnabled(true);
}

// Copies the records, so the caller's span need not outlive the call. Only the first 36 are kept:
// of 50 records, indexes 0 to 35 are printed. The layout depends on the count but is not updated
// here, so dcalcClick has to follow.
void Tfprintwiz::SetSamples(const std::string& sampleFileName, std::span<const GmaRecord> records) {
  SampleFileName = sampleFileName;
  SampleRecords.assign(records.begin(), records.begin() + std::min<std::size_t>(records.size(), 36));
}

void Tfprintwiz::ChooseTileSize(double mm) {
  TileSize->SetValue(static_cast<float>(mm));
  dcalcClick();
}

// Shows the header at full strength when it will be printed and at 35 percent when it will not.
// Only the display is dimmed; Header itself stays unchanged for printing and copying.
void Tfprintwiz::ShowHeader() {
  HeaderImage->setPixmap(QPixmap::fromImage(Header));
  if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(HeaderImage->graphicsEffect()))
    e->setOpacity(IncludeHeader && IncludeHeader->isChecked() ? 1.0 : 0.35);
}

void Tfprintwiz::dcalcClick() {
  if (!TileSize || !GapSize || !PageWidth || !IncludeHeader) return;  // still being built
  QApplication::beep();
  // Works from the preview's pixel size and the lengths in millimetres. The result replaces Layout
  // as a whole, so the diagram, the totals and the printed sheet agree.
  Layout = CalcSampleLayout({.PreviewWidth = Plugin_.Preview.Width,
                             .PreviewHeight = Plugin_.Preview.Height,
                             .TileMm = TileSize->Value(),
                             .GapMm = GapSize->Value(),
                             .PageMm = PageWidth->Value(),
                             .IncludeHeader = IncludeHeader->isChecked(),
                             .Count = SampleCount()});
  GridLabel->setText(QString("%1 x %2 tiles.").arg(Layout.Columns).arg(Layout.Rows));
  TotalWidthEdit->setText(MmText(Layout.WidthMm));
  TotalHeightEdit->setText(MmText(Layout.HeightMm));
  Diagram->setAccessibleDescription(GridLabel->text());
  Diagram->update();
  // Lets the repaint requested by update() happen now rather than after the caller has finished.
  PumpMessages();
}

// Draws the page in miniature, scaled so that the page width, not the width of the tiles, fills
// the canvas. Paper left unused at the right therefore shows as white.
void Tfprintwiz::ddrawClick(QImage& canvas) const {
  if (Layout.TotalWidth == 0) return;
  const double pagePixels = PageWidth->Value() / Layout.MmPerPixel;
  // Written as a negated comparison so that NaN is turned away as well as zero and negative
  // widths.
  if (!(pagePixels > 0)) return;
  // Diagram pixels per sheet pixel. With a 200 mm page at 0.25 mm per pixel the page is 800 pixels
  // wide and f is 75 / 800 = 0.09375, so a column pitch of 150 puts the second tile at x = 14.
  const double f = canvas.width() / pagePixels;
  for (int r = 0; r < Layout.Rows; ++r) {
    // The second condition ends a partly filled last row: with 5 samples in 3 columns, the second
    // row draws indexes 3 and 4 and stops at 5.
    for (int c = 0; c < Layout.Columns && r * Layout.Columns + c < SampleCount(); ++c) {
      // Each edge is rounded from its exact position instead of adding up rounded widths, so
      // rounding errors do not grow across the page.
      const int x1 = Round32(c * Layout.PitchX * f), y1 = Round32(r * Layout.PitchY * f);
      const int x2 = Round32((c * Layout.PitchX + Layout.TileWidth) * f);
      const int y2 = Round32((r * Layout.PitchY + Layout.TileHeight) * f);
      FillRect(canvas, QRect(QPoint(x1, y1), QPoint(x2, y2)), qRgb(255, 255, 255));
      const QPoint corners[] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
      DrawPolygon(canvas, corners, qRgb(0, 0, 0));
      // A red cross, inset from the frame, marks the place of a sample.
      DrawLine(canvas, {x1 + 2, y1 + 2}, {x2 - 2, y2 - 2}, qRgb(255, 0, 0));
      DrawLine(canvas, {x2 - 3, y1 + 2}, {x1 + 1, y2 - 2}, qRgb(255, 0, 0));
    }
  }
}

// Builds the sheet, sends it to the host and reports the outcome in the result without showing a
// message; PrintClick does that. Result.Sheet is filled as soon as composing succeeds, even if
// printing then fails.
SamplePrintResult Tfprintwiz::dprintitClick() {
  SamplePrintResult result;
  if (SampleCount() == 0 || Layout.TotalWidth == 0) {
    result.Problem = "There are no samples to print: add GMA windows first.";
    return result;
  }
  // Also turns away NaN, before the value is rounded for the host.
  if (!(Layout.Dpi > 0)) {
    result.Problem = "The tile size must be greater than 0.";
    return result;
  }
  QImage sheet(Layout.TotalWidth, Layout.TotalHeight, QImage::Format_RGB32);
  // QImage is null when the size is not positive or the memory cannot be had. A side above 65536
  // pixels is refused as well.
  if (sheet.isNull() || Layout.TotalWidth > 65536 || Layout.TotalHeight > 65536) {
    result.Problem = "Unable to generate preview!";
    return result;
  }
  const bool withHeader = IncludeHeader->isChecked();
  // Encoded once here and reused for every tile.
  const QImage header = withHeader ? LabEncoded(Plugin_, Header) : QImage();
  // The whole sheet holds L*a*b* values, so its background must be the encoded white. Plain RGB
  // white would stand for a strongly coloured tone.
  sheet.fill(kLabWhite);
  Progress->setValue(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);

  // Rendering the samples changes CurrentGma, so a copy is kept and applied again after the loop.
  const GmaRecord kept = Plugin_.Gma.CurrentGma;
  ColourContext cc = Plugin_.Colours();
  // A file named spring.gmw gives a title starting with "[spring]", followed by the date and time.
  const std::string stem = std::filesystem::path(SampleFileName).stem().string();
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  const QString title = "[" + QString::fromStdString(stem) + "]  " + locale.toString(now.date(), QLocale::ShortFormat) +
                        " " + locale.toString(now.time(), QLocale::LongFormat);
  // The strip's text starts at y = 15, so drawing it ten pixels above the sheet puts the text at y
  // = 5. It is drawn before the tiles, which cover it wherever they overlap.
  DrawImage(sheet, CaptionStrip(Plugin_, title), 0, -10);
  const int h = Plugin_.Preview.Height;
  try {
    for (int i = 0; i < SampleCount(); ++i) {
      ProgressText->setText(QString("Generating: %1/%2").arg(i + 1).arg(SampleCount()));
      // Integer percentages: three samples show 33, 66 and 100.
      Progress->setValue((i + 1) * 100 / SampleCount());
      // Keeps the progress display alive, since the loop otherwise holds the interface thread.
      PumpMessages();
      const TilePos at = SampleTilePosition(Layout, i);
      int top = 0;
      // With a header, picture and caption both move down by its height. For a tile at y = 200, a
      // 120-pixel header and a 320-pixel preview, the picture starts at 320 and the caption at
      // 640.
      if (withHeader) {
        DrawImage(sheet, header, at.X, at.Y);
        top = kSampleHeaderHeight;
      }
      OwnedBitmap picture = PreviewLabImage(Plugin_.Preview, cc, SampleRecords[static_cast<std::size_t>(i)]);
      // Without a picture the tile stays blank but still gets its caption, so the remaining
      // samples keep their places.
      if (picture) DrawImage(sheet, ImageFromBitmap(*picture), at.X + Layout.PreviewOffset, at.Y + top);
      DrawImage(sheet, CaptionStrip(Plugin_, QString::fromStdString(SampleRecords[static_cast<std::size_t>(i)].Desc.Str())),
                at.X, at.Y + h + top);
    }
  } catch (const std::exception& e) {
    // Only notes the reason and carries on: the kept mapping, the cursor and the progress display
    // must be restored before returning, after a failure too.
    result.Problem = e.what();
  }
  // The last sample must not stay current: the preview's Accept hands CurrentGma to the host.
  ApplyJobGma(cc, kept);
  QApplication::restoreOverrideCursor();
  ProgressText->clear();
  Progress->setValue(0);
  if (!result.Problem.empty()) return result;
  result.Sheet = sheet;

  // Without a callback the sheet cannot be printed, but it still reaches the clipboard below.
  if (!Plugin_.Host.Callback) {
    result.Problem = "The samples were not printed: the host has no print callback registered.";
  } else {
    KRBitmap* bitmap = BitmapFromImage(sheet, 24);
    if (!bitmap) {
      result.Problem = "Unable to generate preview!";
    } else {
      // The host receives a pointer to a bitmap owned here. It is released at the end of this
      // block, so it is valid only during the callback.
      OwnedBitmap owned(bitmap);
      const std::int32_t dpi = Round32(Layout.Dpi);
      // Failure is reported through this flag. It has to be cleared first, or one left over from
      // an earlier call would make this print look failed.
      Plugin_.Host.CallbackFailed = false;
      Plugin_.Host.Callback(2, reinterpret_cast<std::intptr_t>(owned.get()), dpi, dpi);
      result.Printed = !Plugin_.Host.CallbackFailed;
      if (!result.Printed)
        result.Problem = "The samples were not printed" + (Plugin_.LastError.empty() ? "." : ": " + Plugin_.LastError);
    }
  }
  // Runs whether or not printing worked. The copied image is the sheet as composed, with L*a*b*
  // values in its colour channels.
  if (QClipboard* clip = QGuiApplication::clipboard()) clip->setImage(sheet);
  return result;
}

// A failure shows the reason and leaves the wizard open, so the operator can change settings and
// try again. Success closes it as accepted, which makes ShowPrintWizard return true.
void Tfprintwiz::PrintClick() {
  const SamplePrintResult r = dprintitClick();
  raise();
  activateWindow();
  if (!r.Printed) {
    GetPrompts().Message(r.Problem, MessageKind::Error, Buttons::Ok, Answer::Ok);
    return;
  }
  GetPrompts().Message(
      "Samples Printed.\nYou can retrieve the sample windows by\nloading the GMW file into the window list.",
      MessageKind::Information, Buttons::Ok, Answer::Ok);
  accept();
}

// --- Header picture ------------------------------------------------------

void Tfprintwiz::SetHeader(const QImage& picture) {
  // Opened, pasted and edited pictures all pass through here, so Header keeps the fixed size the
  // sheet expects.
  Header = Stretched(picture);
  ShowHeader();
}

void Tfprintwiz::OpenHeaderClick() {
  FileDialogOptions o;
  o.Title = "Select Header Bitmap (240 x 120 pixels)";
  o.Filter = "Pictures (*.bmp *.png *.jpg *.jpeg *.tif *.tiff)|*.bmp;*.png;*.jpg;*.jpeg;*.tif;*.tiff|All files|*";
  const auto file = GetPrompts().OpenFile(o);
  // No file was chosen, so the header stays as it is.
  if (!file) return;
  QImage picture(QString::fromStdString(*file));
  if (picture.isNull()) {
    GetPrompts().Message("The picture " + *file + " cannot be read.", MessageKind::Error, Buttons::Ok, Answer::Ok);
    return;
  }
  SetHeader(picture);
}

void Tfprintwiz::PasteHeaderClick() {
  // A missing clipboard and one without a picture both end up as a null image and get the same
  // warning.
  const QImage picture = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->image() : QImage();
  if (picture.isNull()) {
    GetPrompts().Message("Clipboard does not contain a valid graphic!", MessageKind::Warning, Buttons::Ok,
                         Answer::Ok);
    return;
  }
  SetHeader(picture);
}

void Tfprintwiz::CopyHeaderClick() {
  if (QClipboard* clip = QGuiApplication::clipboard()) clip->setImage(Header);
}

void Tfprintwiz::EditHeaderClick() {
  // The editor's destructor deletes its temporary file when this method ends, so the picture has
  // to be taken from Result before that.
  Tfolepic editor(Header, this);
  FormScope scope;
  if (editor.exec() == QDialog::Accepted && !editor.Result.isNull()) SetHeader(editor.Result);
  ShowHeader();
}

// --- Edit Bitmap Image ---------------------------------------------------

Tfolepic::Tfolepic(const QImage& header, QWidget* parent) : QDialog(parent), Original_(Rgb32(header)) {
  setObjectName("Tfolepic");
  setWindowTitle("Edit Bitmap Image");
  auto* layout = new QVBoxLayout(this);
  Picture = new QLabel(this);
  Picture->setObjectName("Picture");
  Picture->setAccessibleName("Picture");
  Picture->setPixmap(QPixmap::fromImage(Original_));
  layout->addWidget(Picture);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  ApplyButton = new QPushButton("Apply", this);
  ApplyButton->setObjectName("ApplyButton");
  // Stays disabled until FileTouched sees that the file on disk differs from the one written by
  // StartEditing.
  ApplyButton->setEnabled(false);
  buttons->addWidget(CancelButton);
  buttons->addWidget(ApplyButton);
  layout->addLayout(buttons);
  StatusBar = new QLabel(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setAccessibleName("Status");
  layout->addWidget(StatusBar);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ApplyButton, &QPushButton::clicked, this, &Tfolepic::ApplyClick);
  // Both signals lead to the same check, because a save can show up as a change of the file or of
  // its folder.
  connect(&Watcher_, &QFileSystemWatcher::fileChanged, this, [this] { FileTouched(); });
  connect(&Watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { FileTouched(); });
}

Tfolepic::~Tfolepic() {
  // The temporary file was created without automatic removal, so it is deleted here, after Cancel
  // as well as Apply. The name is empty if no file was ever created.
  if (!File_.isEmpty()) QFile::remove(File_);
}

void Tfolepic::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A dialog can receive several show events, for instance when hidden and shown again; the
  // external editor must be started only once.
  if (Started_) return;
  Started_ = true;
  // After the dialog is visible.
  QTimer::singleShot(0, this, &Tfolepic::StartEditing);
}

void Tfolepic::StartEditing() {
  if (!File_.isEmpty()) return;
  std::string folder;
  try {
    folder = TemporaryFolder();
  } catch (const std::exception& e) {
    StatusBar->setText(QString::fromStdString(e.what()));
    return;
  }
  // A file of our own, never a fixed name another user could plant.
  QTemporaryFile temp(QString::fromStdString(folder) + "header-XXXXXX.bmp");
  // The file has to outlive this local object, because the external editor opens it by name later.
  temp.setAutoRemove(false);
  if (!temp.open()) {
    StatusBar->setText("Cannot create a temporary file in " + QString::fromStdString(folder));
    return;
  }
  // Recorded before the picture is written, so the destructor removes the file even if writing
  // fails.
  File_ = temp.fileName();
  temp.close();
  Folder_ = QFileInfo(File_).absolutePath();
  StatusBar->setText(File_);
  PumpMessages();
  if (!Original_.save(File_, "BMP")) {
    StatusBar->setText("Cannot write " + File_);
    return;
  }
  // Size and time are taken after our own write and before watching begins, so that write does not
  // count as an edit.
  const QFileInfo info(File_);
  SavedSize_ = info.size();
  SavedTime_ = info.lastModified();
  Watcher_.addPath(File_);
  Watcher_.addPath(Folder_);  // editors that save by renaming replace the file
  PumpMessages();
  // xdg-open passes the file to the desktop's default program and does not tell when editing ends,
  // which is why changes are detected by watching. If it cannot start, the dialog stays open with
  // the reason in the status line.
  const SpawnResult r = GetShell().Spawn({"xdg-open", File_.toStdString()}, false);
  if (!r.Started) StatusBar->setText("Cannot open the image editor: " + QString::fromStdString(r.Error));
}

void Tfolepic::FileTouched() {
  const QFileInfo info(File_);
  // While an editor replaces the file, it may be gone for a moment. The folder signal for the new
  // file brings us back here.
  if (!info.exists()) return;
  // QFileSystemWatcher drops a file once it is removed or renamed, so the replacement has to be
  // added again.
  if (!Watcher_.files().contains(File_)) Watcher_.addPath(File_);
  // The folder signal also fires for unrelated files, hence the comparison. The time matters as
  // well as the size, because an uncompressed bitmap of unchanged dimensions keeps its size after
  // an edit. Once enabled, Apply stays enabled.
  if (info.size() != SavedSize_ || info.lastModified() != SavedTime_) ApplyButton->setEnabled(true);
}

void Tfolepic::ApplyClick() {
  const QImage edited(File_, "BMP");
  // If the file does not read as BMP, Qt is left to detect the format, which covers an editor that
  // saved another format under the same name.
  QImage picture = edited.isNull() ? QImage(File_) : edited;
  if (picture.isNull()) {
    GetPrompts().Message("The edited picture " + File_.toStdString() + " cannot be read; the header is unchanged.",
                         MessageKind::Error, Buttons::Ok, Answer::Ok);
    // The dialog stays open, so the operator can save the picture again and retry.
    return;
  }
  Result = Stretched(picture);
  accept();
}

// --- Opener --------------------------------------------------------------

bool ShowPrintWizard(Plugin& plugin, const std::string& sampleFileName, std::span<const GmaRecord> records,
                     QWidget* parent) {
  // With nobody to operate the dialog, the reason is recorded in the plugin and the caller gets
  // false, the same value as for a cancelled wizard.
  if (!CanShowModal()) {
    plugin.Fail(NoOperatorReason());
    return false;
  }
  Tfprintwiz wizard(plugin, parent);
  wizard.setWindowTitle(wizard.windowTitle() + " (" +
                        QString::fromStdString(std::filesystem::path(sampleFileName).filename().string()) + ")");
  // The constructor laid out the page without samples. The records must be set first and the
  // layout recalculated after, or the diagram and the sheet would not match their number.
  wizard.SetSamples(sampleFileName, records);
  wizard.dcalcClick();
  // With a parent window the wizard runs directly inside a FormScope; without one, ExecModal runs
  // it. Either way true means the wizard was accepted.
  if (parent) {
    FormScope scope;
    return wizard.exec() == QDialog::Accepted;
  }
  return ExecModal(wizard) == QDialog::Accepted;
}

}  // namespace kr::ui
