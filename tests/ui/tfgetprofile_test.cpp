/*
 * Runs the profile browser on a scratch folder of small profile files and checks its tree,
 * filters, selection, compiling and importing. The form lists the folder when it is built, so
 * tests write their files first. PATH is narrowed to a scratch bin folder, so the compiler found
 * is the one a test put there. Modal windows block their caller, so the code that works them is
 * queued with WhenModal beforehand, and answers to questions are queued on Scope.Prompts in the
 * same way. RecordingScope swaps the shell for a double where a test checks the command and not
 * its effect.
 */
#include "ui/tfgetprofile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "base/ini_file.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "job/plugin_instance.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "separation/profile_fixture.h"
#include "ui/choose_plugin_data.h"
#include "ui/qt_app.h"
#include "ui/tfpaths.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;
using uitest::WhenModal;

// The values stand in the order in which the tree nests them, from the printer at the top to the
// output mode just above the profile itself.
struct Groups {
  std::string Printer, Media, Ink, InkSet, Output;
};

// A listing profile: only the keys the browser reads.
void WriteListed(const std::string& file, const Groups& g, const std::string& desc = "",
                 const std::string& category = "CLR") {
  std::ofstream out(file);
  out << "[Search Info]\nProfile_Catagory=" << category << "\n";
  // An empty value leaves its key out altogether, which is how a test makes a profile that lacks a
  // group.
  if (!g.Printer.empty()) out << "PRN_Catagory=" << g.Printer << "\n";
  if (!g.Media.empty()) out << "MEDIA_Catagory=" << g.Media << "\n";
  if (!g.Ink.empty()) out << "INK_Catagory=" << g.Ink << "\n";
  if (!g.InkSet.empty()) out << "INK_Set=" << g.InkSet << "\n";
  if (!g.Output.empty()) out << "Output_Catagory=" << g.Output << "\n";
  out << "[PrintedSettings]\nXResolution=360\n";
  if (!desc.empty()) out << "[Profile Info]\nProfile_Desc=" << desc << "\n";
}

// A file that cannot be opened gives an empty string and no failure, so comparing with known text
// is what proves that a file is there.
std::string ReadAll(const std::string& f) {
  std::ifstream in(f);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteScript(const std::string& file, const std::string& body) {
  // The unnamed stream closes at the end of this statement, so the script is complete on disk
  // before its mode is changed and before anything runs it. An existing script is overwritten,
  // which lets a test change the compiler halfway through.
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  ::chmod(file.c_str(), 0755);
}

class ProfileBrowser : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so Bin already holds its path. An unset PATH is
  // remembered as an empty string.
  ProfileBrowser() {
    if (const char* p = std::getenv("PATH")) OldPath_ = p;
    fs::create_directories(Bin);
    ::setenv("PATH", Bin.c_str(), 1);  // the compiler is looked for here only
  }
  // The environment belongs to the whole process, so the old PATH must come back or later tests
  // would look for programs in a scratch folder.
  ~ProfileBrowser() override { ::setenv("PATH", OldPath_.c_str(), 1); }

  uitest::ScriptedScope Scope;
  fixture::ScratchFolder Scratch{"getprofile"};
  // Paths are joined by plain concatenation here and in P, which relies on Root and Profiles
  // ending in a slash.
  std::string Bin = Scratch.Root + "bin";
  // Declaration order counts: Gamut is built from Colour, and State from all three, so State has
  // to come last.
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  ColourStateRef State{Colour, Gamut, Gma};

  std::string P(const std::string& name) const { return Scratch.Profiles + name; }

  // The fixture folder: two printers, media in two cases, ink sets and
  // resolutions, a profile with an empty group, a TRC result file, and two
  // damaged files.
  void WriteFolder() {
    // The first two files spell the medium and the ink set in different case, to see whether they
    // end up under one node. The leading letters give the order in which the tests expect filter
    // values and leaves.
    WriteListed(P("a_glossy.icc"), {"ROLAND_CJ70", "glossy paper", "dye", "cmyk", "NORMAL"}, "Glossy Normal");
    WriteListed(P("b_glossy_hires.icc"), {"ROLAND_CJ70", "GLOSSY PAPER", "dye", "CMYK", "HIRES"}, "Glossy Hires");
    // Has no description, so its leaf must fall back on the file name; the hyphen and bracket test
    // how words are capitalised.
    WriteListed(P("c_matte.icc"), {"ROLAND_CJ70", "semi-matte (vinyl)", "pigment", "CMYKOG", "DRAFT"});
    WriteListed(P("d_other.icc"), {"OTHER_PRINTER", "glossy paper", "dye", "CMYK", "NORMAL"}, "Other");
    WriteListed(P("e_nomedia.icc"), {"ROLAND_CJ70", "", "dye", "CMYK", "NORMAL"}, "No media");
    WriteListed(P("f_trc.icc"), {"ROLAND_CJ70", "glossy paper", "dye", "CMYK", "NORMAL"}, "Calibration result", "TRC");
    // The length is given because the text holds zero bytes; without it the string would end after
    // "acsp".
    std::ofstream(P("g_binary.icc"), std::ios::binary) << std::string("acsp\0\0\x02\x10", 8);
    // A folder with a profile's extension matches by name but cannot be read as a file, which
    // makes it the second damaged entry.
    fs::create_directories(P("h_folder.icc"));
    std::ofstream(P("notes.txt")) << "not a profile";
  }

  // Walks down one level for each part of `path` and gives nullptr as soon as a part has no node.
  // A label that itself contains a slash cannot be found this way.
  QTreeWidgetItem* Find(Tfgetprofile& f, const QString& path) {
    QTreeWidgetItem* node = nullptr;
    for (const QString& part : path.split('/')) {
      QTreeWidgetItem* next = nullptr;
      const int n = node ? node->childCount() : f.Tree->topLevelItemCount();
      for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* c = node ? node->child(i) : f.Tree->topLevelItem(i);
        if (c->text(0) == part) {
          // Siblings must have different labels. A second match fails the test here, since a group
          // split over two nodes would otherwise go unnoticed.
          EXPECT_EQ(next, nullptr) << "two nodes " << part.toStdString();
          next = c;
        }
      }
      if (!next) return nullptr;
      node = next;
    }
    return node;
  }
  static QStringList Items(const QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
  // Browses, letting `act` work the open form; the result.
  std::string Browse(const std::string& current, std::function<void(Tfgetprofile&)> act) {
    // Without this flag a browser that never opened would look the same as one that was cancelled,
    // as both may return an empty string.
    bool seen = false;
    WhenModal([&](QWidget* w) {
      auto* f = qobject_cast<Tfgetprofile*>(w);
      ASSERT_NE(f, nullptr);
      seen = true;
      act(*f);
      // BrowseForProfile returns only when the form closes, so a form that `act` left open is
      // rejected here to keep the test from hanging.
      if (f->isVisible()) f->reject();
    });
    const std::string r = BrowseForProfile(current, "ROLAND_CJ70", State);
    EXPECT_TRUE(seen);
    return r;
  }

 private:
  std::string OldPath_;
};

