/*
 * Exercises the help popup against a scratch folder that stands in for the user's registry, data
 * folder and help file. The fixture builds that folder and swaps in a recording shell, so opening
 * a manual leaves a call to inspect instead of starting a viewer. The tests then ask for topics by
 * name and check the popup's contents, its position, its closing, and the messages shown when a
 * topic or manual is refused. The environment variable, help path and shell are process-wide, so
 * teardown puts them back.
 */
#include "ui/tfhelp_popup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;

class HelpPopup : public ::testing::Test {
 protected:
  uitest::ScriptedScope Scope;
  fs::path Dir = fs::temp_directory_path() / ("kr-helppopup-" + std::to_string(::getpid()));
  std::string OldRegistry;
  RecordingShell* Shell = nullptr;
  std::unique_ptr<kr::Shell> OldShell;

  void SetUp() override {
    fs::create_directories(Dir / "data");
    if (const char* r = std::getenv("KESTRANE_REGISTRY")) OldRegistry = r;
    ::setenv("KESTRANE_REGISTRY", (Dir / "registry.ini").c_str(), 1);
    // The store is created only after the variable points into the scratch folder, so DataDir is
    // recorded there and not in the user's own registry.
    RegistryStore reg;
    StoreSystemFolder(reg, "DataDir", (Dir / "data").string());
    // The temporary streams are destroyed at the end of their statements, which flushes and closes
    // the files before any code reads them.
    std::ofstream(Dir / "data" / "manual.html") << "<html></html>";
    std::ofstream(Dir / "help.ini") << "[dither]\r\nTitle=Screens\r\nKey=Ctrl + D\r\nPDF=manual.html 14\r\n{\r\n"
                                       "<p>Body <b>text</b></p>\r\n}\r\n"
                                       "[Other]\nTitle=Other\nPDF=../secret.html\n{\nplain\n}\n"
                                       "[Bare]\nTitle=Bare\n";
    SetHelpFilePath((Dir / "help.ini").string());
    auto s = std::make_unique<RecordingShell>();
    // Ownership moves to SetShell below. This raw pointer stays usable until TearDown swaps the
    // old shell back.
    Shell = s.get();
    OldShell = SetShell(std::move(s));
  }
  void TearDown() override {
    SetShell(std::move(OldShell));
    SetHelpFilePath("");
    if (OldRegistry.empty())
      ::unsetenv("KESTRANE_REGISTRY");
    else
      ::setenv("KESTRANE_REGISTRY", OldRegistry.c_str(), 1);
    fs::remove_all(Dir);
  }
};

TEST_F(HelpPopup, ShowsTheTopicBesideTheAnchorAndOpensTheManual) {
  QWidget window;
  auto* anchor = new QPushButton("More Info...", &window);
  anchor->setGeometry(200, 50, 80, 24);
  window.resize(400, 300);
  window.show();
  // The section in the file is spelled "dither", so finding it here shows that the lookup ignores
  // case.
  QPointer<TfhelpPopup> p = ShowHelp(anchor, "Dither");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->windowTitle(), "Screens  [Dither]");
  EXPECT_TRUE(p->Text->toPlainText().startsWith("Body text"));
  EXPECT_EQ(p->Text->textCursor().position(), 0);
  EXPECT_FALSE(p->Text->textCursor().hasSelection());
  EXPECT_EQ(p->Shortcut->text(), "Ctrl + D");
  EXPECT_TRUE(p->MoreInformation->isEnabled());
  EXPECT_FALSE(p->Animation->isEnabled());
  EXPECT_EQ(p->palette().color(QPalette::Window), QColor(255, 255, 202));
  const QPoint anchorTopRight = anchor->mapToGlobal(QPoint(anchor->width(), 0));
  // QRect::right() is left + width - 1, hence the + 1 before comparing it with the anchor's outer
  // edge.
  EXPECT_EQ(p->frameGeometry().right() + 1, anchorTopRight.x());
  EXPECT_EQ(p->frameGeometry().top(), anchorTopRight.y());

  QTest::mouseClick(p->MoreInformation, Qt::LeftButton);
  ASSERT_EQ(Shell->Calls.size(), 1u);
  // The topic's PDF entry is "manual.html 14". Only the file name reaches the shell, joined to
  // DataDir, as one argument.
  EXPECT_EQ(Shell->Calls[0], (std::vector<std::string>{"xdg-open", (Dir / "data" / "manual.html").string()}));
  EXPECT_FALSE(Shell->Waited[0]);

  QTest::keyClick(p, Qt::Key_Escape);
  // No event loop is running, so the deferred deletion has to be delivered by hand before the
  // QPointer can turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(p);
}

TEST_F(HelpPopup, RefusesAPathAsManualAndReportsAMissingTopic) {
  QPointer<TfhelpPopup> p = ShowHelp(nullptr, "Other");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text->toPlainText(), "plain");
  // "../secret.html" would leave the data folder, so the popup reports the name and makes no shell
  // call.
  p->OpenManual();
  EXPECT_TRUE(Shell->Calls.empty());
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  EXPECT_NE(Scope.Prompts->Messages[0].Text.find("../secret.html"), std::string::npos);
  p->close();

  QPointer<TfhelpPopup> bare = ShowHelp(nullptr, "Bare");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->MoreInformation->isEnabled());
  EXPECT_TRUE(bare->Text->toPlainText().isEmpty());
  bare->close();

  EXPECT_EQ(ShowHelp(nullptr, "Profiles"), nullptr);
  ASSERT_EQ(Scope.Prompts->Messages.size(), 2u);
  EXPECT_EQ(Scope.Prompts->Messages[1].Text, "Profiles not found!");
  // A help file that does not exist gives the same message and null result as a topic missing from
  // an existing one.
  SetHelpFilePath((Dir / "missing.ini").string());
  EXPECT_EQ(ShowHelp(nullptr, "Dither"), nullptr);
  EXPECT_EQ(Scope.Prompts->Messages.back().Text, "Dither not found!");
}

}  // namespace
}  // namespace kr::ui
