/*
 * Walks the profile request wizard with synthetic key and mouse events and checks both its widgets
 * and the ProfileRequest it fills in. Most tests build the dialog on a prefilled record and the
 * path of the answers file, type the two required details, press Next up to the last page, where
 * arrival runs Submit, and read the record back through Request(). Two tests go through
 * RunProfileWizard instead, one of them with a callback that operates the modal dialog. The
 * answers file links one run to the next: OK writes it, and a dialog opened later on the same path
 * starts from it.
 */
#include "ui/tfprofilewiz.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest/QTest>
#include <filesystem>

#include "profiles/request_record.h"
#include "separation/profile_fixture.h"
#include "ui/qt_app.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;
using uitest::WhenModal;

// The record both callers prefill before running the wizard.
ProfileRequest Prefilled() {
  ProfileRequest r;
  // CUSTOM belongs to none of the Draft, Normal and Hires buttons, so a test can tell the record's
  // own value from one a button has set.
  r.Set(RequestField::Resolution, "CUSTOM");
  r.Set(RequestField::InkSetName, "CMYK+OrGr");
  r.Set(RequestField::PrinterType, "ROLAND_CJ70");
  r.Set(RequestField::PrinterModel, "Roland CJ70 Series Driver V1.0");
  return r;
}

class ProfileWizard : public ::testing::Test {
 protected:
  uitest::ScriptedScope Scope;
  fixture::ScratchFolder Scratch{"profwiz"};
  // Also the place where RunProfileWizard is expected to leave its answers, as the test that calls
  // it looks for the file here.
  std::string Answers() const { return ProfileWizardFile(); }

  // Types `text` key by key (also characters that have no key of their own).
  void Type(QLineEdit* e, const QString& text) {
    // Remembered or earlier text would otherwise stay in front of what is typed; with an empty
    // `text` the box simply ends up empty.
    e->clear();
    e->setFocus();
    for (QChar ch : text) {
      // Key code 0 with a text still inserts, because a line edit takes the characters from the
      // event's text. That is how ü or a dash gets in without a key of its own.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &press);
      QApplication::sendEvent(e, &release);
    }
  }
  // Call it before ToSubmit: the summary and the state of OK are worked out on arrival at the last
  // page.
  void Fill(Tfprofilewiz& f, const QString& name, const QString& email) {
    Type(f.edbusinessname, name);
    Type(f.edemail, email);
  }
  // Relies on Next being disabled on the last page, which is what ends the loop. From page 2 it
  // clicks three times; on page 5 it does nothing, so Submit is not run again.
  void ToSubmit(Tfprofilewiz& f) {
    while (f.btnnext->isEnabled()) QTest::mouseClick(f.btnnext, Qt::LeftButton);
  }
};

TEST_F(ProfileWizard, SixPagesWalkedWithNextAndBackAndTabs) {
  Tfprofilewiz f(Prefilled(), nullptr, Answers());
  f.show();
  EXPECT_EQ(f.windowTitle(), "Profile Maker Wizard");
  const QStringList pages{"Information", "Your Details", "Printer Model", "Ink/Ribbon", "Media", "Submit"};
  ASSERT_EQ(f.PageControl1->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.PageControl1->tabText(i), pages[i]);
  EXPECT_TRUE(f.btnnext->isDefault());
  EXPECT_FALSE(f.btnhelp->isEnabled());
  // One row is a button to press, then the expected page and the expected state of Back and Next.
  // The null button in the first row checks the dialog as it opens, before a click.
  struct Step {
    QPushButton* press;
    int page;
    bool back, next;
  } steps[] = {{nullptr, 0, false, true},     {f.btnnext, 1, true, true}, {f.btnnext, 2, true, true},
               {f.btnback, 1, true, true},    {f.btnnext, 2, true, true}, {f.btnnext, 3, true, true},
               {f.btnnext, 4, true, true},    {f.btnnext, 5, true, false}, {f.btnback, 4, true, true}};
  for (const Step& s : steps) {
    if (s.press) QTest::mouseClick(s.press, Qt::LeftButton);
    EXPECT_EQ(f.PageControl1->currentIndex(), s.page);
    EXPECT_EQ(f.btnback->isEnabled(), s.back) << s.page;
    EXPECT_EQ(f.btnnext->isEnabled(), s.next) << s.page;
  }
  // A tab click onto the last page runs Submit as well; back on the first page Back is off.
  f.memosummary->clear();
  // The walk above had already been on page 5 and filled the memo, so it was emptied first: text
  // found now must come from this second arrival.
  f.PageControl1->setCurrentIndex(5);
  EXPECT_EQ(f.memosummary->toPlainText().toStdString(), kRequestIncompleteText);
  EXPECT_FALSE(f.btnnext->isEnabled());
  f.PageControl1->setCurrentIndex(0);
  EXPECT_FALSE(f.btnback->isEnabled());
}

