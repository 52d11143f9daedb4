/*
 * Drives the modal folder editor with mouse clicks and checks what the boxes show, what reaches
 * the registry store and which folders appear on disk. A test queues the answers to coming
 * prompts, then calls Run, which arranges for a callback to work the open form and blocks in
 * ShowPathEditor until the form is closed. Values needed after that are copied out while the form
 * is open.
 */
#include "ui/tfpaths.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/folders.h"
#include "platform/registry.h"
#include "separation/profile_fixture.h"
#include "ui/qt_app.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;
using uitest::WhenModal;

class PathEditor : public ::testing::Test {
 protected:
  uitest::ScriptedScope Scope;
  fixture::ScratchFolder Scratch{"paths"};

  // Runs the editor, letting `act` work the open form; its result.
  bool Run(std::function<void(Tfpaths&)> act) {
    bool seen = false;
    // Arranged before ShowPathEditor, because that call returns only once the form is closed;
    // `act` must therefore end with a click that closes it.
    WhenModal([&](QWidget* w) {
      auto* f = qobject_cast<Tfpaths*>(w);
      ASSERT_NE(f, nullptr);
      seen = true;
      act(*f);
    });
    const bool result = ShowPathEditor();
    EXPECT_TRUE(seen);
    return result;
  }
  std::map<std::string, std::string> Shown(const Tfpaths& f) {
    std::map<std::string, std::string> m;
    for (const auto& folder : f.Folders) m[folder.Name] = folder.Edit->text().toStdString();
    return m;
  }
  std::optional<std::string> Stored(const char* name) { return RegistryStore().ReadString(kRegistryKey, name); }
};

TEST_F(PathEditor, OkWithoutEditsStoresEveryFolderAsShown) {
  fs::create_directories(Scratch.Host + "Images");
  std::map<std::string, std::string> shown;
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_TRUE(Run([&](Tfpaths& f) {
    EXPECT_EQ(f.windowTitle(), "System Path Editor");
    EXPECT_EQ(f.size(), QSize(516, 416));
    shown = Shown(f);
    EXPECT_EQ(f.Edit("ImageDir")->text().toStdString(), Scratch.Host + "Images/");
    EXPECT_EQ(f.Edit("ImageDir")->toolTip(), f.Edit("ImageDir")->text()) << "the hint shows the folder";
    EXPECT_EQ(f.Edit("RipDir")->objectName(), "dirRipdir");
    EXPECT_EQ(f.Edit("EMFDir")->accessibleName(), "Layer Files");
    QTest::mouseClick(f.OkButton, Qt::LeftButton);
  }));
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  EXPECT_EQ(Scope.Prompts->Messages[0].Text, "Update System Paths?");
  EXPECT_EQ(shown.size(), 10u);
  for (const auto& [name, text] : shown) EXPECT_EQ(Stored(name.c_str()), text) << name;
  // Reopened, the editor shows the same ten texts.
  Run([&](Tfpaths& f) {
    EXPECT_EQ(Shown(f), shown);
    QTest::mouseClick(f.CancelButton, Qt::LeftButton);
  });
}

