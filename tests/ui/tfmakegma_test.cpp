/*
 * Drives the gamut mapping editor and its model functions through real widgets, with a fixture
 * profile written to a scratch folder. A test usually sends clicks, mouse events or values to the
 * form and then checks the shared GmaRecord, the profile file on disk, or what the controls and
 * preview show. Dialogs are answered from a queue, so answers must be queued before the action
 * that asks for them. Expected values are often computed separately through the colour code, which
 * ties the editor to the mapping and separation paths. Some tests also replace the process-wide
 * prompts or shell and restore them at the end.
 */
#include "ui/tfmakegma.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QKeyEvent>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>

#include "base/errors.h"
#include "base/ini_file.h"
#include "colour/colour_spaces.h"
#include "graphics/canvas.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "colour/gma_presets.h"
#include "colour/gma_state.h"
#include "job/plugin_instance.h"
#include "platform/shell.h"
#include "preview/preview.h"
#include "separation/profile_fixture.h"
#include "separation/profile_transform.h"
#include "ui/tfmakegma_model.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;

// The process-wide state the editor works on, with a fixture profile loaded
// the way the preview hands it over.
struct EditorFixture {
  // The order matters: the profile must be on disk before its gamut is loaded, and the form is
  // built on state that is already filled. Setting the path afterwards tells the form which file
  // its reads and writes go to.
  explicit EditorFixture(const std::string& tag, fixture::ProfileOptions o = {}) : Folder(tag) {
    Profile = fixture::WriteProfile(Folder.Profiles, o);
    Gamut.LoadProfileGamut(Profile, Colour, Gma);
    Form = std::make_unique<Tfmakegma>(GmaEditorState{Colour, Gamut, Gma, Gcr, Folder.Temp, &Preview});
    Form->SetProfilePath(QString::fromStdString(Profile));
  }
  // Members are destroyed in reverse order, so the form goes first and the scratch folder last.
  // Gamut is built from Colour, so Colour must stay above it.
  fixture::ScratchFolder Folder;
  std::string Profile;
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  GcrRecord Gcr = GcrStandard;
  PreviewState Preview;
  std::unique_ptr<Tfmakegma> Form;
};

// A failed read is reported with its path but does not stop the test; the caller then gets
// whatever text was read.
std::string ReadAll(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadWholeFile(path, s)) << path;
  return s;
}

// Every section's keys and values, to compare two states of a profile.
std::map<std::string, std::map<std::string, std::string>> Sections(const std::string& text) {
  const IniFile ini = IniFile::FromText(text);
  std::map<std::string, std::map<std::string, std::string>> out;
  // A section without keys never gets an entry in the result, so adding or removing an empty
  // section does not count as a change.
  for (const std::string& s : ini.Sections())
    for (const std::string& k : ini.Keys(s)) out[s][k] = ini.ReadString(s, k, "");
  return out;
}

// Lists the sections that are new or differ in "after", in name order, followed by those that have
// vanished. Key order and layout in the file do not matter, because parsed maps are compared.
std::vector<std::string> ChangedSections(const std::string& before, const std::string& after) {
  auto a = Sections(before), b = Sections(after);
  std::vector<std::string> changed;
  // a[name] adds an empty entry for a section missing from "before", so a new section compares
  // unequal. The second loop is not disturbed, since b contains those names too.
  for (const auto& [name, keys] : b)
    if (a[name] != keys) changed.push_back(name);
  for (const auto& [name, keys] : a)
    if (!b.count(name)) changed.push_back(name);
  return changed;
}

// sendEvent delivers at once, so the effect can be checked on the next line. "button" is the one
// that caused the event and "held" those down after it: a move passes NoButton with LeftButton
// held, a release the reverse.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, mods);
  QApplication::sendEvent(w, &e);
}

// One pixel across is one degree of hue. Downwards, value 1 lies at y 0, value 0 at y 75 and value
// -1 at y 150.
QPoint PointOnCurve(const GmaRecord& g, int k, int index) {
  return {static_cast<int>(std::lround(g.Hues[k].Angle * 180 / kPi)),
          75 - static_cast<int>(std::lround(g.Hues[k].Values[index] * 75))};
}

