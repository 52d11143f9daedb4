/*
 * Runs the desktop window: it shows an image, prints it, sends print files and opens the plug-in's
 * dialogs. Opening an image loads a reduced picture, enables the print buttons, hands the image to
 * the plug-in and shows the soft proof that comes back. Printing fills a PrintOptions and goes
 * through RunPrint, so the window shares the command line's path. Dialog clicks call
 * Choose_Plugin_Data with a selector, then read LastError to tell a failure from a plain zero
 * result. StartGuiSession must have made the QApplication before RunGui builds the window.
 */
#include "gui_host.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "image_source.h"
#include "print_command.h"
#include "proof_command.h"

namespace kestrane {

class GuiSession {
 public:
  // QApplication keeps a reference to argc, so it is passed by reference, and argc and argv must
  // outlive the session.
  GuiSession(int& argc, char** argv) : App(argc, argv) {}
  QApplication App;
};

// Defined here because the header only declares GuiSession, and deleting it needs the complete
// type.
void GuiSessionDeleter::operator()(GuiSession* s) const { delete s; }

GuiSessionPtr StartGuiSession(int& argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An empty variable counts as unset. QT_QPA_PLATFORM alone is enough, since a platform such as
  // "offscreen" needs no display. The test comes before QApplication is made, because Qt ends the
  // process when it finds no usable platform.
  if (!(display && *display) && !(wayland && *wayland) && !(platform && *platform)) {
    std::cerr << "kestrane: no display to show windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    return nullptr;
  }
  GuiSessionPtr s(new GuiSession(argc, argv));
  QApplication::setApplicationName("kestrane");
  QApplication::setApplicationDisplayName("Kestrane RIP");
  return s;
}

namespace {

// The picture of an image file, at most `maxSide` pixels on its longer side,
// read row by row through the printing reader.
QImage LoadPicture(const std::string& path, int maxSide, int& width, int& height) {
  auto img = OpenImage(path);
  width = img->Width();
  height = img->Height();
  // Rounded up so the longer side stays within maxSide. For 4000 x 3000 pixels and maxSide 1600,
  // step is 5599 / 1600 = 3 and the picture is 1334 x 1000.
  const int step = std::max(1, (std::max(width, height) + maxSide - 1) / maxSide);
  QImage out((width + step - 1) / step, (height + step - 1) / step, QImage::Format_RGB888);
  std::vector<std::uint8_t> c1(width), c2(width), c3(width);
  for (int y = 0; y < height; ++y) {
    // Rows can only be read in order, so skipped rows are decoded too.
    img->ReadRow(c1.data(), c2.data(), c3.data());
    if (y % step) continue;
    std::uint8_t* line = out.scanLine(y / step);
    for (int x = 0, o = 0; x < width; x += step, o += 3) {
      if (img->Kind() == PixelKind::Rgb) {
        line[o] = c3[x];  // rows arrive as blue, green, red
        line[o + 1] = c2[x];
        line[o + 2] = c1[x];
      } else {
        line[o] = line[o + 1] = line[o + 2] = c1[x];  // L* as grey
      }
    }
  }
  return out;
}

// The window owns its widgets through Qt's parent links and keeps the path of the opened image in
// `Image_`, which the print actions use. Its slots are connected by member pointer, so the class
// needs no Q_OBJECT macro.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(PluginApi& api) : Api_(api) {
    setObjectName("kestrane_main");
    setWindowTitle("Kestrane RIP");
    resize(900, 640);
    Picture_ = new QLabel("Open an image to print it.");
    Picture_->setObjectName("image");
    Picture_->setAccessibleName("Image");
    Picture_->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea;
    scroll->setWidget(Picture_);
    scroll->setWidgetResizable(true);

