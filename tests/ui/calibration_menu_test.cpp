// The calibration prints in the settings dialog, and the clipboard copy of a
// sheet (its levels as RGB, not scaled by the code byte as alpha).
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "engine/memory_channel.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "separation/table_progress.h"
#include "ui/sheet_clipboard.h"
#include "ui/tfsettings.h"
#include "ui_test_support.h"

using namespace kr;
using namespace kr::ui;
namespace fs = std::filesystem;

namespace {

// Works the settings dialog's menus and buttons with scripted answers, and checks the captions,
// the prompts and how often a printer was opened. The fixture builds a plug-in whose channels
// record into a log, and each dialog test puts its own dialog on it. An answer is queued before
// the click that asks for it, since the prompt is raised during the click. A separate test copies
// a small bitmap to the clipboard and reads its pixels back.
QStringList Texts(QMenu* m) {
  QStringList out;
  for (QAction* a : m->actions()) out << a->text();
  return out;
}

class CalibrationMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::UsePrivateJobFolders("kr-calmenu-");
    ::setenv("CUPS_SERVER", (Dir / "no-cupsd.sock").c_str(), 1);
    // CUPS_SERVER, set just above, names a socket in the private folder, which keeps the CUPS
    // library away from the machine's own print server.
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    P->Channels = test::MemoryChannels(Log);
    P->TableProgressDisplay = std::make_unique<NullTableProgress>();
    P->StatusDisplayImpl.reset();
    // The display was destroyed on the line before, so Status must stop referring to it too.
    P->Status.SetDisplay(nullptr);
  }
  void TearDown() override {
    // The plug-in goes before the folder it has been working in is deleted.
    P.reset();
    fs::remove_all(Dir);
    ::unsetenv("TMPDIR");
  }
  uitest::ScriptedScope Scope;
  fs::path Dir;
  std::unique_ptr<Plugin> P;
  // Declared after P and so destroyed before it; the reset in TearDown() makes sure the channels
  // are gone before their log.
  test::ChannelLog Log;
};

TEST_F(CalibrationMenu, AdvancedMenuCarriesTheItemsInOrder) {
  Tfsettings d(*P);
  QStringList advanced = Texts(d.AdvancedMenu());
  // Separators have empty captions; dropping them leaves the items and their order to compare.
  advanced.removeAll(QString());
  EXPECT_EQ(advanced, (QStringList{"Use Default Profile", "Custom Profile (Part 1.)", "Custom Profile (Part 2.)",
                                   "Print Swatches", "Color Patches (5x5x5)", "Color Patches (6x6x6)",
                                   "Primary Combinations", "Test Print", "System"}));
  EXPECT_EQ(Texts(d.PrimaryCombinationsMenu()), (QStringList{"CMYK", "CMYKOrGr", "CMYKOrGrRdBl"}));
  EXPECT_EQ(Texts(d.TestPrintMenu()), (QStringList{"Linear Curve Test", "Single Ramp", "Color Patches"}));
  EXPECT_TRUE(d.PrimaryCombinationsMenu()->menuAction()->isVisible());
  // The dialog is never shown, so isVisible() would be false for its buttons; isHidden() tells
  // whether one was hidden on purpose.
  EXPECT_FALSE(d.btntestpage->isHidden());
  EXPECT_FALSE(d.btnprintprofile->isHidden());
}

TEST_F(CalibrationMenu, ItemsRunTheirOperations) {
  Tfsettings d(*P);
  // Test Page: asked, answered No, nothing printed.
  Scope.Prompts->SetNextAnswer(Answer::No);
  d.btntestpage->click();
  ASSERT_FALSE(Scope.Prompts->Messages.empty());
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "Print test page?");
  EXPECT_EQ(Log.Opens, 0);
  // Single Ramp answered Yes prints one job.
  P->Settings.XResolution = P->Settings.YResolution = 100;
  // The resolution changed after the dialog was built, so its controls are filled again before
  // printing.
  d.FillControls();
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  // Index 1 relies on the menu order that the test above pins down.
  d.TestPrintMenu()->actions().at(1)->trigger();
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "Print Single Gray Ramp?");
  EXPECT_EQ(Log.Opens, 1);
  // Calc Ink Mixture shows its result and puts it on the clipboard.
  Scope.Prompts->SetNextText("0,0,0");
  d.SystemMenu()->actions().at(0)->trigger();
  EXPECT_EQ(Scope.Prompts->Messages.back().Text.substr(0, 10), "0,0,0 [0] ");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Scope.Prompts->Messages.back().Text);
}

TEST(SheetClipboard, LevelsSurviveWhateverTheCodeByte) {
  std::unique_ptr<KRBitmap, void (*)(KRBitmap*)> sheet(NewBitmap(3, 1, 32), FreeBitmap);
  // Each pixel is blue, green, red and a code byte. Taken as alpha, code 0 would blank the first
  // pixel and 64 would scale a level of 10 to about 10 * 64 / 255, or 2.
  const std::uint8_t px[3][4] = {{200, 100, 50, 0}, {255, 0, 0, 1}, {10, 20, 30, 64}};
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 4; ++k) sheet->Bits[4 * x + k] = px[x][k];
  ASSERT_TRUE(CopySheetToClipboard(*sheet));
  const QImage got = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(got.isNull());
  EXPECT_FALSE(got.hasAlphaChannel());
  for (int x = 0; x < 3; ++x) {
    const QRgb c = got.pixel(x, 0);
    EXPECT_EQ(qBlue(c), px[x][0]) << x;
    EXPECT_EQ(qGreen(c), px[x][1]) << x;
    EXPECT_EQ(qRed(c), px[x][2]) << x;
  }
}

}  // namespace