TEST(GmaEditor, DraggingAPointBeyondAnEdgeSetsPlusOrMinusOne) {
  uitest::ScriptedScope s;
  EditorFixture f("drag");
  Tfmakegma& d = *f.Form;
  struct Case {
    int Y;
    Qt::KeyboardModifiers Mods;
    double Expected;
  };
  // By the scale in PointOnCurve, y 30 gives (75 - 30) / 75 = 0.6. The values -40 and 400 lie
  // outside 0 to 150 and are held at 1 and -1. With Control, the twelve points move together.
  const Case cases[] = {{-40, Qt::NoModifier, 1.0}, {400, Qt::NoModifier, -1.0}, {30, Qt::NoModifier, 0.6},
                        {-1, Qt::ControlModifier, 1.0}};
  for (const Case& c : cases) {
    ResetGma(f.Gma.CurrentGma);
    d.Radio[2]->setChecked(true);  // TARGET
    const int k = 3;                // "Yellow"
    const QPoint at = PointOnCurve(f.Gma.CurrentGma, k, Target);
    // Hovering makes the point the candidate; the press that follows grabs it.
    SendMouse(d.P1, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(d.P1->Candidate(), k);
    SendMouse(d.P1, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(d.P1, QEvent::MouseMove, {at.x() + 30, c.Y}, Qt::NoButton, Qt::LeftButton, c.Mods);
    // The pointer is now 30 pixels to the right of the point, yet the hue bar shows the point's
    // own 103 degrees, so only vertical movement edits the curve.
    EXPECT_EQ(d.ScrollBar1->value(), 103) << "the hue follows the point";
    SendMouse(d.P1, QEvent::MouseButtonRelease, {at.x() + 30, c.Y}, Qt::LeftButton, Qt::NoButton, c.Mods);
    EXPECT_EQ(d.P1->Grabbed(), -1);
    for (int i = 0; i < 12; ++i) {
      // Without Control, the other eleven points must keep the 0 that ResetGma gave them.
      const double want = (i == k || c.Mods == Qt::ControlModifier) ? c.Expected : 0.0;
      EXPECT_DOUBLE_EQ(f.Gma.CurrentGma.Hues[i].Values[Target], want) << "y " << c.Y << " point " << i;
      EXPECT_EQ(f.Gma.CurrentGma.Hues[i].Values[HueShift], 0.0) << "only the selected value moves";
    }
    // The curve tells assistive technology its new value.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d.P1);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->text(QAccessible::Value).startsWith("TARGET (F3): Maroon 7° ")) << a->text(QAccessible::Value).toStdString();
    // The value is spoken with three decimals, so 0.6 is expected as "0.600".
    EXPECT_TRUE(a->text(QAccessible::Value).contains(QString("Yellow 103° %1").arg(c.Expected, 0, 'f', 3)));
  }
}

TEST(GmaEditor, ViewsExposeTheirValues) {
  uitest::ScriptedScope s;
  EditorFixture f("access");
  Tfmakegma& d = *f.Form;
  // Setting the hue first gives the "Hue 120°" text below a known value.
  d.ScrollBar1->setValue(120);
  for (QWidget* w : std::initializer_list<QWidget*>{d.P2, d.P4, d.P5}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(a->text(QAccessible::Value).isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(d.P2)->text(QAccessible::Value).startsWith("Hue 120°"));
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(d.P4)->text(QAccessible::Value).startsWith("5 bars, RGB "));
  EXPECT_EQ(d.P4->Colours.size(), 5u);
}

TEST(GmaEditor, AcAfterDfRewritesOnlyGma1) {
  uitest::ScriptedScope s;
  EditorFixture f("presets");
  Tfmakegma& d = *f.Form;
  const std::string original = ReadAll(f.Profile);

  // The confirmation opens inside click(), so its answer has to be waiting beforehand.
  s.Prompts->SetNextAnswer(Answer::Yes);
  d.PresetDf->click();
  const std::string afterDf = ReadAll(f.Profile);
  EXPECT_EQ(ChangedSections(original, afterDf), std::vector<std::string>{"GMA_0"});
  EXPECT_EQ(IniFile::FromText(afterDf).ReadString("GMA_0", "DESC", ""), "Default");

  // This preset asks for two amounts before the confirmation. The texts are used in the order they
  // were queued.
  s.Prompts->SetNextText("0.80");
  s.Prompts->SetNextText("8");
  s.Prompts->SetNextAnswer(Answer::Yes);
  d.PresetAc->click();
  const std::string afterAc = ReadAll(f.Profile);
  EXPECT_EQ(ChangedSections(afterDf, afterAc), std::vector<std::string>{"GMA_1"});
  EXPECT_EQ(d.COMBOSECTION->currentText(), "GMA_1");
  EXPECT_EQ(d.EDITDESC->text(), "Acurate");

  // The editor and the profile compiler agree: the compiler's preset, written
  // the same way, gives the same section.
  GmaRecord expected{};
  // The expected record starts from a reset, not from the editor's current one. The match
  // therefore also shows that nothing of the Df preset leaks into GMA_1.
  ResetGma(expected);
  ApplyGmaPreset(GmaPreset::Accurate, expected, f.Gamut.PrinterBoundary, f.Gamut.PrinterBlackJ);
  const std::string other = f.Folder.Root + "compiler.ini";
  WriteGma(expected, "GMA_1", other);
  EXPECT_EQ(Sections(afterAc)["GMA_1"], Sections(ReadAll(other))["GMA_1"]);

  // "No" at the confirmation writes nothing; a cancelled amount cancels the preset.
  const GmaRecord before = f.Gma.CurrentGma;
  s.Prompts->SetNextText("0.66");
  s.Prompts->SetNextAnswer(Answer::No);
  d.PresetSt->click();
  EXPECT_EQ(ReadAll(f.Profile), afterAc);
  // The preset changes the record in memory before the confirmation is asked, so answering "No"
  // protects only the file. The saved copy is put back next to give the cancel check a clean
  // start.
  EXPECT_EQ(f.Gma.CurrentGma.Method, 1) << "St was applied, only not written";
  f.Gma.CurrentGma = before;
  s.Prompts->SetNextText(std::nullopt);
  d.PresetPh->click();
  EXPECT_EQ(ReadAll(f.Profile), afterAc);
  // Comparing the bytes catches a change to any field, not just the ones a preset is known to set.
  EXPECT_EQ(std::memcmp(&f.Gma.CurrentGma, &before, sizeof before), 0);
}

TEST(GmaEditor, WritingNeedsAProfileAndASectionName) {
  uitest::ScriptedScope s;
  EditorFixture f("nowrite");
  Tfmakegma& d = *f.Form;
  const std::string original = ReadAll(f.Profile);
  // Written as it stands, this name would end its own header and open a second section in the
  // profile. It must be refused with an error and the file left as it was.
  d.COMBOSECTION->setCurrentText("GMA_1]\n[Evil");
  EXPECT_FALSE(d.WriteToProfile());
  ASSERT_EQ(s.Prompts->Messages.size(), 1u);
  EXPECT_EQ(s.Prompts->Messages[0].Kind, MessageKind::Error);
  EXPECT_EQ(ReadAll(f.Profile), original);

  d.SetProfilePath("");
  d.COMBOSECTION->setCurrentText("GMA_1");
  // Even with a "Yes" waiting, an empty profile path makes the write fail, and no file is created
  // in the working directory under the name checked below.
  s.Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_FALSE(d.WriteToProfile());
  EXPECT_NE(s.Prompts->Messages.back().Text.find("No profile is chosen"), std::string::npos);
  EXPECT_FALSE(fs::exists("Click to Load Profile"));
}

// Records where the save dialog starts, answering from the scripted prompts.
class SaveRecorder final : public Prompts {
 public:
  // Keeps a reference, so the scripted prompts must outlive the recorder; the test declares them
  // first for that reason.
  explicit SaveRecorder(ScriptedPrompts& s) : S_(s) {}
  Answer Message(const std::string& t, MessageKind k, Buttons b, Answer d) override { return S_.Message(t, k, b, d); }
  std::optional<std::string> Input(const std::string& c, const std::string& p, const std::string& d) override {
    return S_.Input(c, p, d);
  }
  std::optional<std::string> OpenFile(const FileDialogOptions& o) override { return S_.OpenFile(o); }
  // The options are stored before forwarding, so a dialog that is then cancelled is recorded as
  // well.
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override {
    Saves.push_back(o);
    return S_.SaveFile(o);
  }
  std::optional<std::string> ChooseFolder(const std::string& t, const std::string& i) override {
    return S_.ChooseFolder(t, i);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t c) override { return S_.ChooseColour(c); }
  std::vector<FileDialogOptions> Saves;

 private:
  ScriptedPrompts& S_;
};

TEST(GmaEditor, Rgb64AsksWhereAndWritesTheWholeCube) {
  ScriptedPrompts scripted;
  auto recorder = std::make_unique<SaveRecorder>(scripted);
  // SetPrompts takes ownership, so this pointer holds only until the old prompts are put back at
  // the end of the test.
  SaveRecorder* rec = recorder.get();
  auto old = SetPrompts(std::move(recorder));
  {
    // The fixture lives in an inner block, so the form is destroyed while the recording prompts
    // are still installed.
    EditorFixture f("rgb64");
    Tfmakegma& d = *f.Form;
    const std::string chosen = f.Folder.Root + "out dir/my cube.dat";
    fs::create_directories(f.Folder.Root + "out dir");
    scripted.SetNextText(chosen);
    d.ActCreateRgb64->trigger();
    ASSERT_EQ(rec->Saves.size(), 1u);
    EXPECT_EQ(rec->Saves[0].InitialDir, f.Folder.Temp);
    EXPECT_EQ(rec->Saves[0].FileName, f.Folder.Temp + "rgb64.dat");
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_EQ(fs::file_size(chosen), kRgbCubeBytes);
    // Counting the directory's entries proves that the chosen file is the only one in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Folder.Root + "out dir"), fs::directory_iterator{}), 1)
        << "no temporary file is left";
    EXPECT_EQ(d.windowTitle(), kGmaEditorCaption);
    EXPECT_TRUE(scripted.Messages.empty());
    // Entry (i, j, k) is colour (i, j, k) x 255 div 63 through the mapping:
    // white stays near white, a dark grey stays neutral.
    const std::string bytes = ReadAll(chosen);
    // Three bytes per entry, with k running fastest: entry (63, 0, 0) starts at 63 x 4096 x 3 =
    // 774144. The cast matters where char is signed, since a byte of 240 would otherwise compare
    // as negative.
    auto at = [&](int i, int j, int k, int c) {
      return static_cast<unsigned char>(bytes[static_cast<std::size_t>(((i * 64 + j) * 64 + k) * 3 + c)]);
    };
    for (int c = 0; c < 3; ++c) EXPECT_GE(at(63, 63, 63, c), 240);
    // Index 20 stands for 20 x 255 div 63 = 80 in each channel. Red and blue may end up at most 6
    // apart.
    EXPECT_NEAR(at(20, 20, 20, 0), at(20, 20, 20, 2), 6);
    EXPECT_NE(at(63, 0, 0, 0), at(63, 0, 0, 1)) << "red stays red";

    // Esc during the work stops it: nothing is written, the controls come back.
    const std::string stopped = f.Folder.Root + "out dir/stopped.dat";
    scripted.SetNextText(stopped);
    // The timer cannot fire before trigger() starts. It runs when the cube loop processes events,
    // so the key press arrives in the middle of the work.
    QTimer::singleShot(0, &d, [&d] {
      EXPECT_FALSE(d.SpeedButton7->isEnabled()) << "controls are held while the cube is made";
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&d, &esc);
    });
    d.ActCreateRgb64->trigger();
    EXPECT_FALSE(fs::exists(stopped));
    EXPECT_TRUE(d.SpeedButton7->isEnabled());

    // Cancelled: nothing written. A folder that does not exist: a clear error.
    scripted.SetNextText(std::nullopt);
    d.ActCreateRgb64->trigger();
    const std::string missing = f.Folder.Root + "no such folder/cube.dat";
    scripted.SetNextText(missing);
    d.ActCreateRgb64->trigger();
    EXPECT_FALSE(fs::exists(missing));
    // A single message for the whole test so far shows that neither stopping with Esc nor
    // cancelling the dialog reports anything.
    ASSERT_EQ(scripted.Messages.size(), 1u);
    EXPECT_EQ(scripted.Messages[0].Kind, MessageKind::Error);
    EXPECT_NE(scripted.Messages[0].Text.find("no such folder"), std::string::npos);
  }
  SetPrompts(std::move(old));
}

TEST(GmaEditor, ReadingADefinitionWithGapsSaysWhatWasMissing) {
  uitest::ScriptedScope s;
  EditorFixture f("missing");
  Tfmakegma& d = *f.Form;
  {
    // The form reads the profile from disk, so the sections are saved there, and the object is
    // gone before the first read.
    IniFile ini(f.Profile);
    ini.WriteString("GMA_4", "DESC", "Partial");
    ini.WriteString("GMA_4", "GMA", "0,0.5,0.4,0.3,0.2,0.1,0");
    ini.WriteString("GMA_4", "H2", "0.1,0.2,0.3");
    ini.WriteString("GMA_5", "DESC", "Broken");
    ini.WriteString("GMA_5", "GMA", "0,abc,0.4,0.3,0.2,0.1,0");
    ini.Save(true);
  }
  struct Case {
    const char* Section;
    bool Read;
    MessageKind Kind;
    const char* Says;
  };
  // H2 is missing from the GMA_4 list because that key is present, though it holds only three
  // numbers. GMA_5 has a bad number and is refused as a whole. A null text means that no message
  // may appear.
  const Case cases[] = {
      {"GMA_4", true, MessageKind::Warning, "lacks RI#, M#, H0, H1, H3, H4, H5, H6, H7, H8, H9, H10, H11"},
      {"GMA_9", false, MessageKind::Error, "has no section [GMA_9]"},
      {"GMA_5", false, MessageKind::Error, "'abc' is not a valid floating point value"},
      {"GMA_0", true, MessageKind::Information, nullptr},
  };
  for (const Case& c : cases) {
    ResetGma(f.Gma.CurrentGma);
    f.Gma.CurrentGma.Hues[0].Values[Target] = 0.77;  // an edit that must survive a failed read
    s.Prompts->Messages.clear();
    d.COMBOSECTION->setCurrentText(c.Section);
    d.SpeedButton11->click();
    if (c.Says) {
      ASSERT_EQ(s.Prompts->Messages.size(), 1u) << c.Section;
      EXPECT_EQ(s.Prompts->Messages[0].Kind, c.Kind);
      EXPECT_NE(s.Prompts->Messages[0].Text.find(c.Says), std::string::npos) << s.Prompts->Messages[0].Text;
    } else {
      EXPECT_TRUE(s.Prompts->Messages.empty()) << c.Section;
    }
    // GMA_4 has no H0, yet the 0.77 still becomes 0: a successful read does not leave old values
    // in the gaps. A failed one leaves the record untouched.
    EXPECT_EQ(f.Gma.CurrentGma.Hues[0].Values[Target], c.Read ? 0.0 : 0.77) << c.Section;
  }
  ResetGma(f.Gma.CurrentGma);
  d.COMBOSECTION->setCurrentText("GMA_4");
  d.SpeedButton11->click();
  EXPECT_EQ(f.Gma.CurrentGma.Desc.Str(), "Partial");
  // The second number of the GMA line lands in the clipping parameter and the third of H2 in its
  // target value. The bar shows the parameter in hundredths, so 0.5 reads 50.
  EXPECT_DOUBLE_EQ(f.Gma.CurrentGma.Params[GmaClipping], 0.5);
  EXPECT_DOUBLE_EQ(f.Gma.CurrentGma.Hues[2].Values[Target], 0.3);
  EXPECT_EQ(d.ParamBars[0]->value(), 50) << "the controls show what was read";
  EXPECT_EQ(d.EDITDESC->text(), "Partial");
}

TEST(GmaEditor, EditCurrentRunsTheEditorWithTheProfileAsOneArgument) {
  uitest::ScriptedScope s;
  EditorFixture f("edit");
  auto shell = std::make_unique<RecordingShell>();
  RecordingShell* rec = shell.get();
  auto oldShell = SetShell(std::move(shell));
  const char* visual = std::getenv("VISUAL");
  // The text is copied because the pointer from getenv may no longer be valid once the variable is
  // removed.
  const std::string keptVisual = visual ? visual : "";
  ::unsetenv("VISUAL");
  ::setenv("EDITOR", "my-editor --wait", 1);
  // Spaces and a semicolon in the path would split or end a shell command line. The path must
  // arrive whole, while the EDITOR setting is split at its space into program and option.
  const QString odd = QString::fromStdString(f.Folder.Root + "a b; rm -rf x.icc");
  f.Form->SetProfilePath(odd);
  f.Form->ActEditCurrent->trigger();
  ASSERT_EQ(rec->Calls.size(), 1u);
  EXPECT_EQ(rec->Calls[0], (std::vector<std::string>{"my-editor", "--wait", odd.toStdString()}));
  ::unsetenv("EDITOR");
  if (visual) ::setenv("VISUAL", keptVisual.c_str(), 1);
  SetShell(std::move(oldShell));
}

TEST(GmaEditor, ColourTracesTheColourThroughTheProfile) {
  uitest::ScriptedScope s;
  EditorFixture f("trace");
  Tfmakegma& d = *f.Form;
  // The trace needs the profile's lookup table, so it is loaded and checked before a colour is
  // picked.
  d.dloadlut->click();
  ASSERT_TRUE(d.Transform().Lut && d.Transform().Lut->Valid);
  d.LUT->setChecked(true);
  d.PickColour(qRgb(200, 30, 40));
  const QStringList lines = d.Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 12) << d.Memo1->toPlainText().toStdString();
  EXPECT_EQ(lines[0], "RGB  : 200 , 30 , 40");
  // The division drops remainders: 200, 30 and 40 become 50, 7 and 10.
  EXPECT_EQ(lines[1], "RGB/4: 50 , 7 , 10");
  EXPECT_TRUE(lines[2].startsWith("JAB  : "));
  // The last number packs the colour with red in the low byte: 200 + 30 x 256 + 40 x 65536 =
  // 2629320.
  EXPECT_TRUE(lines[10].endsWith(",C,0,0,0," + QString::number(200 + 30 * 256 + 40 * 65536))) << lines[10].toStdString();
  // The lookup agrees with the ink-table path's.
  ColourContext cc{f.Colour, f.Gamut, f.Gma};
  const auto inks = ColourToInks(d.Transform(), cc, 200, 30, 40, false);
  EXPECT_EQ(lines[5], QString("INK     : %1 , %2 , %3 , %4 , %5 , %6")
                          .arg(inks[0]).arg(inks[1]).arg(inks[2]).arg(inks[3]).arg(inks[4]).arg(inks[5]));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), d.Memo1->toPlainText());
  // atan2 returns -180 to 180 degrees. Adding 360 before the remainder brings that into 0 to 359,
  // so -10 becomes 350.
  EXPECT_EQ(d.ScrollBar1->value(), static_cast<int>(std::lround(std::atan2(EditorRgbToJab(f.Colour, 200, 30, 40).B,
                                                                        EditorRgbToJab(f.Colour, 200, 30, 40).A) *
                                                             180 / kPi + 360)) % 360);
  // The colour dialog starts at the traced colour; its choice is picked and traced.
  s.Prompts->SetNextColour(0x00102030u);  // 0x00BBGGRR: R 0x30, G 0x20, B 0x10
  d.shapelut->click();
  EXPECT_EQ(d.Memo1->toPlainText().split('\n')[0], "RGB  : 48 , 32 , 16");
  // The dialog has replaced the traced colour, so the first one is picked again before the ink
  // values are summed.
  d.PickColour(qRgb(200, 30, 40));
  int total = 0;
  for (QLabel* v : d.InkValues) total += v->text().toInt();
  EXPECT_GT(total, 0);
  EXPECT_LE(total, f.Gcr.MaxInk + 6) << "after the ink limit";
}

