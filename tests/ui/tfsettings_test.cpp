/*
 * Operates the printer settings dialog on a real Plugin set up in a private job folder, then tests
 * the functions behind it without a dialog. Many controls write to P->Settings as soon as they
 * change; OK then saves the block to the registry store and closes, while Cancel leaves the store
 * alone. The tests therefore compare two things, the plugin's block in memory and the stored
 * bytes. Questions, colours and texts the dialog asks for are queued in Scope.Prompts before the
 * click that raises them, and the messages shown are read back from there.
 */
#include "ui/tfsettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidgetItemIterator>
#include <QTreeWidget>
#include <QToolButton>
#include <QtTest/QTest>
#include <array>
#include <filesystem>
#include <fstream>

#include "engine/memory_channel.h"
#include "graphics/calibration_sheets.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "profiles/profile_info.h"
#include "separation/cache_flush.h"
#include "separation/ink_generation.h"
#include "separation/table_progress.h"
#include "ui/tfcustomform.h"
#include "ui/tfgetprofile.h"
#include "ui/ui_widgets.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::array<std::uint8_t, kSettingsBlockSize>;

// Flattens the block into the layout that is stored, so two states, or a state and the registry
// value, compare with a single ==.
Bytes BytesOf(const SettingsBlock& s) {
  Bytes b{};
  s.CopyTo(b.data());
  return b;
}

// A profile file with the fields the check and the matching read.
void WriteProfile(const fs::path& file, const std::string& category, int dpi, const std::string& inkSet, int inkNo,
                  const std::string& output = "NORMAL") {
  std::ofstream f(file);
  // The ink set appears twice, as a name in the search section and as a number among the printed
  // settings; the caller has to pass a pair that belongs together. The UCR figures are fixed so
  // that a test can recognise a GCR record taken from a profile: X1 is 0.25 and the ink limit 900.
  f << "[Search Info]\nProfile_Catagory=" << category << "\nGeneric_Profile=0\nPRN_Catagory=ROLAND_CJ70\nMEDIA_Catagory=GLOSS\nINK_Catagory=DYE\nINK_Set="
    << inkSet << "\nOutput_Catagory=" << output << "\n[PrintedSettings]\nXResolution=" << dpi
    << "\nUCR_X1=0.25\nUCR_Y1=0.5\nUCR_X2=0.75\nUCR_Y2=1\nUCR_MaxInk=900\nInkset=" << inkNo << "\n";
}

// Gives each test its own folder and plugin. The dialogs refer to *P, and as locals of the test
// body they are gone before TearDown destroys it.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before the private folders are set up, because the pointer from getenv may not
    // survive later changes to the environment. Unset and empty both become an empty string here,
    // and both are restored as unset.
    const char* tmp = std::getenv("TMPDIR");
    OldTmp = tmp ? tmp : "";
    Dir = test::UsePrivateJobFolders("kr-tfsettings-");
    // No print server: the list is empty with a note, and nothing waits on one.
    ::setenv("CUPS_SERVER", (Dir / "no-cupsd.sock").c_str(), 1);
    // Created after the environment has been prepared, so that InitializePlugin already runs with
    // the private folders in place.
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    fs::create_directories(Dir / "host" / "Profiles");
  }
  void TearDown() override {
    // The plugin goes before the folder it works in.
    P.reset();
    fs::remove_all(Dir);
    RestoreTmp(OldTmp);
  }
  static void RestoreTmp(const std::string& old) {
    if (old.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old.c_str(), 1);
    }
  }
  std::string OldTmp;

  // Gives nullopt when nothing is stored or the size is wrong, so a test can compare Stored()
  // before and after even if nothing was ever saved. The size check also keeps the copy within the
  // array.
  std::optional<Bytes> Stored() const {
    const auto v = RegistryStore().ReadBinary(kRegistryKey, kSettingsValueName);
    if (!v || v->size() != kSettingsBlockSize) return std::nullopt;
    Bytes b{};
    std::copy(v->begin(), v->end(), b.begin());
    return b;
  }
  // Unlike a mouse click, click() needs no laid out or visible page, so buttons on pages in the
  // background can be pressed. On a disabled button it does nothing.
  void Click(QAbstractButton* b) { b->click(); }

  // Messages are kept in the order they were shown, which is why the tests look at back() for the
  // latest one.
  uitest::ScriptedScope Scope;
  fs::path Dir;
  std::unique_ptr<Plugin> P;
};

