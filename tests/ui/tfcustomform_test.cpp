/*
 * Drives the custom settings dialog with simulated mouse and key events and checks what reaches
 * the SettingsBlock behind it. The fixture fills a sample block, binds the form to it and shows
 * the window. The tests then push values in with Fill and take them out with Read, or through a
 * control that commits by itself. Several checks compare whole blocks as bytes, so a write to an
 * unrelated field fails as well as a wrong value.
 */
#include "ui/tfcustomform.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <array>
#include <cstring>

#include "records/page_sizes.h"
#include "ui/tmm_num_edit.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

using Bytes = std::array<std::uint8_t, kSettingsBlockSize>;

// Goes through CopyTo into a zeroed array, which gives two blocks a plain == over the full
// kSettingsBlockSize bytes.
Bytes BytesOf(const SettingsBlock& s) {
  Bytes b{};
  s.CopyTo(b.data());
  return b;
}

// A valid block whose other fields are all set, so a stray write shows.
SettingsBlock SampleBlock() {
  Bytes raw;
  // The pattern wraps at 256: byte 0 is 3, byte 1 is 10, byte 37 is 262 - 256 = 6. As 7 is odd,
  // any 256 neighbouring bytes all differ, so shifted or swapped fields show up.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  SettingsBlock s{};
  s.CopyFrom(raw.data(), raw.size());
  // Runs after the pattern is loaded, so the device fields it sets replace pattern bytes; the
  // assignments below then win over both.
  ResetDeviceSettings(s);
  s.PrinterIndex = 2;
  s.OutputFileName.Assign("/tmp/out.prn");
  s.PageWidth = 500.5f;
  s.PageHeight = 700.25f;
  return s;
}

// Member order matters: Form is built from Block, and its controls later write to that same Block,
// so Block must be declared before Form and outlive it.
class CustomForm : public ::testing::Test {
 protected:
  uitest::ScriptedScope Scope;
  SettingsBlock Block = SampleBlock();
  Tfcustomform Form{Block};