// Four quadrants of saturated colours and a grey ramp.
QImage TestPicture() {
  QImage im(40, 30, QImage::Format_RGB888);
  // Rows 0 to 14 are red left of x 20 and blue from there on. Rows 15 to 29 hold a grey ramp from
  // 0 to 39 x 6 = 234.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      im.setPixel(x, y, y < 15 ? (x < 20 ? qRgb(230, 20, 30) : qRgb(20, 40, 220)) : qRgb(x * 6, x * 6, x * 6));
  return im;
}

TEST(GmaEditor, PreviewPaletteFromTheImageArea) {
  uitest::ScriptedScope s;
  EditorFixture f("palette");
  Tfmakegma& d = *f.Form;
  d.SetPicture(TestPicture());
  // Bad entries change nothing.
  s.Prompts->SetNextText("lots");
  s.Prompts->SetNextText("0");
  d.ActSetPreview->trigger();
  EXPECT_FALSE(f.Preview.HasPreview());
  ASSERT_EQ(s.Prompts->Messages.size(), 1u);
  EXPECT_NE(s.Prompts->Messages[0].Text.find("'lots'"), std::string::npos);
  d.ActGetPreviewBm->trigger();
  EXPECT_EQ(s.Prompts->Messages.size(), 2u) << "no palette yet";

  s.Prompts->SetNextText("2000");
  s.Prompts->SetNextText("0");
  d.ActSetPreview->trigger();
  ASSERT_TRUE(f.Preview.HasPreview());
  EXPECT_EQ(f.Preview.Width, 40);
  EXPECT_EQ(f.Preview.Height, 30);
  d.ActGetPreviewBm->trigger();
  // Every pixel of the image area now shows its palette colour as the monitor shows it.
  for (QPoint at : {QPoint(3, 3), QPoint(30, 5), QPoint(25, 25)}) {
    // The index holds one entry per pixel, row by row: with a width of 40, the point (30, 5) is
    // entry 5 x 40 + 30 = 230.
    const PaletteEntry& e = f.Preview.PreviewPalette[static_cast<std::size_t>(
        f.Preview.PreviewIndex[static_cast<std::size_t>(at.y() * 40 + at.x())])];
    EXPECT_EQ(d.p->Rendered().pixel(at), qRgb(e.DisplayRgb[0], e.DisplayRgb[1], e.DisplayRgb[2]));
  }
  // A right click pastes the clipboard picture and builds the palette from it.
  QImage other(12, 8, QImage::Format_RGB888);
  other.fill(qRgb(10, 200, 30));
  QGuiApplication::clipboard()->setImage(other);
  SendMouse(d.p, QEvent::MouseButtonPress, {1, 1}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(d.p->Picture().size(), QSize(12, 8));
  // The new width shows that the palette was rebuilt from the pasted picture, not merely that the
  // picture was replaced.
  EXPECT_EQ(f.Preview.Width, 12);
}

TEST(GmaEditor, DrawPreviewRendersThroughTheMapping) {
  uitest::ScriptedScope s;
  EditorFixture f("render");
  Tfmakegma& d = *f.Form;
  d.SetPicture(TestPicture());
  d.GM->setChecked(true);
  d.DrawPreview->setChecked(true);
  const QRgb red = d.p->Rendered().pixel(5, 5);
  // Pixel (5, 5) lies in the red area, so the expected value starts from that same red. MapColour
  // changes jab in place, and the result is converted back for display.
  Jab jab = EditorRgbToJab(f.Colour, 230, 20, 30);
  MapColour(f.Gma, f.Gamut, jab);
  const Rgb8 want = f.Colour.JabToRgb(jab);
  EXPECT_EQ(red, qRgb(want.R, want.G, want.B));
  d.GM->setChecked(false);
  const QRgb plain = d.p->Rendered().pixel(5, 5);
  EXPECT_NE(plain, red) << "the mapping moves an out-of-gamut red";
  // With the mapping off, the colour still passes through Jab and back, so red is compared with a
  // tolerance of 3.
  EXPECT_NEAR(qRed(plain), 230, 3);
}

TEST(GmaEditor, TheEntryShowsTheEditorOnThePluginsState) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder folder("entry");
  const std::string profile = fixture::WriteProfile(folder.Profiles);
  Plugin plugin;
  bool seen = false;
  // ShowGmaEditor does not return until the dialog closes, so the checks are registered beforehand
  // and run while it is open. The reject() at their end is what lets the call return.
  uitest::WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<Tfmakegma*>(w);
    ASSERT_NE(d, nullptr);
    seen = true;
    EXPECT_EQ(d->windowTitle(), kGmaEditorCaption);
    EXPECT_EQ(d->size(), QSize(868, 738));
    EXPECT_EQ(d->ProfilePath().toStdString(), profile);
    EXPECT_EQ(d->p->Picture().size(), QSize(40, 30));
    // If this first click had any effect, the final value would not be the single step of 0.01
    // expected below.
    d->SpeedButton21->click();  // no point selected yet: nothing moves
    d->Radio[2]->setChecked(true);
    d->SetSelectedPoint(5);
    d->SpeedButton21->click();
    d->reject();
  });
  EXPECT_TRUE(ShowGmaEditor(plugin, profile, TestPicture()));
  EXPECT_TRUE(seen);
  EXPECT_NEAR(plugin.Gma.CurrentGma.Hues[5].Values[Target], 0.01, 1e-12) << "edits act on the plug-in's definition";
}

