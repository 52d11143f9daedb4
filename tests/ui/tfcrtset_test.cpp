#include "ui/tfcrtset.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "base/ini_file.h"
#include "job/monitor_store.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "platform/shell.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string ReadText(const fs::path& p) {
  std::string s;
  ReadWholeFile(p.string(), s);
  return s;
}

struct Fixture {
  fs::path Dir = test::UsePrivateJobFolders("kr-crtset-");
  fs::path Ini = Dir / "Monitors.ini";
};

TEST(MonitorCalibration, FillsTheControlsFromTheMonitorInUse) {
  Fixture f;
  uitest::ScriptedScope s;
  Plugin p;
  TFCRTSET d(p);
  EXPECT_EQ(d.windowTitle(), "Monitor Calibration Tool");
  EXPECT_EQ(d.StatusBar->text(), QString::fromStdString(f.Ini.string()).toLower());
  EXPECT_EQ(d.SCR->value(), 186);
  EXPECT_EQ(d.SCG->value(), 186);
  EXPECT_EQ(d.SCFB->value(), 44);
  EXPECT_EQ(d.SCFR->value(), 10);
  EXPECT_EQ(d.EDITFB->text(), "80.00000");  // the record's value, not the slider's
  EXPECT_EQ(d.EDITRG->text(), "2.20000");
  EXPECT_EQ(d.editRX->text(), "0.41240");
  EXPECT_EQ(d.editdp->text(), "1500");
  EXPECT_EQ(d.label_wx->text(), "0.95050");
  EXPECT_EQ(d.label_wz->text(), "1.08900");
  EXPECT_EQ(d.ComboMonitors->count(), 0);
  // Moving the sliders: field brightness 44 shows 81; a gamma scroll ending at
  // 186 writes 2.19686; 128 shows in the level label and the test patch.
  d.SCFB->setValue(43);
  d.SCFB->setValue(44);
  EXPECT_EQ(d.EDITFB->text(), "81");
  d.SCR->setValue(128);
  EXPECT_EQ(d.LBR->text(), "128");
  EXPECT_EQ(d.PR->Level(), 128);
  EXPECT_EQ(d.PR->Render().pixel(50, 1), qRgb(128, 0, 0));
  EXPECT_EQ(d.PR->Render().pixel(5, 1), qRgb(255, 0, 0));
  EXPECT_EQ(d.PR->Render().pixel(5, 0), qRgb(0, 0, 0));
  d.SCR->setValue(186);
  EXPECT_EQ(d.EDITRG->text(), "2.19686");
  // Leaving an edit writes its number back with five decimals (no number: 0).
  d.EDITGX->setText("abc");
  emit d.EDITGX->editingFinished();
  EXPECT_EQ(d.EDITGX->text(), "0.00000");
  d.ComboBox1->activated(1);
  EXPECT_EQ(d.editdp->text(), "500");
}

TEST(MonitorCalibration, PreviewAppliesAndRefusesWhatTheModelCannotUse) {
  Fixture f;
  uitest::ScriptedScope s;
  Plugin p;
  int refreshed = 0;
  TFCRTSET d(p, [&] { ++refreshed; });
  d.EDITRG->setText("1.8");
  d.editdp->setText("99999");
  EXPECT_TRUE(d.PreviewClick());
  EXPECT_EQ(p.CurrentMonitor.RedGamma, 1.8);
  EXPECT_EQ(p.CurrentMonitor.PaletteLevel, 2000);
  EXPECT_EQ(p.Colour.Monitor.RgbGamma.X, 1.8);
  EXPECT_EQ(refreshed, 1);
  for (const char* bad : {"0", "abc", ""}) {
    for (QLineEdit* e : {d.EDITBG, d.EDITFB}) {
      const QString kept = e->text();
      e->setText(bad);
      EXPECT_FALSE(d.PreviewClick()) << bad;
      e->setText(kept);
    }
  }
  EXPECT_EQ(s.Prompts->Messages.size(), 6u);
  EXPECT_EQ(s.Prompts->Messages[0].Kind, MessageKind::Error);
  EXPECT_EQ(p.CurrentMonitor.RedGamma, 1.8);
  EXPECT_EQ(p.CurrentMonitor.BlueGamma, 2.2);
  EXPECT_EQ(p.Colour.Monitor.RgbGamma.Z, 2.2);
  EXPECT_EQ(p.Colour.Monitor.AdaptingLuminance, 80.0);
  EXPECT_EQ(refreshed, 1);
  // Reset goes back to the monitor as the dialog found it.
  d.ResetClick();
  EXPECT_EQ(p.CurrentMonitor, MonitorSettings{});
  EXPECT_EQ(d.EDITRG->text(), "2.20000");
  EXPECT_FALSE(fs::exists(f.Ini));  // nothing written without Apply or Add
}