TEST_F(Settings, OpenThenCloseLeavesTheBlockAsItWas) {
  // A block whose every field differs from the controls' defaults.
  P->Settings.DitherType = 3;
  P->Settings.NoiseLevel = 17;
  P->Settings.ScreenAngles[2] = 33.5;
  P->Settings.OutputFileName.Assign((Dir / "out.prn").string());
  P->Settings.PrinterIndex = 4;  // no such queue: kept as it is
  P->Settings.GcrSettings = GcrLight;
  P->Settings.ProfileName.Assign((Dir / "host" / "Profiles" / "missing.icc").string());
  const Bytes before = BytesOf(P->Settings);
  const auto stored = Stored();
  // The first pass leaves by the Cancel button, the second by closing the window. Both compare
  // with the same snapshot, so the first dialog must not leave traces for the second either.
  for (int close = 0; close < 2; ++close) {
    Tfsettings d(*P);
    d.show();
    if (close == 0) {
      Click(d.btncancel);
    } else {
      d.close();
    }
    EXPECT_EQ(BytesOf(P->Settings), before) << (close == 0 ? "Cancel" : "closed");
    EXPECT_EQ(Stored(), stored);
  }
}

TEST_F(Settings, OkSavesExactlyWhatTheControlsShow) {
  Scope.Prompts->SetNextAnswer(Answer::Yes);  // the missing profile's question
  Tfsettings d(*P);
  d.show();
  Click(d.rbdither[3]);
  d.senoise->setValue(12);
  d.cbriptofile->setChecked(true);
  d.edoutputfile->setText(QString::fromStdString((Dir / "job.prn").string()));
  d.PageControl1->setCurrentWidget(d.CustomForm->PropertiesPage);
  d.CustomForm->edxdpi->setText("720");
  // setText clears the modified flag and does not emit editingFinished, so both are supplied by
  // hand to make this look like a finished edit by the user.
  d.CustomForm->edxdpi->setModified(true);
  emit d.CustomForm->edxdpi->editingFinished();
  Click(d.btnok);

  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(P->Settings.DitherType, 3);
  EXPECT_EQ(P->Settings.NoiseLevel, 12);
  EXPECT_EQ(P->Settings.XResolution, 720);
  EXPECT_EQ(P->Settings.OutputFileName.Str(), (Dir / "job.prn").string());
  ASSERT_TRUE(Stored());
  Bytes plugin{};
  P->Settings.CopyTo(plugin.data());  // what Get_Plugin_Data hands out
  // The registry and the plugin's block must agree byte for byte, not just in the fields changed
  // above.
  EXPECT_EQ(*Stored(), plugin);
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  // No profile is set, so OK asks about it first; the queued Yes lets the save go on.
  EXPECT_NE(Scope.Prompts->Messages.back().Text.find("Incorrect/Missing Profile"), std::string::npos);
}

TEST_F(Settings, RipToFileUncheckedSavesNoFileName) {
  P->Settings.OutputFileName.Assign("/tmp/was.prn");
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Tfsettings d(*P);
  d.show();
  // The box opens checked because the block already names an output file.
  EXPECT_TRUE(d.cbriptofile->isChecked());
  d.cbriptofile->setChecked(false);
  EXPECT_FALSE(d.edoutputfile->isEnabled());
  Click(d.btnok);
  EXPECT_EQ(P->Settings.OutputFileName.Str(), "");
}

// The counterpart of the test that opens and closes: a change made through a control goes straight
// into the plugin's block, and Cancel does not roll it back. What Cancel holds back is the write
// to the registry.
TEST_F(Settings, CancelKeepsHandlerChangesInMemoryOnly) {
  const auto stored = Stored();
  Tfsettings d(*P);
  d.show();
  Click(d.rbdither[1]);
  Click(d.btncancel);
  EXPECT_EQ(P->Settings.DitherType, 1) << "the next print uses it";
  EXPECT_EQ(Stored(), stored) << "the registry keeps the old one";
}

TEST_F(Settings, ProblemQuestionNoKeepsTheDialogOpen) {
  Scope.Prompts->SetNextAnswer(Answer::No);
  Tfsettings d(*P);
  d.show();
  EXPECT_TRUE(d.Problem());
  EXPECT_EQ(d.lblproblem->text(), "Incorrect/Missing Profile");
  // With no usable profile there is no print mode to show, so none of the three buttons is
  // checked.
  EXPECT_FALSE(d.rbdraft->isChecked() || d.rbnormal->isChecked() || d.rbhires->isChecked());
  const auto stored = Stored();
  Click(d.btnok);
  EXPECT_TRUE(d.isVisible());
  // 0 is also the value of a rejected dialog, so it is the visibility check above that shows the
  // dialog is still open.
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(Stored(), stored);
}

