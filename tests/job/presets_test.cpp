/*
 * Stores settings blocks under names in a registry file and checks what comes back. PresetStore
 * writes, lists and recalls blocks, refusing data that is not a proper block of this driver.
 * PresetList sits on top, adding a selection and the prompts for naming and deleting. The tests
 * open several stores and lists on one file, and so also show what passes through the file and not
 * through memory.
 */
#include "job/presets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/errors.h"
#include "platform/prompts.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

class Presets : public ::testing::Test {
 protected:
  // Members initialise in declaration order: Path needs Dir, and Reg and Store need Path, so these
  // four must keep their order.
  fs::path Dir = fs::temp_directory_path() /
                 ("kr-presets-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string Path = (Dir / "registry.ini").string();
  RegistryStore Reg{Path};
  PresetStore Store{RegistryStore(Path)};

  void SetUp() override { fs::create_directories(Dir); }
  void TearDown() override {
    // Gives the owner full rights back first, since remove_all needs write access to empty the
    // folder.
    fs::permissions(Dir, fs::perms::owner_all);
    fs::remove_all(Dir);
  }

  // Builds a block that Recall accepts, with the record size and driver name set; the resolution
  // and file name tell one block from another.
  static SettingsBlock Block(int xres, const char* file) {
    SettingsBlock b;
    b.RecordSize = kSettingsBlockSize;
    b.DriverName.Assign(kDriverName);
    b.XResolution = xres;
    b.YResolution = xres;
    b.PrinterIndex = 2;
    b.OutputFileName.Assign(file);
    b.PageWidth = 1320;
    return b;
  }
  static std::vector<std::uint8_t> Bytes(const SettingsBlock& b) {
    std::vector<std::uint8_t> v(kSettingsBlockSize);
    b.CopyTo(v.data());
    return v;
  }
};

TEST_F(Presets, NamesDifferingOnlyInCaseAreOneEntry) {
  Store.Store("Draft", Block(360, "a.prn"));
  // Store returns the name the entry is kept under, here the first spelling, while the data is
  // replaced.
  EXPECT_EQ(Store.Store("draft", Block(720, "b.prn")), "Draft");
  ASSERT_EQ(Store.Names(), std::vector<std::string>{"Draft"});
  // Starts with other values, so a Recall that reported success without filling the block would be
  // noticed.
  SettingsBlock got = Block(1, "");
  ASSERT_TRUE(Store.Recall("DRAFT", got));
  EXPECT_EQ(Bytes(got), Bytes(Block(720, "b.prn")));  // byte for byte, the later one
  EXPECT_EQ(got.OutputFileName.Str(), "b.prn");
  EXPECT_EQ(got.PrinterIndex, 2);
}

TEST_F(Presets, RecallRefusesWrongSizesAndForeignBlocks) {
  const SettingsBlock current = Block(540, "keep.prn");
  std::vector<std::uint8_t> good = Bytes(Block(720, "x.prn"));
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  std::vector<std::uint8_t> shorter(good.begin(), good.end() - 1);
  SettingsBlock foreign = Block(720, "x.prn");
  foreign.DriverName.Assign("Other_Printer");
  SettingsBlock badSize = Block(720, "x.prn");
  badSize.RecordSize = 2000;
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Data;
  } cases[] = {{"short", shorter}, {"long", longer}, {"foreign", Bytes(foreign)}, {"record size", Bytes(badSize)},
               {"empty", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written through the raw registry, because PresetStore takes a SettingsBlock and could not
    // produce the wrong lengths.
    Reg.WriteBinary(kPresetKey, c.Name, c.Data.data(), c.Data.size());
    SettingsBlock block = current;
    EXPECT_FALSE(Store.Recall(c.Name, block));
    // A refused recall must leave the caller's current settings exactly as they were.
    EXPECT_EQ(Bytes(block), Bytes(current));
    EXPECT_FALSE(IsOwnSettingsBlock(c.Data));
  }
  SettingsBlock block = current;
  EXPECT_FALSE(Store.Recall("missing", block));
  EXPECT_EQ(Bytes(block), Bytes(current));
  EXPECT_TRUE(IsOwnSettingsBlock(good));
}

TEST_F(Presets, TheListStoresRecallsAndRemoves) {
  ScriptedPrompts prompts;
  PresetList list{PresetStore(RegistryStore(Path))};
  EXPECT_TRUE(list.Names().empty());
  SettingsBlock block = Block(360, "");
  prompts.SetNextText(std::nullopt);  // cancelled
  EXPECT_FALSE(list.StoreCurrent(prompts, block, nullptr));
  prompts.SetNextText("");  // empty name
  EXPECT_FALSE(list.StoreCurrent(prompts, block, nullptr));
  EXPECT_TRUE(Store.Names().empty());

  // The preset holds what the controls show.
  prompts.SetNextText("Draft");
  // The callback sets the resolution before the block is stored, standing in for a dialog that
  // hands over its controls.
  EXPECT_TRUE(list.StoreCurrent(prompts, block, [](SettingsBlock& b) { b.XResolution = 720; }));
  prompts.SetNextText("Photo");
  EXPECT_TRUE(list.StoreCurrent(prompts, block, [](SettingsBlock& b) { b.XResolution = 1440; }));
  prompts.SetNextText("DRAFT");
  EXPECT_TRUE(list.StoreCurrent(prompts, block, [](SettingsBlock& b) { b.XResolution = 540; }));
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Draft", "Photo"}));
  // Storing as "DRAFT" replaced the first entry and selected it, so the selection moved back from
  // "Photo".
  EXPECT_EQ(list.SelectedName(), "Draft");

  PresetList reloaded{PresetStore(RegistryStore(Path))};
  EXPECT_EQ(reloaded.Names(), list.Names());
  // Names come from the file, but the selection does not: a new list starts at -1, and recalling
  // then fails.
  EXPECT_EQ(reloaded.Selected(), -1);
  SettingsBlock recalled = Block(1, "");
  EXPECT_FALSE(reloaded.RecallSelected(recalled));  // nothing selected
  reloaded.Select(0);
  ASSERT_TRUE(reloaded.RecallSelected(recalled));
  // 540 is from the third store, which replaced the 720 saved first under this name.
  EXPECT_EQ(recalled.XResolution, 540);

  // Remove asks first; No keeps the preset.
  prompts.SetNextAnswer(Answer::No);
  EXPECT_FALSE(reloaded.RemoveSelected(prompts));
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Text, "Delete Preset setting for Draft");
  // Deleted behind the list's back: the entry still goes.
  Reg.DeleteValue(kPresetKey, "draft");
  prompts.SetNextAnswer(Answer::Yes);
  // Success is reported even though the stored value had already gone, so the list and the store
  // agree again.
  EXPECT_TRUE(reloaded.RemoveSelected(prompts));
  EXPECT_EQ(reloaded.Names(), std::vector<std::string>{"Photo"});
  EXPECT_EQ(Store.Names(), std::vector<std::string>{"Photo"});
}

TEST_F(Presets, AStoreThatCannotBeWrittenThrowsAndKeepsTheBlock) {
  // The store's folder is a regular file: no one can write there, root included.
  { std::ofstream(Dir / "file") << "x"; }
  // The path treats the regular file "file" as a folder, so the registry file cannot be created
  // beneath it.
  PresetStore broken{RegistryStore((Dir / "file" / "registry.ini").string())};
  const SettingsBlock block = Block(360, "");
  EXPECT_THROW(broken.Store("Draft", block), IoError);
  // Reading is more lenient than writing: an unreachable store lists no names and recalls nothing,
  // without throwing.
  EXPECT_TRUE(broken.Names().empty());
  SettingsBlock kept = block;
  EXPECT_FALSE(broken.Recall("Draft", kept));
  EXPECT_EQ(Bytes(kept), Bytes(block));
}

}  // namespace
}  // namespace kr