TEST_F(ProfileWizard, OpensOnTheRecordAndTheModeButtonsSetTheResolution) {
  ProfileRequest r = Prefilled();
  r.Set(RequestField::MediaType, "LUSTRE");  // not one of the three
  r.Set(RequestField::InkType, "Dye");
  Tfprofilewiz f(r, nullptr, Answers());
  f.show();
  EXPECT_TRUE(f.rbnormal->isChecked());
  EXPECT_EQ(f.lblresolution->text(), "CUSTOM");
  EXPECT_FALSE(f.rbcustom->isVisibleTo(&f));
  EXPECT_EQ(f.cbmediatype->currentText(), "GLOSS");
  EXPECT_EQ(f.cbinktype->currentText(), "Dye");
  EXPECT_EQ(f.edinkset->text(), "CMYK+OrGr");
  EXPECT_TRUE(f.edinkset->isReadOnly());
  EXPECT_EQ(f.lblprintertype->text(), "ROLAND_CJ70");
  EXPECT_EQ(f.cbprintermodel->currentText(), "Roland CJ70 Series Driver V1.0");
  Fill(f, "Acme Signs", "ops@acme.example");
  ToSubmit(f);
  // The checked Normal button does not count as a choice. CUSTOM passes through Submit untouched
  // until a mode button is clicked.
  EXPECT_EQ(f.Request().Get(RequestField::Resolution), "CUSTOM");
  // Unlike the resolution, an unlisted media type is not kept: LUSTRE went in and the box's
  // fallback comes out.
  EXPECT_EQ(f.Request().Get(RequestField::MediaType), "GLOSS");
  // Normal comes last because it starts out checked; after Draft and Hires it is unchecked again,
  // so its click is a real change.
  for (auto [button, mode] : {std::pair{f.rbdraft, "DRAFT"}, {f.rbhires, "HIRES"}, {f.rbnormal, "NORMAL"}}) {
    f.PageControl1->setCurrentIndex(2);
    QApplication::processEvents();  // the page is laid out before it takes a click
    // On the button's indicator: a radio button takes clicks on its indicator and caption only.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    EXPECT_EQ(f.lblresolution->text(), mode);
    ToSubmit(f);
    EXPECT_EQ(f.Request().Get(RequestField::Resolution), mode);
  }
  // Record texts are plain text on the labels and come back unchanged.
  r.Set(RequestField::PrinterType, "<b>CJ70</b>");
  Tfprofilewiz h(r, nullptr, Answers());
  EXPECT_EQ(h.lblprintertype->textFormat(), Qt::PlainText);
  // Called directly, without showing the dialog or filling in the required details; the printer
  // type still has to come back as it was.
  h.Submit();
  EXPECT_EQ(h.Request().Get(RequestField::PrinterType), "<b>CJ70</b>");
  // A record already at a mode opens with its button checked.
  r.Set(RequestField::Resolution, "HIRES");
  Tfprofilewiz g(r, nullptr, Answers());
  EXPECT_TRUE(g.rbhires->isChecked());
}

