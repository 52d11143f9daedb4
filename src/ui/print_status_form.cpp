/*
 * Shows a running print job: its texts and percentages, a colour preview that grows row by row, a
 * view of one ink plane, and ink coverage with a usage graph. Prepare sizes the buffers for a job
 * and must come before any row. DrawPreviewRow then stores each row's plane bytes and ink sums,
 * and UpdateSeparationView builds coverage, graph and separation picture from them, so a button
 * click can redraw without the job's help. Abort and Pause only change state in the form, which
 * the job side reads through the display object.
 */
#include "ui/print_status_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/message_pump.h"
#include "platform/output_channel.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "separation/row_separation.h"
#include "ui/ui_widgets.h"

namespace kr::ui {

namespace {

constexpr const char* kDriverTitle = "Roland CJ70 Series Driver V1.0";
constexpr const char* kMakerLine = "Kestrane RIP printer driver";
// What the warning sign means: the output refused data.
constexpr const char* kWriteErrorHint = "Writing to the printer failed: the output does not accept data.";
constexpr int kGraphSize = 256;
constexpr QSize kPictureFrame(232, 212);

// Separation buttons, by plane number, with their captions and the colours of
// their ink-usage lines.
const char* const kInkNames[8] = {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green", "Red", "Blue"};
const char* const kInkLetters[8] = {"K", "C", "M", "Y", "O", "G", "R", "B"};
const QColor kInkLineColours[8] = {QColor(0, 0, 0),     QColor(0, 128, 255), QColor(255, 0, 255),
                                   QColor(255, 255, 0), QColor(255, 128, 0), QColor(128, 255, 0),
                                   QColor(255, 0, 0),   QColor(0, 0, 255)};
// The order of the buttons on the page.
const int kButtonOrder[8] = {1, 2, 3, 0, 4, 5, 6, 7};

QLabel* ValueLabel(const QString& accessibleName, const char* objectName) {
  auto* l = new QLabel;
  l->setObjectName(objectName);
  l->setAccessibleName(accessibleName);
  l->setMinimumWidth(150);
  return l;
}

void AddRow(QGridLayout* g, int row, const QString& caption, QLabel* value) {
  g->addWidget(new QLabel(caption), row, 0);
  g->addWidget(value, row, 1);
}

}  // namespace

// The widgets have no parent when created; the layouts and the tab widget take ownership of them,
// so the form's destruction frees them all.
Tprintstatusform::Tprintstatusform(QWidget* parent) : QWidget(parent, Qt::Window) {
  InstallAccessibleControls();
  setObjectName("printstatusform");
  setWindowTitle("Printer Status...");
  setAccessibleName("Printer Status...");
  setMinimumWidth(300);

  // --- top strip ---
  animation = new Animation;
  animation->setObjectName("animation");
  animation->setAccessibleName("animation");
  label_title = new QLabel(kDriverTitle);
  label_title->setObjectName("label_title");
  QFont bold = label_title->font();
  bold.setBold(true);
  label_title->setFont(bold);
  label_title->setWordWrap(true);  // the driver's name is wider than the strip at the window's width
  label_maker = new QLabel(kMakerLine);
  label_maker->setObjectName("label_maker");
  label_stage = ValueLabel("Status", "label_stage");
  label_stage->setText("Initializing...");
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setAccessibleName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  dabort = new QPushButton("Abort");
  dabort->setObjectName("dabort");
  dpause = new QPushButton("Pause");
  dpause->setObjectName("dpause");
  dpause->setCheckable(true);
  ddetails = new QPushButton("Details..");
  ddetails->setObjectName("ddetails");
  ddetails->setCheckable(true);
  // The window starts with its pages open. PlaceWindow reads this state at the end of the
  // constructor.
  ddetails->setChecked(true);
  imageWarning = new QLabel;
  imageWarning->setObjectName("imageWarning");
  imageWarning->setAccessibleName("imageWarning");
  imageWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  imageWarning->setToolTip(kWriteErrorHint);
  imageWarning->setAccessibleDescription(kWriteErrorHint);
  // Stays hidden until ShowFigures reports an engine error, and hides again when a later report
  // has none.
  imageWarning->hide();

  auto* titles = new QVBoxLayout;
  titles->addWidget(label_title);
  titles->addWidget(label_maker);
  auto* stageRow = new QHBoxLayout;
  stageRow->addWidget(new QLabel("Status"));
  stageRow->addWidget(label_stage, 1);
  stageRow->addWidget(imageWarning);
  titles->addLayout(stageRow);
  titles->addWidget(ProgressBar1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(dabort);
  buttons->addWidget(dpause);
  buttons->addWidget(ddetails);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(animation, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  top->addLayout(buttons);

  // --- pages ---
  PageControl1 = new QTabWidget;
  PageControl1->setObjectName("PageControl1");
  // The page builders create dqueue, the separation buttons and the check boxes, so they must run
  // before the connections below use those pointers.
  PageControl1->addTab(BuildJobPage(), "Printjob Status");
  PageControl1->addTab(BuildPreviewPage(), "Print Preview");
  PageControl1->addTab(BuildSeparationPage(), "View Separations");
  PageControl1->addTab(BuildCoveragePage(), "Ink Coverage");

  StatusBar1 = new QStatusBar;
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(6, 6, 6, 0);
  main->addLayout(top);
  main->addWidget(PageControl1, 1);
  main->addWidget(StatusBar1);

  connect(dabort, &QPushButton::clicked, this, &Tprintstatusform::dabortClick);
  connect(dpause, &QPushButton::clicked, this, &Tprintstatusform::dpauseClick);
  connect(ddetails, &QPushButton::clicked, this, &Tprintstatusform::ddetailsClick);
  connect(dqueue, &QPushButton::clicked, this, &Tprintstatusform::dqueueClick);
  // clicked comes once for a user's choice. toggled would come twice, for the button going off and
  // the one going on, and each update also adds a step to the graph.
  for (QRadioButton* rb : rb_separation)
    connect(rb, &QRadioButton::clicked, this, [this] { UpdateSeparationView(); });
  connect(cb_grayscale, &QCheckBox::clicked, this, [this] { UpdateSeparationView(); });
  connect(cb_includepaper, &QCheckBox::clicked, this, [this] { UpdateSeparationView(); });
  PlaceWindow();
}

Tprintstatusform::~Tprintstatusform() = default;

// Builds the page with empty value labels. Prepare fills the ones fixed for the job, and
// ShowFigures the ones that change while it runs.
QWidget* Tprintstatusform::BuildJobPage() {
  auto* page = new QWidget;
  auto* info = new QGroupBox("Job Information 1");
  label_model = ValueLabel("label_model", "label_model");
  label_description = ValueLabel("label_description", "label_description");
  label_jobname = ValueLabel("Job Name", "label_jobname");
  label_pagenumber = ValueLabel("Page Number", "label_pagenumber");
  label_resolution = ValueLabel("Resolution", "label_resolution");
  label_jobsize = ValueLabel("Job Size", "label_jobsize");
  auto* ig = new QGridLayout(info);
  ig->addWidget(label_model, 0, 0, 1, 2);
  ig->addWidget(label_description, 1, 0, 1, 2);
  AddRow(ig, 2, "Job Name", label_jobname);
  AddRow(ig, 3, "Page Number", label_pagenumber);
  AddRow(ig, 4, "Resolution", label_resolution);
  AddRow(ig, 5, "Job Size", label_jobsize);

  auto* status = new QGroupBox("Print Status");
  label_elapsed = ValueLabel("Time Elapsed", "label_elapsed");
  label_remaining = ValueLabel("Time Remaining", "label_remaining");
  label_totaltime = ValueLabel("Total Estimated:", "label_totaltime");
  label_bytessent = ValueLabel("Bytes Sent", "label_bytessent");
  label_totalsize = ValueLabel("Total Estimated", "label_totalsize");
  label_scanline = ValueLabel("Scanline", "label_scanline");
  label_performance = ValueLabel("Performance", "label_performance");
  label_throughput = ValueLabel("Throughput", "label_throughput");
  auto* sg = new QGridLayout(status);
  AddRow(sg, 0, "Time Elapsed", label_elapsed);
  AddRow(sg, 1, "Time Remaining", label_remaining);
  AddRow(sg, 2, "Total Estimated:", label_totaltime);
  AddRow(sg, 3, "Bytes Sent", label_bytessent);
  AddRow(sg, 4, "Total Estimated", label_totalsize);
  AddRow(sg, 5, "Scanline", label_scanline);
  AddRow(sg, 6, "Performance", label_performance);
  AddRow(sg, 7, "Throughput", label_throughput);

  gauge_needle = new NeedleGauge;
  gauge_needle->setObjectName("gauge_needle");
  gauge_needle->setAccessibleName("gauge_needle");
  dqueue = new QPushButton("Queue");
  dqueue->setObjectName("dqueue");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(gauge_needle);
  bottom->addStretch();
  bottom->addWidget(dqueue, 0, Qt::AlignBottom);

  auto* v = new QVBoxLayout(page);
  v->addWidget(info);
  v->addWidget(status);
  v->addLayout(bottom);
  return page;
}

QWidget* Tprintstatusform::BuildPreviewPage() {
  auto* page = new QWidget;
  auto* box = new QGroupBox("Progress Preview");
  gauge_progress = new QProgressBar;
  gauge_progress->setObjectName("gauge_progress");
  gauge_progress->setAccessibleName("gauge_progress");
  gauge_progress->setRange(0, 100);
  gauge_progress->setValue(0);
  QPalette navy = gauge_progress->palette();
  navy.setColor(QPalette::Highlight, QColor(0, 0, 128));
  gauge_progress->setPalette(navy);
  image_preview = new PictureFrame(kPictureFrame);
  image_preview->setObjectName("image_preview");
  image_preview->setAccessibleName("image_preview");
  auto* v = new QVBoxLayout(box);
  v->addWidget(gauge_progress);
  v->addWidget(image_preview, 0, Qt::AlignCenter);
  auto* pv = new QVBoxLayout(page);
  pv->addWidget(box);
  return page;
}

QWidget* Tprintstatusform::BuildSeparationPage() {
  auto* page = new QWidget;
  auto* box = new QGroupBox("Separation:");
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < 8; ++i) {
    // The loop index is the place on the page, while the array index is the plane. For i = 3 the
    // plane is 0, so Black sits in row 0, column 3; for i = 4 the plane is 4, and Orange starts
    // row 1.
    const int plane = kButtonOrder[i];
    auto* rb = new QRadioButton(kInkNames[plane]);
    rb->setObjectName(QString("rb_") + kInkNames[plane]);
    rb_separation[static_cast<std::size_t>(plane)] = rb;
    grid->addWidget(rb, i / 4, i % 4);
  }
  // One button is checked from the start, so SelectedButton has a choice to report before the user
  // makes one.
  rb_separation[0]->setChecked(true);
  cb_grayscale = new QCheckBox("Grayscale");
  cb_grayscale->setObjectName("cb_grayscale");
  label_total = ValueLabel("Total:", "label_total");
  label_total->setText("Total:");
  grid->addWidget(cb_grayscale, 2, 0, 1, 2);
  grid->addWidget(label_total, 2, 2, 1, 2);
  image_separation = new PictureFrame(kPictureFrame);
  image_separation->setObjectName("image_separation");
  image_separation->setAccessibleName("image_separation");
  auto* v = new QVBoxLayout(page);
  v->addWidget(box);
  v->addWidget(image_separation, 0, Qt::AlignCenter);
  return page;
}

QWidget* Tprintstatusform::BuildCoveragePage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Coverage"), 0, 0, 1, 3);
  for (int i = 0; i < 8; ++i) {
    // The rows follow the same order as the separation buttons, but gauge_ink and label_ink are
    // indexed by plane, as the coverage sums are. Grid row 0 holds the heading, hence i + 1 below.
    const int plane = kButtonOrder[i];
    const auto p = static_cast<std::size_t>(plane);
    auto* gauge = new QProgressBar;
    gauge->setObjectName(QString("gauge_") + kInkLetters[plane]);
    gauge->setAccessibleName(QString("gauge_") + kInkLetters[plane]);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setTextVisible(false);
    gauge->setMaximumHeight(12);
    QPalette pal = gauge->palette();
    pal.setColor(QPalette::Highlight, kInkLineColours[plane]);
    gauge->setPalette(pal);
    auto* label = new QLabel("0 %");
    label->setObjectName(QString("label_") + kInkLetters[plane]);
    label->setAccessibleName(kInkNames[plane]);
    gauge_ink[p] = gauge;
    label_ink[p] = label;
    grid->addWidget(new QLabel(kInkNames[plane]), i + 1, 0);
    grid->addWidget(gauge, i + 1, 1);
    grid->addWidget(label, i + 1, 2);
  }
  graph_inkusage = new GraphBox(QSize(kGraphSize, kGraphSize));
  graph_inkusage->setObjectName("graph_inkusage");
  graph_inkusage->setAccessibleName("Ink Usage");
  cb_includepaper = new QCheckBox("Include Paper");
  cb_includepaper->setObjectName("cb_includepaper");
  auto* graphBox = new QVBoxLayout;
  graphBox->addWidget(new QLabel("Ink Usage"));
  graphBox->addWidget(graph_inkusage);
  auto* v = new QVBoxLayout(page);
  v->addLayout(grid);
  v->addWidget(cb_includepaper);
  v->addLayout(graphBox);
  v->addStretch();
  // Needs graph_inkusage, created above. It gives the graph its background before a job is
  // prepared.
  DrawGraphGrid();
  return page;
}

// Wipes the graph and draws nine horizontal lines at the tenths of its height. With a height of
// 256 the first is at y = 25 and the last at y = 230, by integer division. The usage lines are
// painted over this and are not kept elsewhere, so calling it loses them.
void Tprintstatusform::DrawGraphGrid() {
  QImage& g = graph_inkusage->Image();
  g.fill(Qt::white);
  QPainter p(&g);
  p.setPen(palette().color(QPalette::Button));
  const int h = g.height();
  for (int i = 1; i <= 9; ++i) p.drawLine(0, i * h / 10, g.width() - 1, i * h / 10);
}

void Tprintstatusform::PlaceWindow() {
  // Details down: the pages show; up: only the top strip. Either way the window
  // sits at the right edge, 8 pixels above the bottom of the work area.
  const bool details = ddetails->isChecked();
  // Up, the pages (and the status bar under them) are cut off.
  PageControl1->setVisible(details);
  StatusBar1->setVisible(details);
  // Hiding the pages changes the layout's minimum height. Without recomputing it here, the old
  // minimum could still hold the window open when it is resized to 104.
  layout()->activate();
  resize(details ? QSize(392, 503) : QSize(392, 104));
  // With no screen to be found, the window keeps its new size and is not moved.
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    // QRect's right and bottom are the last pixels inside the area, hence the + 1. With a last
    // column of 1919 and a frame 392 wide, x is 1528 and the frame ends exactly at column 1919.
    move(area.right() - frameGeometry().width() + 1, area.bottom() - 8 - frameGeometry().height() + 1);
  }
}

// Takes over the job's planes, printer and preview size, and starts with an empty page. The
// drawing methods rely on the buffers being sized here.
void Tprintstatusform::Prepare(const JobStatus& job, const PreviewGeometry& preview) {
  Planes_ = preview.Planes;
  PrinterIndex_ = job.PrinterIndex;
  for (int plane = 0; plane < 8; ++plane)
    rb_separation[static_cast<std::size_t>(plane)]->setEnabled(SeparationButtonEnabled(plane, Planes_));
  // A width of zero or less means no preview: the height becomes 0 too, the buffers are empty and
  // the page image is null, which the drawing code checks for.
  PreviewWidth_ = preview.Width > 0 ? preview.Width : 0;
  PreviewHeight_ = PreviewWidth_ > 0 ? preview.Height : 0;
  if (PreviewWidth_ > 0 && PreviewHeight_ > 0) {
    EmptyPage_ = QImage(PreviewWidth_, PreviewHeight_, QImage::Format_RGB888);
    EmptyPage_.fill(QColor(240, 240, 240));
  } else {
    EmptyPage_ = QImage();
  }
  // One byte per pixel and plane, where 255 means no ink. A preview of 200 by 300 takes 60000
  // bytes for each plane.
  for (auto& plane : Planes_Copy_) plane.assign(static_cast<std::size_t>(PreviewWidth_) * PreviewHeight_, 255);
  // Must follow the lines above, because it shows EmptyPage_ and sizes the row tables by
  // PreviewHeight_.
  ClearPreview();
  label_model->setText(kDriverTitle);
  label_title->setText(kDriverTitle);
  label_description->setText(kMakerLine);
  label_maker->setText(kMakerLine);
  label_jobsize->setText(QString::fromStdString(JobSizeText(job)));
  label_resolution->setText(QString::fromStdString(ResolutionText(job)));
  label_jobname->setText(QString::fromStdString(job.JobName.Str()));
}

// Goes back to a page without rows but keeps the geometry from Prepare, so the same job can draw
// its preview again from the top.
void Tprintstatusform::ClearPreview() {
  // QImage shares its pixels until one holder writes to them, so drawing rows into the frames
  // leaves EmptyPage_ unchanged for the next clear.
  image_preview->SetImage(EmptyPage_);
  image_separation->SetImage(EmptyPage_);
  image_preview->SetDescription("0 rows");
  image_separation->SetDescription("0 rows");
  for (auto& plane : Planes_Copy_) std::fill(plane.begin(), plane.end(), 255);
  RowInk_.assign(static_cast<std::size_t>(PreviewHeight_), {});
  SepDirty_.assign(static_cast<std::size_t>(PreviewHeight_), 1);
  // No plane has the number -1, so the next update sees a changed plane and repaints every row.
  SepPlane_ = -1;
  // -1 means that no row has arrived; LastRow_ + 1 is used as the row count.
  LastRow_ = -1;
  Coverage_ = PreviousCoverage_ = CoverageFigures{};
  DrawGraphGrid();
}

bool Tprintstatusform::PauseDown() const { return dpause->isChecked(); }

// Copies the ready-made texts into the labels and sets three gauges from the same percentage. It
// also undoes the animation stop left by an abort question answered with No, as long as the status
// word is 0 and there is no engine error.
void Tprintstatusform::ShowFigures(const StatusFigures& f, bool engineError) {
  label_stage->setText(QString::fromStdString(f.Stage));
  label_jobname->setText(QString::fromStdString(f.JobName));
  label_pagenumber->setText(QString::fromStdString(f.PageNumber));
  label_elapsed->setText(QString::fromStdString(f.TimeElapsed));
  label_totaltime->setText(QString::fromStdString(f.TotalEstimatedTime));
  label_remaining->setText(QString::fromStdString(f.TimeRemaining));
  label_bytessent->setText(QString::fromStdString(f.BytesSent));
  label_totalsize->setText(QString::fromStdString(f.TotalEstimatedSize));
  label_scanline->setText(QString::fromStdString(f.Scanline));
  label_throughput->setText(QString::fromStdString(f.Throughput));
  label_performance->setText(QString::fromStdString(f.Performance));
  StatusBar1->showMessage(QString::fromStdString(f.StatusBar));
  ProgressBar1->setValue(f.Percent);
  gauge_progress->setValue(f.Percent);
  gauge_needle->SetValue(f.Percent);
  // A stopped job or a failing output stops the animation; otherwise it runs
  // (the abort request itself reaches the status word in the refresh).
  if (f.StatusWord != 0 || engineError)
    animation->Stop();
  else
    animation->Start();
  imageWarning->setVisible(engineError);
}

// Stores row r of all planes, paints it into the colour preview and records its ink. The
// separation view is not redrawn here; the row is only marked for the next UpdateSeparationView.
void Tprintstatusform::DrawPreviewRow(const RowBuffers& rows, int r) {
  QImage& img = image_preview->Image();
  // Drops rows that do not fit the prepared page. A different width would make the offsets below
  // point into the wrong rows.
  if (img.isNull() || r < 0 || r >= img.height() || rows.PreviewWidth != PreviewWidth_) return;
  // The source planes hold the whole page, so a row is found by its offset. With a width of 200,
  // row 10 starts at byte 2000, and the source must have at least 2200 bytes to be copied.
  const std::size_t base = static_cast<std::size_t>(r) * static_cast<std::size_t>(PreviewWidth_);
  // Keep the row: the separation view redraws from these when a button changes.
  for (int p = 0; p < 8; ++p) {
    const auto& src = rows.PreviewPlanes[static_cast<std::size_t>(p)];
    auto& dst = Planes_Copy_[static_cast<std::size_t>(p)];
    // A plane that the job does not use, or whose data is too short, is not copied. After a clear
    // its row still holds 255 and so counts as no ink.
    if (p < rows.InkCount && src.size() >= base + PreviewWidth_)
      std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(base), PreviewWidth_,
                  dst.begin() + static_cast<std::ptrdiff_t>(base));
  }
  // The colour preview mixes only the first four planes. The other four still count in the ink
  // sums and can be seen in the separation view.
  const std::uint8_t* k = Planes_Copy_[0].data() + base;
  const std::uint8_t* c = Planes_Copy_[1].data() + base;
  const std::uint8_t* m = Planes_Copy_[2].data() + base;
  const std::uint8_t* y = Planes_Copy_[3].data() + base;
  // The address comes from scanLine because QImage pads each row to a multiple of four bytes, so r
  // times 3 times the width could miss the row's start.
  std::uint8_t* out = img.scanLine(r);
  for (int i = 0; i < PreviewWidth_; ++i) {
    const Rgb8 px = CompositePreviewColour(k[i], c[i], m[i], y[i]);
    out[3 * i] = static_cast<std::uint8_t>(px.R);
    out[3 * i + 1] = static_cast<std::uint8_t>(px.G);
    out[3 * i + 2] = static_cast<std::uint8_t>(px.B);
  }
  auto& ink = RowInk_[static_cast<std::size_t>(r)];
  for (int p = 0; p < 8; ++p) {
    const std::uint8_t* v = Planes_Copy_[static_cast<std::size_t>(p)].data() + base;
    std::int64_t sum = 0;
    for (int i = 0; i < PreviewWidth_; ++i) sum += v[i];
    // Turns the byte sum into ink, since low values mean more ink. At a width of 200 the full
    // amount is 51000: a row of 255s gives 0, a row of zeros gives 51000.
    ink[static_cast<std::size_t>(p)] = static_cast<std::int64_t>(PreviewWidth_) * 255 - sum;
  }
  SepDirty_[static_cast<std::size_t>(r)] = 1;
  // Only moves forward, so drawing an earlier row again does not shrink the counted area.
  if (r > LastRow_) LastRow_ = r;
  image_preview->SetDescription(QString("%1 of %2 rows").arg(LastRow_ + 1).arg(img.height()));
  image_preview->update();
  // Lets the window repaint and handle clicks while a job is drawing. Those handlers can run
  // UpdateSeparationView before this returns, so the row's data, ink sums and marks must be
  // complete by now.
  PumpMessages();
}

