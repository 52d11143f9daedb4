/*
 * Builds the printer settings dialog and keeps its controls in step with the plugin's settings
 * block, P_.Settings. FillControls shows the block and ReadControls copies the edit fields back,
 * while the dither, angle, GCR and queue controls write to the plugin as soon as they change.
 * UpdatingControls is set whenever code changes the controls, so that their signals are not taken
 * for input. The constructor builds the pages, reads the queues, settles the saved queue and only
 * then fills the controls. OK reads, checks the profile, asks about a problem and saves; a refusal
 * at any step leaves the dialog open.
 */
#include "ui/tfsettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/checksum.h"
#include "base/errors.h"
#include "base/help_topics.h"
#include "base/numeric.h"
#include "engine/screens.h"
#include "graphics/black_generation_graph.h"
#include "graphics/profile_images.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/output_channel.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "profiles/profile_info.h"
#include "separation/cache_flush.h"
#include "separation/ink_generation.h"
#include "separation/ink_tables.h"
#include "separation/scratch_profile.h"
#include "ui/calibration_menu.h"
#include "ui/choose_plugin_data.h"
#include "ui/preset_panel.h"
#include "ui/qt_app.h"
#include "ui/tf_black_generation.h"
#include "ui/tfcustomform.h"
#include "ui/tfgetprofile.h"
#include "ui/tfhelp_popup.h"
#include "ui/tfpaths.h"
#include "ui/ui_widgets.h"