TEST_F(ProfileWizard, OkNeedsBothTheBusinessNameAndTheEmail) {
  struct Case {
    const char* name;
    const char* email;
    bool ok;
  } cases[] = {{"", "ops@acme.example", false}, {"Acme Signs", "", false}, {"", "", false},
               {"Acme Signs", "ops@acme.example", true}};
  for (const Case& c : cases) {
    // OK is not pressed in this test, so no answers are stored and the next case starts with blank
    // details.
    Tfprofilewiz f(Prefilled(), nullptr, Answers());
    f.show();
    Fill(f, c.name, c.email);
    ToSubmit(f);
    EXPECT_EQ(f.btnok->isEnabled(), c.ok) << c.name << "/" << c.email;
    const std::string summary = f.memosummary->toPlainText().toStdString();
    if (c.ok) {
      // The memo must equal the text built from the same record. The checks below then pin the
      // layout: a label padded to 14 characters, a tab, the value.
      EXPECT_EQ(summary, *RequestSummary(f.Request()));
      EXPECT_EQ(summary.substr(0, summary.find('\n')), "Name          \tAcme Signs");
      EXPECT_NE(summary.find("\nEmail         \tops@acme.example\n"), std::string::npos);
      EXPECT_NE(summary.find("\nResolution    \tCUSTOM\n"), std::string::npos);
    } else {
      EXPECT_EQ(summary, kRequestIncompleteText);
    }
  }
}

// Two limits apply one after the other: the box stops at 40 characters, then the record holds at
// most 40 bytes of UTF-8.
TEST_F(ProfileWizard, TextsAreCutTo40CharactersAndStoredAsUtf8OnACharacterBoundary) {
  Tfprofilewiz f(Prefilled(), nullptr, Answers());
  f.show();
  const QString street = QString(45, QLatin1Char('s'));
  Type(f.edstreet, street);
  EXPECT_EQ(f.edstreet->text().size(), 40);
  // 39 characters, 49 bytes in UTF-8: what fits in 40 bytes, ending on a whole character.
  const QString name = QString::fromUtf8("Zürcher Grafik Wörkshop — Søren Ærø Ltd");
  Type(f.edbusinessname, name);
  EXPECT_EQ(f.edbusinessname->text(), name);
  Type(f.edemail, "ops@acme.example");
  ToSubmit(f);
  ASSERT_TRUE(f.btnok->isEnabled());
  EXPECT_EQ(f.Request().Get(RequestField::StreetAddress), std::string(40, 's'));
  const std::string stored = f.Request().Get(RequestField::BusinessName);
  const std::string utf8 = name.toStdString();
  EXPECT_LE(stored.size(), 40u);
  // The longest character in the name is the three-byte dash, so backing off from a split
  // character costs at most two of the 40 bytes.
  EXPECT_GE(stored.size(), 38u);
  EXPECT_EQ(utf8.substr(0, stored.size()), stored);
  // A UTF-8 continuation byte has 10 as its top bits, so a masked value of 0x80 would mean the
  // first byte left out belongs to a character already begun. Here the first 40 bytes end with the
  // r of "Ærø" and the next byte, 0xC3, starts the ø.
  EXPECT_NE(static_cast<unsigned char>(utf8[stored.size()]) & 0xC0, 0x80) << "cut inside a character";
  // The record's first byte is the length of the business name, counted in bytes rather than
  // characters.
  EXPECT_EQ(f.Request().Bytes[0], stored.size());
}