TEST(MonitorCalibration, ApplyWritesTheMonitorInUseOnlyWhenConfirmed) {
  Fixture f;
  uitest::ScriptedScope s;
  Plugin p;
  TFCRTSET d(p);
  d.EDITGG->setText("1.9");
  s.Prompts->SetNextAnswer(Answer::No);
  d.ApplyClick();
  EXPECT_FALSE(fs::exists(f.Ini));
  EXPECT_EQ(p.CurrentMonitor.GreenGamma, 2.2);
  s.Prompts->SetNextAnswer(Answer::Yes);
  d.ApplyClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(s.Prompts->Messages.back().Text, "Record changes to Settings?");
  const IniFile ini(f.Ini.string());
  EXPECT_EQ(ini.ReadString("MON_0", "DESC", ""), "Current");
  EXPECT_EQ(ini.ReadString("MON_0", "GG", ""), "1.9");
  EXPECT_EQ(p.CurrentMonitor.Desc, "Current");
  // The next load starts with it.
  Plugin q;
  EXPECT_EQ(q.CurrentMonitor.GreenGamma, 1.9);
}

TEST(MonitorCalibration, AddCurrentToListUsesFreeSectionsAndKeepsSavedMonitors) {
  Fixture f;
  uitest::ScriptedScope s;
  // A gap: MON_1 is missing, so the list's positions are not section numbers.
  WriteText(f.Ini, "[MON_0]\nDESC=Current\n[MON_2]\nDESC=Studio\nRG=1.6\n[MON_3]\nDESC=Office\nRG=2.4\n");
  Plugin p;
  TFCRTSET d(p);
  ASSERT_EQ(d.ComboMonitors->count(), 3);
  // Choosing "Office" loads MON_3 (not the section of its position, MON_2).
  d.ComboMonitors->setCurrentIndex(2);
  emit d.ComboMonitors->activated(2);
  EXPECT_EQ(p.CurrentMonitor.RedGamma, 2.4);
  EXPECT_EQ(p.CurrentMonitor.Desc, "Office");
  // A new name goes to the first free section, MON_1; MON_2 stays "Studio".
  s.Prompts->SetNextText("Laptop");
  d.AddCurrentToListClick();
  IniFile ini(f.Ini.string());
  EXPECT_EQ(ini.ReadString("MON_1", "DESC", ""), "Laptop");
  EXPECT_EQ(ini.ReadString("MON_1", "RG", ""), "2.4");
  EXPECT_EQ(ini.ReadString("MON_2", "DESC", ""), "Studio");
  EXPECT_EQ(ini.ReadString("MON_2", "RG", ""), "1.6");
  ASSERT_EQ(d.ComboMonitors->count(), 4);
  EXPECT_EQ(d.ComboMonitors->currentText(), "Laptop");
  // Keeping the selected entry's name overwrites its own section.
  d.ComboMonitors->setCurrentIndex(3);  // "Office", MON_3
  emit d.ComboMonitors->activated(3);
  d.EDITRG->setText("2.5");
  s.Prompts->SetNextText(std::nullopt);  // Cancel: nothing
  d.AddCurrentToListClick();
  EXPECT_EQ(IniFile(f.Ini.string()).ReadString("MON_3", "RG", ""), "2.4");
  s.Prompts->SetNextText("Office");
  d.AddCurrentToListClick();
  ini = IniFile(f.Ini.string());
  EXPECT_EQ(ini.ReadString("MON_3", "RG", ""), "2.5");
  EXPECT_EQ(ListMonitors(ini).size(), 4u);
  // The file edited behind the dialog (MON_1 removed): the selection stays on
  // "Office", so keeping its name still writes MON_3, not "Studio"'s MON_2.
  d.ComboMonitors->setCurrentIndex(3);
  ini = IniFile(f.Ini.string());
  ini.EraseSection("MON_1");
  ini.Save();
  d.EDITRG->setText("2.6");
  s.Prompts->SetNextText("Office");
  d.AddCurrentToListClick();
  ini = IniFile(f.Ini.string());
  EXPECT_EQ(ini.ReadString("MON_3", "RG", ""), "2.6");
  EXPECT_EQ(ini.ReadString("MON_2", "DESC", ""), "Studio");
  EXPECT_EQ(ini.ReadString("MON_2", "RG", ""), "1.6");
  EXPECT_EQ(d.ComboMonitors->count(), 3);
  EXPECT_EQ(d.ComboMonitors->currentText(), "Office");
  // With the first entry selected the proposal is "Untitled" + (n + 1).
  d.ComboMonitors->setCurrentIndex(0);
  s.Prompts->SetNextText(std::nullopt);
  d.AddCurrentToListClick();
  EXPECT_TRUE(s.Prompts->Messages.empty());
}