TEST_F(Settings, AnUnwritableRegistryIsReportedAndNothingIsSaved) {
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  // The store's folder is a file: nothing can be written there, even by root.
  std::ofstream(Dir / "blocked") << "x";
  ::setenv("KESTRANE_REGISTRY", (Dir / "blocked" / "registry.ini").c_str(), 1);
  Tfsettings d(*P);
  d.show();
  Click(d.rbdither[2]);
  Click(d.btnok);
  EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  EXPECT_EQ(Scope.Prompts->Messages.back().Kind, MessageKind::Error);
  EXPECT_NE(Scope.Prompts->Messages.back().Text.find("could not be saved"), std::string::npos);
  EXPECT_EQ(P->Settings.DitherType, 2) << "what was chosen is still there to save again";
  // Once the store can be written, OK saves the same block.
  ::setenv("KESTRANE_REGISTRY", (Dir / "registry.ini").c_str(), 1);
  // The profile is still missing, so the second OK raises the question again and needs an answer
  // of its own.
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Click(d.btnok);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  ASSERT_TRUE(Stored());
  EXPECT_EQ(*Stored(), BytesOf(P->Settings));
}

TEST_F(Settings, NoPrintServerGivesAnEmptyListWithANote) {
  Tfsettings d(*P);
  d.show();
  EXPECT_EQ(d.lbqueues->count(), 0);
  // Asked relative to the Output page, because that page is not the current one and isVisible()
  // would be false whatever the note's own state.
  EXPECT_TRUE(d.lblqueuenote->isVisibleTo(d.TabOutput));
  EXPECT_NE(d.lblqueuenote->text().indexOf("Printing to a file still works"), -1);
  // OK then keeps the queue the settings name: the server being away loses nothing.
  P->Settings.PrinterIndex = 2;
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Click(d.btnok);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(P->Settings.PrinterIndex, 2);
}

TEST_F(Settings, PagesInOrderAndTheTabSizePage) {
  Tfsettings d(*P);
  QStringList titles;
  for (int i = 0; i < d.PageControl1->count(); ++i) titles << d.PageControl1->tabText(i);
  // The last two pages, Page Size and Properties, belong to CustomForm and sit in the same tab
  // control.
  EXPECT_EQ(titles, (QStringList{"General", "Output", "Profiles", "Dither", "GCR", "Page Size", "Properties"}));
  EXPECT_EQ(d.PageControl1->currentIndex(), 0);
  // ShowPage looks pages up by an internal name rather than the tab title: "TabSize" leads to the
  // page titled "Page Size". An unknown name returns false.
  EXPECT_TRUE(d.ShowPage("TabSize"));
  EXPECT_EQ(d.PageControl1->currentWidget(), d.CustomForm->PageSizePage);
  EXPECT_FALSE(d.ShowPage("NoSuchPage"));
  EXPECT_EQ(d.windowTitle(), "Printer Settings");
  EXPECT_EQ(d.lbldetail->text(), "Roland_CJ70 Size: 2240");
}

TEST_F(Settings, DitherPageFollowsTheType) {
  Tfsettings d(*P);
  d.show();
  // The isVisible() checks below depend on this, since widgets on a page that is not current count
  // as hidden.
  d.PageControl1->setCurrentWidget(d.TabDither);
  Click(d.rbdither[0]);
  EXPECT_EQ(d.lblditname->text(), "Error Diffusion");
  EXPECT_TRUE(d.lblnoisetext->isVisible());
  EXPECT_FALSE(d.pnlangles->isVisible());
  Click(d.rbdither[3]);
  EXPECT_EQ(d.lblditname->text(), "Clustered Dot Screen");
  EXPECT_FALSE(d.lblnoisetext->isVisible());
  EXPECT_TRUE(d.pnlangles->isVisible());
  EXPECT_FALSE(d.seangle->isEnabled()) << "no channel selected";
  EXPECT_EQ(d.lbchannels->item(4)->text(), "4. Orange/Lt Cyan");
  EXPECT_EQ(d.lbchannels->item(5)->text(), "5. Green/Lt. Mag.");
  d.lbchannels->setCurrentRow(2);
  d.seangle->setValue(30.05);
  // The row in the channel list is the index into ScreenAngles, so row 2 writes the third angle at
  // once, without OK.
  EXPECT_DOUBLE_EQ(P->Settings.ScreenAngles[2], 30.05);
  Click(d.btndefaultangles);
  EXPECT_EQ(std::vector<double>(P->Settings.ScreenAngles, P->Settings.ScreenAngles + 8),
            (std::vector<double>{45, 15, 75, 90, 15, 45, 55, 75}));
  // Row 2 is still selected, and the third default is 75: the edit box has to follow when the
  // angles are changed for it.
  EXPECT_DOUBLE_EQ(d.seangle->value(), 75);
  Click(d.btnresetangles);
  for (double a : P->Settings.ScreenAngles) EXPECT_EQ(a, 0);
  // A type outside 0..5 leaves the buttons and still renders.
  P->Settings.DitherType = 9;
  d.RefreshDitherPage();
  // Button 3 was the last one clicked; 9 has no button, so the selection stays where it was.
  EXPECT_TRUE(d.rbdither[3]->isChecked());
  EXPECT_FALSE(d.imgpreview->Image().isNull());
}

