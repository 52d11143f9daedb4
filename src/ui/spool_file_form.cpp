/*
 * Builds and drives a small application-modal window that reports a file transfer. The caller
 * pushes names, sizes, progress and write results in through the Show methods and reads the
 * operator's wishes back through PauseDown and AbortTag. The buttons do not stop or pause a
 * transfer themselves; they change state that the caller has to poll. Whether dabort is hidden
 * doubles as the record of a running transfer, which dpauseClick and closeEvent rely on.
 */
#include "ui/spool_file_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/prompts.h"
#include "platform/spooler.h"
#include "ui/ui_widgets.h"

namespace kr::ui {

namespace {
constexpr const char* kWriteErrorHint = "The queue did not accept the last block of data.";

QLabel* Value(const char* name, const char* accessible) {
  auto* l = new QLabel;
  l->setObjectName(name);
  l->setAccessibleName(accessible);
  return l;
}
}  // namespace

Tfspoolfile::Tfspoolfile(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::Window) {
  InstallAccessibleControls();
  setObjectName("fspoolfile");
  setWindowTitle("Spooling Print File");
  setAccessibleName("Spooling Print File");
  setWindowModality(Qt::ApplicationModal);
  gifani = new Animation;
  gifani->setObjectName("gifani");
  gifani->setAccessibleName("gifani");
  imageError = new QLabel;
  imageError->setObjectName("imageError");
  imageError->setAccessibleName("imageError");
  imageError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  imageError->setToolTip(kWriteErrorHint);
  imageError->setAccessibleDescription(kWriteErrorHint);
  imageError->hide();
  Label3 = Value("Label3", "Label3");
  QFont bold = Label3->font();
  bold.setBold(true);
  Label3->setFont(bold);
  Label4 = new QLabel("Filename");
  Label4->setObjectName("Label4");
  Label5 = Value("Label5", "Filename");
  Label6 = new QLabel("File size");
  Label6->setObjectName("Label6");
  Label7 = Value("Label7", "File size");
  Label8 = new QLabel("Data sent");
  Label8->setObjectName("Label8");
  Label9 = Value("Label9", "Data sent");
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setAccessibleName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  dabort = new QPushButton("Abort");
  dabort->setObjectName("dabort");
  // The explicit hide keeps the button off when the window itself is shown, so isHidden() stays
  // true until SetTransferRunning(true).
  dabort->hide();
  dpause = new QPushButton("Pause");
  dpause->setObjectName("dpause");
  dpause->setCheckable(true);

  auto* info = new QGridLayout;
  info->addWidget(Label3, 0, 0, 1, 2);
  info->addWidget(Label4, 1, 0);
  info->addWidget(Label5, 1, 1);
  info->addWidget(Label6, 2, 0);
  info->addWidget(Label7, 2, 1);
  info->addWidget(Label8, 3, 0);
  info->addWidget(Label9, 3, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(dabort);
  buttons->addWidget(dpause);
  buttons->addWidget(imageError, 0, Qt::AlignCenter);
  buttons->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(gifani, 0, Qt::AlignTop);
  row->addLayout(info, 1);
  row->addLayout(buttons);
  // The widgets were created without a parent. Nesting their layouts in this one makes the window
  // their parent, so Qt deletes them with it.
  auto* v = new QVBoxLayout(this);
  v->addLayout(row);
  v->addWidget(ProgressBar1);
  resize(436, 93);
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  connect(dabort, &QPushButton::clicked, this, &Tfspoolfile::dabortClick);
  connect(dpause, &QPushButton::clicked, this, &Tfspoolfile::dpauseClick);
}

void Tfspoolfile::ShowQueueAndFile(const std::string& queue, const std::string& file) {
  Label3->setText(QString::fromStdString(queue));
  Label5->setText(QString::fromStdString(file));
}

void Tfspoolfile::ShowSize(std::uint64_t bytes) { Label7->setText(QString::fromStdString(FormatMegabytes(bytes))); }

void Tfspoolfile::SetTransferRunning(bool running) {
  dabort->setVisible(running);
  if (running && !dpause->isChecked())
    gifani->Start();
  else if (!running)
    gifani->Stop();
}

// A good write clears the error picture but does not override a pause: the animation stays still
// while dpause is down.
void Tfspoolfile::ShowWriteResult(bool ok) {
  if (ok) {
    if (!dpause->isChecked()) gifani->Start();
  } else {
    gifani->Stop();
  }
  imageError->setVisible(!ok);
}

// The bar runs from 0 to 100, and Qt ignores a value outside that range, leaving the bar where it
// was.
void Tfspoolfile::ShowSent(std::uint64_t sent, int percent) {
  Label9->setText(QString::fromStdString(FormatMegabytes(sent)));
  ProgressBar1->setValue(percent);
}

bool Tfspoolfile::PauseDown() const { return dpause->isChecked(); }

void Tfspoolfile::dabortClick() {
  gifani->Stop();
  if (GetPrompts().Message("Abort Printing?", MessageKind::Confirmation, Buttons::YesNo, Answer::Yes) == Answer::No)
    return;
  // Releasing the pause first means PauseDown no longer holds the caller back when AbortTag turns
  // 1. setChecked does not emit clicked, so dpauseClick does not run and the animation stays
  // stopped.
  dpause->setChecked(false);
  AbortTag_ = 1;
}

// Releasing the button restarts the animation only during a transfer. isHidden() is asked because
// isVisible() would also be false while the window itself is not shown.
void Tfspoolfile::dpauseClick() {
  if (dpause->isChecked())
    gifani->Stop();
  else if (!dabort->isHidden())
    gifani->Start();
}

// During a transfer the close is refused even when the operator confirms the abort; the window can
// close once SetTransferRunning(false) has hidden dabort.
void Tfspoolfile::closeEvent(QCloseEvent* e) {
  dpause->setChecked(false);
  if (!dabort->isHidden()) {
    // While data flows, closing means aborting: ask that directly.
    e->ignore();
    dabortClick();
    return;
  }
  e->accept();
}

}  // namespace kr::ui