int Tprintstatusform::SelectedButton() const {
  for (int p = 0; p < 8; ++p)
    if (rb_separation[static_cast<std::size_t>(p)]->isChecked()) return p;
  return 0;
}

// Recomputes everything that depends on the rows drawn so far or on the page's buttons. It runs
// after each preview row and after a click on a separation button, Grayscale or Include Paper.
void Tprintstatusform::UpdateSeparationView() {
  const int plane = SeparationPlane(SelectedButton(), Planes_);
  const bool grey = cb_grayscale->isChecked();

  // The coverage of rows 0 .. last (what ComputeCoverage gives), from the
  // rows' own sums so an update costs one row, not the page.
  PreviousCoverage_ = Coverage_;
  Coverage_ = CoverageFigures{};
  if (PreviewWidth_ > 0 && LastRow_ >= 0) {
    // Counts every row up to the last one drawn. At a width of 200 with LastRow_ at 9 that is 2000
    // pixels; a row skipped on the way has zero ink in RowInk_ and counts as blank paper.
    Coverage_.Pixels = static_cast<std::int64_t>(PreviewWidth_) * (LastRow_ + 1);
    for (int row = 0; row <= LastRow_; ++row)
      for (int p = 0; p < Planes_ && p < 8; ++p)
        Coverage_.Sums[static_cast<std::size_t>(p)] += RowInk_[static_cast<std::size_t>(row)][static_cast<std::size_t>(p)];
    for (std::int64_t s : Coverage_.Sums) Coverage_.Total += s;
  }

  // Ink usage: each ink's share of all ink laid so far, one step per update.
  {
    // The painter lives only inside these braces, so it has finished with the image before the
    // graph is updated. Nothing is erased first: each update adds its lines to those already
    // there.
    QPainter p(&graph_inkusage->Image());
    const QSize g = graph_inkusage->Image().size();
    const std::int64_t size = static_cast<std::int64_t>(PreviewWidth_) * PreviewHeight_;
    for (int ink = 0; ink < 8; ++ink) {
      const GraphLine l = InkUsageLine(PreviousCoverage_, Coverage_, ink, PreviewWidth_, size, g.width(), g.height());
      p.setPen(kInkLineColours[ink]);
      p.drawLine(l.X0, l.Y0, l.X1, l.Y1);
    }
  }
  QString graphText;
  for (int ink = 0; ink < Planes_ && ink < 8; ++ink) {
    const std::int64_t share = Coverage_.Sums[static_cast<std::size_t>(ink)] * 100 / Coverage_.Total;
    graphText += QString("%1%2 %3 %").arg(graphText.isEmpty() ? "" : ", ").arg(kInkNames[ink]).arg(share);
  }
  graph_inkusage->SetDescription(graphText);

  const bool paper = cb_includepaper->isChecked();
  for (int ink = 0; ink < 8; ++ink) {
    const auto i = static_cast<std::size_t>(ink);
    gauge_ink[i]->setValue(CoverageGauge(Coverage_, ink, paper));
    label_ink[i]->setText(QString::number(CoveragePercent(Coverage_, ink)) + " %");
  }

  QImage& img = image_separation->Image();
  if (!img.isNull()) {
    const std::uint8_t* v = Planes_Copy_[static_cast<std::size_t>(plane)].data();
    // One tint per plane value, then a lookup per pixel.
    std::array<Rgb8, 256> tint;
    // The table costs 256 tint calls per update, whereas a page of 200 by 300 would need 60000 if
    // each pixel made its own.
    for (int x = 0; x < 256; ++x) tint[static_cast<std::size_t>(x)] = SeparationTint(plane, static_cast<std::uint8_t>(x), grey);
    // Another plane or a switch to or from grey changes the tint of all pixels, so all rows are
    // marked. Otherwise only rows drawn since the last update are repainted.
    if (plane != SepPlane_ || grey != SepGrey_) std::fill(SepDirty_.begin(), SepDirty_.end(), 1);
    SepPlane_ = plane;
    SepGrey_ = grey;
    for (int h = 0; h < img.height(); ++h) {
      if (!SepDirty_[static_cast<std::size_t>(h)]) continue;
      // Painted now; a row past the last one written is marked again when it arrives.
      SepDirty_[static_cast<std::size_t>(h)] = 0;
      std::uint8_t* out = img.scanLine(h);
      // Rows still to come get a flat light grey, which sets them apart from drawn rows that hold
      // no ink.
      if (h > LastRow_) {
        std::fill(out, out + 3 * PreviewWidth_, std::uint8_t{230});
        continue;
      }
      const std::uint8_t* row = v + static_cast<std::size_t>(h) * PreviewWidth_;
      for (int i = 0; i < PreviewWidth_; ++i) {
        // The plane value is a byte, so it cannot run past the 256 table entries.
        const Rgb8 t = tint[row[i]];
        out[3 * i] = static_cast<std::uint8_t>(t.R);
        out[3 * i + 1] = static_cast<std::uint8_t>(t.G);
        out[3 * i + 2] = static_cast<std::uint8_t>(t.B);
      }
    }
    image_separation->SetDescription(QString("%1, %2 of %3 rows").arg(kInkNames[plane]).arg(LastRow_ + 1).arg(img.height()));
  }
  // The shown plane's share of the shown area.
  const std::int64_t shown = Coverage_.Pixels;
  // The 1 keeps the divisor above zero when there are no pixels yet. For 2000 pixels and a sum of
  // 300000 this is 30000000 / 510001, which is cut to 58.
  const std::int64_t total = Coverage_.Sums[static_cast<std::size_t>(plane)] * 100 / (1 + 255 * shown);
  label_total->setText("Total: " + QString::number(total) + " %");

  graph_inkusage->update();
  image_separation->update();
  PumpMessages();
}