// Checks the full listing without filters: how groups merge, what is left out, how damaged files
// appear and what the filter boxes offer.
TEST_F(ProfileBrowser, TreeGroupsTheFolderByFiveLevelsWithSharedNodes) {
  WriteFolder();
  Tfgetprofile f(State);
  EXPECT_EQ(f.windowTitle(), "Profile Manager V2.0");
  EXPECT_EQ(f.minimumSize(), QSize(600, 500));
  // Of the eight .icc entries, a to d count. The TRC file, the one without a medium and the two
  // damaged ones do not.
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 4 profiles found");
  EXPECT_EQ(f.StatusFile->text(), "No Profile Loaded.");

  // Title case makes the two spellings of the medium one node (the algorithm decides).
  QTreeWidgetItem* normal = Find(f, "Roland_cj70/Glossy Paper/Dye/CMYK/Normal/Glossy Normal");
  QTreeWidgetItem* hires = Find(f, "Roland_cj70/Glossy Paper/Dye/CMYK/Hires/Glossy Hires");
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(hires, nullptr);
  // One step up from the leaf is the output mode, two steps up the ink set. Equal pointers there
  // mean that "cmyk" and "CMYK" share a node.
  EXPECT_EQ(normal->parent()->parent(), hires->parent()->parent()) << "shared ink-set node";
  // No description: the file name without extension.
  EXPECT_NE(Find(f, "Roland_cj70/Semi-Matte (Vinyl)/Pigment/CMYKOG/Draft/c_matte"), nullptr);
  EXPECT_NE(Find(f, "Other_printer/Glossy Paper/Dye/CMYK/Normal/Other"), nullptr);
  // Image index = level, 5 for a leaf.
  QTreeWidgetItem* n = normal;
  // Climbs from the leaf at 5 to the printer at 0, so the stored number must equal the depth at
  // each step.
  for (int level = 5; level >= 0; --level, n = n->parent()) EXPECT_EQ(n->data(0, Qt::UserRole).toInt(), level);
  EXPECT_TRUE(normal->parent()->isExpanded());

  // The TRC file and the one with an empty group are not listed; the damaged
  // ones are, as such, and cannot be selected.
  QStringList leaves;
  // Collects items without children, which takes in the damaged entries as well as the real
  // profiles.
  for (QTreeWidgetItemIterator it(f.Tree); *it; ++it)
    if ((*it)->childCount() == 0) leaves << (*it)->text(0);
  EXPECT_FALSE(leaves.contains("Calibration result"));
  EXPECT_FALSE(leaves.contains("No media"));
  QTreeWidgetItem* bad = Find(f, "Unreadable profiles");
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(bad->childCount(), 2);
  EXPECT_TRUE(bad->child(0)->text(0).startsWith("g_binary.icc: ")) << bad->child(0)->text(0).toStdString();
  EXPECT_TRUE(bad->child(1)->text(0).startsWith("h_folder.icc: "));
  // A damaged entry can be made current, but it yields no file and leaves Select disabled; the
  // status line carries its text instead.
  f.Tree->setCurrentItem(bad->child(0));
  EXPECT_EQ(f.SelectedFile(), "");
  EXPECT_FALSE(f.SelectButton->isEnabled());
  EXPECT_TRUE(f.StatusFile->text().contains("binary"));

  // Filters: item 0, then the display values in order of discovery.
  EXPECT_EQ(Items(f.Filters[0]), QStringList({"All Printers", "Roland_cj70", "Other_printer"}));
  EXPECT_EQ(Items(f.Filters[1]), QStringList({"All Media", "Glossy Paper", "Semi-Matte (Vinyl)"}));
  EXPECT_EQ(Items(f.Filters[3]), QStringList({"All InkSets", "CMYK", "CMYKOG"}));
  // a_glossy brings Normal, b_glossy_hires Hires and c_matte Draft; d_other repeats Normal and
  // adds nothing.
  EXPECT_EQ(Items(f.Filters[4]), QStringList({"All Resolutions", "Normal", "Hires", "Draft"}));
  ASSERT_EQ(f.Leaves().size(), 4u);
  EXPECT_EQ(f.Leaves()[0].FileName, P("a_glossy.icc"));
}