TEST_F(PathEditor, NoClosesWithOkAndCancelClosesWithoutIt) {
  // First pass: OK answered with No, which returns true yet stores nothing. Second pass: Cancel,
  // which returns false and has no answer queued, since no question is expected. In neither may
  // the typed folder be created.
  for (bool no : {true, false}) {
    if (no) Scope.Prompts->SetNextAnswer(Answer::No);
    const std::string typed = Scratch.Root + "new/docs";
    const bool result = Run([&](Tfpaths& f) {
      f.Edit("DocumentDir")->setText(QString::fromStdString(typed));
      QTest::mouseClick(no ? f.OkButton : f.CancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(result, no);
    for (const char* name : kFolderNames) EXPECT_EQ(Stored(name), std::nullopt) << name;
    EXPECT_FALSE(fs::exists(typed));
  }
}

TEST_F(PathEditor, NewFoldersAreMadeAndRelativeOnesRefused) {
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because setenv may overwrite or free the string that getenv points to;
  // `oldHome` is afterwards only compared with null.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", Scratch.Root.c_str(), 1);
  Scope.Prompts->SetNextAnswer(Answer::Ok);   // the refusal
  Scope.Prompts->SetNextAnswer(Answer::Yes);  // then the confirmation
  const std::string deep = Scratch.Root + "a/b/cache";
  EXPECT_TRUE(Run([&](Tfpaths& f) {
    f.Edit("DataDir")->setText("data/here");
    QTest::mouseClick(f.OkButton, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible()) << "the form stays open to mend the folder";
    // With HOME set to the scratch root this expands to Scratch.Root + "data", and it is stored
    // with a closing slash, as the check below shows.
    f.Edit("DataDir")->setText("~/data");
    f.Edit("CacheDir")->setText(QString::fromStdString(deep));
    QTest::mouseClick(f.OkButton, Qt::LeftButton);
  }));
  ASSERT_EQ(Scope.Prompts->Messages.size(), 2u);
  EXPECT_NE(Scope.Prompts->Messages[0].Text.find("Data Files: \"data/here\" is not a full folder path"),
            std::string::npos)
      << Scope.Prompts->Messages[0].Text;
  EXPECT_EQ(Scope.Prompts->Messages[0].Kind, MessageKind::Error);
  EXPECT_EQ(Stored("DataDir"), Scratch.Root + "data/");
  EXPECT_EQ(Stored("CacheDir"), deep + "/");
  EXPECT_TRUE(fs::is_directory(deep));
  // The environment belongs to the whole process, so later tests would otherwise see the scratch
  // HOME.
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST_F(PathEditor, DefaultAndBrowseFillTheBoxesOnly) {
  fs::create_directories(Scratch.Host + "Profiles");
  // A value already in the store must win over the default when the form opens, and the Default
  // button must then replace it in the box alone.
  RegistryStore().WriteString(kRegistryKey, "ProfileDir", Scratch.Root);
  Scope.Prompts->SetNextText(Scratch.Temp);
  EXPECT_FALSE(Run([&](Tfpaths& f) {
    EXPECT_EQ(f.Edit("ProfileDir")->text().toStdString(), Scratch.Root);
    QTest::mouseClick(f.DefaultButton, Qt::LeftButton);
    EXPECT_EQ(f.Edit("ProfileDir")->text().toStdString(), Scratch.Host + "Profiles/");
    QTest::mouseClick(f.Folders[4].Browse, Qt::LeftButton);  // Data Files
    EXPECT_EQ(f.Edit("DataDir")->text().toStdString(), Scratch.Temp);
    QTest::mouseClick(f.CancelButton, Qt::LeftButton);
  }));
  EXPECT_EQ(Stored("ProfileDir"), Scratch.Root) << "nothing stored";
}

// A regular file stands where the registry's folder would have to be, so writing below it fails
// even for a user whom permission bits would not stop.
TEST_F(PathEditor, AStoreThatCannotBeWrittenIsReportedAndGivesFalse) {
  { std::ofstream(Scratch.Root + "plain-file") << "x"; }
  ::setenv("KESTRANE_REGISTRY", (Scratch.Root + "plain-file/registry.ini").c_str(), 1);
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_FALSE(Run([&](Tfpaths& f) { QTest::mouseClick(f.OkButton, Qt::LeftButton); }));
  // Message 0 is the confirmation answered with Yes, message 1 the error, which has to name the
  // path that failed.
  ASSERT_EQ(Scope.Prompts->Messages.size(), 2u);
  EXPECT_EQ(Scope.Prompts->Messages[1].Kind, MessageKind::Error);
  EXPECT_NE(Scope.Prompts->Messages[1].Text.find("plain-file"), std::string::npos) << Scope.Prompts->Messages[1].Text;
}

TEST_F(PathEditor, WithoutAnOperatorNothingIsShown) {
  // No callback is arranged here: the call has to return false by itself, without opening a form
  // that nothing would close. The flag is shared state, so it is switched back on afterwards.
  SetOffscreenFormsAllowed(false);
  EXPECT_FALSE(ShowPathEditor());
  SetOffscreenFormsAllowed(true);
}

}  // namespace
}  // namespace kr::ui