TEST_F(Settings, DitherPreviewIsTheEngineOutput) {
  // A solid mid grey in single-channel mode: dots and gaps both appear, and
  // the three bytes of a pixel agree.
  Scope.Prompts->SetNextColour(0x808080u);
  Tfsettings d(*P);
  d.show();
  d.rbdither[0]->setChecked(true);
  d.cbsinglechannel->setChecked(true);
  Click(d.btnsolid);
  const QImage& img = d.imgpreview->Image();
  ASSERT_EQ(img.size(), QSize(kDitherSampleSize, kDitherSampleSize));
  int dots = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
      // The preview is made of dots, so a pixel is either full black or full white and grey exists
      // only as a mixture of the two.
      ASSERT_TRUE(qRed(c) == 0 || qRed(c) == 255);
      dots += qRed(c) == 0;
    }
  const int total = kDitherSampleSize * kDitherSampleSize;
  // Half grey should put a dot on about half of the pixels. The bounds of 30 and 70 percent leave
  // room for the pattern while ruling out a blank or solid image.
  EXPECT_GT(dots, total * 3 / 10);
  EXPECT_LT(dots, total * 7 / 10);
  // The same with the model's function directly: identical pixels.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(total) * 3, 0x80);
  RenderDitherPreview(P->Settings, "", true, rgb.data(), kDitherSampleSize, kDitherSampleSize);
  // The buffer holds three bytes a pixel in row order, so pixel (x, y) starts at (y * width + x) *
  // 3. Comparing the first byte is enough, as the loop above showed the three to be equal in the
  // image.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      ASSERT_EQ(qRed(img.pixel(x, y)), rgb[(static_cast<std::size_t>(y) * kDitherSampleSize + x) * 3]);
}

// Prints the same sheet before and after a dialog has rendered previews and been cancelled.
// Rendering shares the plugin with printing, so leftover state would show up as different output
// bytes.
TEST_F(Settings, DitherPreviewLeavesTheJobsBytesUnchanged) {
  test::ChannelLog Log;
  P->Channels = test::MemoryChannels(Log);
  P->TableProgressDisplay = std::make_unique<NullTableProgress>();
  // The display object is dropped and Status is set to have none, so the print jobs run without
  // one.
  P->StatusDisplayImpl.reset();
  P->Status.SetDisplay(nullptr);
  // Covers error diffusion (0) and the clustered dot screen (3), which use different controls on
  // the dither page.
  for (int type : {0, 3}) {
    P->Settings.DitherType = type;
    P->Settings.NoiseLevel = 9;
    const SheetBitmap sheet = SingleRampSheet(2);
    // Clears the log first, so the result holds the bytes of one job. PrintBitmapJob returns false
    // on success and leaves its reason in LastError otherwise.
    auto print = [&] {
      Log.Bytes.clear();
      EXPECT_FALSE(P->PrintBitmapJob(sheet->Bits, sheet->Width, sheet->Height, sheet->Stride, 100, 100, 5, "Job",
                                     "Job", 0))
          << P->LastError;
      return Log.Bytes;
    };
    const std::vector<std::uint8_t> before = print();
    // Two empty outputs would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());
    {
      // The inner block destroys the dialog before the second print.
      Tfsettings d(*P);
      d.show();
      Click(d.btngradient);
      d.cbsinglechannel->setChecked(true);
      Click(d.btncancel);
    }
    EXPECT_EQ(P->Settings.DitherType, type);
    EXPECT_EQ(print(), before) << "dither type " << type;
  }
}

TEST_F(Settings, GcrPresetsAndDefault) {
  Tfsettings d(*P);
  d.show();
  d.PageControl1->setCurrentWidget(d.TabGCR);
  // Set to an unusual figure to show where the limit comes from: choosing a preset changes the
  // curve but takes MaxInk from the working record.
  P->WorkingGcr.MaxInk = 777;
  Click(d.rbtotal);
  EXPECT_TRUE(GcrEqual(P->Settings.GcrSettings, GcrTotal));
  EXPECT_EQ(P->Settings.GcrSettings.MaxInk, 777) << "the working record's ink limit stays";
  EXPECT_NE(d.imggcr->toolTip().indexOf("Limit: 777"), -1);
  Click(d.btndefaultgcr);
  EXPECT_TRUE(GcrEqual(P->Settings.GcrSettings, GcrStandard));
  // "Default GCR" with "Standard" already checked changes nothing.
  P->Settings.GcrSettings.X1 = 0.33;
  d.RefreshGcrPage();
  EXPECT_FALSE(d.rbstandard->isChecked()) << "an edited record matches no preset";
  P->Settings.GcrSettings = GcrStandard;
  d.RefreshGcrPage();
  EXPECT_TRUE(d.rbstandard->isChecked());
  // The page is not refreshed after this edit, so Standard stays checked and the button finds
  // nothing to do. Y2 keeps 0.5, which shows that the button goes by the checked state and not by
  // the values.
  P->Settings.GcrSettings.Y2 = 0.5;  // edited behind the page's back
  Click(d.btndefaultgcr);
  EXPECT_DOUBLE_EQ(P->Settings.GcrSettings.Y2, 0.5);
}