// Only records the wish to abort; the window stays open until its owner closes it. The close box
// comes here too, through closeEvent.
void Tprintstatusform::dabortClick() {
  animation->Stop();
  // Only No goes back to printing; any other answer counts as consent.
  if (GetPrompts().Message("Abort Printing?", MessageKind::Confirmation, Buttons::YesNo, Answer::Yes) == Answer::No)
    return;
  // Releasing Pause makes the display's Paused answer false, so a job waiting on it can move on
  // and find the abort request.
  dpause->setChecked(false);
  AbortRequest_ = true;
}

// A checkable button has already switched when clicked arrives, so isChecked gives the new state.
void Tprintstatusform::dpauseClick() {
  if (dpause->isChecked())
    animation->Stop();
  else
    animation->Start();
}

void Tprintstatusform::ddetailsClick() { PlaceWindow(); }

// Finds the name of the job's printer, or of the default printer when the index is -1, and opens
// its queue window. An index outside the list gives an empty name, which leads to the error
// message without trying to open anything.
void Tprintstatusform::dqueueClick() {
  const PrinterListResult printers = QueryPrinters();
  const int index = PrinterIndex_ == -1 ? printers.DefaultIndex : PrinterIndex_;
  std::string name = index >= 0 && static_cast<std::size_t>(index) < printers.Names.size()
                         ? printers.Names[static_cast<std::size_t>(index)]
                         : std::string();
  // Cuts a connection suffix off the name: "Plotter on port1" becomes "Plotter". A name without "
  // on " stays whole.
  const auto on = name.find(" on ");
  if (on != std::string::npos) name.resize(on);
  if (name.empty() || !OpenPrinterWindow(name))
    GetPrompts().Message("Queue for Printer " + name + " is not available", MessageKind::Error, Buttons::Ok,
                         Answer::Ok);
}

// The flag must be set before close(), which delivers the close event at once; otherwise
// closeEvent would refuse and ask about aborting.
void Tprintstatusform::CloseForGood() {
  CloseAllowed_ = true;
  animation->Stop();
  close();
}

void Tprintstatusform::closeEvent(QCloseEvent* e) {
  if (!CloseAllowed_) {
    // The close box never ends a job: it asks about Abort instead.
    e->ignore();
    dabortClick();
    return;
  }
  // An accepted close also releases Pause, so the form no longer reports a paused job.
  dpause->setChecked(false);
  e->accept();
}

}  // namespace kr::ui