TEST_F(ProfileWizard, SubmitAddsTypedEntriesToSortedListsAndOkRemembersThem) {
  {
    Tfprofilewiz f(Prefilled(), nullptr, Answers());
    f.show();
    Fill(f, "Acme Signs", "ops@acme.example");
    Type(f.edphone, "+44 20 7946 0000");
    f.cbprintermodel->setEditText("hp designjet 5000");  // already there in capitals
    f.cbinkmaker->setEditText("Zeta Inks");
    f.cbmediamaker->setEditText("");
    f.cbmediadesc->setEditText("Backlit Film");
    ToSubmit(f);
    ASSERT_TRUE(f.btnok->isEnabled());
    // The record keeps the spelling that was typed, while the box switches to the entry it matched
    // without regard to case, so the list does not grow.
    EXPECT_EQ(f.Request().Get(RequestField::PrinterModel), "hp designjet 5000");
    EXPECT_EQ(f.cbprintermodel->currentText(), "HP DESIGNJET 5000");
    EXPECT_EQ(f.cbprintermodel->count(), static_cast<int>(DefaultPrinterModels().size()));
    EXPECT_EQ(f.cbinkmaker->count(), 1);
    EXPECT_EQ(f.cbmediamaker->count(), 0) << "an empty box adds nothing";
    EXPECT_EQ(f.cbmediadesc->count(), static_cast<int>(DefaultMediaDescriptions().size()) + 1);
    // Read through the index, since the text of an editable box could match without the new entry
    // being selected.
    EXPECT_EQ(f.cbmediadesc->itemText(f.cbmediadesc->currentIndex()), "Backlit Film");
    EXPECT_EQ(f.cbmediadesc->itemText(1), "Backlit Film") << "sorted after Acrylic";
    EXPECT_FALSE(fs::exists(Answers())) << "nothing is remembered before OK";
    QTest::mouseClick(f.btnok, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
  }
  ASSERT_TRUE(fs::exists(Answers()));
  struct stat st{};
  ASSERT_EQ(::stat(Answers().c_str(), &st), 0);
  // The file holds contact details, so its owner alone may read and write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next run starts with the remembered details and lists.
  Tfprofilewiz g(Prefilled(), nullptr, Answers());
  EXPECT_EQ(g.edbusinessname->text(), "Acme Signs");
  EXPECT_EQ(g.edphone->text(), "+44 20 7946 0000");
  EXPECT_EQ(g.edemail->text(), "ops@acme.example");
  EXPECT_GE(g.cbinkmaker->findText("Zeta Inks"), 0);
  EXPECT_GE(g.cbmediadesc->findText("Backlit Film"), 0);
  // The lists are remembered, but not which ink maker was picked last time.
  EXPECT_TRUE(g.cbinkmaker->currentText().isEmpty());
}

TEST_F(ProfileWizard, OkHandsTheAnswersToTheCallerAndCancelLeavesTheRecord) {
  // Cancel has to go first: the OK pass creates the answers file whose absence the Cancel pass
  // checks.
  for (bool ok : {false, true}) {
    ProfileRequest r = Prefilled();
    const ProfileRequest before = r;
    bool seen = false;
    // Registered before RunProfileWizard, which does not return until the dialog has closed.
    // `seen` proves the callback ran; without it the checks inside could be skipped unnoticed.
    WhenModal([&](QWidget* w) {
      auto* f = qobject_cast<Tfprofilewiz*>(w);
      ASSERT_NE(f, nullptr);
      seen = true;
      Fill(*f, "Acme Signs", "ops@acme.example");
      Type(f->edmediacode, "MC-7");
      ToSubmit(*f);
      QTest::mouseClick(ok ? f->btnok : f->btncancel, Qt::LeftButton);
    });
    EXPECT_EQ(RunProfileWizard(r), ok);
    EXPECT_TRUE(seen);
    if (ok) {
      EXPECT_EQ(r.Get(RequestField::BusinessName), "Acme Signs");
      EXPECT_EQ(r.Get(RequestField::MediaCode), "MC-7");
      EXPECT_EQ(r.Get(RequestField::PrinterType), "ROLAND_CJ70");
      EXPECT_TRUE(fs::exists(Answers()));
    } else {
      EXPECT_EQ(r.Bytes, before.Bytes);
      EXPECT_FALSE(fs::exists(Answers())) << "Cancel remembers nothing";
    }
  }
  EXPECT_TRUE(Scope.Prompts->Messages.empty());
}

TEST_F(ProfileWizard, WithoutAnOperatorItIsCancelledAndSaysWhy) {
  // The switch is a free function and not part of the fixture, so the test turns it on again
  // itself, right after the one call that needs it off.
  SetOffscreenFormsAllowed(false);
  ProfileRequest r = Prefilled();
  const ProfileRequest before = r;
  EXPECT_FALSE(RunProfileWizard(r));
  SetOffscreenFormsAllowed(true);
  EXPECT_EQ(r.Bytes, before.Bytes);
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  EXPECT_FALSE(Scope.Prompts->Messages[0].Text.empty());
}

TEST_F(ProfileWizard, AnswersThatCannotBeSavedStillAcceptTheOrder) {
  fs::create_directories(Answers());  // a folder where the file belongs
  Tfprofilewiz f(Prefilled(), nullptr, Answers());
  f.show();
  Fill(f, "Acme Signs", "ops@acme.example");
  ToSubmit(f);
  // Failing to remember the answers costs a warning and no more: the dialog still closes as
  // accepted.
  QTest::mouseClick(f.btnok, Qt::LeftButton);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  EXPECT_EQ(Scope.Prompts->Messages[0].Kind, MessageKind::Warning);
}

}  // namespace
}  // namespace kr::ui