TEST_F(Settings, FlushCacheCountsTheDeletedFiles) {
  const std::string cache = InkTableCacheFolder();
  fs::create_directories(cache);
  // Three cache files are created but the message counts 2: the .tmp files are counted, while the
  // .chk beside the first is deleted without adding to the number. The names are appended directly
  // because the folder path ends in a separator.
  std::ofstream(cache + "~KR#00000001.tmp") << "t";
  std::ofstream(cache + "~KR#00000001.chk") << "c";
  std::ofstream(cache + "~KR#00000002.tmp") << "t";
  std::ofstream(cache + "keep.txt") << "k";
  Tfsettings d(*P);
  d.actFlushCache->trigger();
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "2 cached LUT files where deleted.");
  EXPECT_TRUE(fs::exists(cache + "keep.txt"));
  EXPECT_FALSE(fs::exists(cache + "~KR#00000001.chk"));
  // Without the folder nothing is shown.
  fs::remove_all(cache);
  // The count is taken first, so that a message shown by the second flush would be noticed.
  const std::size_t shown = Scope.Prompts->Messages.size();
  d.actFlushCache->trigger();
  EXPECT_EQ(Scope.Prompts->Messages.size(), shown);
}

TEST_F(Settings, FindClosestAppliesTheBestProfile) {
  const fs::path folder = Dir / "host" / "Profiles";
  // The wrong candidate comes first by name and differs in both resolution (720 against 360) and
  // ink set (1 against 0), so taking the first file found would fail the test.
  WriteProfile(folder / "A_other.icc", "CLR", 720, "CMYK_OrGr", 1);
  WriteProfile(folder / "B_match.icc", "CLR", 360, "CMYK", 0, "HIRES");
  P->Settings.InkSet = 0;
  P->Settings.XResolution = P->Settings.YResolution = 360;
  Tfsettings d(*P);
  d.show();
  Click(d.btnfindclosest);
  EXPECT_EQ(P->Settings.ProfileName.Str(), (folder / "B_match.icc").string());
  // 0.25 and 900 are the figures WriteProfile put in the file, so the GCR record came along with
  // the profile.
  EXPECT_FLOAT_EQ(static_cast<float>(P->Settings.GcrSettings.X1), 0.25f);
  EXPECT_EQ(P->Settings.GcrSettings.MaxInk, 900);
  EXPECT_EQ(d.edprofile->text().toStdString(), (folder / "B_match.icc").string());
  EXPECT_FALSE(d.Problem()) << d.lblproblem->text().toStdString();
  EXPECT_TRUE(d.rbhires->isChecked()) << "the profile's print mode";

  // With no profile at all the name empties and a warning says so.
  fs::remove(folder / "A_other.icc");
  fs::remove(folder / "B_match.icc");
  Click(d.btnfindclosest);
  EXPECT_EQ(P->Settings.ProfileName.Str(), "");
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "No matching profile found!");
}

TEST_F(Settings, PrintModeRadioAppliesTheModeThenFindsTheClosestProfile) {
  WriteProfile(Dir / "host" / "Profiles" / "Draft.icc", "CLR", 180, "CMYK", 0, "DRAFT");
  Tfsettings d(*P);
  d.show();
  // The mode is applied before the search, so the search already runs with 180 dpi, which is the
  // resolution of the one profile there.
  Click(d.rbdraft);
  EXPECT_EQ(P->Settings.XResolution, 180);
  EXPECT_EQ(P->Settings.YResolution, 180);
  EXPECT_EQ(P->Settings.Passes, 2);
  EXPECT_EQ(P->Settings.ProfileName.Str(), (Dir / "host" / "Profiles" / "Draft.icc").string());
  EXPECT_TRUE(d.rbdraft->isChecked());
  EXPECT_EQ(d.CustomForm->edxdpi->text(), "180");
  // Without profiles the mode still applies.
  fs::remove(Dir / "host" / "Profiles" / "Draft.icc");
  Click(d.rbnormal);
  EXPECT_EQ(P->Settings.XResolution, 360);
  EXPECT_EQ(P->Settings.ProfileName.Str(), "");
  d.rbdraft->setChecked(true);  // as assistive technology does: a toggle without a click
  EXPECT_EQ(P->Settings.XResolution, 180);
}

// Installs a recording shell for the scope of a test.
struct RecordingScope {
  // The raw pointer is taken before the move, because ownership passes to SetShell. What SetShell
  // returns is the shell that was installed before, kept here until the scope ends.
  RecordingScope() {
    auto s = std::make_unique<RecordingShell>();
    Shell = s.get();
    Old = SetShell(std::move(s));
  }
  // Puts the earlier shell back; the recording one comes out as the return value and is destroyed
  // at once.
  ~RecordingScope() { SetShell(std::move(Old)); }
  // Does not own the shell and is valid as long as this scope lives.
  RecordingShell* Shell;
  std::unique_ptr<kr::Shell> Old;
};

