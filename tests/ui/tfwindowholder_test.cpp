/*
 * Drives a window holder through its public calls, real mouse clicks and scripted prompts, and
 * checks the list of GMA windows it keeps. A test sets the current definition with MakeCurrent,
 * and AddCurrent turns it into a window with its own record. From there the tests save and reopen
 * lists, click windows to load definitions, arrange and close them, and print samples. The
 * fixture's plug-in, prompts and Loaded list must outlive the holder, whose link callback writes
 * into the fixture.
 */
#include "ui/tfwindowholder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <cstring>
#include <filesystem>

#include "base/bitmap.h"
#include "base/ini_file.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "preview/gmw_file.h"
#include "separation/profile_fixture.h"
#include "ui/tfprintwiz.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

// Global because the host callback is a plain function pointer without a context argument; SetUp
// sets it back to zero so that tests do not see each other's prints.
int gPrints = 0;
void CountPrint(std::int32_t, std::intptr_t, std::int32_t, std::int32_t) { ++gPrints; }

struct WindowList : ::testing::Test {
  fixture::ScratchFolder Scratch{"winlist"};
  Plugin P;
  uitest::ScriptedScope S;
  std::vector<GmaRecord> Loaded;
  std::unique_ptr<TFWINDOWHOLDER> H;
  void SetUp() override {
    gPrints = 0;
    RegistryStore reg;
    // Points DataDir into the scratch folder, which is where the samples test later looks for its
    // numbered list file.
    StoreSystemFolder(reg, "DataDir", Scratch.Root + "data/");
    KRBitmap* b = NewBitmap(120, 80, 24);
    // The cast keeps the low byte, so the bytes vary instead of forming a flat area: i = 37 gives
    // 259, stored as 3. Varied pixels let two definitions produce visibly different pictures.
    for (int i = 0; i < b->Stride * b->Height; ++i) b->Bits[i] = static_cast<std::uint8_t>(i * 7);
    OwnedBitmap picture(b);
    P.SetPluginPreview(picture.get());
    GmaPreviewLink link;
    link.LoadDefinition = [this](const GmaRecord& r) { Loaded.push_back(r); };
    H = std::make_unique<TFWINDOWHOLDER>(P, link);
    H->show();
  }
  void TearDown() override { H.reset(); }
  // Starts from a reset record, so that only the description and Params[1] differ between
  // definitions, and applies it through the plug-in's colour context. This replaces
  // P.Gma.CurrentGma, which AddCurrent reads.
  void MakeCurrent(const char* desc, double contrast) {
    GmaRecord r{};
    ResetGma(r);
    r.Desc.Assign(desc);
    r.Params[1] = contrast;
    ColourContext cc = P.Colours();
    ApplyJobGma(cc, r);
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const auto* w : H->Windows()) out.push_back(w->Caption().toStdString());
    return out;
  }
  // Matches part of the text and the exact kind, over the messages gathered since the list was
  // last cleared.
  bool Saw(const char* part, MessageKind kind) const {
    for (const auto& m : S.Prompts->Messages)
      if (m.Kind == kind && m.Text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(WindowList, AddNumbersTheDescription) {
  MakeCurrent("Accurate", 0.1);
  H->AddCurrent();
  MakeCurrent("Saturated", 0.2);
  H->AddCurrent();
  MakeCurrent("Photo [3]", 0.3);
  H->AddCurrent();
  // The number is the window's zero-based place, and a bracketed number already in the description
  // is replaced: "Photo [3]" added third becomes "Photo [2]".
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Accurate [0]", "Saturated [1]", "Photo [2]"}));
  EXPECT_EQ(P.Gma.CurrentGma.Desc.Str(), "Photo [2]");
  EXPECT_EQ(H->StatusPanels[0]->text(), "Items: 3");
  EXPECT_TRUE(H->Windows()[2]->Small());
  // Each window keeps its own copy.
  MakeCurrent("Other", 0.9);
  EXPECT_DOUBLE_EQ(H->Windows()[0]->Record().Params[1], 0.1);
}

TEST_F(WindowList, SaveAndOpenRoundTripWithoutTheHiddenWindows) {
  MakeCurrent("A", 0.1);
  H->AddCurrent();
  MakeCurrent("B", 0.2);
  H->AddCurrent();
  MakeCurrent("C", 0.3);
  H->AddCurrent();
  H->Windows()[1]->hide();
  const std::string file = Scratch.Root + "list.gmw";
  H->SaveWindowList(file);
  // The default of -1 tells a missing key apart from a stored count of 0.
  EXPECT_EQ(IniFile(file).ReadInteger("GMA WINDOWS", "COUNT", -1), 2);

  MakeCurrent("Kept", 0.5);
  const GmaRecord kept = P.Gma.CurrentGma;
  H->ClearWindowList();
  EXPECT_TRUE(H->Windows().empty());
  H->OpenWindowList(file);
  // Descriptions keep the numbers they were saved with, so C is second in the list but still reads
  // [2].
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A [0]", "C [2]"}));
  EXPECT_DOUBLE_EQ(H->Windows()[1]->Record().Params[1], 0.3);
  EXPECT_TRUE(H->Windows()[0]->Small());
  // Compares the whole record byte by byte: opening a list must leave the current definition
  // exactly as it was.
  EXPECT_EQ(std::memcmp(&P.Gma.CurrentGma, &kept, sizeof kept), 0);
  // Windows of their own definitions: the pictures differ.
  EXPECT_NE(H->Windows()[0]->Image1->pixmap().toImage(), H->Windows()[1]->Image1->pixmap().toImage());

  // All hidden: COUNT 0, and opening that changes nothing.
  for (auto* w : H->Windows()) w->hide();
  const std::string empty = Scratch.Root + "empty.gmw";
  H->SaveWindowList(empty);
  EXPECT_EQ(IniFile(empty).ReadInteger("GMA WINDOWS", "COUNT", -1), 0);
  H->OpenWindowList(empty);
  EXPECT_TRUE(Saw("This file does not contain any GMA Windows", MessageKind::Warning));
  EXPECT_EQ(H->Windows().size(), 2u);
}

TEST_F(WindowList, DamagedOrForeignFiles) {
  MakeCurrent("A", 0.1);
  H->AddCurrent();
  const std::string file = Scratch.Root + "x.gmw";
  {
    GmaRecord r = P.Gma.CurrentGma;
    // All three records carry the description "A [0]", so in the caption check after the failed
    // open it is the number of entries that shows nothing was added.
    std::vector<GmaRecord> recs(3, r);
    SaveWindowListFile(file, "Other.icc", recs);
  }
  // A damaged definition: a message, the list as it was.
  {
    IniFile ini(file);
    ini.WriteString("GMW_2", "GMA", "x,1,2,3,4,5,0");
    ini.Save();
  }
  H->OpenWindowList(file);
  EXPECT_TRUE(Saw("GMW_2", MessageKind::Error));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A [0]"}));
  // A huge COUNT opens the sections there are, with a word about it; another
  // profile's file opens after the error.
  {
    IniFile ini(file);
    ini.EraseSection("GMW_2");
    ini.WriteString("GMA WINDOWS", "COUNT", "999999999");
    ini.Save();
  }
  // Limits the checks below to messages from the second open.
  S.Prompts->Messages.clear();
  H->OpenWindowList(file);
  EXPECT_TRUE(Saw("999999999", MessageKind::Warning));
  EXPECT_TRUE(Saw("These GMA Windows where created for a different profile!\n\nOther.icc\n", MessageKind::Error));
  EXPECT_EQ(H->Windows().size(), 2u);
}

TEST_F(WindowList, ClicksLoadDefinitionsButNotTheOriginal) {
  MakeCurrent("A", 0.4);
  H->AddCurrent();
  TFGMAWINDOW* original = H->AddOriginal();
  EXPECT_EQ(original->Caption(), "Original");
  EXPECT_FALSE(original->SpeedButton1->isEnabled());
  EXPECT_FALSE(original->Small());
  QTest::mouseClick(original->Image1, Qt::LeftButton);
  // Must be checked before the next click, because Loaded gathers the records from every click.
  EXPECT_TRUE(Loaded.empty());
  QTest::mouseClick(H->Windows()[0]->Image1, Qt::LeftButton);
  // ASSERT stops the test here if nothing was loaded, before Loaded[0] is read.
  ASSERT_EQ(Loaded.size(), 1u);
  EXPECT_DOUBLE_EQ(Loaded[0].Params[1], 0.4);
  EXPECT_EQ(H->StatusPanels[1]->text(), "A [0]");
}

TEST_F(WindowList, ButtonsTilingAndSnapping) {
  EXPECT_TRUE(H->toolload->isEnabled());  // an empty list can be opened into
  EXPECT_FALSE(H->toolsave->isEnabled());
  H->tooldelete->click();
  EXPECT_TRUE(Saw("No Windows to Close!", MessageKind::Information));
  MakeCurrent("A", 0.1);
  TFGMAWINDOW* a = H->AddCurrent();
  TFGMAWINDOW* b = H->AddCurrent();
  EXPECT_TRUE(H->toolsave->isEnabled());
  H->Tile();
  EXPECT_EQ(a->pos(), QPoint(0, 0));
  // Tiling puts the windows side by side, so b starts where a's width ends.
  EXPECT_EQ(b->pos(), QPoint(a->width(), 0));
  H->Cascade();
  EXPECT_EQ(b->pos(), QPoint(50, 50));
  // Dragged by its panel to 4 px right of a's right edge: it lands flush.
  b->move(300, 200);
  QTest::mousePress(b->Panel1, Qt::LeftButton, {}, QPoint(5, 5));
  // The target is where the pointer must be for b to reach x = a's width + 4 and y = 30, plus the
  // 5 px grab offset. With a 200 px wide and b at x 300, that is 200 + 4 - 300 + 5 = -91, which is
  // 96 px left of the grab point and would put b at 204; snapping then closes the last 4 px.
  QTest::mouseMove(b->Panel1, b->Panel1->mapFromParent(QPoint(a->width() + 4 - b->x() + 5, 30 - b->y() + 5)));
  QTest::mouseRelease(b->Panel1, Qt::LeftButton);
  EXPECT_EQ(b->x(), a->x() + a->width());
  // Close all asks first.
  S.Prompts->SetNextAnswer(Answer::No);
  H->tooldelete->click();
  EXPECT_EQ(H->Windows().size(), 2u);
  S.Prompts->SetNextAnswer(Answer::Yes);
  H->tooldelete->click();
  EXPECT_TRUE(H->Windows().empty());
  EXPECT_EQ(H->PlacementOffset(), 0);
}

TEST_F(WindowList, WindowsGoWithTheList) {
  MakeCurrent("A", 0.1);
  // QPointer turns null when its object is destroyed, which shows that the holder takes its
  // windows with it.
  QPointer<TFGMAWINDOW> w = H->AddCurrent();
  H.reset();
  EXPECT_TRUE(w.isNull());
}

TEST_F(WindowList, SamplesPrintIntoDataDirAndSaveTheList) {
  MakeCurrent("A", 0.1);
  H->AddCurrent();
  MakeCurrent("B", 0.2);
  H->AddCurrent();
  P.Host.Callback = CountPrint;
  bool seen = false;
  // Has to be armed before Samples(), which blocks in the wizard's own event loop. A failed ASSERT
  // leaves only the lambda, so seen tells the test body whether the wizard was found.
  uitest::WhenModal([&](QWidget* w) {
    auto* wiz = qobject_cast<Tfprintwiz*>(w);
    ASSERT_NE(wiz, nullptr);
    seen = true;
    EXPECT_EQ(wiz->windowTitle(), "Print GMA Samples (GMW0001.GMW)");
    EXPECT_EQ(wiz->SampleCount(), 2);
    wiz->PrintButton->click();
  });
  EXPECT_TRUE(H->Samples());
  EXPECT_TRUE(seen);
  // Two samples go out in a single print, so the host is called once.
  EXPECT_EQ(gPrints, 1);
  const std::string file = Scratch.Root + "data/GMW0001.GMW";
  EXPECT_EQ(IniFile(file).ReadInteger("GMA WINDOWS", "COUNT", -1), 2);

  // Without a callback nothing is printed, the wizard stays until cancelled
  // and no list is saved.
  P.Host.Callback = nullptr;
  uitest::WhenModal([&](QWidget* w) {
    auto* wiz = qobject_cast<Tfprintwiz*>(w);
    ASSERT_NE(wiz, nullptr);
    wiz->PrintButton->click();
    // The failed print leaves the wizard open, so the test must press Cancel for Samples() to
    // return.
    EXPECT_TRUE(wiz->isVisible());
    wiz->CancelButton->click();
  });
  EXPECT_FALSE(H->Samples());
  EXPECT_FALSE(std::filesystem::exists(Scratch.Root + "data/GMW0002.GMW"));
}

}  // namespace
}  // namespace kr::ui