namespace kr::ui {

namespace {

// The texts of one dither type: Button is the caption of its radio button, Name the bold heading
// and Description the paragraph shown once the type is chosen.
struct DitherText {
  const char* Button;
  const char* Name;
  const char* Description;
};
// The position in this table is the value stored in DitherType, so the order cannot change without
// changing the meaning of saved settings. BuildDitherPage and RefreshDitherPage both index it with
// that number.
constexpr DitherText kDither[6] = {
    {"Error Diffusion (Floyd Steinburg)", "Error Diffusion",
     "Error Diffusion (Floyd Steinburg) is a high quality dither. It is ideal for gradual blends, and detailed "
     "artwork. It is not suited for high speed applications due to increased file size, and processing time."},
    {"Bayer Ordered Dither ", "Ordered Dither",
     "Ordered Dither (Bayer) is a dispersed dot dither. It requires very little time to calculate, and produces "
     "very small output files, making it ideal for high speed applications. It is not suited for very subtle "
     "graduations, and suffers from slight banding."},
    {"Fine Dispersed Dot FM Screen", "Fine Dispersed Dot Screen",
     "Fine FM Screen is a high quality stochastic dispersed dot screen. It represents the best compromise between "
     "the quality of error diffusion, and the processing speed of Ordered dither. It offers a more uniform "
     "pattern, avoiding worm like artifacts, at the expense of appearing slightly grainy."},
    {"Clustered Halftone Dot", "Clustered Dot Screen",
     "Clustered Dot Screens are useful for printers that have difficulty printing individual dots. They are also "
     "less sensative to individual machines, making them suitable when no profile information is available."},
    {"Custom Screen (user defined)", "Custom Screen",
     "Custom Screens can be created using the Screen Editor utility. This allows application specific screens to "
     "be implimented by the user."},
    {"Multi-Custom Screen (user defined)", "Multi-Custom Screen",
     "Multi-Custom Screens can be created using the Screen Editor utility. Allowing precalculated screen "
     "rotations to improve both speed and output quality."},
};

// The plane order of the engine: 4 and 5 are the orange and green planes of
// the six- and eight-ink sets (light cyan and light magenta where those print).
constexpr const char* kChannels[8] = {"0. Black",           "1. Cyan",          "2. Magenta",     "3. Yellow",
                                      "4. Orange/Lt Cyan",  "5. Green/Lt. Mag.", "6. Med. Cyan", "7. Med. Magenta"};
// Parallel to kChannels and to the ScreenAngles array. The first four, for black, cyan, magenta
// and yellow, are the ones named in the caption of the default angles button.
constexpr double kDefaultAngles[8] = {45, 15, 75, 90, 15, 45, 55, 75};

constexpr const char* kAddQueueText =
    "The driver prints through a CUPS print queue.\n"
    "Choose a queue whose printer is the CJ70: a raw queue that passes the data unchanged "
    "(for example a socket://, usb:// or lpd:// device with no driver).\n\n"
    "The printer settings tool is started when it is installed, otherwise the CUPS web page for adding a "
    "printer opens in your browser. Adding a queue may ask for an administrator's password.\n\n"
    "Add a print queue now?";

constexpr const char* kProblemQuestion =
    "There is a problem with the current settings, do you wish to continue anyway?\n\n";

// Every caller in these handlers goes on only when the result equals Answer::Yes, so any other
// answer counts as a refusal.
Answer Ask(const std::string& text, MessageKind kind, Buttons buttons, Answer def) {
  return GetPrompts().Message(text, kind, buttons, def);
}
void Tell(const std::string& text, MessageKind kind = MessageKind::Information) {
  GetPrompts().Message(text, kind, Buttons::Ok, Answer::Ok);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The form's sample picture: hues across, from full colour at the top to
// white, with a grey ramp along the bottom.
QImage MakeSample() {
  QImage img(kDitherSampleSize, kDitherSampleSize, QImage::Format_RGB888);
  // The last 24 rows are kept for the grey ramp; the hues fill the rows above.
  const int rampTop = kDitherSampleSize - 24;
  for (int y = 0; y < kDitherSampleSize; ++y)
    for (int x = 0; x < kDitherSampleSize; ++x) {
      QColor c;
      if (y < rampTop) {
        // Dividing by the size less one makes the last column exactly 359, the highest hue QColor
        // takes. Downwards the saturation falls from 255 towards 0 and the value from 255 towards
        // 191, so the colours fade without turning dark.
        c = QColor::fromHsv(x * 359 / (kDitherSampleSize - 1), 255 - y * 255 / rampTop, 255 - y * 64 / rampTop);
      } else {
        // Runs from 0 in the first column to exactly 255 in the last.
        const int g = x * 255 / (kDitherSampleSize - 1);
        c = QColor(g, g, g);
      }
      img.setPixelColor(x, y, c);
    }
  return img;
}

// A program found in PATH (an executable regular file).
bool InPath(const char* program) {
  // getenv gives null when PATH is not set; the two standard folders are searched then.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The test is <= so that an empty last element is still looked at. For "/usr/bin:" the colon is
  // at 8, start becomes 9, which equals the size, and the pass yields an empty folder name before
  // the loop ends.
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // By POSIX convention an empty element of PATH stands for the current folder.
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + program;
    struct stat st {};
    // The execute bit alone is not enough, since folders carry it too; S_ISREG rules them out.
    // stat follows symbolic links, so a link to a program counts.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// False for a missing path, a folder or a device; a symbolic link is judged by its target.
bool RegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The help file of the popups: the installation's "Roland_CJ70.ini" in the
// data folder or beside the program, else the one the package ships.
std::string ChooseHelpFile() {
  // The names are appended to the folders without a separator, so both folder strings have to end
  // with a slash.
  RegistryStore reg;
  const std::string data = SystemFolder(reg, "DataDir");
  const std::string program = HostProgramFolder();
  for (const std::string& f : {data + "Roland_CJ70.ini", program + "Roland_CJ70.ini", data + "helpfile.ini"})
    if (RegularFile(f)) return f;
  // The last candidate is returned without a test, so the caller always gets a path but the file
  // may not exist.
  return program + "helpfile.ini";
}

QLabel* Label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  return l;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default unless told otherwise, and would then take the
  // Enter key while focused. Turning that off leaves Enter to the OK button, for which the
  // constructor turns it on again.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// --- Construction -----------------------------------------------------------

Tfsettings::Tfsettings(Plugin& plugin, QWidget* parent) : QDialog(parent), P_(plugin) {
  setObjectName("Tfsettings");
  setWindowTitle("Printer Settings");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  InstallAccessibleControls();
  // Has to be made before FillControls runs, because RefreshDitherPage draws and dithers this
  // picture.
  Sample_ = MakeSample();

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildGeneralPage(), "General");
  PageControl1->addTab(BuildOutputPage(), "Output");
  PageControl1->addTab(BuildProfilesPage(), "Profiles");
  PageControl1->addTab(BuildDitherPage(), "Dither");
  PageControl1->addTab(BuildGcrPage(), "GCR");

  // The device pages of the custom properties form join the page list.
  CustomForm = new Tfcustomform(P_.Settings, this);
  // The form itself stays hidden; only its two pages are used. addTab below makes them children of
  // the tab widget, while the form object goes on filling and reading their controls.
  CustomForm->hide();
  // Through these two callbacks the form can have the whole dialog read or filled. ReadControls in
  // turn calls the form's Read, and FillControls its Fill.
  CustomForm->OnReadDialog = [this] { return ReadControls(); };
  CustomForm->OnFillDialog = [this] { FillControls(); };
  for (QWidget* page : {CustomForm->PageSizePage, CustomForm->PropertiesPage}) {
    // The caption is taken from the page before it is added, so the custom form decides how its
    // tabs are named.
    const QString title = page->windowTitle();
    PageControl1->addTab(page, title);
  }
  // Hosts ask for the page size page by this name.
  CustomForm->PageSizePage->setObjectName("TabSize");

  btnresetdefault = Button("Reset Default", "btnresetdefault", this);
  btnok = Button("OK", "btnok", this);
  btnok->setDefault(true);
  btnok->setAutoDefault(true);
  btncancel = Button("Cancel", "btncancel", this);
  btnhelp = Button("Help", "btnhelp", this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnresetdefault);
  bottom->addStretch();
  bottom->addWidget(btnok);
  bottom->addWidget(btncancel);
  bottom->addWidget(btnhelp);

  // The maintenance buttons: kept for the service staff, never shown.
  btnloadreg = Button("load reg", "btnloadreg", this);
  btnsavereg = Button("save reg", "btnsavereg", this);
  btnreset = Button("reset", "btnreset", this);
  btnfill = Button("data -> sc", "btnfill", this);
  btnread = Button("src->data", "btnread", this);
  for (QPushButton* b : {btnloadreg, btnsavereg, btnreset, btnfill, btnread}) b->hide();

  auto* v = new QVBoxLayout(this);
  v->addWidget(PageControl1, 1);
  v->addLayout(bottom);

  connect(btnok, &QPushButton::clicked, this, &Tfsettings::OkClick);
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnresetdefault, &QPushButton::clicked, this, &Tfsettings::ResetDefaultClick);
  connect(btnhelp, &QPushButton::clicked, this, &Tfsettings::FillControls);
  connect(btnloadreg, &QPushButton::clicked, this, [this] {
    // The controls are refilled whatever the load returned, so they show the block as it now
    // stands.
    if (P_.LoadSettingsBlock()) QApplication::beep();
    FillControls();
  });
  connect(btnsavereg, &QPushButton::clicked, this, [this] {
    // Qt does not support exceptions that leave a slot and pass through its event loop, so
    // handlers catch them here and turn them into a message.
    try {
      SaveSettingsWithQueue(P_.Settings, Queues_);
    } catch (const std::exception& e) {
      Tell(e.what(), MessageKind::Error);
    }
  });
  connect(btnreset, &QPushButton::clicked, this, [this] {
    P_.ResetSettings();
    FillControls();
  });
  connect(btnfill, &QPushButton::clicked, this, &Tfsettings::FillControls);
  connect(btnread, &QPushButton::clicked, this, [this] {
    std::string why;
    if (!ReadControls(&why)) Tell(why, MessageKind::Error);
  });

  SetHelpFilePath(ChooseHelpFile());
  // The order matters: ResolveSavedQueue compares the saved queue with the list FillQueues has
  // read, and FillControls then selects the row of the index that ResolveSavedQueue may have
  // changed.
  FillQueues();
  ResolveSavedQueue();
  FillControls();
  // The calibration and test prints (their buttons and Advanced menu items).
  AddCalibrationItems(*this, P_);
  // expandedTo takes the larger value for width and height separately: a hint of 380 by 600 gives
  // a window of 400 by 600.
  setFixedSize(sizeHint().expandedTo(QSize(400, 464)));
}

// The form is a child of this dialog, so QWidget's destructor deletes it after this body has
// ended. Its callbacks hold this dialog's pointer and are cleared so that nothing called during
// that teardown reaches a Tfsettings that is already gone.
Tfsettings::~Tfsettings() {
  // The pages taken from the custom form go before it.
  CustomForm->OnReadDialog = nullptr;
  CustomForm->OnFillDialog = nullptr;
}

// Makes a button that shows the help text of `topic`. The topic also forms the object name with
// underscores for spaces: "Printer Info" gives "moreinfo_Printer_Info". It is created without a
// parent; adding it to a page's layout gives it one.
QToolButton* Tfsettings::MoreInfo(const char* topic) {
  auto* b = new QToolButton;
  b->setText("More Info...");
  b->setObjectName(QString("moreinfo_") + QString(topic).replace(' ', '_'));
  b->setAccessibleName(QString("More Info... ") + topic);
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoRaise(true);
  // The lambda keeps its own copy of the text, so it does not depend on how long the caller's
  // pointer stays valid.
  const std::string t = topic;
  connect(b, &QToolButton::clicked, this, [b, t] { ShowHelp(b, t); });
  return b;
}

QWidget* Tfsettings::BuildGeneralPage() {
  TabGeneral = new QWidget;
  TabGeneral->setObjectName("TabGeneral");
  auto* g = new QVBoxLayout(TabGeneral);

  auto* title = new QHBoxLayout;
  lbltitle = Label("Roland CJ70 Series Driver V1.0", TabGeneral, "lbltitle");
  QFont bold = lbltitle->font();
  bold.setBold(true);
  lbltitle->setFont(bold);
  lbltitle->setStyleSheet("color: navy");
  lblversion = Label("V2.1", TabGeneral, "lblversion");
  btnmanual = new QToolButton(TabGeneral);
  btnmanual->setObjectName("btnmanual");
  btnmanual->setText("Help");
  btnmanual->setAccessibleName("Help manual");
  btnmanual->setToolTip("Opens the manual");
  title->addWidget(lbltitle);
  title->addWidget(lblversion);
  title->addStretch();
  title->addWidget(btnmanual);
  g->addLayout(title);
  lbldetail = Label("", TabGeneral, "lbldetail");
  auto* detail = new QHBoxLayout;
  detail->addWidget(lbldetail, 1);
  detail->addWidget(MoreInfo("Printer Info"));
  g->addLayout(detail);

  auto* presetBox = new QGroupBox("Preset Settings", TabGeneral);
  auto* pl = new QVBoxLayout(presetBox);
  // Both callbacks ignore their argument and work on P_.Settings, the same block the panel is
  // given. The first brings it up to date from the controls, the second shows it again after the
  // panel has changed it.
  Presets = new PresetPanel(
      P_.Settings, [this](SettingsBlock&) { ReadControls(); }, [this](const SettingsBlock&) { FillControls(); },
      PresetStore(), presetBox);
  pl->addWidget(Presets);
  g->addWidget(presetBox);

  auto* modeBox = new QGroupBox("Print Mode", TabGeneral);
  auto* ml = new QHBoxLayout(modeBox);
  rbdraft = new QRadioButton("Draft Mode", modeBox);
  rbnormal = new QRadioButton("Normal Mode", modeBox);
  rbhires = new QRadioButton("Hi-Res Mode", modeBox);
  rbcustom = new QRadioButton("Custom Mode", modeBox);
  rbdraft->setObjectName("rbdraft");
  rbnormal->setObjectName("rbnormal");
  rbhires->setObjectName("rbhires");
  rbcustom->setObjectName("rbcustom");
  // Never laid out or seen, but as a child of modeBox it belongs to the same exclusive group as
  // the visible three. RunProfileCheck checks it to make all of those appear unchecked.
  rbcustom->hide();
  for (QRadioButton* r : {rbdraft, rbnormal, rbhires}) ml->addWidget(r);
  ml->addWidget(MoreInfo("Printer mode"));
  g->addWidget(modeBox);
  // A click on an unchecked button toggles it, then clicks it; one on the
  // checked button only clicks; assistive technology may only toggle. Each
  // choice applies the mode once.
  const std::pair<QRadioButton*, const char*> modes[] = {{rbdraft, "DRAFT"}, {rbnormal, "NORMAL"}, {rbhires, "HIRES"}};
  for (const auto& [button, mode] : modes) {
    // Names from a structured binding cannot be captured by a lambda before C++20, so plain copies
    // are captured. The mode pointers refer to string literals and stay valid for the life of the
    // program.
    QRadioButton* b = button;
    const char* m = mode;
    connect(b, &QRadioButton::toggled, this, [this, b, m](bool on) {
      // Skips the button that loses its check when another is chosen, and changes made by
      // RunProfileCheck, which would otherwise apply a mode nobody asked for.
      if (!on || UpdatingControls) return;
      JustToggled_ = b;
      // The mark is meant only for the clicked signal of the same click. When a toggle comes
      // without a click, this timer clears the mark once the event loop runs, so the next real
      // click is not swallowed.
      QTimer::singleShot(0, this, [this] { JustToggled_ = nullptr; });
      PrintModeClick(m);
    });
    connect(b, &QRadioButton::clicked, this, [this, b, m] {
      // On an unchecked button toggled has already applied the mode, so this click only removes
      // the mark. On the checked button no toggle comes, the mark is null and the mode is applied
      // again below.
      if (JustToggled_ == b) {
        JustToggled_ = nullptr;
        return;
      }
      PrintModeClick(m);
    });
  }

  auto* statusBox = new QGroupBox("Printer Status", TabGeneral);
  auto* sl = new QGridLayout(statusBox);
  for (int i = 0; i < 3; ++i) {
    // The object names count from 1 and the array from 0: lblstatus[0] is "lblstatus1".
    lblstatus[i] = Label("", statusBox, ("lblstatus" + std::to_string(i + 1)).c_str());
    sl->addWidget(lblstatus[i], i, 0, 1, 2);
  }
  imgproblem = new QLabel(statusBox);
  imgproblem->setObjectName("imgproblem");
  imgproblem->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
  imgproblem->setAccessibleName("Warning");
  lblproblem = Label("", statusBox, "lblproblem");
  lblproblem->setWordWrap(true);
  lblproblem->setAccessibleName("Status");
  // Hidden; RunProfileCheck sets it to the result of the check along with the visible warning
  // signs.
  cbproblem = new QCheckBox(statusBox);
  cbproblem->setObjectName("cbproblem");
  cbproblem->hide();
  sl->addWidget(imgproblem, 3, 0);
  sl->addWidget(lblproblem, 3, 1);
  edprofile = new QLineEdit(statusBox);
  edprofile->setObjectName("edprofile");
  edprofile->setAccessibleName("Profile Name");
  edprofile->setFrame(false);
  edprofile->setStyleSheet("background: #d4d0c8");
  edprofile->setMaxLength(255);
  sl->addWidget(edprofile, 4, 0, 1, 2);
  g->addWidget(statusBox);
  g->addStretch();
  connect(btnmanual, &QToolButton::clicked, this, &Tfsettings::ManualClick);
  return TabGeneral;
}

QWidget* Tfsettings::BuildOutputPage() {
  TabOutput = new QWidget;
  TabOutput->setObjectName("TabOutput");
  auto* v = new QVBoxLayout(TabOutput);
  auto* queueBox = new QGroupBox("Use the following Print Queue", TabOutput);
  auto* ql = new QGridLayout(queueBox);
  lbqueues = new QListWidget(queueBox);
  lbqueues->setObjectName("lbqueues");
  lbqueues->setAccessibleName("Use the following Print Queue");
  lblqueuenote = Label("", queueBox, "lblqueuenote");
  lblqueuenote->setWordWrap(true);
  lblqueuenote->hide();
  btnadd = Button("Add", "btnadd", queueBox);
  btnactivate = Button("Activate Print Queue", "btnactivate", queueBox);
  btnproperties = Button("Edit Print Queue Printer Properties", "btnproperties", queueBox);
  ql->addWidget(lbqueues, 0, 0, 1, 3);
  ql->addWidget(lblqueuenote, 1, 0, 1, 3);
  ql->addWidget(btnadd, 2, 0);
  ql->addWidget(btnactivate, 2, 1);
  ql->addWidget(MoreInfo("Printer Que"), 2, 2);
  ql->addWidget(btnproperties, 3, 0, 1, 2);
  v->addWidget(queueBox);

  auto* fileBox = new QGroupBox("Output", TabOutput);
  auto* fl = new QGridLayout(fileBox);
  cbriptofile = new QCheckBox("Rip to file", fileBox);
  cbriptofile->setObjectName("cbriptofile");
  edoutputfile = new QLineEdit(fileBox);
  edoutputfile->setObjectName("edoutputfile");
  edoutputfile->setAccessibleName("Output file name");
  edoutputfile->setMaxLength(255);
  btnbrowseoutput = new QToolButton(fileBox);
  btnbrowseoutput->setObjectName("btnbrowseoutput");
  btnbrowseoutput->setText("...");
  btnbrowseoutput->setAccessibleName("Select Output Filename");
  btnsendfile = Button("Send File", "btnsendfile", fileBox);
  btnsetpaths = Button("Set Paths...", "btnsetpaths", fileBox);
  btntestpage = Button("Test Page", "btntestpage", fileBox);
  btntestpage->hide();
  fl->addWidget(cbriptofile, 0, 0);
  fl->addWidget(MoreInfo("RIP to File"), 0, 2);
  fl->addWidget(edoutputfile, 1, 0, 1, 2);
  fl->addWidget(btnbrowseoutput, 1, 2);
  fl->addWidget(btnsendfile, 2, 0);
  fl->addWidget(btnsetpaths, 2, 1);
  fl->addWidget(btntestpage, 2, 2);
  v->addWidget(fileBox);
  v->addStretch();

  // Rows and PrinterIndex use the same numbering, with -1 for no selection. The guard matters
  // while FillQueues empties the list, since that also changes the current row and would wipe the
  // saved index.
  connect(lbqueues, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!UpdatingControls) P_.Settings.PrinterIndex = row;
  });
  // Changes only what can be edited. The block gets the file name, or an empty one when the box is
  // off, in ReadControls.
  connect(cbriptofile, &QCheckBox::toggled, this, [this](bool on) {
    edoutputfile->setEnabled(on);
    btnbrowseoutput->setEnabled(on);
  });
  connect(btnadd, &QPushButton::clicked, this, &Tfsettings::AddQueueClick);
  connect(btnactivate, &QPushButton::clicked, this, &Tfsettings::ActivateQueueClick);
  connect(btnproperties, &QPushButton::clicked, this, &Tfsettings::QueuePropertiesClick);
  connect(btnbrowseoutput, &QToolButton::clicked, this, &Tfsettings::BrowseOutputClick);
  connect(btnsendfile, &QPushButton::clicked, this, &Tfsettings::SendFileClick);
  connect(btnsetpaths, &QPushButton::clicked, this, [] { ShowPathEditor(); });
  return TabOutput;
}