  void SetUp() override {
    Form.adjustSize();
    Form.show();
    // Simulated clicks need a window with real geometry. A failed ASSERT here keeps the test body
    // from running at all.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  }

  void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  void ClickRow(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    // visualItemRect gives viewport coordinates, so a row scrolled out of view would have its
    // centre outside the area being clicked. The row must exist, as `item` is used unchecked.
    list->scrollToItem(item);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }
  // Types `text` over the box and finishes with Enter.
  void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    // Delete empties the box even when `text` is empty; keyClicks would then send nothing and the
    // old value would stay.
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
};

TEST_F(CustomForm, PagesControlsAndNames) {
  EXPECT_EQ(Form.PageSizePage->windowTitle(), "Page Size");
  EXPECT_EQ(Form.PropertiesPage->windowTitle(), "Properties");
  EXPECT_EQ(Form.lbltitle->text(), "Custom Properties");
  EXPECT_EQ(Form.lbldriver->text(), "Roland CJ70 Series Driver (Spot Color2)");
  EXPECT_EQ(Form.rbportriat->text(), "Portriat");
  EXPECT_EQ(Form.rblandscape->text(), "&Landscape");
  EXPECT_FALSE(Form.cbcutmedia->isEnabled());
  EXPECT_FALSE(Form.edinkset->isEnabled());
  // Rows count from 0 and carry their own index as label, so five ink sets cover 0 to 4 and a
  // stored 7 has no row.
  ASSERT_EQ(Form.lbinkset->count(), 5);
  EXPECT_EQ(Form.lbinkset->item(1)->text(), "1.   6 Color CMYK+Or+Gr");
  ASSERT_EQ(Form.lbdotstyle->count(), 6);
  EXPECT_EQ(Form.lbdotstyle->item(5)->text(), "5.  V3");
  ASSERT_EQ(Form.lbstandardsizes->count(), 42);
  EXPECT_EQ(Form.lbstandardsizes->item(0)->text(), "ANSI A");
  for (QWidget* w : std::initializer_list<QWidget*>{Form.lbinkset, Form.imginkset, Form.lbdotstyle, Form.edpasses,
                                                    Form.edxdpi, Form.edydpi, Form.edinkset, Form.lbstandardsizes,
                                                    Form.edpagewidth, Form.edpageheight}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_FALSE(w->accessibleName().isEmpty());
    // Looking the widget up by object name must give the same pointer, which fails if a name is
    // unset or an earlier child already uses it.
    EXPECT_EQ(Form.findChild<QWidget*>(w->objectName()), w);
  }
  EXPECT_EQ(Form.edpagewidth->NumberFormat(), LengthUnit::uin);  // inches by default
}

// Clicks through the size table once per orientation. Landscape expects the table's width in the
// height box and the reverse.
TEST_F(CustomForm, EveryStandardSizeSetsTheTablesWidthAndHeight) {
  for (bool portrait : {true, false}) {
    (portrait ? Form.rbportriat : Form.rblandscape)->setChecked(true);
    for (int row = 0; row < kStandardPageSizeCount; ++row) {
      const StandardPageSize& size = kStandardPageSizes[row];
      SCOPED_TRACE(std::string(size.Name) + (portrait ? " portrait" : " landscape"));
      // Start values are set before the click, so a row that writes nothing can be told from one
      // that does. Both are exact in a float, which lets the "Custom" row be compared with
      // EXPECT_EQ.
      Form.edpagewidth->SetValue(12.5f);
      Form.edpageheight->SetValue(34.5f);
      ClickRow(Form.lbstandardsizes, row);
      if (size.Unit == 0) {  // "Custom" changes nothing
        EXPECT_EQ(Form.edpagewidth->Value(), 12.5f);
        EXPECT_EQ(Form.edpageheight->Value(), 34.5f);
        continue;
      }
      // The boxes hold millimetres. An inch size of 8.5 by 11 becomes 215.9 by 279.4; a metric
      // size is taken as it is. The product is formed in double and then narrowed, and the exact
      // comparison below needs the form to round the same way.
      const double f = size.Unit == 'i' ? 25.4 : 1.0;
      const float w = static_cast<float>(size.W * f), h = static_cast<float>(size.H * f);
      EXPECT_EQ(Form.edpagewidth->Value(), portrait ? w : h);
      EXPECT_EQ(Form.edpageheight->Value(), portrait ? h : w);
    }
  }
  // The loop ends in landscape, so portrait must be set again before row 0 is chosen.
  Form.rbportriat->setChecked(true);
  ClickRow(Form.lbstandardsizes, 0);
  EXPECT_FLOAT_EQ(Form.edpagewidth->Value(), 215.9f);
  EXPECT_FLOAT_EQ(Form.edpageheight->Value(), 279.4f);
  Click(Form.rblandscape);  // a change of orientation swaps the values
  EXPECT_FLOAT_EQ(Form.edpagewidth->Value(), 279.4f);
  EXPECT_FLOAT_EQ(Form.edpageheight->Value(), 215.9f);
}

// A round trip: Fill shows a block, Read writes into another one, and the two must match byte for
// byte. The cases include ink sets 7, 12 and -1, which have no list row, and lengths such as
// 3333.333 that must not lose digits through the inch display.
TEST_F(CustomForm, FillThenReadLeavesTheBlockByteIdentical) {
  struct Case {
    std::uint8_t Model42, Roll;
    int Ink, Dot, Passes, X, Y;
    float W, H;
  } cases[] = {
      {0, 1, 0, 0, 4, 360, 360, 1257.0f, 0.0f},      {1, 0, 4, 5, 8, 720, 1440, 215.9f, 279.4f},
      {1, 1, 7, 3, 2, 180, 180, 1066.0f, 0.0f},      {0, 0, 12, 1, 64, 9600, 1, 0.1f, 3333.333f},
      {0, 1, -1, 2, 1, 1, 9600, 1320.0f, 25.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ink);
    SettingsBlock s = SampleBlock();
    s.Model42Inch = c.Model42;
    s.RollMedia = c.Roll;
    s.InkSet = c.Ink;
    s.DotStyle = c.Dot;
    s.Passes = c.Passes;
    s.XResolution = c.X;
    s.YResolution = c.Y;
    s.PageWidth = c.W;
    s.PageHeight = c.H;
    const Bytes before = BytesOf(s);
    Form.Fill(s);
    for (bool mm : {false, true}) {  // the unit shown changes nothing read
      (mm ? Form.rbmillimetre : Form.rbinch)->setChecked(true);
      // Starts from a fresh sample and not from `s`, so page sizes like 1257 by 0 can only come
      // from the dialog; the sample itself holds 500.5 by 700.25.
      SettingsBlock out = SampleBlock();
      out.PrinterIndex = s.PrinterIndex;
      std::string why;
      ASSERT_TRUE(Form.Read(out, &why)) << why;
      EXPECT_EQ(BytesOf(out), before);
    }
  }
}

TEST_F(CustomForm, InkSetOutsideTheListShowsInTheBoxOnly) {
  Block.InkSet = 7;
  Form.Fill(Block);
  EXPECT_EQ(Form.lbinkset->currentRow(), -1);
  EXPECT_TRUE(Form.lbinkset->selectedItems().isEmpty());
  EXPECT_EQ(Form.edinkset->text(), "7");
  EXPECT_TRUE(Form.imginkset->pixmap().isNull());
  // Going from 7 back to 3 shows that a block without a matching row does not leave the list or
  // the picture stuck empty.
  Block.InkSet = 3;
  Form.Fill(Block);
  EXPECT_EQ(Form.lbinkset->currentRow(), 3);
  EXPECT_EQ(Form.imginkset->pixmap().size(), QSize(105, 21));
  ClickRow(Form.lbinkset, 1);  // a choice copies its index and re-reads
  EXPECT_EQ(Form.edinkset->text(), "1");
  EXPECT_EQ(Block.InkSet, 1);
}

TEST_F(CustomForm, PresetButtonsAndCustomApplyTheirModes) {
  struct Case {
    const char* Mode;  // button or, for CUSTOM, the call the dialog makes
    int X, Y, Passes, Dot;
  } cases[] = {{"DRAFT", 180, 180, 2, 0}, {"NORMAL", 360, 360, 4, 0}, {"HIRES", 360, 360, 4, 0},
               {"CUSTOM", 720, 1440, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    // None of the three preset buttons gives these values, so a button that does nothing fails.
    // CUSTOM expects exactly these values back, which means it keeps the mode as it stands.
    Block.XResolution = 720;
    Block.YResolution = 1440;
    Block.Passes = 8;
    Block.DotStyle = 3;
    Form.Fill(Block);
    const std::string mode = c.Mode;
    if (mode == "DRAFT")
      Click(Form.btndraft);
    else if (mode == "NORMAL")
      Click(Form.btnnormal);
    else if (mode == "HIRES")
      Click(Form.btnhires);
    else
      EXPECT_TRUE(Form.ApplyPrintMode(mode));
    EXPECT_EQ(Block.XResolution, c.X);
    EXPECT_EQ(Block.YResolution, c.Y);
    EXPECT_EQ(Block.Passes, c.Passes);
    EXPECT_EQ(Block.DotStyle, c.Dot);
    EXPECT_EQ(Form.edxdpi->text().toInt(), c.X);  // the dialog is refilled
    EXPECT_EQ(Form.edpasses->text().toInt(), c.Passes);
    EXPECT_EQ(Form.lbdotstyle->currentRow(), c.Dot);
    EXPECT_STREQ(Block.OutputFileName.Str().c_str(), "/tmp/out.prn");
  }
}

TEST_F(CustomForm, ARefusedNumberKeepsTheBlockAndSaysWhy) {
  const char* bad[] = {"", "abc", "0", "-360", "99999", "7.5"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Refilling puts a good number back in the box, so each bad text is judged alone and not on
    // top of the one before.
    Form.Fill(Block);
    const Bytes before = BytesOf(Block);
    Form.edpagewidth->SetValue(1000.0f);  // an edit not yet read is not lost either
    Type(Form.edxdpi, QString::fromLatin1(text));
    EXPECT_EQ(BytesOf(Block), before);
    EXPECT_TRUE(Form.ErrorText().contains("X Dpi")) << Form.ErrorText().toStdString();
    EXPECT_EQ(Form.lblerror->text(), Form.ErrorText());
    EXPECT_EQ(Form.edxdpi->text(), QString::fromLatin1(text));  // the typing stays to be mended
    EXPECT_EQ(Form.edpagewidth->Value(), 1000.0f);
    // Read must be all or nothing: the width edit of 1000 is valid, yet it may not reach `other`
    // while the resolution is refused.
    SettingsBlock other = Block;
    std::string why;
    EXPECT_FALSE(Form.Read(other, &why));
    EXPECT_NE(why.find("X Dpi"), std::string::npos);
    EXPECT_EQ(BytesOf(other), before);
    EXPECT_FALSE(Form.ApplyPrintMode("DRAFT"));  // nothing is applied over it
    EXPECT_EQ(BytesOf(Block), before);
  }
  // Builds on the last round of the loop: the width box still holds 1000, so this one Enter
  // commits both the resolution and the width.
  Type(Form.edxdpi, "720");  // mended, it commits with the rest
  EXPECT_TRUE(Form.ErrorText().isEmpty());
  EXPECT_EQ(Block.XResolution, 720);
  EXPECT_EQ(Block.PageWidth, 1000.0f);
  EXPECT_EQ(Block.PrinterIndex, 2);
  EXPECT_STREQ(Block.OutputFileName.Str().c_str(), "/tmp/out.prn");
}

TEST_F(CustomForm, ModelButtonsSetTheModelsWidth) {
  struct Case {
    bool From42;
    bool Click42;
    float Width;
  } cases[] = {{true, false, 1320.0f}, {false, true, 1066.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    Block.Model42Inch = c.From42;
    // Starting from sheet media makes the switch to roll visible, and starting from the other
    // model makes the click a real change.
    Block.RollMedia = 0;
    Form.Fill(Block);
    Click(c.Click42 ? Form.rb42inch : Form.rb52inch);
    EXPECT_TRUE(Form.rbroll->isChecked());
    EXPECT_EQ(Form.edpagewidth->Value(), c.Width);
    EXPECT_EQ(Form.edpageheight->Value(), 0.0f);
    ASSERT_TRUE(Form.Read(Block));
    EXPECT_EQ(Block.PageWidth, c.Width);
    EXPECT_EQ(Block.Model42Inch, c.Click42 ? 1 : 0);
    EXPECT_EQ(Block.RollMedia, 1);
  }
  // 52 inches are 1320.8 mm, so the model's width may not exceed its nominal size.
  EXPECT_LE(kModel52InchWidthMm, 52 * 25.4f);
}

TEST_F(CustomForm, FillingReadsNothingAndSheetColoursTheHeightEdit) {
  int reads = 0;
  // The hook stands in for the commit step: it counts the call, then reads the dialog into Block
  // itself and passes the result on.
  Form.OnReadDialog = [&] {
    ++reads;
    return Form.Read(Block);
  };
  Block.XResolution = 180;
  Block.RollMedia = 0;
  Form.Fill(Block);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(Form.edpageheight->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  Click(Form.rbroll);
  EXPECT_EQ(Form.edpageheight->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
  Type(Form.edpasses, "3");
  // Still 1 after Fill, the click on roll and the typed number, so only the Enter caused a read.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Block.Passes, 3);
  Click(Form.btnupdate);
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace kr::ui
