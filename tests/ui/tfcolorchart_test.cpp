/*
 * Tests the colour chart dialog against a scratch profile folder, with a recording function in
 * place of the host's print callback. One part checks that the colour names, hue angle and strip
 * follow one another. The rest calls PrintClick, which asks for a name, then whether to print,
 * then whether to save, and before overwriting a list whether to replace it. Scripted answers are
 * used in the order they were queued, so they must match that sequence.
 */
#include "ui/tfcolorchart.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "base/ini_file.h"
#include "graphics/colour_chart.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "separation/profile_fixture.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

// What the host's callback last received, and how often it was called.
struct Printed {
  int Calls = 0, Kind = 0, X = 0, Y = 0, Width = 0, Height = 0;
  int FirstBlue = 0;  // the encoded white of the sheet's corner
};
// Global because the callback is a plain function with no argument for a context; SetUp clears it
// before each test.
Printed gPrinted;
void HostPrint(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y) {
  // The bitmap's address travels as an integer. Its size and first byte are copied during the
  // call, and the pointer is not kept.
  const auto* b = reinterpret_cast<const KRBitmap*>(value);
  gPrinted = {gPrinted.Calls + 1, kind, x, y, b->Width, b->Height, b->Bits[0]};
}

struct ChartDialog : ::testing::Test {
  // Members are built in the order declared, so the scratch folder exists before the plug-in is
  // constructed and is removed after it is gone.
  fixture::ScratchFolder Scratch{"chartdlg"};
  Plugin P;
  uitest::ScriptedScope S;
  void SetUp() override {
    gPrinted = {};
    RegistryStore reg;
    // Points the stored profile folder at the scratch one, so the dialog saves its lists where
    // ListFile looks.
    StoreSystemFolder(reg, "ProfileDir", Scratch.Profiles);
  }
  std::string ListFile(const std::string& name) const { return Scratch.Profiles + "ColorCharts/" + name + ".ini"; }
};

TEST_F(ChartDialog, NamesAndHuesFollowEachOther) {
  Tfcolorchart d(P);
  EXPECT_EQ(d.StandardColors->currentText(), "Maroon");  // hue 0
  d.HueAngle->setValue(350);
  EXPECT_EQ(d.StandardColors->currentText(), "Magenta");
  d.StandardColors->setCurrentIndex(7);
  // setCurrentIndex does not emit `activated`, which Qt keeps for a choice by the user, so the
  // signal is sent by hand.
  emit d.StandardColors->activated(7);
  EXPECT_DOUBLE_EQ(d.Hue(), 197.87);
  EXPECT_EQ(d.StandardColors->currentText(), "Cyan");
  EXPECT_EQ(d.Status->text(), "Cyan (198)  Cusp C*=100");  // no gamut loaded
  EXPECT_FALSE(d.Chart->Image().isNull());
  // Dragging the strip to its middle chooses 180 degrees; the chart follows on release.
  const QImage before = d.Chart->Image();
  // At a width of 360 one pixel is one degree, so x = 180 means hue 180.
  d.Strip->resize(360, 24);
  QTest::mousePress(d.Strip, Qt::LeftButton, {}, QPoint(90, 10));
  QTest::mouseMove(d.Strip, QPoint(180, 10));
  EXPECT_DOUBLE_EQ(d.Hue(), 180);
  EXPECT_EQ(d.Chart->Image(), before);  // not redrawn while dragging
  QTest::mouseRelease(d.Strip, Qt::LeftButton, {}, QPoint(180, 10));
  EXPECT_NE(d.Chart->Image(), before);
}