TEST_F(ProfileBrowser, FiltersNarrowTheTreeAndResetRestoresIt) {
  WriteFolder();
  Tfgetprofile f(State);
  // Normal matches a_glossy and d_other, hence 2. Adding the other printer below leaves d_other
  // alone, hence 1: filters combine and do not replace each other. The test calls BuildTree itself
  // after setting an index.
  f.Filters[4]->setCurrentIndex(f.Filters[4]->findText("Normal"));
  f.BuildTree();
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 2 profiles found");
  EXPECT_EQ(Find(f, "Unreadable profiles"), nullptr) << "a filter hides what has no values";
  f.Filters[0]->setCurrentIndex(f.Filters[0]->findText("Other_printer"));
  f.BuildTree();
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 1 profiles found");
  EXPECT_NE(Find(f, "Other_printer/Glossy Paper/Dye/CMYK/Normal/Other"), nullptr);
  // Reset must both put the boxes back to item 0 and rebuild the tree; the count returning to 4
  // proves the second part.
  QTest::mouseClick(f.ResetButton, Qt::LeftButton);
  EXPECT_EQ(f.Filters[0]->currentIndex(), 0);
  EXPECT_EQ(f.Filters[4]->currentIndex(), 0);
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 4 profiles found");
  QTest::mouseClick(f.CollapseAllButton, Qt::LeftButton);
  EXPECT_FALSE(f.Tree->topLevelItem(0)->isExpanded());
  QTest::mouseClick(f.ExpandAllButton, Qt::LeftButton);
  EXPECT_TRUE(Find(f, "Roland_cj70/Glossy Paper")->isExpanded());
}