QWidget* Tfsettings::BuildProfilesPage() {
  TabProfiles = new QWidget;
  TabProfiles->setObjectName("TabProfiles");
  auto* g = new QGridLayout(TabProfiles);
  const QSize frame(kProfileImageSize + 3, kProfileImageSize + 3);
  imggamut = new PictureFrame(frame, TabProfiles);
  imggamut->setObjectName("imggamut");
  imggamut->setAccessibleName("Color Gamut");
  imgtone = new PictureFrame(frame, TabProfiles);
  imgtone->setObjectName("imgtone");
  imgtone->setAccessibleName("Tone Reproduction");
  g->addWidget(Label("Color Gamut", TabProfiles), 0, 0);
  g->addWidget(Label("Tone Reproduction", TabProfiles), 0, 1);
  g->addWidget(imggamut, 1, 0);
  g->addWidget(imgtone, 1, 1);
  memodetails = new QPlainTextEdit(TabProfiles);
  memodetails->setObjectName("memodetails");
  memodetails->setAccessibleName("Profile Details");
  memodetails->setReadOnly(true);
  memodetails->setTabStopDistance(48);
  g->addWidget(memodetails, 2, 0, 1, 2);
  imgwarning = new QLabel(TabProfiles);
  imgwarning->setObjectName("imgwarning");
  imgwarning->setAccessibleName("Profile warning");
  imgwarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
  btnselectprofile = Button("Select Profile", "btnselectprofile", TabProfiles);
  btnfindclosest = Button("Find Closest..", "btnfindclosest", TabProfiles);
  btnprintprofile = Button("Print Profile", "btnprintprofile", TabProfiles);
  btnprintprofile->hide();
  btnadvanced = new QToolButton(TabProfiles);
  btnadvanced->setObjectName("btnadvanced");
  btnadvanced->setText("Advanced");
  btnadvanced->setPopupMode(QToolButton::InstantPopup);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgwarning);
  buttons->addWidget(btnselectprofile);
  buttons->addWidget(btnfindclosest);
  buttons->addWidget(btnprintprofile);
  buttons->addWidget(btnadvanced);
  g->addLayout(buttons, 3, 0, 1, 2);
  auto* text = Label(
      "You can print out a Profile Sheet to suit your ink/media and send it to Kestrane Corp. Ltd to create it for "
      "you.",
      TabProfiles, "lblprofilesheet");
  text->setWordWrap(true);
  g->addWidget(text, 4, 0);
  g->addWidget(MoreInfo("Profiles"), 4, 1, Qt::AlignRight);
  // Creates mnuAdvanced, so it has to run before the button is given its menu in the next line.
  BuildAdvancedMenu();
  btnadvanced->setMenu(mnuAdvanced);
  connect(btnselectprofile, &QPushButton::clicked, this, &Tfsettings::SelectProfileClick);
  connect(btnfindclosest, &QPushButton::clicked, this, &Tfsettings::FindClosestClick);
  return TabProfiles;
}

