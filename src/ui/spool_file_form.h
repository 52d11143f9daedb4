// The "Spooling Print File" window: a saved print file on its way to a queue,
// with Pause and Abort.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kr::ui {

class Animation;

class Tfspoolfile final : public QWidget {
  Q_OBJECT
 public:
  explicit Tfspoolfile(QWidget* parent = nullptr);

  void ShowQueueAndFile(const std::string& queue, const std::string& file);
  void ShowSize(std::uint64_t bytes);
  // Abort is offered only while data flows.
  void SetTransferRunning(bool running);
  void ShowWriteResult(bool ok);
  void ShowSent(std::uint64_t sent, int percent);
  bool PauseDown() const;
  // Abort's tag: 1 once the operator confirmed the abort.
  int AbortTag() const { return AbortTag_; }

  Animation* gifani;
  QLabel* imageError;
  QLabel* Label3;  // the queue (bold)
  QLabel* Label4;
  QLabel* Label5;  // file name
  QLabel* Label6;
  QLabel* Label7;  // file size
  QLabel* Label8;
  QLabel* Label9;  // data sent
  QProgressBar* ProgressBar1;
  QPushButton* dabort;
  QPushButton* dpause;

 public slots:
  void dabortClick();
  void dpauseClick();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  int AbortTag_ = 0;
};

}  // namespace kr::ui