TEST(MonitorCalibration, AFullListRefusesAnotherMonitorAndListsEveryStoredOne) {
  Fixture f;
  uitest::ScriptedScope s;
  std::string text;
  for (int n = 0; n <= 21; ++n) text += "[MON_" + std::to_string(n) + "]\nDESC=M" + std::to_string(n) + "\n";
  WriteText(f.Ini, text);
  Plugin p;
  TFCRTSET d(p);
  // The 22nd monitor (MON_21, left by an older program) is listed and can be chosen.
  ASSERT_EQ(d.ComboMonitors->count(), 22);
  EXPECT_EQ(d.Listed().back().Section, 21);
  s.Prompts->SetNextText("One more");
  d.AddCurrentToListClick();
  ASSERT_EQ(s.Prompts->Messages.size(), 1u);
  EXPECT_NE(s.Prompts->Messages[0].Text.find("21 monitors"), std::string::npos);
  EXPECT_EQ(ReadText(f.Ini), text);
}

TEST(MonitorCalibration, EditCurrentListRunsTheEditorWithTheFileAsOneArgument) {
  Fixture f;
  uitest::ScriptedScope s;
  WriteText(f.Dir / "host" / "Monitors.ini", "[MON_0]\nDESC=Seed\n");
  ::setenv("VISUAL", "my-editor --wait", 1);
  auto shell = std::make_unique<RecordingShell>();
  RecordingShell* rec = shell.get();
  auto old = SetShell(std::move(shell));
  Plugin p;
  TFCRTSET d(p);
  d.EditCurrentListClick();
  const auto used = SetShell(std::move(old));  // keeps the recording alive
  ::unsetenv("VISUAL");
  ASSERT_EQ(rec->Calls.size(), 1u);
  EXPECT_EQ(rec->Calls[0], (std::vector<std::string>{"my-editor", "--wait", f.Ini.string()}));
  EXPECT_FALSE(rec->Waited[0]);
  EXPECT_EQ(ReadText(f.Ini), "[MON_0]\nDESC=Seed\n");  // the user's copy, seeded
}

TEST(MonitorCalibration, CancelAndEscRestoreTheMonitorTheCloseBoxKeepsIt) {
  Fixture f;
  uitest::ScriptedScope s;
  Plugin p;
  {
    TFCRTSET d(p);
    d.show();
    d.EDITRG->setText("1.5");
    d.PreviewClick();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(p.CurrentMonitor.RedGamma, 2.2);
    EXPECT_EQ(p.Colour.Monitor.RgbGamma.X, 2.2);
  }
  TFCRTSET d(p);
  d.show();
  d.EDITRG->setText("1.5");
  d.PreviewClick();
  d.close();
  EXPECT_EQ(p.CurrentMonitor.RedGamma, 1.5);
  // "Gamma" up hides the gamma test.
  d.show();
  EXPECT_TRUE(d.GammaArea->isVisible());
  d.dgamma->click();
  EXPECT_FALSE(d.GammaArea->isVisible());
}

}  // namespace
}  // namespace kr::ui