    auto* buttons = new QHBoxLayout;
    // Makes a button and a menu entry that run the same slot. The object name comes from the
    // label: "Print to File..." becomes "print_to_file", so changing a label also changes that
    // name.
    auto add = [&](const char* text, void (MainWindow::*slot)(), QMenu* menu) {
      auto* b = new QPushButton(text);
      b->setObjectName(QString(text).remove("...").replace(' ', '_').toLower());
      buttons->addWidget(b);
      connect(b, &QPushButton::clicked, this, slot);
      QAction* a = menu->addAction(text);
      connect(a, &QAction::triggered, this, slot);
      return b;
    };
    QMenu* file = menuBar()->addMenu("&File");
    QMenu* printer = menuBar()->addMenu("&Printer");
    QMenu* settings = menuBar()->addMenu("&Settings");
    add("Open Image...", &MainWindow::OpenImageClick, file);
    PrintButtons_.push_back(add("Print...", &MainWindow::PrintClick, printer));
    PrintButtons_.push_back(add("Print to File...", &MainWindow::PrintToFileClick, printer));
    add("Send Print File...", &MainWindow::SendFileClick, printer);
    add("Settings...", &MainWindow::SettingsClick, settings);
    add("Black Generation...", &MainWindow::BlackGenerationClick, settings);
    add("Profiles...", &MainWindow::ProfilesClick, settings);
    add("Soft proof...", &MainWindow::SoftProofClick, settings);
    QMenu* variants = menuBar()->addMenu("Compare &variants");
    add("GMA Window List...", &MainWindow::CompareVariantsClick, variants);
    add("Print samples...", &MainWindow::PrintSamplesClick, variants);
    file->addSeparator();
    connect(file->addAction("Quit"), &QAction::triggered, this, &QWidget::close);
    buttons->addStretch();
    // Printing needs an image, so these buttons stay disabled until OpenImage has loaded one.
    for (QPushButton* b : PrintButtons_) b->setEnabled(false);