// Prepare gets the current profile and the printer's name. One form is given names that match
// apart from case, the other names that do not exist in the folder.
TEST_F(ProfileBrowser, PrepareSelectsThePrinterAndTheCurrentProfile) {
  WriteListed(P("only.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Only");
  {
    Tfgetprofile f(State);
    // The only printer besides "All Printers" (index 1) is still selected.
    f.Prepare(P("ONLY.ICC"), "ROLAND_CJ70");
    EXPECT_EQ(f.Filters[0]->currentText(), "Roland_cj70");
    EXPECT_EQ(f.SelectedFile(), P("only.icc")) << "the name compares ignoring case";
    EXPECT_EQ(f.StatusFile->text().toStdString(), P("only.icc"));
  }
  Tfgetprofile f(State);
  // Neither name matches, so the printer box stays on item 0, nothing is selected, and the
  // commands that need a file are disabled.
  f.Prepare(P("missing.icc"), "OTHER");
  EXPECT_EQ(f.Filters[0]->currentIndex(), 0);
  EXPECT_EQ(f.SelectedFile(), "");
  EXPECT_FALSE(f.SelectButton->isEnabled());
  EXPECT_FALSE(f.CompileButton->isEnabled());
  EXPECT_FALSE(f.OpenFileItem->isEnabled());
}

TEST_F(ProfileBrowser, CompiledProfileShowsItsPicturesAndSelectReturnsIt) {
  const std::string compiled = fixture::WriteProfile(Scratch.Profiles, {.Name = "Compiled.icc"});
  WriteListed(P("Raw.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Raw");
  // The fixture profile lacks the media, ink and output keys: add them.
  {
    IniFile ini(compiled);
    // The first pair fixes the element type of the list; the plain braces after it are converted
    // to that type.
    for (const auto& [key, value] : {std::pair{"MEDIA_Catagory", "glossy"}, {"INK_Catagory", "dye"},
                                     {"Output_Catagory", "NORMAL"}})
      ini.WriteString("Search Info", key, value);
    // The keys must be on disk before Browse, because the form reads the file and not this object.
    // Without them the profile would lack groups and not be listed.
    ini.Save();
  }
  const std::string chosen = Browse(compiled, [&](Tfgetprofile& f) {
    EXPECT_EQ(f.SelectedFile(), compiled);
    EXPECT_TRUE(f.Compiled->isChecked());
    EXPECT_TRUE(f.NotCompiledWarning->isHidden());
    EXPECT_FALSE(f.GamutImage->pixmap().isNull());
    EXPECT_FALSE(f.ToneImage->pixmap().isNull());
    EXPECT_TRUE(f.Description->toPlainText().contains("Name\tCompiled.icc"));
    // An uncompiled one warns; answering No keeps the browser open.
    ASSERT_TRUE(f.SelectFile(P("Raw.icc")));
    EXPECT_FALSE(f.Compiled->isChecked());
    EXPECT_FALSE(f.NotCompiledWarning->isHidden());
    // Queued before the click, since the click raises the question and needs its answer at once.
    Scope.Prompts->SetNextAnswer(Answer::No);
    QTest::mouseClick(f.SelectButton, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
    EXPECT_EQ(Scope.Prompts->Messages[0].Text,
              "This profile must be compiled for the first time.\nWould you like to compile it now?");
    // Back on the compiled profile, Select closes the form without a question, and Browse returns
    // this path.
    f.SelectFile(compiled);
    QTest::mouseClick(f.SelectButton, Qt::LeftButton);
  });
  EXPECT_EQ(chosen, compiled);
  // Cancel gives nothing.
  EXPECT_EQ(Browse(compiled, [](Tfgetprofile& f) { QTest::mouseClick(f.CancelButton, Qt::LeftButton); }), "");
}


// The shell double: records the argument vector, answers as told.
struct RecordingScope {
  // SetShell takes ownership of the double and hands back the shell it replaced. The raw pointer
  // is kept for reading the recorded calls and is valid while the double is installed.
  RecordingScope() {
    auto s = std::make_unique<RecordingShell>();
    Shell = s.get();
    Old_ = SetShell(std::move(s));
  }
  // Puts the earlier shell back, so code after the scope starts real processes again. Reading
  // Shell after this point would use a pointer to a replaced double.
  ~RecordingScope() { SetShell(std::move(Old_)); }
  RecordingShell* Shell;

 private:
  // Needs the kr:: prefix because the member named Shell hides the type of that name inside this
  // struct.
  std::unique_ptr<kr::Shell> Old_;
};

// Takes one uncompiled profile through four outcomes: a compiler that writes nothing, one that
// fails, one that succeeds, and none at all. Messages is cleared in between, so each count covers
// its own stage.
TEST_F(ProfileBrowser, CompileRunsTheCompilerOnTheFileAndRefreshes) {
  WriteListed(P("Raw.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Raw");
  // Not run in the first stage, where the shell is a double; it has to exist so that the search of
  // PATH finds something to call.
  WriteScript(Bin + "/orvane", "exit 0");
  {
    // Exactly [orvane, file], waited for; a compiler that writes no table
    // leaves the profile "Not compiled yet!" with a message.
    RecordingScope rec;
    Tfgetprofile f(State);
    ASSERT_TRUE(f.SelectFile(P("Raw.icc")));
    QTest::mouseClick(f.CompileButton, Qt::LeftButton);
    ASSERT_EQ(rec.Shell->Calls.size(), 1u);
    EXPECT_EQ(rec.Shell->Calls[0], (std::vector<std::string>{Bin + "/orvane", P("Raw.icc")}));
    EXPECT_TRUE(rec.Shell->Waited[0]);
    EXPECT_FALSE(f.Compiled->isChecked());
    EXPECT_FALSE(f.NotCompiledWarning->isHidden());
    ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
    EXPECT_EQ(Scope.Prompts->Messages[0].Kind, MessageKind::Error);
    EXPECT_NE(Scope.Prompts->Messages[0].Text.find("without writing its lookup table"), std::string::npos);
    // A failed compile must also hand the window back: controls enabled and the compiling state
    // ended.
    EXPECT_TRUE(f.isEnabled() && f.SelectButton->isEnabled() && !f.Compiling());
  }
  Scope.Prompts->Messages.clear();
  // A real run: a failing compiler's output reaches the message.
  WriteScript(Bin + "/orvane", "echo \"orvane: $1: no SWATCHES section\" >&2\nexit 3");
  {
    // The recording scope has ended, so this form runs the script through the real shell.
    Tfgetprofile f(State);
    ASSERT_TRUE(f.SelectFile(P("Raw.icc")));
    EXPECT_FALSE(f.CompileClick());
    ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
    const std::string& text = Scope.Prompts->Messages[0].Text;
    EXPECT_NE(text.find("exit status 3"), std::string::npos) << text;
    // The script prints its first argument, so finding the profile's path in the message proves
    // both that the argument arrived and that the error output was captured.
    EXPECT_NE(text.find("orvane: " + P("Raw.icc") + ": no SWATCHES section"), std::string::npos) << text;
    EXPECT_FALSE(f.Compiled->isChecked());
  }
  Scope.Prompts->Messages.clear();
  // One that writes the table: "Compiled", and Select's question then selects it.
  WriteScript(Bin + "/orvane", "printf x > \"${1%.icc}.LUT\"");
  const std::string chosen = Browse(P("Raw.icc"), [&](Tfgetprofile& f) {
    // Select on an uncompiled profile asks first. Yes runs the script, which turns Raw.icc into
    // Raw.LUT beside it, and the form then closes with the profile as its result.
    Scope.Prompts->SetNextAnswer(Answer::Yes);
    QTest::mouseClick(f.SelectButton, Qt::LeftButton);
  });
  EXPECT_EQ(chosen, P("Raw.icc"));
  EXPECT_TRUE(fs::exists(P("Raw.LUT")));
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u) << "only the question";
  // No compiler anywhere: the error, nothing run.
  fs::remove(Bin + "/orvane");
  // The table goes too, so the profile counts as uncompiled again for the last stage.
  fs::remove(P("Raw.LUT"));
  Scope.Prompts->Messages.clear();
  // Installed although no call is expected: an empty record then proves that nothing was started.
  RecordingScope rec;
  Tfgetprofile f(State);
  ASSERT_TRUE(f.SelectFile(P("Raw.icc")));
  EXPECT_FALSE(f.CompileClick());
  EXPECT_TRUE(rec.Shell->Calls.empty());
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a test for a prefix; the rest of
  // the message is free to vary.
  EXPECT_EQ(Scope.Prompts->Messages[0].Text.rfind("Unable to locate orvane", 0), 0u);
}

// Imports a profile whose name is already taken, first refusing and then accepting the
// replacement. The folder starts with a profile, its table and an older backup, so each kind of
// file has something to lose.
TEST_F(ProfileBrowser, IntroduceReplacesWithBackupsAndShowsTheNewProfileUncompiled) {
  RecordingScope rec;
  const std::string incoming = Scratch.Root + "incoming/";
  fs::create_directories(incoming);
  WriteListed(P("Glossy.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Old glossy");
  std::ofstream(P("Glossy.LUT")) << "old table";
  std::ofstream(P("Glossy.bak")) << "older backup";
  WriteListed(incoming + "Glossy.icc", {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "New glossy");
  const std::string oldText = ReadAll(P("Glossy.icc"));

  // No: nothing changes, nothing runs.
  Scope.Prompts->SetNextText(incoming + "Glossy.icc");
  Scope.Prompts->SetNextAnswer(Answer::No);
  {
    Tfgetprofile f(State);
    QTest::mouseClick(f.IntroduceButton, Qt::LeftButton);
  }
  EXPECT_EQ(ReadAll(P("Glossy.icc")), oldText);
  EXPECT_TRUE(rec.Shell->Calls.empty());
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  // A reference into the recorded message, so it may be used only until Messages is cleared below.
  const std::string& question = Scope.Prompts->Messages[0].Text;
  EXPECT_EQ(question.rfind("A Profile already exists with this name!\n" + P("Glossy.icc") +
                               "\nDo you want to replace it?",
                           0),
            0u);
  EXPECT_NE(question.find(P("Glossy.bak")), std::string::npos) << "says which backup is replaced";

  // Yes: the new file is in place, the old profile and its table are backed
  // up, and the new profile shows as not compiled and is handed to the compiler.
  Scope.Prompts->Messages.clear();
  // Needed so that a compiler is found; the recording shell notes the call and the script itself
  // does not run.
  WriteScript(Bin + "/orvane", "exit 0");
  Scope.Prompts->SetNextText(incoming + "Glossy.icc");
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Tfgetprofile f(State);
  QTest::mouseClick(f.IntroduceButton, Qt::LeftButton);
  EXPECT_EQ(ReadAll(P("Glossy.icc")), ReadAll(incoming + "Glossy.icc"));
  // The backup now holds the replaced profile, so the older backup is gone. That loss is why the
  // question has to name the file.
  EXPECT_EQ(ReadAll(P("Glossy.bak")), oldText);
  EXPECT_EQ(ReadAll(P("Glossy.LUT.bak")), "old table");
  // An old table left beside the new profile would make it show as compiled, with data made from
  // the previous one.
  EXPECT_FALSE(fs::exists(P("Glossy.LUT")));
  EXPECT_EQ(f.SelectedFile(), P("Glossy.icc"));
  EXPECT_FALSE(f.Compiled->isChecked());
  EXPECT_FALSE(f.NotCompiledWarning->isHidden());
  EXPECT_TRUE(f.Description->toPlainText().contains("New glossy"));
  ASSERT_EQ(rec.Shell->Calls.size(), 1u);
  EXPECT_EQ(rec.Shell->Calls[0], (std::vector<std::string>{Bin + "/orvane", P("Glossy.icc")}));
  // The folder must end up with finished files alone, whatever names were used on the way.
  for (const auto& e : fs::directory_iterator(Scratch.Profiles))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "no temporary file left: " << e.path();
}

// Accepts the replacement but makes the copy fail. The old profile must survive untouched, with no
// backup made and no compiler called.
TEST_F(ProfileBrowser, IntroduceThatCannotCopyLeavesTheFolderAndRunsNothing) {
  RecordingScope rec;
  // A compiler is present on purpose, so the empty call record can be put down to the failed copy
  // and not to a failed search.
  WriteScript(Bin + "/orvane", "exit 0");
  WriteListed(P("Glossy.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Old glossy");
  const std::string oldText = ReadAll(P("Glossy.icc"));
  // The chosen file is a folder: it cannot be read.
  fs::create_directories(Scratch.Root + "incoming/Glossy.icc");
  Scope.Prompts->SetNextText(Scratch.Root + "incoming/Glossy.icc");
  Scope.Prompts->SetNextAnswer(Answer::Yes);
  Tfgetprofile f(State);
  f.IntroduceClick();
  EXPECT_EQ(ReadAll(P("Glossy.icc")), oldText);
  EXPECT_FALSE(fs::exists(P("Glossy.bak")));
  EXPECT_TRUE(rec.Shell->Calls.empty()) << "no compiler after a failed copy";
  // The question about replacing comes first and the error second.
  ASSERT_EQ(Scope.Prompts->Messages.size(), 2u);
  EXPECT_EQ(Scope.Prompts->Messages[1].Kind, MessageKind::Error);
  EXPECT_NE(Scope.Prompts->Messages[1].Text.find("left as it was"), std::string::npos);
}

TEST_F(ProfileBrowser, FlushRemovesOnlyTheCachedFiles) {
  WriteListed(P("keep.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"});
  // The first four go, whatever the case of their ending. NotFound.PrvBMP stays although its
  // ending matches, keep.LUT is a table and not cached data, and in e.PrvBmp.txt the ending is not
  // the last one.
  for (const char* name : {"a.~fa", "B.~FA", "c.PrvBmp", "d.prvbmp", "NotFound.PrvBMP", "keep.LUT", "e.PrvBmp.txt"})
    std::ofstream(P(name)) << "x";
  Tfgetprofile f(State);
  f.FlushCachedDataItem->trigger();
  // A set, because directory_iterator promises no order.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(Scratch.Profiles)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"keep.icc", "NotFound.PrvBMP", "keep.LUT", "e.PrvBmp.txt"}));
  EXPECT_TRUE(Scope.Prompts->Messages.empty());
}

TEST_F(ProfileBrowser, OpenFileEditsTheProfileAndWebUpdateNeedsItsAddress) {
  RecordingScope rec;
  WriteListed(P("keep.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"});
  ::unsetenv("VISUAL");
  ::setenv("EDITOR", "myedit --wait", 1);
  Tfgetprofile f(State);
  ASSERT_TRUE(f.SelectFile(P("keep.icc")));
  f.OpenFileItem->trigger();
  ::unsetenv("EDITOR");
  ASSERT_EQ(rec.Shell->Calls.size(), 1u);
  // The EDITOR text is split at the blank into program and option, and the file is added as an
  // argument of its own.
  EXPECT_EQ(rec.Shell->Calls[0], (std::vector<std::string>{"myedit", "--wait", P("keep.icc")}));
  // No address set: a message, nothing opened.
  QTest::mouseClick(f.WebUpdateButton, Qt::LeftButton);
  EXPECT_EQ(rec.Shell->Calls.size(), 1u);
  ASSERT_EQ(Scope.Prompts->Messages.size(), 1u);
  EXPECT_EQ(Scope.Prompts->Messages[0].Text.rfind("No web update address is set.", 0), 0u);
  // Written after the form was built, so the address must be looked up at the moment of the click
  // and not when the form opens.
  RegistryStore().WriteString(kRegistryKey, "WebUpdateURL", "https://example.org/updates");
  f.WebUpdateItem->trigger();
  ASSERT_EQ(rec.Shell->Calls.size(), 2u);
  EXPECT_EQ(rec.Shell->Calls[1], (std::vector<std::string>{"xdg-open", "https://example.org/updates"}));
}

// Covers the way from the plug-in's selector call through the browser and back into its settings:
// Cancel first, then Select, then a call with no display.
TEST_F(ProfileBrowser, Selector24BrowsesAndAppliesTheChosenProfile) {
  const std::string file = fixture::WriteProfile(Scratch.Profiles, {.Name = "Draft.icc"});
  {
    IniFile ini(file);
    for (const auto& [key, value] : {std::pair{"MEDIA_Catagory", "glossy"}, {"INK_Catagory", "dye"},
                                     {"INK_Set", "CMYK_OrGr"}, {"Output_Catagory", "DRAFT"}})
      ini.WriteString("Search Info", key, value);
    // Set against the DRAFT output mode on purpose. The mode's 180 must win over this 720, which
    // shows the order in which the two are applied.
    ini.WriteString("PrintedSettings", "XResolution", "720");
    ini.WriteString("PrintedSettings", "UCR_MaxInk", "640");
    ini.Save();
  }
  Plugin p;
  p.ResetSettings();
  p.Settings.ProfileName.Assign("Draft.icc");  // a bare name: the host's Profiles folder
  p.Settings.XResolution = p.Settings.YResolution = 360;
  // A copy of the whole block, so the comparison after Cancel catches a change in any field.
  const SettingsBlock before = p.Settings;
  // Cancel: nothing changes.
  WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<Tfgetprofile*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->SelectedFile(), file) << "the settings' profile is selected";
    QTest::mouseClick(f->CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(ui::ChoosePluginData(p, 24));
  EXPECT_EQ(std::memcmp(&before, &p.Settings, sizeof before), 0);
  // The second dialog needs its own callback, queued before the call that blocks.
  WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<Tfgetprofile*>(w);
    ASSERT_NE(f, nullptr);
    QTest::mouseClick(f->SelectButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ui::ChoosePluginData(p, 24));
  // The bare name has become the full path of the chosen file.
  EXPECT_EQ(p.Settings.ProfileName.Str(), file);
  EXPECT_EQ(p.Settings.InkSet, 1);
  EXPECT_EQ(p.Settings.XResolution, 180) << "DRAFT is applied after the profile's 720";
  EXPECT_EQ(p.Settings.GcrSettings.MaxInk, 640);
  // The ink limits are kept in two places, the settings and the working copy, and choosing a
  // profile must leave both the same.
  EXPECT_EQ(std::memcmp(&p.Settings.GcrSettings, &p.WorkingGcr, sizeof p.WorkingGcr), 0);
  // Nobody to see it: false at once, with the reason.
  SetOffscreenFormsAllowed(false);
  EXPECT_FALSE(ui::ChoosePluginData(p, 24));
  // Nothing restores this switch by itself, so it is turned on again right after the one call that
  // needs it off.
  SetOffscreenFormsAllowed(true);
  EXPECT_NE(p.LastError.find("No display"), std::string::npos) << p.LastError;
}

TEST_F(ProfileBrowser, WhileTheCompilerRunsTheWindowPaintsButTakesNoCommands) {
  WriteListed(P("Raw.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Raw");
  // The compiler waits for the test to let it finish.
  const std::string go = Scratch.Root + "go";
  // Loops until the test creates the `go` file, then writes the table. The compile therefore lasts
  // until the checks made during it are done.
  WriteScript(Bin + "/orvane", "while [ ! -e '" + go + "' ]; do sleep 0.02; done\nprintf x > \"${1%.icc}.LUT\"");
  Tfgetprofile f(State);
  f.show();
  ASSERT_TRUE(f.SelectFile(P("Raw.icc")));
  bool sawBusy = false, stayedOpen = false, progressShown = false;
  // Fires while CompileClick is still waiting, which works only if the wait keeps handling events.
  // The results are stored in flags and checked after the call returns.
  QTimer::singleShot(100, [&] {
    sawBusy = f.Compiling() && !f.SelectButton->isEnabled() && !f.CancelButton->isEnabled() &&
              !f.Tree->isEnabled() && !f.CompileProfileItem->isEnabled();
    progressShown = f.CompileProgress->isVisible() && f.StatusFile->text().startsWith("Compiling ");
    f.reject();  // Esc or the window's close: refused until the compiler ended
    stayedOpen = f.isVisible();
    // Comes last in the callback, because from here on the script may end and the busy state with
    // it.
    std::ofstream(go) << "";
  });
  // Does not return before the script ends, so the callback above has run by the time the flags
  // are checked.
  EXPECT_TRUE(f.CompileClick());
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.Compiling());
  EXPECT_TRUE(f.Compiled->isChecked()) << "refreshed after compiling";
  EXPECT_TRUE(f.NotCompiledWarning->isHidden());
  EXPECT_TRUE(f.SelectButton->isEnabled() && f.CancelButton->isEnabled() && f.Tree->isEnabled());
  EXPECT_FALSE(f.CompileProgress->isVisible());
  EXPECT_TRUE(Scope.Prompts->Messages.empty());
}

// Changes the profile folder from inside the browser. The old folder holds one profile and the new
// one two, so a list that was not read again would show the wrong count.
TEST_F(ProfileBrowser, SetPathsListsTheNewProfileFolder) {
  WriteListed(P("here.icc"), {"ROLAND_CJ70", "glossy", "dye", "CMYK", "NORMAL"}, "Here");
  const std::string other = Scratch.Root + "other/";
  fs::create_directories(other);
  WriteListed(other + "a.icc", {"ROLAND_CJ70", "vinyl", "dye", "CMYK", "NORMAL"}, "A");
  WriteListed(other + "b.icc", {"ROLAND_CJ70", "vinyl", "dye", "CMYK", "DRAFT"}, "B");
  Tfgetprofile f(State);
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 1 profiles found");
  // Queued before the menu item is triggered, since the path dialog blocks. The Yes inside is set
  // just before OK, for a question raised by that click.
  WhenModal([&](QWidget* w) {
    auto* paths = qobject_cast<Tfpaths*>(w);
    ASSERT_NE(paths, nullptr);
    paths->Edit("ProfileDir")->setText(QString::fromStdString(other));
    Scope.Prompts->SetNextAnswer(Answer::Yes);
    QTest::mouseClick(paths->OkButton, Qt::LeftButton);
  });
  f.SetPathsItem->trigger();
  EXPECT_EQ(f.ProfileFolder(), other);
  EXPECT_EQ(f.StatusCount->text(), "Matching Profiles: 2 profiles found");
  EXPECT_NE(Find(f, "Roland_cj70/Vinyl/Dye/CMYK/Draft/B"), nullptr);
}

// Uses the built compiler and sample profile in place of a script, and is skipped where the build
// folder or either file is absent.
TEST_F(ProfileBrowser, CompileWithTheRealCompilerMakesTheSampleProfileCompiled) {
  const char* build = std::getenv("KR_BUILD_DIR");
  // The check for null is needed because a std::string may not be made from a null pointer; the
  // skip below then deals with the unset variable.
  const std::string sample = std::string(build ? build : "") + "/bin/Profiles/FOGRA39.icc";
  const std::string compiler = std::string(build ? build : "") + "/bin/orvane";
  if (!build || !fs::exists(sample) || !fs::exists(compiler)) GTEST_SKIP() << "no sample profile or orvane built";
  // Works on a copy, so the table is written to the scratch folder and the build's own Profiles
  // folder stays unchanged.
  fs::copy_file(sample, P("FOGRA39.icc"));
  // PATH leads only to the scratch bin folder, so the real program is linked in there under the
  // name the form looks for.
  fs::create_symlink(compiler, Bin + "/orvane");
  Tfgetprofile f(State);
  ASSERT_TRUE(f.SelectFile(P("FOGRA39.icc")));
  EXPECT_FALSE(f.Compiled->isChecked());
  EXPECT_TRUE(f.CompileClick()) << (Scope.Prompts->Messages.empty() ? "" : Scope.Prompts->Messages[0].Text);
  EXPECT_TRUE(f.Compiled->isChecked());
  EXPECT_TRUE(f.NotCompiledWarning->isHidden());
  EXPECT_FALSE(f.GamutImage->pixmap().isNull());
  EXPECT_TRUE(fs::exists(P("FOGRA39.LUT")));
}

}  // namespace
}  // namespace kr::ui
