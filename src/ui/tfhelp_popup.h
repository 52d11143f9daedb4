// TfhelpPopup: a small yellow tool window with the help text of one topic of the
// settings dialog, its shortcut line and a button that opens the manual.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "base/help_topics.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace kr::ui {

class TfhelpPopup : public QWidget {
  Q_OBJECT

 public:
  TfhelpPopup(const std::string& topicName, const HelpTopic& topic, QWidget* parent = nullptr);

  QTextEdit* Text = nullptr;
  QLabel* Shortcut = nullptr;
  QPushButton* MoreInformation = nullptr;
  QPushButton* Animation = nullptr;
  QPushButton* Blank = nullptr;

  // Opens the document named by "PDF" (a bare name in DataDir) with xdg-open; a
  // message when it is refused, missing or cannot be opened.
  void OpenManual();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::string Pdf_;
};

// Shows the help of `topic` beside `anchor` (right and top edges aligned), not
// modal; the popup or, for an unknown topic, the message " not found!". Returns
// the popup (null when none), which deletes itself when closed or left.
TfhelpPopup* ShowHelp(QWidget* anchor, const std::string& topic);

}  // namespace kr::ui