    // The soft proof the plug-in renders of the image (Get_GMA_Data 2).
    Proof_ = new QLabel;
    Proof_->setObjectName("soft_proof_picture");
    Proof_->setAccessibleName("Soft proof");
    Proof_->setAlignment(Qt::AlignCenter);
    Proof_->setMinimumWidth(330);
    Proof_->hide();
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);
    v->addLayout(buttons);
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(scroll, 1);
    pictures->addWidget(Proof_);
    v->addLayout(pictures, 1);
    setCentralWidget(central);
    statusBar()->showMessage("No image");
  }

  void OpenImage(const std::string& path) {
    try {
      int w = 0, h = 0;
      const QImage picture = LoadPicture(path, 1600, w, h);
      Picture_->setPixmap(QPixmap::fromImage(picture));
      Picture_->setAccessibleDescription(QString("%1, %2 x %3 pixels").arg(QFileInfo(QString::fromStdString(path)).fileName()).arg(w).arg(h));
      // Set after LoadPicture has succeeded: a file that cannot be read leaves the earlier picture
      // and path in place, and that image can still be printed.
      Image_ = path;
      for (QPushButton* b : PrintButtons_) b->setEnabled(true);
      HandPreview(path);
      statusBar()->showMessage(QString("%1: %2 x %3 pixels").arg(QString::fromStdString(path)).arg(w).arg(h));
    } catch (const std::exception& e) {
      QMessageBox::critical(this, "Open Image", QString::fromStdString(e.what()));
    }
  }

 private:
  void OpenImageClick() {
    QFileDialog d(this, "Open Image", QString(), "Images (*.png *.jpg *.jpeg *.tif *.tiff);;All files (*)");
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) OpenImage(d.selectedFiles().front().toStdString());
  }

  // Returns an empty string both when there are no queues and when the user cancels; the callers
  // take either as a reason to stop.
  std::string ChooseQueue(const QString& title) {
    const std::vector<std::string> queues = QueueNames();
    if (queues.empty()) {
      QMessageBox::warning(this, title, "There are no print queues.");
      return {};
    }
    QStringList items;
    for (const std::string& q : queues) items << QString::fromStdString(q);
    bool ok = false;
    const QString q = QInputDialog::getItem(this, title, "Queue", items, 0, false, &ok);
    return ok ? q.toStdString() : std::string();
  }

  // Takes the options by value, because it adds the image and the quiet flag to what the caller
  // set. The caller chooses the target, either a queue or an output file.
  void Print(PrintOptions o) {
    o.Inputs = {Image_};
    o.Quiet = true;
    statusBar()->showMessage("Printing...");
    // Stays 1 when RunPrint throws, so an exception ends in the failure branch below.
    int rc = 1;
    std::string error;
    try {
      rc = RunPrint(Api_, o);
    } catch (const std::exception& e) {
      error = e.what();
    }
    const QString where = QString::fromStdString(o.OutputFile.empty() ? "queue " + o.Queue : o.OutputFile);
    if (rc == 0) {
      statusBar()->showMessage("Printed to " + where);
    } else if (rc == 130) {
      statusBar()->showMessage("Printing aborted: " + where);
    } else {
      statusBar()->showMessage("Printing failed");
      // With no exception text, RunPrint itself returned a failure status, and the box points to
      // the terminal instead.
      QMessageBox::critical(this, "Print", error.empty() ? "The job failed (see the messages on the terminal)."
                                                         : QString::fromStdString(error));
    }
  }

  void PrintClick() {
    const std::string q = ChooseQueue("Print");
    if (q.empty()) return;
    PrintOptions o;
    o.Queue = q;
    Print(o);
  }

  void PrintToFileClick() {
    QFileDialog d(this, "Print to File", QString(), "Print files (*.prn);;All files (*)");
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "job" is saved as "job.prn".
    d.setDefaultSuffix("prn");
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
    PrintOptions o;
    o.OutputFile = d.selectedFiles().front().toStdString();
    Print(o);
  }

  void SendFileClick() {
    QFileDialog d(this, "Send Print File", QString(), "Print files (*.prn);;All files (*)");
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
    // The queue is asked for after the file, so cancelling the file dialog ends the action without
    // a second question.
    const std::string q = ChooseQueue("Send Print File");
    if (q.empty()) return;
    try {
      const int rc = RunSpool(Api_, d.selectedFiles().front().toStdString(), q, false);
      statusBar()->showMessage(rc == 0 ? "Sent to " + QString::fromStdString(q) : "The file was not sent");
    } catch (const std::exception& e) {
      QMessageBox::critical(this, "Send Print File", QString::fromStdString(e.what()));
    }
  }

  void SettingsClick() {
    // The export is optional, and a null pointer means that the plug-in offers no dialogs. The
    // other dialog slots make the same test.
    if (!Api_.Choose_Plugin_Data) {
      QMessageBox::warning(this, "Settings", "This plug-in has no dialogs (Choose_Plugin_Data).");
      return;
    }
    const bool ok = Api_.Choose_Plugin_Data(1) != 0;
    // Read directly after the dialog call, before another plug-in call can change it. A zero
    // result with an empty text shows no message.
    const std::string why = Api_.LastError();
    if (ok) {
      // Settings are saved only after the dialog reports success.
      SaveHostSettings(Api_);
      statusBar()->showMessage("Settings saved");
    } else if (!why.empty()) {
      QMessageBox::warning(this, "Settings", QString::fromStdString(why));
    }
  }

  // The GMA window list on the profile's print modes (126) and their sample
  // sheet (127), over the picture handed over when it was opened.
  void CompareVariantsClick() { ChooseVariants(126, "Compare Variants", "Window list closed"); }
  void PrintSamplesClick() { ChooseVariants(127, "Print Samples", "Samples printed"); }
  // Shared by both variant entries, which differ in selector and texts. Unlike the settings
  // dialogs, it does not save the host settings afterwards.
  void ChooseVariants(int selector, const char* title, const char* done) {
    if (!Api_.Choose_Plugin_Data) {
      QMessageBox::warning(this, title, "This plug-in has no dialogs (Choose_Plugin_Data).");
      return;
    }
    const bool ok = Api_.Choose_Plugin_Data(selector) != 0;
    const std::string why = Api_.LastError();
    if (ok) {
      statusBar()->showMessage(done);
    } else if (!why.empty()) {
      QMessageBox::warning(this, title, QString::fromStdString(why));
    }
  }

  void BlackGenerationClick() {
    if (!Api_.Choose_Plugin_Data) {
      QMessageBox::warning(this, "Black Generation", "This plug-in has no dialogs (Choose_Plugin_Data).");
      return;
    }
    // Selector 12 opens this dialog; the result is handled as in SettingsClick.
    const bool ok = Api_.Choose_Plugin_Data(12) != 0;
    const std::string why = Api_.LastError();
    if (ok) {
      SaveHostSettings(Api_);
      statusBar()->showMessage("Black generation changed");
    } else if (!why.empty()) {
      QMessageBox::warning(this, "Black Generation", QString::fromStdString(why));
    }
  }

  void ProfilesClick() {
    if (!Api_.Choose_Plugin_Data) {
      QMessageBox::warning(this, "Profiles", "This plug-in has no dialogs (Choose_Plugin_Data).");
      return;
    }
    // Selector 24 opens this dialog; the result is handled as in SettingsClick.
    const bool ok = Api_.Choose_Plugin_Data(24) != 0;
    const std::string why = Api_.LastError();
    if (ok) {
      SaveHostSettings(Api_);
      statusBar()->showMessage("Profile chosen");
    } else if (!why.empty()) {
      QMessageBox::warning(this, "Profiles", QString::fromStdString(why));
    }
  }

  // Hands the image to the plug-in's previews (Set_Plugin_Preview) and shows
  // the soft proof it renders of it.
  void HandPreview(const std::string& path) {
    // Without this export the plug-in cannot be given the image, so no proof is asked for either.
    if (!Api_.Set_Plugin_Preview) return;
    // The preview maps into the settings' profile's gamut: load it first.
    if (Api_.Plugin_Load_Profile) Api_.Plugin_Load_Profile();
    try {
      const HostPicture picture = ReadHostPicture(path);
      Api_.Set_Plugin_Preview(const_cast<KRBitmap*>(&picture.Bitmap));
    } catch (const std::exception& e) {
      Proof_->hide();
      statusBar()->showMessage(QString("No soft proof: ") + e.what());
      return;
    }
    // The preview call's outcome is taken from LastError. On an error the old proof is hidden,
    // since it would show a different image.
    if (const std::string why = Api_.LastError(); !why.empty()) {
      Proof_->hide();
      statusBar()->showMessage(QString::fromStdString("No soft proof: " + why));
      return;
    }
    ShowProof();
  }

  // The soft proof at the preview's size, from the plug-in.
  void ShowProof() {
    // A missing export and a null bitmap are treated alike: there is no proof, and the label is
    // hidden.
    KRBitmap* b = Api_.Get_GMA_Data ? Api_.Get_GMA_Data(2, 0, 0, 0) : nullptr;
    if (!b) {
      Proof_->hide();
      return;
    }
    QImage img(b->Width, b->Height, QImage::Format_RGB888);
    double chroma = 0;
    for (int y = 0; y < b->Height; ++y) {
      // Both sides are addressed by row start, because rows may be padded. A QImage row of 101 RGB
      // pixels holds 303 bytes of colour but takes 304.
      const std::uint8_t* src = b->Bits + static_cast<std::size_t>(y) * b->Stride;
      std::uint8_t* dst = img.scanLine(y);
      for (int x = 0; x < b->Width; ++x, src += b->BitsPerPixel / 8, dst += 3) {
        // The plug-in's pixels are blue, green, red; the QImage wants red first.
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        // The spread between the largest and smallest channel is 0 for grey; a pixel of 200, 150,
        // 120 adds 80. The mean goes into the accessible description.
        chroma += std::max({src[0], src[1], src[2]}) - std::min({src[0], src[1], src[2]});
      }
    }
    // Computed before the bitmap is freed, because it still reads the bitmap's size. The lower
    // bound of 1 avoids dividing by zero for an empty bitmap.
    const double mean = chroma / std::max(1, b->Width * b->Height);
    // `img` holds its own copy of the pixels, so the bitmap can go back to the plug-in here.
    if (Api_.Plugin_FreeBitmap) Api_.Plugin_FreeBitmap(b);
    Proof_->setPixmap(QPixmap::fromImage(img));
    Proof_->setAccessibleDescription(
        QString("%1 x %2 pixels, mean colourfulness %3").arg(img.width()).arg(img.height()).arg(mean, 0, 'f', 2));
    Proof_->show();
  }

  void SoftProofClick() {
    if (!Api_.Choose_Plugin_Data) {
      QMessageBox::warning(this, "Soft Proof", "This plug-in has no dialogs (Choose_Plugin_Data).");
      return;
    }
    const bool ok = Api_.Choose_Plugin_Data(11) != 0;
    const std::string why = Api_.LastError();
    if (ok) {
      SaveHostSettings(Api_);
      statusBar()->showMessage("Soft proof accepted");
    } else if (!why.empty()) {
      QMessageBox::warning(this, "Soft Proof", QString::fromStdString(why));
    }
    // The proof is fetched again whatever the dialog returned.
    ShowProof();
  }

  // Held by reference, so the PluginApi must outlive the window.
  PluginApi& Api_;
  QLabel* Picture_;
  QLabel* Proof_ = nullptr;
  std::vector<QPushButton*> PrintButtons_;
  // Empty until the first image has been opened.
  std::string Image_;
};

}  // namespace

int RunGui(PluginApi& api, const std::string& image) {
  // winId() makes Qt create the native window at once, so the plug-in gets a valid id before the
  // window is shown and before a dialog can open.
  MainWindow w(api);
  // The plug-in's forms belong to this window.
  api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(23, ShortArg(std::to_string(w.winId())).get());
  w.show();
  // Opened after show(), so that an error box appears over a visible window.
  if (!image.empty()) w.OpenImage(image);
  const int rc = QApplication::exec();
  // `w` is destroyed on return, so its id is withdrawn from the plug-in first.
  api.Set_Plugin_Datatype(23, ShortArg("0").get());
  return rc;
}

}  // namespace kestrane