void Tfsettings::BuildAdvancedMenu() {
  mnuAdvanced = new QMenu("Advanced", this);
  mnuAdvanced->setObjectName("mnuAdvanced");
  actUseDefaultProfile = mnuAdvanced->addAction("Use Default Profile");
  actUseDefaultProfile->setCheckable(true);
  mnuPrimary = mnuAdvanced->addMenu("Primary Combinations");
  mnuTestPrint = mnuAdvanced->addMenu("Test Print");
  mnuSystem = mnuAdvanced->addMenu("System");
  // Submenus appear once their items are there.
  mnuPrimary->menuAction()->setVisible(false);
  mnuTestPrint->menuAction()->setVisible(false);
  actDisableGma = mnuSystem->addAction("Disable GMA");
  actDisableGma->setCheckable(true);
  actDisableCachedLut = mnuSystem->addAction("Disable Cached LUT");
  actDisableCachedLut->setCheckable(true);
  actWriteGma = mnuSystem->addAction("Write GMA to Profile");
  actEditGmaWindow = mnuSystem->addAction("Edit GMA Window");
  actDebugPrintMode = mnuSystem->addAction("Set DebugPrintMode");
  actFlushCache = mnuSystem->addAction("Flush Cache");
  // The items show the process's current values.
  actUseDefaultProfile->setChecked(P_.Flags.UseDefaultProfile);
  actDisableGma->setChecked(P_.Flags.DisableGMA);
  actDisableCachedLut->setChecked(P_.Flags.DisableCachedLUT);
  // Connected after the check marks are set, so the initial state does not write back. Later
  // toggles go straight to P_.Flags and take no part in ReadControls or the OK button.
  connect(actUseDefaultProfile, &QAction::toggled, this, [this](bool on) { P_.Flags.UseDefaultProfile = on; });
  connect(actDisableGma, &QAction::toggled, this, [this](bool on) { P_.Flags.DisableGMA = on; });
  connect(actDisableCachedLut, &QAction::toggled, this, [this](bool on) { P_.Flags.DisableCachedLUT = on; });
  connect(actWriteGma, &QAction::triggered, this, &Tfsettings::WriteGmaClick);
  connect(actEditGmaWindow, &QAction::triggered, this, &Tfsettings::EditGmaWindowClick);
  connect(actDebugPrintMode, &QAction::triggered, this, &Tfsettings::DebugPrintModeClick);
  connect(actFlushCache, &QAction::triggered, this, &Tfsettings::FlushCacheClick);
  // A submenu shows once it has items (the calibration prints add them).
  connect(mnuAdvanced, &QMenu::aboutToShow, this, [this] {
    // Looked at again each time the menu opens, because AddCalibrationItems runs long after this
    // menu was built.
    for (QMenu* m : {mnuPrimary, mnuTestPrint}) m->menuAction()->setVisible(!m->actions().isEmpty());
  });
}

QWidget* Tfsettings::BuildDitherPage() {
  TabDither = new QWidget;
  TabDither->setObjectName("TabDither");
  auto* g = new QGridLayout(TabDither);
  auto* types = new QGroupBox("Dither Type", TabDither);
  auto* tl = new QVBoxLayout(types);
  // One number serves as table index, "tag" property and the DitherType that DitherTypeClick
  // stores.
  for (int i = 0; i < 6; ++i) {
    rbdither[i] = new QRadioButton(kDither[i].Button, types);
    rbdither[i]->setObjectName(QString("rbdither%1").arg(i));
    rbdither[i]->setProperty("tag", i);
    tl->addWidget(rbdither[i]);
    connect(rbdither[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) DitherTypeClick(i);
    });
  }
  g->addWidget(types, 0, 0, 1, 2);
  lblditname = Label("", TabDither, "lblditname");
  QFont bold = lblditname->font();
  bold.setBold(true);
  lblditname->setFont(bold);
  lblditdesc = Label("", TabDither, "lblditdesc");
  lblditdesc->setWordWrap(true);
  g->addWidget(lblditname, 1, 0, 1, 2);
  g->addWidget(lblditdesc, 2, 0, 1, 2);

  auto* noise = new QHBoxLayout;
  auto* noiseLabel = Label("Random Noise", TabDither);
  senoise = new QSpinBox(TabDither);
  senoise->setObjectName("senoise");
  senoise->setAccessibleName("Random Noise");
  senoise->setRange(0, kMaxNoiseLevel);
  noiseLabel->setBuddy(senoise);
  noise->addWidget(noiseLabel);
  noise->addWidget(senoise);
  noise->addStretch();
  g->addLayout(noise, 3, 0, 1, 2);
  lblnoisetext = Label(
      "Random Noise helps breakup structured artifacts. If you apply too much noise, the result will be too grainy. "
      "For best results, use between 4 and 16.",
      TabDither, "lblnoisetext");
  lblnoisetext->setWordWrap(true);
  g->addWidget(lblnoisetext, 4, 0, 1, 2);

  pnlangles = new QGroupBox("Screen Angle", TabDither);
  pnlangles->setObjectName("pnlangles");
  auto* al = new QGridLayout(pnlangles);
  lbchannels = new QListWidget(pnlangles);
  lbchannels->setObjectName("lbchannels");
  lbchannels->setAccessibleName("Screen Angle channel");
  // The rows follow kChannels, so a row number is also the index into ScreenAngles and stays below
  // eight.
  for (const char* c : kChannels) lbchannels->addItem(c);
  seangle = new QDoubleSpinBox(pnlangles);
  seangle->setObjectName("seangle");
  seangle->setAccessibleName("Screen Angle");
  seangle->setRange(0, 90);
  seangle->setSingleStep(0.05);
  seangle->setDecimals(2);
  // Shows and accepts a decimal point whatever the operator's locale, as in the 0.05 steps.
  seangle->setLocale(QLocale::c());
  // Without a selected channel there is no angle to edit; choosing a row enables the box.
  seangle->setEnabled(false);
  btndefaultangles = Button("Default (45,15,75,90)", "btndefaultangles", pnlangles);
  btnresetangles = Button("Reset Angles", "btnresetangles", pnlangles);
  al->addWidget(lbchannels, 0, 0, 3, 1);
  al->addWidget(seangle, 0, 1);
  al->addWidget(btndefaultangles, 1, 1);
  al->addWidget(btnresetangles, 2, 1);
  g->addWidget(pnlangles, 5, 0, 1, 2);

  const QSize frame(kDitherSampleSize + 3, kDitherSampleSize + 3);
  imgsample = new PictureFrame(frame, TabDither);
  imgsample->setObjectName("imgsample");
  imgsample->setAccessibleName("Sample");
  imgpreview = new PictureFrame(frame, TabDither);
  imgpreview->setObjectName("imgpreview");
  imgpreview->setAccessibleName("Dither preview");
  g->addWidget(imgsample, 6, 0);
  g->addWidget(imgpreview, 6, 1);
  auto* previewButtons = new QHBoxLayout;
  btnsolid = Button("Solid", "btnsolid", TabDither);
  btngradient = Button("Gradient", "btngradient", TabDither);
  cbsinglechannel = new QCheckBox("Show Single Channel Only.", TabDither);
  cbsinglechannel->setObjectName("cbsinglechannel");
  previewButtons->addWidget(btnsolid);
  previewButtons->addWidget(btngradient);
  previewButtons->addWidget(cbsinglechannel);
  g->addLayout(previewButtons, 7, 0, 1, 2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Label("Plugin Screens (*.dmx)", TabDither, "lblscreens"));
  bottom->addStretch();
  bottom->addWidget(MoreInfo("Dither"));
  g->addLayout(bottom, 8, 0, 1, 2);

  connect(senoise, &QSpinBox::valueChanged, this, &Tfsettings::NoiseChanged);
  connect(lbchannels, &QListWidget::currentRowChanged, this, [this](int row) {
    seangle->setEnabled(row >= 0);
    if (row < 0) return;
    // Showing the stored angle of the new channel changes the spin box, and without the flag
    // AngleChanged would take that for an edit and render the preview again. The earlier value is
    // put back rather than false, in case the row changed during a fill.
    const bool was = UpdatingControls;
    UpdatingControls = true;
    seangle->setValue(P_.Settings.ScreenAngles[row]);
    UpdatingControls = was;
  });
  connect(seangle, &QDoubleSpinBox::valueChanged, this, &Tfsettings::AngleChanged);
  connect(btndefaultangles, &QPushButton::clicked, this, &Tfsettings::DefaultAnglesClick);
  connect(btnresetangles, &QPushButton::clicked, this, &Tfsettings::ResetAnglesClick);
  connect(btnsolid, &QPushButton::clicked, this, &Tfsettings::SolidClick);
  connect(btngradient, &QPushButton::clicked, this, &Tfsettings::GradientClick);
  // The box is not part of the settings block; it only chooses how the preview is rendered.
  connect(cbsinglechannel, &QCheckBox::toggled, this, [this] { RefreshDitherPage(); });
  return TabDither;
}