TEST_F(ChartDialog, PrintSavesTheListAndAsksBeforeReplacing) {
  P.Host.Callback = HostPrint;
  Tfcolorchart d(P);
  // A name that would leave the folder is refused; nothing is drawn or saved.
  S.Prompts->SetNextText("../x");
  d.PrintClick();
  // Exactly one message, the error: neither the print nor the save question was reached.
  ASSERT_EQ(S.Prompts->Messages.size(), 1u);
  EXPECT_EQ(S.Prompts->Messages[0].Kind, MessageKind::Error);
  // Seen from ColorCharts/, "../x" would land directly in the profile folder.
  EXPECT_FALSE(std::filesystem::exists(Scratch.Profiles + "x.ini"));
  EXPECT_EQ(gPrinted.Calls, 0);

  S.Prompts->Messages.clear();
  S.Prompts->SetNextText("Chart1");
  S.Prompts->SetNextAnswer(Answer::Yes);  // print
  S.Prompts->SetNextAnswer(Answer::Yes);  // save
  d.PrintClick();
  EXPECT_EQ(gPrinted.Calls, 1);
  EXPECT_EQ(gPrinted.Kind, 2);
  EXPECT_EQ(gPrinted.X, 100);
  EXPECT_EQ(gPrinted.Y, 100);
  EXPECT_EQ(gPrinted.Width, 810);
  EXPECT_EQ(gPrinted.Height, 1035);
  EXPECT_EQ(gPrinted.FirstBlue, 255);  // L* 100 of the encoded white
  const ChartList list = ReadChartList(ListFile("Chart1"));
  EXPECT_EQ(list.ChartName, "Chart1");
  EXPECT_EQ(list.Colours.size(), 320u);

  // Again under the same name: "No" keeps the old file, "Yes" replaces it.
  std::ofstream(ListFile("Chart1"), std::ios::app) << "; marker\n";
  // The marker appended above exists only in the old file, so finding it later means the file was
  // kept, and missing it means the file was written anew.
  S.Prompts->SetNextText("Chart1");
  S.Prompts->SetNextAnswer(Answer::No);   // print
  S.Prompts->SetNextAnswer(Answer::Yes);  // save
  S.Prompts->SetNextAnswer(Answer::No);   // replace
  d.PrintClick();
  std::string text;
  ReadWholeFile(ListFile("Chart1"), text);
  EXPECT_NE(text.find("; marker"), std::string::npos);
  EXPECT_NE(S.Prompts->Messages.back().Text.find("already exists"), std::string::npos);
  S.Prompts->SetNextText("Chart1");
  S.Prompts->SetNextAnswer(Answer::No);
  S.Prompts->SetNextAnswer(Answer::Yes);
  S.Prompts->SetNextAnswer(Answer::Yes);
  d.PrintClick();
  ReadWholeFile(ListFile("Chart1"), text);
  EXPECT_EQ(text.find("; marker"), std::string::npos);
  // Both later rounds answered No to printing, so the count stays at 1 although the list was saved
  // again: printing and saving are decided separately.
  EXPECT_EQ(gPrinted.Calls, 1);
}

// The host's callback is left unset here, so agreeing to print can only end in a warning.
TEST_F(ChartDialog, NoCallbackIsReported) {
  Tfcolorchart d(P);
  S.Prompts->SetNextText("Chart2");
  S.Prompts->SetNextAnswer(Answer::Yes);  // print
  S.Prompts->SetNextAnswer(Answer::No);   // do not save
  d.PrintClick();
  bool warned = false;
  // The questions are recorded along with the notices, so the whole list is searched rather than
  // its last entry.
  for (const auto& m : S.Prompts->Messages) warned |= m.Kind == MessageKind::Warning;
  EXPECT_TRUE(warned);
  EXPECT_FALSE(std::filesystem::exists(ListFile("Chart2")));
}

TEST_F(ChartDialog, EmptyNameStops) {
  Tfcolorchart d(P);
  S.Prompts->SetNextText(std::string());
  d.PrintClick();  // an empty answer stops
  // No message at all: an empty name ends the command quietly, unlike "../x", which is reported as
  // an error.
  EXPECT_TRUE(S.Prompts->Messages.empty());
}

}  // namespace
}  // namespace kr::ui