TEST_F(Settings, ManualOpensFromTheDataFolderOrSaysItIsMissing) {
  RecordingScope shell;
  Tfsettings d(*P);
  const std::string manual = DefaultSystemFolder("DataDir") + "manual.html";
  // Starts without the manual, so the first click has to end in the message and must not start a
  // program.
  fs::remove(manual);
  Click(d.btnmanual);
  EXPECT_TRUE(shell.Shell->Calls.empty());
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "The manual \"" + manual + "\" is missing.");
  fs::create_directories(fs::path(manual).parent_path());
  std::ofstream(manual) << "<html></html>";
  // Started from another folder: the manual is still the data folder's.
  const fs::path cwd = fs::current_path();
  fs::current_path(Dir);
  Click(d.btnmanual);
  // Restored before the checks: an ASSERT that leaves the test early would otherwise keep the
  // process in a folder that TearDown deletes.
  fs::current_path(cwd);
  ASSERT_EQ(shell.Shell->Calls.size(), 1u);
  EXPECT_EQ(shell.Shell->Calls[0], (std::vector<std::string>{"xdg-open", manual}));
  // The viewer is started and left to run; the dialog does not wait for it.
  EXPECT_FALSE(shell.Shell->Waited[0]);
}

TEST_F(Settings, AddAsksWithTheCupsTextThenWaitsForTheTool) {
  RecordingScope shell;
  Tfsettings d(*P);
  Scope.Prompts->SetNextAnswer(Answer::No);
  Click(d.btnadd);
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  const std::string text = Scope.Prompts->Messages.back().Text;
  EXPECT_NE(text.find("CUPS print queue"), std::string::npos);
  EXPECT_EQ(text.find("LPT1"), std::string::npos);
  EXPECT_EQ(text.find("Windows"), std::string::npos);
  EXPECT_TRUE(shell.Shell->Calls.empty()) << "No starts nothing";
  // No settings tool in PATH: the CUPS page, waited for.
  const char* path = std::getenv("PATH");
  // Copied, because the pointer may not survive the setenv calls below. PATH is put back after
  // each click and before the ASSERT that follows, so a failure cannot leave it changed.
  const std::string oldPath = path ? path : "";
  ::setenv("PATH", (Dir / "empty-bin").c_str(), 1);
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Click(d.btnadd);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(shell.Shell->Calls.size(), 1u);
  EXPECT_EQ(shell.Shell->Calls[0][0], "xdg-open");
  EXPECT_NE(shell.Shell->Calls[0][1].find("/admin/?op=add-printer"), std::string::npos);
  // Waited for, unlike the manual.
  EXPECT_TRUE(shell.Shell->Waited[0]);
  // With the tool installed, the tool.
  fs::create_directories(Dir / "bin");
  std::ofstream(Dir / "bin" / "system-config-printer") << "#!/bin/sh\n";
  // The execute permission makes the file count as an installed program. Its content does not
  // matter, since the recording shell notes the call instead of running it.
  fs::permissions(Dir / "bin" / "system-config-printer", fs::perms::owner_all);
  ::setenv("PATH", (Dir / "bin").c_str(), 1);
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Click(d.btnadd);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(shell.Shell->Calls.size(), 2u);
  EXPECT_EQ(shell.Shell->Calls[1], (std::vector<std::string>{"system-config-printer"}));
  EXPECT_TRUE(shell.Shell->Waited[1]);
}

TEST_F(Settings, SelectProfileAppliesTheChosenProfileAndItsGma) {
  const fs::path file = Dir / "host" / "Profiles" / "Chosen.icc";
  WriteProfile(file, "CLR", 180, "CMYK_OrGr", 1, "CUSTOM");
  // Starts from the plugin's current record, so the file differs from it just in the two fields
  // changed here, and those are the ones checked after the choice.
  GmaRecord gma = P->Settings.GmaData;
  gma.Method = 1;
  gma.RenderingIntent = 2;
  // Has to follow WriteProfile, which opens the file anew and would wipe out a record written
  // earlier.
  WriteProfileGma(file.string(), gma);
  std::ofstream(Dir / "host" / "Profiles" / "Chosen.LUT") << "compiled";  // the browser selects compiled profiles
  Tfsettings d(*P);
  d.show();
  // Proves the callback ran. Its assertions alone could not, as they would be skipped together
  // with it.
  bool browsed = false;
  uitest::WhenModal([&](QWidget* w) {
    auto* browser = qobject_cast<Tfgetprofile*>(w);
    ASSERT_NE(browser, nullptr);
    browsed = true;
    EXPECT_TRUE(browser->SelectFile(file.string()));
    browser->SelectButton->click();
    if (browser->isVisible()) browser->reject();  // a refused choice must not hang the test
  });
  Click(d.btnselectprofile);
  EXPECT_TRUE(browsed);
  EXPECT_EQ(P->Settings.ProfileName.Str(), file.string());
  EXPECT_EQ(P->Settings.XResolution, 180) << "CUSTOM keeps the profile's resolution";
  EXPECT_EQ(P->Settings.InkSet, 1);
  EXPECT_EQ(P->Settings.GmaData.Method, 1);
  EXPECT_EQ(P->Settings.GmaData.RenderingIntent, 2);
  EXPECT_EQ(d.edprofile->text().toStdString(), file.string());
  // Cancelled: nothing changes.
  const Bytes before = BytesOf(P->Settings);
  uitest::WhenModal([&](QWidget* w) {
    ASSERT_NE(w, nullptr);
    qobject_cast<Tfgetprofile*>(w)->CancelButton->click();
  });
  Click(d.btnselectprofile);
  EXPECT_EQ(BytesOf(P->Settings), before);
}