QWidget* Tfsettings::BuildGcrPage() {
  TabGCR = new QWidget;
  TabGCR->setObjectName("TabGCR");
  auto* g = new QGridLayout(TabGCR);
  imggcr = new GraphBox(QSize(154, 155), TabGCR);
  imggcr->setObjectName("imggcr");
  imggcr->setAccessibleName("Black Generation curve");
  g->addWidget(imggcr, 0, 0, 4, 1);
  auto* presets = new QGroupBox("Black Generation", TabGCR);
  auto* pl = new QVBoxLayout(presets);
  rbstandard = new QRadioButton("Standard", presets);
  rbnone = new QRadioButton("None", presets);
  rblight = new QRadioButton("Light", presets);
  rbtotal = new QRadioButton("Total", presets);
  // The order has to match kPresets in GcrPresetClick, which receives the position as its
  // argument.
  const std::array<QRadioButton*, 4> radios{rbstandard, rbnone, rblight, rbtotal};
  const char* names[4] = {"rbstandard", "rbnone", "rblight", "rbtotal"};
  for (int i = 0; i < 4; ++i) {
    radios[i]->setObjectName(names[i]);
    pl->addWidget(radios[i]);
    connect(radios[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) GcrPresetClick(i);
    });
  }
  g->addWidget(presets, 0, 1);
  btncustomgcr = Button("Custom GCR", "btncustomgcr", TabGCR);
  btndefaultgcr = Button("Default GCR", "btndefaultgcr", TabGCR);
  g->addWidget(btncustomgcr, 1, 1);
  g->addWidget(btndefaultgcr, 2, 1);
  auto* modeBox = new QGroupBox("Ink Substitution Mode", TabGCR);
  auto* ml = new QVBoxLayout(modeBox);
  rbucr = new QRadioButton("Under Color Removal", modeBox);
  rbucr->setObjectName("rbucr");
  rbblackgen = new QRadioButton("Black Generation", modeBox);
  rbblackgen->setObjectName("rbblackgen");
  // Both start disabled because the mode comes with the profile; RefreshGcrPage still checks the
  // one that matches the record.
  rbucr->setEnabled(false);
  rbblackgen->setEnabled(false);
  ml->addWidget(rbucr);
  ml->addWidget(rbblackgen);
  auto* note = Label(
      "Note: Different profiles require a particular setting, which will be set when the profile is selected.\n\n"
      "If you alter this setting, you will get unexpected results.",
      modeBox, "lblgcrnote");
  note->setWordWrap(true);
  ml->addWidget(note);
  g->addWidget(modeBox, 4, 0, 1, 2);
  btngcrtest = Button("Test Print", "btngcrtest", TabGCR);
  btngcrtest->setEnabled(false);
  lblgcrid = Label("", TabGCR, "lblgcrid");
  // Kept out of sight, though RefreshGcrPage updates its text each time.
  lblgcrid->hide();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btngcrtest);
  bottom->addWidget(lblgcrid);
  bottom->addStretch();
  bottom->addWidget(MoreInfo("UCR Settings"));
  g->addLayout(bottom, 5, 0, 1, 2);
  // The graph spans rows 0 to 3 and row 3 takes the spare height, so the buttons beside it keep
  // their natural size at the top.
  g->setRowStretch(3, 1);

  connect(btncustomgcr, &QPushButton::clicked, this, &Tfsettings::CustomGcrClick);
  connect(btndefaultgcr, &QPushButton::clicked, this, &Tfsettings::DefaultGcrClick);
  connect(rbucr, &QRadioButton::toggled, this, [this](bool on) {
    if (on) GcrModeClick(0);
  });
  connect(rbblackgen, &QRadioButton::toggled, this, [this](bool on) {
    if (on) GcrModeClick(1);
  });
  connect(btngcrtest, &QPushButton::clicked, this, &Tfsettings::RefreshGcrPage);
  return TabGCR;
}

// Compares object names such as "TabGCR" or "TabSize", not the captions on the tabs. With no match
// the current page stays and the result is false.
bool Tfsettings::ShowPage(const QString& name) {
  for (int i = 0; i < PageControl1->count(); ++i)
    if (PageControl1->widget(i)->objectName() == name) {
      PageControl1->setCurrentIndex(i);
      return true;
    }
  return false;
}

// --- Print queues -------------------------------------------------------------

void Tfsettings::FillQueues() {
  // Asks for the printers afresh and rebuilds the list, so that row i stays the queue Queues_[i].
  // It does not restore a selection: the constructor does that through FillControls and
  // AddQueueClick by setting the row itself.
  const PrinterListResult list = QueryPrinters();
  Queues_ = list.Names;
  QueueError_ = list.ErrorText;
  const bool was = UpdatingControls;
  // Clearing the list reports that the current row is gone; without the flag that would put -1
  // into PrinterIndex.
  UpdatingControls = true;
  lbqueues->clear();
  for (const std::string& q : Queues_) lbqueues->addItem(Q(q));
  UpdatingControls = was;
  // A server that did not answer and a server without queues both give an empty list, but only the
  // second is a reason to add a queue, so the notes differ.
  if (!QueueError_.empty()) {
    lblqueuenote->setText(Q("No print queues: the print server could not be asked (" + QueueError_ +
                            "). Printing to a file still works."));
    lblqueuenote->show();
  } else if (Queues_.empty()) {
    lblqueuenote->setText("No print queues are installed. Use \"Add\", or print to a file.");
    lblqueuenote->show();
  } else {
    lblqueuenote->hide();
  }
}

void Tfsettings::ResolveSavedQueue() {
  // Without an answer from the server nothing can be said about the queue.
  if (!QueueError_.empty()) return;
  // Takes the saved index and the saved name, since a queue can move to another position when
  // others are added or removed.
  const QueueResolution r = ResolveQueue(P_.Settings.PrinterIndex, SavedQueueName(), Queues_);
  // The index is taken over only together with a warning, so the operator is told of each change
  // to the block made here.
  if (r.Warning.empty()) return;
  P_.Settings.PrinterIndex = r.Index;
  Tell(r.Warning, MessageKind::Warning);
}

// Empty when no row is selected or the row lies outside Queues_; callers have to treat an empty
// name as no queue.
std::string Tfsettings::QueueName() const {
  const int row = lbqueues->currentRow();
  return row >= 0 && row < static_cast<int>(Queues_.size()) ? Queues_[row] : std::string();
}