TEST(GmaEditorModel, SmoothingFillsADentAndStopsAfterItsTimeLimit) {
  fixture::ScratchFolder folder("smooth");
  const std::string profile = fixture::WriteProfile(folder.Profiles);
  ColourSpaceState colour;
  GamutState gamut(colour);
  GmaState gma;
  gamut.LoadProfileGamut(profile, colour, gma);
  // A dent: one point pulled half-way to the neutral axis.
  auto dent = [&] {
    BoundarySegment& s = gamut.PrinterBoundary[6][10];
    // Scaling A and B by the same factor keeps the hue and halves the distance from the axis. The
    // lambda works on the current values and returns the new distance.
    s.A *= 0.5f;
    s.B *= 0.5f;
    return std::hypot(s.A, s.B);
  };
  const double dented = dent();
  EXPECT_TRUE(SmoothBoundaryBands(gamut, -45 * kPi / 180));
  // A full repair would double the dented distance; more than one and a half times is enough to
  // pass.
  EXPECT_GT(std::hypot(gamut.PrinterBoundary[6][10].A, gamut.PrinterBoundary[6][10].B), dented * 1.5);
  EXPECT_FALSE(SmoothBoundaryBands(gamut, -45 * kPi / 180)) << "a smooth boundary stays";
  // The boundary is smooth by now, so a new dent gives the timed call something to work on.
  dent();
  EXPECT_THROW(
      {
        try {
          // A limit of -1 ms has expired before the work begins, so the outcome does not depend on
          // the machine's speed. The error is rethrown after its text is checked, so that
          // EXPECT_THROW sees it as well.
          SmoothBoundaryBands(gamut, -45 * kPi / 180, std::chrono::milliseconds(-1));
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Assertion failure");
          throw;
        }
      },
      Error);
}