TEST_F(Settings, ResetDefaultKeepsQueueAndProfile) {
  // Queue and profile must outlive the reset, while the dither type goes from 4 back to 0. The
  // path does not exist, so keeping it cannot depend on the file being readable.
  P->Settings.PrinterIndex = 3;
  P->Settings.ProfileName.Assign("/x/keep.icc");
  P->Settings.DitherType = 4;
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Tfsettings d(*P);
  Click(d.btnresetdefault);
  EXPECT_EQ(P->Settings.PrinterIndex, 3);
  EXPECT_EQ(P->Settings.ProfileName.Str(), "/x/keep.icc");
  EXPECT_EQ(P->Settings.DitherType, 0);
  EXPECT_EQ(P->Settings.XResolution, 360);
}

TEST_F(Settings, AdvancedMenuItemsAndFlags) {
  // Set before the dialog is built, because the menu item has to pick up its check mark from the
  // flag. Triggering it then switches the flag off.
  P->Flags.DisableGMA = true;
  Tfsettings d(*P);
  EXPECT_TRUE(d.actDisableGma->isChecked()) << "the item shows the current value";
  d.actDisableGma->trigger();
  EXPECT_FALSE(P->Flags.DisableGMA);
  d.actUseDefaultProfile->trigger();
  EXPECT_TRUE(P->Flags.UseDefaultProfile);
  d.actDisableCachedLut->trigger();
  EXPECT_TRUE(P->Flags.DisableCachedLUT);
  // The order matters: "x" is not a number and must leave the 7 from the row before it. The last
  // row shows that blanks around a number are ignored.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, int>>{{"7", 7}, {"x", 7}, {" 2 ", 2}}) {
    Scope.Prompts->SetNextText(text);
    d.actDebugPrintMode->trigger();
    EXPECT_EQ(P->DebugPrintMode, expected) << text;
  }
  QStringList system;
  for (QAction* a : d.SystemMenu()->actions()) system << a->text();
  EXPECT_EQ(system, (QStringList{"Calc Ink Mixture", "Disable GMA", "Disable Cached LUT", "Write GMA to Profile",
                                 "Print Saved Patches", "Edit GMA Window", "Set DebugPrintMode", "Flush Cache"}));
  // No profile has been chosen in this test, so the action ends with a message instead of writing.
  d.actWriteGma->trigger();
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "No Profile Selected!");
}

TEST_F(Settings, WriteGmaToProfileAsksThenWrites) {
  const fs::path file = Dir / "host" / "Profiles" / "W.icc";
  WriteProfile(file, "CLR", 360, "CMYK", 0);
  P->Settings.ProfileName.Assign(file.string());
  P->Settings.GmaData.Method = 1;
  Tfsettings d(*P);
  Scope.Prompts->SetNextAnswer(Answer::No);
  // Answered with No, so the file must still lack the GMA section. It is read through a new stream
  // after each attempt to see what is really on disk.
  d.actWriteGma->trigger();
  std::ifstream in1(file);
  const std::string unchanged((std::istreambuf_iterator<char>(in1)), {});
  EXPECT_EQ(unchanged.find("[GAM_0]"), std::string::npos);
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  d.actWriteGma->trigger();
  std::ifstream in2(file);
  const std::string written((std::istreambuf_iterator<char>(in2)), {});
  EXPECT_NE(written.find("[GAM_0]"), std::string::npos);
}

// --- The model, without the dialog --------------------------------------------

