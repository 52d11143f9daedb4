// The window list and the sample sheet as a host opens them (Choose_Plugin_Data
// 126 and 127): one window per print mode, printed through the bitmap job.
#include "ui/window_list_host.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstring>
#include <fstream>

#include "base/ini_file.h"
#include "engine/memory_channel.h"
#include "engine/stream_decoder.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "separation/profile_fixture.h"
#include "separation/table_progress.h"
#include "ui/choose_plugin_data.h"
#include "ui/tfprintwiz.h"
#include "ui/tfwindowholder.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

// Runs ChoosePluginData end to end against a Plugin built afresh for each test, with its data
// folder and profile under a scratch folder. Each test first registers a script with WhenModal,
// then makes the call; the script works the dialog while the call is still running, and the
// remaining checks follow its return. Printed bytes are collected in Log, so a test can decode
// them instead of needing a printer. The profile carries two GMA sections, 1 and 4, which the
// tests look for by description.
struct HostList : ::testing::Test {
  fixture::ScratchFolder Scratch{"hostlist"};
  std::unique_ptr<Plugin> P = std::make_unique<Plugin>();
  uitest::ScriptedScope S;
  test::ChannelLog Log;
  void SetUp() override {
    RegistryStore reg;
    StoreSystemFolder(reg, "DataDir", Scratch.Root + "data/");
    P->InitializePlugin();
    const std::string profile = fixture::WriteProfile(Scratch.Profiles);
    {
      IniFile ini(profile);
      for (int n : {1, 4}) {
        ini.WriteString("GMA_" + std::to_string(n), "DESC", n == 1 ? "Saturation" : "Photo");
        ini.WriteString("GMA_" + std::to_string(n), "GMA", "0.1,0.2,0.9,0.4,0.5,0.6,0");
      }
      ini.Save();
    }
    P->Settings.ProfileName.Assign(profile);
    P->Channels = test::MemoryChannels(Log);
    P->TableProgressDisplay = std::make_unique<NullTableProgress>();
    P->StatusDisplayImpl.reset();
    P->Status.SetDisplay(nullptr);
  }
};

TEST_F(HostList, PrintSamplesOfEveryPrintModeThroughTheBitmapJob) {
  int count = -1;
  uitest::WhenModal([&](QWidget* w) {
    auto* wiz = qobject_cast<Tfprintwiz*>(w);
    ASSERT_NE(wiz, nullptr);
    count = wiz->SampleCount();
    // SetUp writes only two GMA sections, so at least one further sample has to come from
    // elsewhere. Index 1 holds section 1, its label being DESC plus the section number:
    // "Saturation [1]".
    ASSERT_GE(count, 3);
    EXPECT_EQ(wiz->SampleRecords[1].Desc.Str(), "Saturation [1]");
    wiz->PrintButton->click();
  });
  EXPECT_TRUE(ChoosePluginData(*P, kPrintSamplesSelector)) << P->LastError;
  const DecodedStream d = DecodeStream(Log.Bytes);
  EXPECT_GT(d.Rows, 0);
  EXPECT_EQ(IniFile(Scratch.Root + "data/GMW0001.GMW").ReadInteger("GMA WINDOWS", "COUNT", -1), count);
  EXPECT_EQ(P->Host.Callback, nullptr);  // the library's own callback goes again
  // After a reload the current GMA must agree with the settings, so no sample's variant may
  // linger.
  P->LoadProfile();
  EXPECT_EQ(P->Gma.CurrentGma.Desc.Str(), P->Settings.GmaData.Desc.Str());
}

TEST_F(HostList, CompareVariantsShowsOneWindowPerPrintMode) {
  std::size_t windows = 0;
  uitest::WhenModal([&](QWidget* w) {
    auto* holder = w->findChild<TFWINDOWHOLDER*>();
    ASSERT_NE(holder, nullptr);
    windows = holder->Windows().size();
    // A click makes a variant current while the list is open.
    holder->Windows()[1]->PictureClick();
    EXPECT_EQ(P->Gma.CurrentGma.Desc.Str(), "Saturation [1]");
    w->close();
  });
  // Copied before the dialog runs, because the scripted click replaces CurrentGma; closing the
  // list has to bring this record back.
  const GmaRecord before = P->Gma.CurrentGma;
  EXPECT_TRUE(ChoosePluginData(*P, kCompareVariantsSelector));
  EXPECT_GE(windows, 3u);
  EXPECT_EQ(P->Gma.CurrentGma.Desc.Str(), before.Desc.Str());
}

}  // namespace
}  // namespace kr::ui