TEST(GmaEditorModel, ClipboardTextHasNoMethodLine) {
  GmaRecord g{};
  ResetGma(g);
  g.Desc.Assign("Mine");
  g.RenderingIntent = 3;
  // A method other than 0 is set on purpose: the text must leave it out even when it holds a
  // value.
  g.Method = 1;
  g.Hues[11].Values[Target] = -0.5;
  const std::string t = GmaClipboardText(g);
  // The head of the text is compared up to the first curve. Parameters have four decimals, except
  // for the plain 0 that ends the line; the curves end the same way.
  EXPECT_EQ(t.substr(0, t.find("H0=")),
            "[GMA_0]\nDESC=Mine\nRI#=3\nGMA=0.0000,0.8500,0.4400,0.5000,0.5000,0.3800,0\n");
  EXPECT_NE(t.find("\nH11=0.0000,0.0000,-0.5000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0\n"),
            std::string::npos);
  EXPECT_EQ(t.find("M#"), std::string::npos);
}

TEST(GmaEditor, SlotsKeepADefinitionAndStepsStopAtTheLimits) {
  uitest::ScriptedScope s;
  EditorFixture f("slots");
  Tfmakegma& d = *f.Form;
  GmaRecord& g = f.Gma.CurrentGma;
  g.Hues[4].Values[HueShift] = 0.25;
  // Right button on "1" stores the definition (and loads it back).
  SendMouse(d.SpeedButton17, QEvent::MouseButtonPress, {3, 3}, Qt::RightButton, Qt::RightButton);
  SendMouse(d.SpeedButton17, QEvent::MouseButtonRelease, {3, 3}, Qt::RightButton, Qt::NoButton);
  d.SpeedButton8->click();  // the store/restore slot
  // This edit and the one to the bar come after storing, so finding 0.25 and 50 again proves that
  // the slot holds its own copy.
  g.Hues[4].Values[HueShift] = -0.5;
  d.ParamBars[2]->setValue(90);
  SendMouse(d.SpeedButton17, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(d.SpeedButton17, QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(g.Hues[4].Values[HueShift], 0.25);
  EXPECT_EQ(d.ParamBars[2]->value(), 50) << "the controls show the slot";
  g.Hues[4].Values[HueShift] = 0.9;
  // Restores what SpeedButton8 stored earlier, when the value was still 0.25.
  d.SpeedButton9->click();
  EXPECT_EQ(g.Hues[4].Values[HueShift], 0.25);

  // "+" / "-" move the selected point by 0.01 only while inside -1..1; "CLR" zeroes the value.
  struct Case {
    double Start;
    QPushButton* Button;
    double Expected;
  };
  // The limit is tested before the step and the result is not cut back: 0.999 is still inside, so
  // it becomes 1.009, while exactly 1.0 stays put.
  const Case cases[] = {{0.5, d.SpeedButton21, 0.51}, {0.999, d.SpeedButton21, 1.009}, {1.0, d.SpeedButton21, 1.0},
                        {-1.0, d.SpeedButton20, -1.0}, {-0.5, d.SpeedButton20, -0.51}};
  // Radio[0] selects the hue shift as the value being edited; the steps and the clearing below act
  // on it.
  d.Radio[0]->setChecked(true);
  d.SetSelectedPoint(4);
  for (const Case& c : cases) {
    g.Hues[4].Values[HueShift] = c.Start;
    c.Button->click();
    EXPECT_NEAR(g.Hues[4].Values[HueShift], c.Expected, 1e-12) << c.Start;
  }
  d.SpeedButton15->click();
  for (const GmaHuePoint& h : g.Hues) EXPECT_EQ(h.Values[HueShift], 0.0);
  EXPECT_EQ(g.Hues[4].Values[Target], 0.0);
}

TEST(GmaEditor, AdvancedWarnsShowsTheUnmappedPictureAndDropsUnwrittenEdits) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder folder("advanced");
  const std::string profile = fixture::WriteProfile(folder.Profiles);
  Plugin plugin;
  plugin.Gamut.LoadProfileGamut(profile, plugin.Colour, plugin.Gma);
  const QImage picture = TestPicture();
  const OwnedBitmap bitmap(BitmapFromImage(picture, 24));
  // The palette must be built first, since the unmapped picture is reconstructed from the preview
  // state. An empty state gives a null image, as checked below.
  BuildPreviewPalette(plugin.Preview, plugin.Colour, *bitmap, 2000);
  EXPECT_EQ(UnmappedPreviewPicture(plugin.Preview), picture.convertToFormat(QImage::Format_RGB888))
      << "colours distinct in their top six bits are exact";
  EXPECT_TRUE(UnmappedPreviewPicture(PreviewState{}).isNull());

  // "Yes" (and nobody answering) cancels.
  s.Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_FALSE(OpenGmaEditorFromPreview(plugin));
  ASSERT_EQ(s.Prompts->Messages.size(), 1u);
  EXPECT_EQ(s.Prompts->Messages[0].Text, kGmaEditorWarning);

  s.Prompts->SetNextAnswer(Answer::No);
  bool seen = false;
  // Registered only after the cancelled attempt, which must return without opening a dialog.
  uitest::WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<Tfmakegma*>(w);
    ASSERT_NE(d, nullptr);
    seen = true;
    EXPECT_EQ(d->ProfilePath().toStdString(), profile);
    EXPECT_EQ(d->p->Picture(), picture.convertToFormat(QImage::Format_RGB888));
    plugin.Gma.CurrentGma.Hues[2].Values[Target] = 0.5;  // an edit never written
    d->reject();
  });
  EXPECT_TRUE(OpenGmaEditorFromPreview(plugin));
  EXPECT_TRUE(seen);
  // The edit went straight into the plug-in's shared record, so closing the dialog has to reload
  // the definition for the 0.5 to disappear.
  EXPECT_EQ(plugin.Gma.CurrentGma.Hues[2].Values[Target], 0.0) << "the profile's GMA_0 is back";
}

TEST(GmaEditor, FillingTheControlsRoundsTheParameters) {
  uitest::ScriptedScope s;
  EditorFixture f("fill");
  f.Gma.CurrentGma.Params[GmaContrast] = 0.456;
  f.Gma.CurrentGma.Method = 1;
  f.Form->RefreshEditorControls();
  // The bars hold whole hundredths, so 0.456 is shown as 46, and the rounded 0.46 is written back
  // to the record. Merely refreshing the controls can therefore change the definition.
  EXPECT_DOUBLE_EQ(f.Gma.CurrentGma.Params[GmaContrast], 0.46);
  EXPECT_EQ(f.Form->COMBOMETHOD->currentIndex(), 1);
  // In the other direction, moving a bar updates the record and the label at once: 20 becomes 0.2.
  f.Form->ParamBars[4]->setValue(20);
  EXPECT_DOUBLE_EQ(f.Gma.CurrentGma.Params[GmaGamma], 0.2);
  EXPECT_EQ(f.Form->ParamLabels[4]->text(), "20");
}

}  // namespace
}  // namespace kr::ui
