/*
 * Shows the help text of one topic in a small yellow tool window and opens the manual that goes
 * with it. ShowHelp is the entry: it looks the topic up in the help file of the host program's
 * folder and either reports that it is unknown or creates, shows and places a popup. From then on
 * the popup looks after itself: Escape or a click elsewhere closes it, and closing deletes it, so
 * a pointer to it must not be relied on later.
 */
#include "ui/tfhelp_popup.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "ui/qt_app.h"

namespace kr::ui {

TfhelpPopup::TfhelpPopup(const std::string& topicName, const HelpTopic& topic, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), Pdf_(topic.Pdf) {
  setObjectName("TfhelpPopup");
  // Closing deletes the object, so a popup must be created with new and never on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(topic.Title + "  [" + topicName + "]"));
  QPalette pal = palette();
  const QColor yellow(255, 255, 202);
  pal.setColor(QPalette::Window, yellow);
  pal.setColor(QPalette::Base, yellow);
  setPalette(pal);
  setAutoFillBackground(true);

  Text = new QTextEdit(this);
  Text->setObjectName("Text");
  Text->setReadOnly(true);
  Text->setFrameShape(QFrame::NoFrame);
  Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text->setPalette(pal);
  Text->setAcceptRichText(true);
  const QString body = QString::fromStdString(topic.Body);
  if (Qt::mightBeRichText(body))
    Text->setHtml(body);
  else
    Text->setPlainText(body);
  // The cursor is put at the start so that a long text opens at its first line.
  QTextCursor c = Text->textCursor();
  c.movePosition(QTextCursor::Start);
  Text->setTextCursor(c);
  Text->setAccessibleName(QString::fromStdString(topic.Title));

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  Blank = new QPushButton(this);
  Blank->setObjectName("Blank");
  Blank->setAccessibleName("Blank");
  Blank->setFixedWidth(25);
  Animation = new QPushButton("Animation", this);
  Animation->setObjectName("Animation");
  Animation->setEnabled(false);
  Shortcut = new QLabel(QString::fromStdString(topic.Key), this);
  Shortcut->setObjectName("Shortcut");
  MoreInformation = new QPushButton("More Information", this);
  MoreInformation->setObjectName("MoreInformation");
  // Without a manual named in the topic the button stays disabled, so OpenManual is not reached by
  // a click with an empty name.
  MoreInformation->setEnabled(!topic.Pdf.empty());
  connect(MoreInformation, &QPushButton::clicked, this, &TfhelpPopup::OpenManual);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Blank);
  bottom->addWidget(Animation);
  bottom->addWidget(Shortcut, 1);
  bottom->addWidget(MoreInformation);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Text, 1);
  layout->addWidget(line);
  layout->addLayout(bottom);
  resize(360, 240);
}

void TfhelpPopup::OpenManual() {
  RegistryStore reg;
  const std::string dataDir = SystemFolder(reg, "DataDir");
  const auto path = HelpDocumentPath(Pdf_, dataDir);
  if (!path) {
    GetPrompts().Message("The manual \"" + Pdf_ + "\" was not found in " + dataDir + ".", MessageKind::Warning,
                         Buttons::Ok, Answer::Ok);
    return;
  }
  const SpawnResult r = OpenWithDefaultApplication(*path);
  if (!r.Started)
    GetPrompts().Message("The manual " + *path + " could not be opened: " + r.Error, MessageKind::Warning,
                         Buttons::Ok, Answer::Ok);
}

void TfhelpPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TfhelpPopup::event(QEvent* event) {
  // Released when the operator clicks elsewhere, unless a message of ours took over.
  if (event->type() == QEvent::WindowDeactivate && !QApplication::activeModalWidget()) close();
  // close() only schedules the deletion, so the object is still valid for this call.
  return QWidget::event(event);
}

TfhelpPopup* ShowHelp(QWidget* anchor, const std::string& topic) {
  const std::string file = HelpFilePath(HostProgramFolder());
  const auto found = LoadHelpTopic(file, topic);
  if (!found) {
    GetPrompts().Message(topic + " not found!", MessageKind::Information, Buttons::Ok, Answer::Ok);
    return nullptr;
  }
  // The anchor's top-level window becomes the parent: the popup stays above it and is destroyed
  // with it.
  auto* popup = new TfhelpPopup(topic, *found, anchor ? anchor->window() : nullptr);
  popup->show();
  if (anchor) {
    // The window's outer right edge on the anchor's right edge, tops level.
    const QPoint topRight = anchor->mapToGlobal(QPoint(anchor->width(), 0));
    // This comes after show() because the frame's width counts here. With the anchor's right edge
    // at 800 and a frame 366 wide, the popup starts at 434.
    popup->move(topRight.x() - popup->frameGeometry().width(), topRight.y());
  }
  return popup;
}

}  // namespace kr::ui