void Tfsettings::AddQueueClick() {
  if (Ask(kAddQueueText, MessageKind::Information, Buttons::YesNo, Answer::No) != Answer::Yes) return;
  // Both are taken before FillQueues replaces the list. The selection is kept as a name because
  // its row may differ afterwards.
  const std::vector<std::string> before = Queues_;
  const std::string selected = QueueName();
  SpawnResult r;
  if (InPath("system-config-printer")) {
    r = GetShell().Spawn({"system-config-printer"}, true);
  } else {
    r = GetShell().Spawn({"xdg-open", CupsAddPrinterUrl()}, true);
  }
  if (!r.Started) Tell("The printer settings could not be opened: " + r.Error, MessageKind::Error);
  FillQueues();
  // The last new queue, else the one that was selected (by name: indexes move).
  int select = -1;
  // Later finds overwrite earlier ones. With A, B before and A, C, B, D now, C sets 1 and D sets
  // 3, so D is selected.
  for (std::size_t i = 0; i < Queues_.size(); ++i) {
    if (std::find(before.begin(), before.end(), Queues_[i]) == before.end()) select = static_cast<int>(i);
  }
  // Nothing new was found, so the former queue is looked up by name. If it has gone as well, or
  // none was selected, select stays -1 and the list shows no selection.
  if (select < 0)
    for (std::size_t i = 0; i < Queues_.size(); ++i)
      if (Queues_[i] == selected) select = static_cast<int>(i);
  lbqueues->setCurrentRow(select);
  // Set here as well because setCurrentRow reports only a change. After the refill the current row
  // can already be -1, and the old index would then remain in the block.
  P_.Settings.PrinterIndex = select;
}

void Tfsettings::ActivateQueueClick() {
  // With no row selected the name is empty, and the test below then reports the failure without
  // calling OpenPrinterWindow.
  const std::string name = QueueName();
  if (name.empty() || !OpenPrinterWindow(name))
    Tell("Queue for Printer " + name + " is not available", MessageKind::Error);
}

void Tfsettings::QueuePropertiesClick() {
  const std::string name = QueueName();
  if (name.empty() || !OpenPrinterProperties(name))
    Tell("\"Printer Properties\" for " + name + " are not available", MessageKind::Error);
}

void Tfsettings::BrowseOutputClick() {
  RegistryStore reg;
  FileDialogOptions o;
  o.Title = "Select Output Filename";
  o.Filter = "Print Files (*.prn)|*.prn|All files (*.*)|*.*";
  o.DefaultExt = "prn";
  o.InitialDir = SystemFolder(reg, "RipDir");
  o.FileName = edoutputfile->text().toStdString();
  // Cancelling gives no value and leaves the text alone. A chosen name changes only the edit
  // field; ReadControls carries it into the block.
  if (auto f = GetPrompts().SaveFile(o)) edoutputfile->setText(Q(*f));
}

void Tfsettings::SendFileClick() {
  FileDialogOptions o;
  o.Title = "Spool PrintJob";
  o.Filter = "Print File (*.prn;*.plt)|*.prn;*.plt|All Files (*.*)|*.*";
  // Offers the current output file as a starting point, even when "Rip to file" is off. The chosen
  // file goes to the transfer and is not stored in the settings.
  o.FileName = edoutputfile->text().toStdString();
  // The transfer's window shows its progress and any failure.
  if (const auto f = GetPrompts().OpenFile(o)) P_.SpoolPrintJob(*f);
}

// --- Fill and read ------------------------------------------------------------

void Tfsettings::FillControls() {
  // The earlier value is remembered so that fills can nest. The refresh methods called below do
  // the same and put back true, which keeps the handlers quiet until this outermost fill ends.
  const bool was = UpdatingControls;
  UpdatingControls = true;
  // Puts the flag back however the function is left. If an exception left it set, handlers such as
  // PrintModeClick and NoiseChanged would ignore the operator from then on.
  struct Restore {
    bool& Flag;
    bool Was;
    ~Restore() { Flag = Was; }
  } restore{UpdatingControls, was};
  const SettingsBlock& s = P_.Settings;
  lbldetail->setText(Q(s.DriverName.Str() + " Size: " + std::to_string(s.RecordSize)));
  edprofile->setText(Q(s.ProfileName.Str()));
  // An index outside the list shows no selection: index 3 with two queues selects row -1. The flag
  // is set, so the block itself keeps its 3 at this point.
  lbqueues->setCurrentRow(s.PrinterIndex >= 0 && s.PrinterIndex < lbqueues->count() ? s.PrinterIndex : -1);
  // The check box has no field of its own. A file name in the block means it is on, and
  // ReadControls stores an empty name when it is off.
  cbriptofile->setChecked(!s.OutputFileName.Str().empty());
  edoutputfile->setText(Q(s.OutputFileName.Str()));
  // setChecked reports only a change, so the toggled handler may not run. On a first fill with no
  // file name the box is unchecked already, and without these lines the field would stay enabled.
  edoutputfile->setEnabled(cbriptofile->isChecked());
  btnbrowseoutput->setEnabled(cbriptofile->isChecked());
  RefreshDitherPage();
  RefreshGcrPage();
  RefreshProfileDetails();
  RunProfileCheck();
  CustomForm->Fill(s);
}

// Reads only what handlers do not store themselves: profile name, queue, output file and the
// device pages. Dither type, noise, angles and GCR are in the block already and come along with
// the copy. `why` may be null; it is set only when the result is false.
bool Tfsettings::ReadControls(std::string* why) {
  // Into a copy first: a refused device value leaves every field as it was.
  SettingsBlock s = P_.Settings;
  // The field limits characters, while this limits UTF-8 bytes: 255 letters "é" make 510 bytes, of
  // which 255 are kept.
  s.ProfileName.Assign(edprofile->text().toStdString().substr(0, 255));
  // A list the print server could not give shows nothing: the queue stays.
  if (QueueError_.empty()) s.PrinterIndex = lbqueues->currentRow();
  s.OutputFileName.Assign(cbriptofile->isChecked() ? edoutputfile->text().toStdString().substr(0, 255) : "");
  std::string reason;
  if (!CustomForm->Read(s, &reason)) {
    if (why) *why = reason;
    return false;
  }
  // The only write to the block in this method, reached once the device pages have accepted their
  // values.
  P_.Settings = s;
  return true;
}

void Tfsettings::RefreshDitherPage() {
  const bool was = UpdatingControls;
  UpdatingControls = true;
  const SettingsBlock& s = P_.Settings;
  const int type = s.DitherType;
  // A type outside 0 to 5 has no entry in kDither or rbdither; the buttons and texts then stay as
  // they were.
  if (type >= 0 && type <= 5) {
    rbdither[type]->setChecked(true);
    lblditname->setText(kDither[type].Name);
    lblditdesc->setText(kDither[type].Description);
  }
  // The hint on noise belongs to error diffusion, type 0, and the angles to the five screen types,
  // so at most one of the two is shown.
  lblnoisetext->setVisible(type == 0);
  pnlangles->setVisible(type >= 1 && type <= 5);
  const int channel = lbchannels->currentRow();
  seangle->setEnabled(channel >= 0);
  if (channel >= 0) seangle->setValue(s.ScreenAngles[channel]);
  senoise->setValue(s.NoiseLevel);
  UpdatingControls = was;

  imgsample->SetImage(Sample_);
  QImage result = Sample_.convertToFormat(QImage::Format_RGB888);
  try {
    RegistryStore reg;
    // A buffer without gaps, three bytes per pixel. QImage pads its rows to a multiple of four
    // bytes, so a width of 150 takes 452 bytes there and 450 here; the copies in both directions
    // therefore go row by row.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(result.width()) * result.height() * 3);
    for (int y = 0; y < result.height(); ++y)
      std::memcpy(rgb.data() + static_cast<std::size_t>(y) * result.width() * 3, result.constScanLine(y),
                  static_cast<std::size_t>(result.width()) * 3);
    // Renders in place: the sample goes in through rgb and the dithered picture comes back in the
    // same bytes.
    RenderDitherPreview(s, ScreenDataFolder(reg), cbsinglechannel->isChecked(), rgb.data(), result.width(),
                        result.height());
    for (int y = 0; y < result.height(); ++y)
      std::memcpy(result.scanLine(y), rgb.data() + static_cast<std::size_t>(y) * result.width() * 3,
                  static_cast<std::size_t>(result.width()) * 3);
    imgpreview->SetDescription(QString("Dither type %1, noise %2").arg(type).arg(s.NoiseLevel));
  } catch (const std::exception& e) {
    // When the preview cannot be rendered the frame turns white, so no picture of an earlier
    // setting remains, and the reason becomes the description of the frame.
    result.fill(Qt::white);
    imgpreview->SetDescription(Q(e.what()));
  }
  imgpreview->SetImage(result);
}

