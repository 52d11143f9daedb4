// GMA windows and the "GMA Window List": each TFGMAWINDOW holds one GMA
// definition with the preview picture rendered under it; the list window
// arranges them (dragging snaps to neighbours, tile, cascade), saves the
// visible ones to a GMW file and opens such files, and prints them as a
// sample sheet. The windows are children of the list window, which the soft
// proof owns: they all go when the soft proof goes, before the application.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "records/gma_record.h"

class QAction;
class QLabel;
class QToolButton;

namespace kr {
class Plugin;
}

namespace kr::ui {

class TFWINDOWHOLDER;

// What the list window asks of the soft proof that owns it.
struct GmaPreviewLink {
  // Makes the definition current in the soft proof (a window's picture or "Edit").
  std::function<void(const GmaRecord&)> LoadDefinition;
  // Brings the soft proof to the front ("Edit Current", a window's "Edit").
  std::function<void()> BringToFront;
  // The soft proof's "Add All": every print mode of the profile as a window.
  std::function<void()> AddAll;
};

class TFGMAWINDOW : public QWidget {
  Q_OBJECT

 public:
  TFGMAWINDOW(TFWINDOWHOLDER& holder, const GmaRecord& record, const QImage& picture, const QString& caption,
              QWidget* parent);

  const GmaRecord& Record() const { return Record_; }
  QString Caption() const { return Caption_; }
  bool Small() const { return Small_; }
  void SetSmall(bool small);
  // Picture click and "Edit": bring to the front; a definition that can be
  // loaded (Method 0 or more) becomes current in the soft proof.
  void PictureClick();
  void EditClick();

  QWidget* Panel1 = nullptr;
  QToolButton* DZOOM = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // "Edit"
  QLabel* Image1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fit();
  TFWINDOWHOLDER& Holder_;
  GmaRecord Record_;
  QImage Picture_;
  QString Caption_;
  bool Small_ = false;
  QPoint DragOffset_;
  bool Dragging_ = false;
};

class TFWINDOWHOLDER : public QWidget {
  Q_OBJECT

 public:
  TFWINDOWHOLDER(Plugin& plugin, GmaPreviewLink link, QWidget* parent = nullptr);
  ~TFWINDOWHOLDER() override;

  // The windows in list order.
  const std::vector<TFGMAWINDOW*>& Windows() const { return Windows_; }
  // The definitions of the visible windows, in list order.
  std::vector<GmaRecord> VisibleRecords() const;

  TFGMAWINDOW* AddGmaWindow(const GmaRecord& record, const QImage& picture, const QString& caption, bool small);
  // The whole list to `fileName` at once; throws IoError (the old file stays).
  void SaveWindowList(const std::string& fileName);
  // Shows the warning or error the file calls for; a damaged file changes nothing.
  void OpenWindowList(const std::string& fileName);
  void ClearWindowList();

  // The soft proof's "Add", "Original" and "Samples".
  TFGMAWINDOW* AddCurrent();
  TFGMAWINDOW* AddOriginal();
  // True when the samples were printed (the list is then saved as the GMW file).
  bool Samples();
  // The samples' file in DataDir (created when missing).
  std::string SampleFolder() const;

  void Tile();
  void Cascade();
  void SmallWindows();
  void LargeWindows();
  void CloseAllClick();
  void OpenClick();
  void SaveClick();

  // Where a window moved to (x, y) by its owner lands, snapped to the others.
  QPoint Snapped(const TFGMAWINDOW& w, QPoint proposed) const;
  void WindowClicked(const TFGMAWINDOW& w);
  const GmaPreviewLink& Link() const { return Link_; }
  int PlacementOffset() const { return Offset_; }

  QWidget* Panel1 = nullptr;
  QToolButton *tooldelete, *toolload, *toolsave, *toolall, *tooledit, *toolprint, *tooltile, *toolcascade,
      *toolsmall, *toolbig;
  QLabel* StatusPanels[2] = {};

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void UpdateStatus();
  QImage RenderCurrent() const;
  std::string ProfileFileName() const;
  void Forget(TFGMAWINDOW* w);

  Plugin& Plugin_;
  GmaPreviewLink Link_;
  std::vector<TFGMAWINDOW*> Windows_;
  int Offset_ = 0;
  friend class TFGMAWINDOW;
};

}  // namespace kr::ui