TEST(SettingsProfileCheck, ResolutionInkSetAndCategory) {
  struct Case {
    int X, Y, InkSet;
    std::string Category;
    int ProfileDpi, ProfileInkSet;
    bool Problem;
    std::string Text;
  };
  // The rows pin the tolerance and the order of the checks. Against 360 dpi, 350 and 370 still
  // pass while 349 and 371 do not, so 10 dpi either way is allowed on each axis. A wrong category
  // is reported before a wrong ink set, and a wrong ink set before a wrong resolution: the row
  // with 720 dpi, ink set 2 and "CLR" fails twice and names the ink set. The category is compared
  // with regard to case, so "clr" is a problem.
  const Case cases[] = {
      {360, 360, 0, "CLR", 360, 0, false, "Custom Profile"},
      {350, 370, 0, "CLR", 360, 0, false, "Custom Profile"},
      {371, 360, 0, "CLR", 360, 0, true, "Profile Resolution (360x360) does not match current: 371x360."},
      {360, 349, 0, "CLR", 360, 0, true, "Profile Resolution (360x360) does not match current: 360x349."},
      {720, 720, 2, "CLR", 360, 0, true, "Profile is designed for a different Ink Set (CMYK), not CMYK_LCLM"},
      {360, 360, 0, "clr", 360, 0, true, "Incorrect/Missing Profile"},
      {720, 720, 2, "", 360, 0, true, "Incorrect/Missing Profile"},
  };
  for (const Case& c : cases) {
    SettingsBlock s{};
    s.XResolution = c.X;
    s.YResolution = c.Y;
    s.InkSet = c.InkSet;
    ProfileInfo info;
    info.ProfileCategory = c.Category;
    info.GenericProfile = false;
    info.XResolution = info.YResolution = c.ProfileDpi;
    info.InkSetNumber = c.ProfileInkSet;
    info.InkSetName = "CMYK";
    info.OutputCategory = "NORMAL";
    const ProfileCheckResult r = CheckProfile(s, info);
    EXPECT_EQ(r.Problem, c.Problem) << c.X << "x" << c.Y;
    EXPECT_EQ(r.Text, c.Text) << c.X << "x" << c.Y;
    // This line is filled in whether or not the check found a problem.
    EXPECT_EQ(r.CurrentLine, "Current " + std::to_string(c.X) + " x " + std::to_string(c.Y) + " dpi.");
  }
  // GenericProfile is left at its default here, which gives the generic text, whereas the cases
  // above switch it off.
  ProfileInfo generic;
  generic.ProfileCategory = "CLR";
  generic.XResolution = generic.YResolution = 360;
  SettingsBlock s{};
  s.XResolution = s.YResolution = 360;
  EXPECT_EQ(CheckProfile(s, generic).Text, "Generic Profile");
  EXPECT_EQ(CheckProfile(s, generic).InksetLine, "Inkset P: 0  C: 0");
}

TEST(SettingsQueue, ResolvedByName) {
  const std::vector<std::string> queues = {"Office", "CJ70", "Proof"};
  // The saved name counts for more than the index: index 0 with "CJ70" saved moves to 1, where
  // that queue is now. The index is kept if no name was saved or the name is gone, and the second
  // of these also gives a warning.
  struct Case {
    int Index;
    std::string Saved;
    int Expected;
    bool Warned;
  };
  const Case cases[] = {
      {1, "CJ70", 1, false},    // still in place
      {0, "CJ70", 1, true},     // a queue was added before it
      {2, "cj70", 1, true},     // found ignoring case
      {1, "", 1, false},        // nothing saved yet
      {1, "Gone", 1, true},     // removed: kept, and said
      {-1, "Proof", 2, true},
  };
  for (const Case& c : cases) {
    const QueueResolution r = ResolveQueue(c.Index, c.Saved, queues);
    EXPECT_EQ(r.Index, c.Expected) << c.Saved;
    EXPECT_EQ(!r.Warning.empty(), c.Warned) << c.Saved;
  }
}

TEST(SettingsQueue, SavedWithTheBlockInOneWrite) {
  // This test does not use the fixture, so it makes its own private folders and puts TMPDIR back
  // itself.
  const char* tmp = std::getenv("TMPDIR");
  const std::string oldTmp = tmp ? tmp : "";
  const fs::path dir = test::UsePrivateJobFolders("kr-tfsettings-queue-");
  SettingsBlock s{};
  s.RecordSize = kSettingsBlockSize;
  // Index 1 is "CJ70" in the list passed along, and that is the name stored beside the block.
  s.PrinterIndex = 1;
  SaveSettingsWithQueue(s, {"A", "CJ70"});
  EXPECT_EQ(SavedQueueName(), "CJ70");
  const auto bytes = RegistryStore().ReadBinary(kRegistryKey, kSettingsValueName);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), static_cast<std::size_t>(kSettingsBlockSize));
  // -1 selects no queue. The name stored a moment ago has to be emptied, or ResolveQueue could
  // later bring back a queue that was deselected.
  s.PrinterIndex = -1;
  SaveSettingsWithQueue(s, {"A", "CJ70"});
  EXPECT_EQ(SavedQueueName(), "");
  fs::remove_all(dir);
  if (oldTmp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", oldTmp.c_str(), 1);
  }
}

}  // namespace
}  // namespace kr::ui