void Tfsettings::RefreshGcrPage() {
  const bool was = UpdatingControls;
  UpdatingControls = true;
  const GcrRecord& gcr = P_.Settings.GcrSettings;
  // An exclusive group cannot show "none checked": lift it while setting.
  for (QRadioButton* r : {rbstandard, rbnone, rblight, rbtotal}) r->setAutoExclusive(false);
  // Tested in a fixed order, each step only when the earlier ones failed, so at most one button is
  // checked even if two presets compare equal. A curve that matches no preset leaves all four
  // unchecked.
  rbnone->setChecked(GcrEqual(gcr, GcrNoBg));
  rbstandard->setChecked(!rbnone->isChecked() && GcrEqual(gcr, GcrStandard));
  rblight->setChecked(!rbnone->isChecked() && !rbstandard->isChecked() && GcrEqual(gcr, GcrLight));
  rbtotal->setChecked(!rbnone->isChecked() && !rbstandard->isChecked() && !rblight->isChecked() &&
                      GcrEqual(gcr, GcrTotal));
  for (QRadioButton* r : {rbstandard, rbnone, rblight, rbtotal}) r->setAutoExclusive(true);
  (gcr.Mode == 1 ? rbblackgen : rbucr)->setChecked(true);
  // The ID is computed from the raw bytes of the whole record, Mode included, so equal records
  // show equal numbers.
  std::uint8_t bytes[sizeof(GcrRecord)];
  std::memcpy(bytes, &gcr, sizeof bytes);
  lblgcrid->setText(Q("GCR ID: " + std::to_string(InkTableCacheKey(bytes, sizeof bytes, 0))));
  UpdatingControls = was;

  // Declared outside the try block because it has to outlive the scratch profile; if loading fails
  // it keeps its initial state and the graph is still drawn.
  InkCurves curves;
  try {
    ScratchProfile scratch(P_.Colour, P_.Gamut, P_.Gma);
    scratch.Load(P_.Settings.ProfileName.Str(), false, 0);
    curves = scratch.Transform.Curves;
  } catch (const std::exception&) {
    // No profile to fold the black through: the graph shows the plain curve.
  }
  // The size equals that of the GraphBox made in BuildGcrPage; the two have to be changed
  // together.
  imggcr->Image() = DrawBlackGenerationGraph(gcr, curves, 154, 155);
  const QString hint = Q(FormatC("Data: %.2f , %.2f , %.2f ,%.2f Limit: %d Mode: %d", gcr.X1, gcr.Y1, gcr.X2, gcr.Y2,
                                 gcr.MaxInk, gcr.Mode));
  imggcr->setToolTip(hint);
  imggcr->SetDescription(hint);
  imggcr->update();
}

void Tfsettings::RefreshProfileDetails() {
  const std::string name = P_.Settings.ProfileName.Str();
  QImage gamut;
  try {
    gamut = ProfileGamutImage(name, ColourStateRef{P_.Colour, P_.Gamut, P_.Gma});
  } catch (const std::exception&) {
  }
  // Runs whether or not the gamut picture could be made, while the tone picture below is shaded
  // only after a failure. The colour 212, 208, 200 is the #d4d0c8 that also backs the profile name
  // field.
  ShadeProfileImage(qRgb(212, 208, 200), gamut);
  imggamut->SetImage(gamut.convertToFormat(QImage::Format_RGB888));
  imggamut->SetDescription(Q("Color Gamut of " + name));
  QImage tone;
  try {
    tone = ProfileToneImage(name);
  } catch (const std::exception&) {
    ShadeProfileImage(qRgb(212, 208, 200), tone);
  }
  imgtone->SetImage(tone.convertToFormat(QImage::Format_RGB888));
  imgtone->SetDescription(Q("Tone Reproduction of " + name));
  QStringList lines;
  // With no profile selected the list stays empty, which clears the details of the previous one.
  if (!name.empty())
    for (const std::string& l : ProfileDetails(name)) lines << Q(l);
  memodetails->setPlainText(lines.join('\n'));
}

void Tfsettings::RunProfileCheck() {
  const ProfileCheckResult r = CheckSettingsProfile(P_.Settings, P_.WorkingGcr);
  // Kept for OkClick, which tests it right after calling this method and adds the text of
  // lblproblem to its question.
  Problem_ = r.Problem;
  lblstatus[0]->setText(Q(r.ProfileLine));
  lblstatus[1]->setText(Q(r.CurrentLine));
  lblstatus[2]->setText(Q(r.InksetLine));
  lblproblem->setText(Q(r.Text));
  imgwarning->setToolTip(Q(r.Text));
  imgwarning->setAccessibleDescription(Q(r.Text));
  imgwarning->setVisible(r.Problem);
  cbproblem->setChecked(r.Problem);
  imgproblem->setVisible(r.Problem);
  // Tab 0 is the General page, where the warning text is shown. The empty icon removes the mark
  // again once the problem is gone.
  PageControl1->setTabIcon(0, r.Problem ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());

  const bool was = UpdatingControls;
  UpdatingControls = true;
  // Checking the hidden button first releases the visible three. A category of "HIRES" then checks
  // rbhires; one that matches none of the names leaves rbcustom checked and no visible choice.
  rbcustom->setChecked(true);
  if (r.OutputCategory == "DRAFT") rbdraft->setChecked(true);
  if (r.OutputCategory == "NORMAL") rbnormal->setChecked(true);
  if (r.OutputCategory == "HIRES") rbhires->setChecked(true);
  UpdatingControls = was;
}

// --- Handlers -----------------------------------------------------------------

void Tfsettings::OkClick() {
  std::string why;
  if (!ReadControls(&why)) {
    // The custom form may refuse a value without giving a reason; the general text keeps the
    // message from being empty.
    Tell(why.empty() ? "A value on the device pages is not valid." : why, MessageKind::Error);
    return;
  }
  // Checked again because ReadControls may just have brought in another profile name or other
  // device values, and the earlier result no longer has to hold.
  RunProfileCheck();
  if (Problem_ && Ask(kProblemQuestion + lblproblem->text().toStdString(), MessageKind::Warning, Buttons::YesNo,
                      Answer::No) != Answer::Yes)
    return;
  try {
    // The queue list goes along with the block because PrinterIndex is only a position in it.
    SaveSettingsWithQueue(P_.Settings, Queues_);
  } catch (const std::exception& e) {
    // Nothing was written: the dialog stays open so that nothing is lost.
    Tell(std::string("The settings could not be saved:\n") + e.what(), MessageKind::Error);
    return;
  }
  accept();
}

void Tfsettings::ResetDefaultClick() {
  if (Ask("Reset Settings to Default Values?", MessageKind::Confirmation, Buttons::YesNo, Answer::No) !=
      Answer::Yes)
    return;
  // The reset replaces the block, so the queue and the profile are copied out first and put back
  // afterwards. FillControls comes last so that the controls show the combined result.
  const std::int32_t queue = P_.Settings.PrinterIndex;
  const std::string profile = P_.Settings.ProfileName.Str();
  P_.ResetSettings();
  P_.Settings.PrinterIndex = queue;
  P_.Settings.ProfileName.Assign(profile);
  FillControls();
}

void Tfsettings::ManualClick() {
  RegistryStore reg;
  const std::string manual = SystemFolder(reg, "DataDir") + "manual.html";
  // Tested first so that the message can name the missing file instead of leaving it to the opened
  // application.
  if (!RegularFile(manual)) {
    Tell("The manual \"" + manual + "\" is missing.", MessageKind::Error);
    return;
  }
  const SpawnResult r = OpenWithDefaultApplication(manual);
  if (!r.Started) Tell("The manual could not be opened: " + r.Error, MessageKind::Error);
}

