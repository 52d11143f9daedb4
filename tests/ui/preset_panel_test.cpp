/*
 * Works one PresetPanel through storing, recalling, a failed store and removal, against a registry
 * file in a temporary folder. The panel reaches the dialog's values through two callbacks, so
 * `shownResolution` plays the controls: the first copies it into the block, the second counts a
 * recall and copies the block back. Prompt replies are queued before the click that uses them.
 */
#include "ui/preset_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;

TEST(PresetPanel, StoresRecallsAndRemovesThroughTheButtonsAndTheList) {
  uitest::ScriptedScope scope;
  // The process id keeps test runs going on at the same time out of each other's registry file.
  const fs::path dir = fs::temp_directory_path() / ("kr-presetpanel-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "registry.ini").string();
  SettingsBlock block;
  block.RecordSize = kSettingsBlockSize;
  block.DriverName.Assign(kDriverName);
  int shownResolution = 360;  // what the dialog's controls show
  int filled = 0;
  PresetPanel panel(
      block, [&](SettingsBlock& b) { b.XResolution = shownResolution; },
      [&](const SettingsBlock& b) {
        ++filled;
        shownResolution = b.XResolution;
      },
      PresetStore(RegistryStore(path)));
  EXPECT_EQ(panel.StoreButton->toolTip(), "Store Current Settings");
  EXPECT_EQ(panel.RemoveButton->toolTip(), "Remove Current Settings from list.");
  EXPECT_FALSE(panel.List->isEditable());

  scope.Prompts->SetNextText("Draft");
  QTest::mouseClick(panel.StoreButton, Qt::LeftButton);
  shownResolution = 720;
  scope.Prompts->SetNextText("Fine");
  QTest::mouseClick(panel.StoreButton, Qt::LeftButton);
  scope.Prompts->SetNextText("draft");  // the same preset
  shownResolution = 540;
  QTest::mouseClick(panel.StoreButton, Qt::LeftButton);
  // Three stores leave two entries: "draft" matched "Draft" without regard to case, replaced its
  // 360 by 540 and kept the first spelling.
  ASSERT_EQ(panel.List->count(), 2);
  EXPECT_EQ(panel.List->itemText(0), "Draft");
  EXPECT_EQ(panel.List->currentText(), "Draft");

  // Neither preset holds 1, so the 720 read below can come only from the recall.
  shownResolution = 1;
  panel.List->activated(1);  // the operator chooses "Fine"
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(shownResolution, 720);
  EXPECT_EQ(block.XResolution, 720);
  panel.List->activated(0);
  EXPECT_EQ(shownResolution, 540);

  // A store that cannot be written reports it.
  fs::remove_all(dir);
  { std::ofstream(dir.string()) << "not a folder"; }
  // A plain file now stands where the folder was, so registry.ini cannot be created beneath it,
  // whatever the user's rights.
  scope.Prompts->SetNextText("Photo");
  QTest::mouseClick(panel.StoreButton, Qt::LeftButton);
  ASSERT_FALSE(scope.Prompts->Messages.empty());
  EXPECT_EQ(scope.Prompts->Messages.back().Kind, MessageKind::Error);
  fs::remove(dir);
  fs::create_directories(dir);

  panel.List->activated(0);
  scope.Prompts->SetNextAnswer(Answer::Yes);
  QTest::mouseClick(panel.RemoveButton, Qt::LeftButton);
  EXPECT_EQ(scope.Prompts->Messages.back().Text, "Delete Preset setting for Draft");
  EXPECT_EQ(panel.List->findText("Draft"), -1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr::ui