void Tfsettings::PrintModeClick(const char* mode) {
  if (UpdatingControls) return;
  QApplication::beep();
  // When the form does not apply the mode, no profile is searched for. The click has already moved
  // the check mark, and RunProfileCheck puts it back to the category the current settings give.
  if (!CustomForm->ApplyPrintMode(mode)) {
    RunProfileCheck();
    return;
  }
  try {
    // The new mode may call for another profile, so the best match is looked up at once.
    FindClosest(P_);
  } catch (const std::exception& e) {
    Tell(e.what(), MessageKind::Error);
  }
  // Also runs after a failed search, because the mode itself has been applied by then and the
  // controls have to show it.
  FillControls();
}

void Tfsettings::SelectProfileClick() {
  const std::string chosen = BrowseForProfile(P_.Settings.ProfileName.Str(), "ROLAND_CJ70",
                                              ColourStateRef{P_.Colour, P_.Gamut, P_.Gma});
  // An empty name means that nothing was chosen, and the settings stay untouched.
  if (chosen.empty()) return;
  try {
    SelectProfile(P_, chosen);
  } catch (const std::exception& e) {
    Tell(e.what(), MessageKind::Error);
  }
  FillControls();
}

void Tfsettings::FindClosestClick() {
  try {
    FindClosest(P_);
  } catch (const std::exception& e) {
    Tell(e.what(), MessageKind::Error);
  }
  FillControls();
  QApplication::beep();
  // An empty profile name after the search is taken as no match. It is tested after the refill, so
  // the empty field is already visible behind the message.
  if (P_.Settings.ProfileName.Str().empty()) Tell("No matching profile found!", MessageKind::Warning);
}

void Tfsettings::DitherTypeClick(int type) {
  // RefreshDitherPage checks the radio button itself, which raises this signal again; the guard
  // keeps the two from calling each other.
  if (UpdatingControls) return;
  P_.Settings.DitherType = type;
  RefreshDitherPage();
}

void Tfsettings::NoiseChanged(int value) {
  if (UpdatingControls) return;
  P_.Settings.NoiseLevel = value;
  RefreshDitherPage();
}

void Tfsettings::AngleChanged(double value) {
  const int channel = lbchannels->currentRow();
  // With no channel selected the row is -1, which would index in front of the array.
  if (UpdatingControls || channel < 0) return;
  P_.Settings.ScreenAngles[channel] = value;
  RefreshDitherPage();
}

void Tfsettings::DefaultAnglesClick() {
  // Copies eight values, one for each entry of ScreenAngles, so the table and that array need the
  // same length.
  std::copy(std::begin(kDefaultAngles), std::end(kDefaultAngles), P_.Settings.ScreenAngles);
  RefreshDitherPage();
}

void Tfsettings::ResetAnglesClick() {
  // Sets each channel to 0 degrees, unlike the default button, which brings back the staggered
  // angles.
  std::fill(std::begin(P_.Settings.ScreenAngles), std::end(P_.Settings.ScreenAngles), 0.0);
  RefreshDitherPage();
}

void Tfsettings::SolidClick() {
  const QRgb first = Sample_.pixel(0, 0);
  // The colour prompt uses red in the low byte, then green, then blue, whereas QRgb has blue
  // lowest. Pure red becomes 255 and pure blue 255 << 16 = 16711680; the answer is taken apart in
  // the same order below.
  const std::uint32_t initial = qRed(first) | (qGreen(first) << 8) | (qBlue(first) << 16);
  const auto c = GetPrompts().ChooseColour(initial);
  if (!c) return;
  // Replaces the whole sample. The hue picture returns only when the dialog is built anew.
  Sample_.fill(QColor(*c & 255, (*c >> 8) & 255, (*c >> 16) & 255));
  RefreshDitherPage();
}

void Tfsettings::GradientClick() {
  const int h = Sample_.height();
  for (int y = 0; y < h; ++y) {
    // Black at the top, growing downwards to just short of 255: with h = 100 the last row gives 99
    // * 255 / 100 = 252.
    const int g = y * 255 / h;
    for (int x = 0; x < Sample_.width(); ++x) Sample_.setPixelColor(x, y, QColor(g, g, g));
  }
  RefreshDitherPage();
}

void Tfsettings::ApplyGcrRecord() {
  // GCR edits go to WorkingGcr first and are then copied over as a whole, so after this line the
  // plugin's working record and the settings agree.
  P_.Settings.GcrSettings = P_.WorkingGcr;
  RefreshGcrPage();
}

void Tfsettings::GcrPresetClick(int preset) {
  if (UpdatingControls) return;
  // In the order of the radio buttons in BuildGcrPage: the second button, "None", is preset 1 and
  // gives GcrNoBg.
  static constexpr const GcrRecord* kPresets[4] = {&GcrStandard, &GcrNoBg, &GcrLight, &GcrTotal};
  ApplyGcrPreset(P_.WorkingGcr, *kPresets[preset]);
  ApplyGcrRecord();
}

void Tfsettings::CustomGcrClick() {
  ChoosePluginData(P_, 12);
  // Shows the GCR record as it stands after the choice, including which preset button, if any, now
  // matches.
  RefreshGcrPage();
}

void Tfsettings::DefaultGcrClick() {
  // Checking "Standard" applies it only when it was not checked already.
  rbstandard->setChecked(true);
}

void Tfsettings::GcrModeClick(int mode) {
  if (UpdatingControls) return;
  // 0 comes from "Under Color Removal" and 1 from "Black Generation". RefreshGcrPage reads it back
  // the same way and shows a value other than 1 as the former.
  P_.WorkingGcr.Mode = mode;
  ApplyGcrRecord();
}

void Tfsettings::WriteGmaClick() {
  const std::string file = CompleteProfileName(P_.Settings.ProfileName.Str());
  // Covers a missing file as well as an empty selection; both end before the question about
  // overwriting is asked.
  if (!RegularFile(file)) {
    Tell("No Profile Selected!", MessageKind::Error);
    return;
  }
  if (Ask("Do you want to overwrite the existing Default GMA with the current one?\n\nYou should save the old one "
          "before you proceed.",
          MessageKind::Confirmation, Buttons::YesNo, Answer::No) != Answer::Yes)
    return;
  try {
    WriteGmaToProfile(P_.Settings);
  } catch (const std::exception& e) {
    Tell(e.what(), MessageKind::Error);
  }
}

void Tfsettings::EditGmaWindowClick() {
  ChoosePluginData(P_, 11);
  // The preview can open this dialog again (its host callback), which changes
  // more than the GCR page shows: every control is refilled.
  FillControls();
}

void Tfsettings::DebugPrintModeClick() {
  // Cancelling gives no value and ends the handler. Otherwise the text is trimmed and has to be a
  // whole number: " 2 " sets 2, while "abc" clears ok and the old mode stays.
  const auto text = GetPrompts().Input("Set Debug Print Mode", "Default =0", std::to_string(P_.DebugPrintMode));
  if (!text) return;
  const QString t = Q(*text).trimmed();
  bool ok = false;
  const int v = t.toInt(&ok);
  if (ok) P_.DebugPrintMode = v;
}

void Tfsettings::FlushCacheClick() {
  try {
    const CacheFlushResult r = FlushInkTableCache();
    // Without a cache folder there is nothing to count, and no message appears. A folder that is
    // there but empty still reports 0 files.
    if (r.FolderFound) Tell(std::to_string(r.Deleted) + " cached LUT files where deleted.");
  } catch (const std::exception& e) {
    Tell(e.what(), MessageKind::Error);
  }
}

// --- Show ---------------------------------------------------------------------

bool ShowSettingsDialog(Plugin& plugin, const QString& page) {
  // A non-empty reason means that no operator could see or close the dialog. It is handed to the
  // plugin as a failure before a window is built, and the caller gets the same false as after
  // Cancel.
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    plugin.Fail(why);
    return false;
  }
  Tfsettings dialog(plugin, PromptParent());
  // A name that matches no page is ignored and the dialog opens on its first tab.
  if (!page.isEmpty()) dialog.ShowPage(page);
  // Blocks until the dialog closes. It is true only after OkClick has saved and accepted; the
  // dialog object then ends with this function, and its results remain in the plugin.
  return ExecModal(dialog) == QDialog::Accepted;
}

}  // namespace kr::ui
