/*
 * Tests the black generation form in two ways: opened directly on a record, and through
 * ChoosePluginData with selector 12, which must edit the settings' record and leave the host's
 * loaded transform untouched. The form changes the caller's record while it is open, so Accept has
 * little left to do and Cancel has to put the opening values back. Further tests cover selector
 * 25, which reads a definition from the profile, and the refusal of both selectors during job
 * preparation. Forms are worked from handlers queued before the blocking call.
 */
#include "ui/tf_black_generation.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstring>

#include "base/errors.h"
#include "base/ini_file.h"
#include "colour/gma_definitions.h"
#include "graphics/black_generation_graph.h"
#include "job/plugin_instance.h"
#include "separation/table_progress.h"
#include "separation/profile_fixture.h"
#include "ui/choose_plugin_data.h"
#include "ui/qt_app.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

using uitest::WhenModal;

// Bytes are compared rather than values within a tolerance, so a number that was merely rounded on
// its way through a control shows up.
bool SameBytes(const GcrRecord& a, const GcrRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Curves that map each value to itself, marked as loaded; they also serve as the expected tables
// when no profile is set.
InkCurves IdentityTables() {
  InkCurves c;
  c.Loaded = true;
  for (auto& t : c.Output) t = IdentityCurve();
  for (auto& t : c.BlackGeneration) t = IdentityCurve();
  return c;
}

// Runs the dialog on `gcr`, letting `act` work the open form.
bool RunDialog(GcrRecord& gcr, const InkCurves& curves, std::function<void(TfBlackGeneration&)> act) {
  // Stays false if the form never opened; without it the checks inside `act` would be skipped and
  // the test would still pass.
  bool seen = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TfBlackGeneration*>(w);
    ASSERT_NE(d, nullptr);
    seen = true;
    act(*d);
  });
  // Blocks until the form closes, so `act` has to end by pressing a button or key that closes it.
  const bool result = ShowBlackGenerationDialog(gcr, curves);
  EXPECT_TRUE(seen);
  return result;
}

// Values the spin boxes cannot show exactly, so a careless round trip would change them.
constexpr GcrRecord kOdd{0.123456789, 0.3000000119, 0.876543, 0.97, 701, 0};

TEST(BlackGenerationDialog, AcceptingUntouchedKeepsTheRecordByteForByte) {
  uitest::ScriptedScope s;
  const InkCurves curves = IdentityTables();
  GcrRecord gcr = kOdd;
  EXPECT_TRUE(RunDialog(gcr, curves, [](TfBlackGeneration& d) {
    EXPECT_EQ(d.windowTitle(), "Black Generation Options");
    EXPECT_EQ(d.Status->text(), "Black Generation Module V1.0");
    // 701 / 2.55 is 274.902, shown as 274.9, and 0.123456789 is shown as 0.12. Writing the shown
    // numbers back would lose digits, so Accept must not refill the record from controls nobody
    // touched.
    EXPECT_NEAR(d.MaxInkCoverage->value(), 274.9, 1e-9);
    EXPECT_NEAR(d.BeginX1->value(), 0.12, 1e-9);
    EXPECT_TRUE(d.AcceptButton->isDefault());
    QTest::mouseClick(d.AcceptButton, Qt::LeftButton);
  }));
  EXPECT_TRUE(SameBytes(gcr, kOdd));
}

TEST(BlackGenerationDialog, AcceptTakesTheEditsAndCancelRestores) {
  uitest::ScriptedScope s;
  const InkCurves curves = IdentityTables();
  // The same two edits are closed once with each button, so a difference in the record comes from
  // the button.
  for (bool accept : {true, false}) {
    GcrRecord gcr = GcrStandard;
    const bool result = RunDialog(gcr, curves, [&](TfBlackGeneration& d) {
      d.BeginX1->setFocus();
      QTest::keyClick(d.BeginX1, Qt::Key_Up);  // 0.40 -> 0.45
      d.MaxInkCoverage->setValue(300.0);
      EXPECT_EQ(d.PresetMode->currentIndex(), -1) << "an edit shows no preset";
      QTest::mouseClick(accept ? d.AcceptButton : d.CancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(result, accept);
    if (accept) {
      EXPECT_NEAR(gcr.X1, 0.45, 1e-12);
      // 300.0 percent times 2.55 is 765. X2 was not edited and is compared exactly, without a
      // tolerance.
      EXPECT_EQ(gcr.MaxInk, 765);
      EXPECT_EQ(gcr.X2, GcrStandard.X2);
    } else {
      EXPECT_TRUE(SameBytes(gcr, GcrStandard));
    }
  }
}

TEST(BlackGenerationDialog, ATypedValueCountsWhenEnterAccepts) {
  uitest::ScriptedScope s;
  const InkCurves curves = IdentityTables();
  GcrRecord gcr = GcrStandard;
  EXPECT_TRUE(RunDialog(gcr, curves, [&](TfBlackGeneration& d) {
    // Key presses reach the spin box reliably only when its window is active and it has the focus.
    d.activateWindow();
    d.MaxInkCoverage->setFocus();
    d.MaxInkCoverage->selectAll();
    QTest::keyClicks(d.MaxInkCoverage, "250");
    // Enter has to commit the typed text before the form closes, or the old limit would be kept.
    QTest::keyClick(d.MaxInkCoverage, Qt::Key_Return);  // Accept is the default button
  }));
  // 250 times 2.55 is 637.5, and the half goes up to 638.
  EXPECT_EQ(gcr.MaxInk, 638) << "Round(250 x 2.55)";
}

TEST(BlackGenerationDialog, PresetsKeepTheInkLimitAndResetRestores) {
  uitest::ScriptedScope s;
  const InkCurves curves = IdentityTables();
  GcrRecord gcr = kOdd;
  RunDialog(gcr, curves, [&](TfBlackGeneration& d) {
    d.PresetMode->setFocus();
    // The list opens on "Current Settings" at index 0, so three steps down end at index 3, "Light
    // BG (small CMY)".
    for (int i = 0; i < 3; ++i) QTest::keyClick(d.PresetMode, Qt::Key_Down);  // chosen from the list
    EXPECT_EQ(d.PresetMode->currentText(), "Light BG (small CMY)");
    // The caller's record is read while the form is still open: a preset takes effect at once, not
    // on Accept.
    EXPECT_EQ(gcr.X1, GcrLight.X1);
    EXPECT_EQ(gcr.Y2, GcrLight.Y2);
    EXPECT_EQ(gcr.MaxInk, 701) << "the ink limit stays";
    EXPECT_NEAR(d.TransitionX2->value(), 0.8, 1e-9) << "controls refilled";
    // A preset leaves the ink limit alone, so it is changed here separately to show that Reset
    // brings it back too.
    d.MaxInkCoverage->setValue(200.0);
    QTest::mouseClick(d.ResetButton, Qt::LeftButton);
    EXPECT_TRUE(SameBytes(gcr, kOdd)) << "Reset: the record as it opened";
    QStringList items;
    for (int i = 0; i < d.PresetMode->count(); ++i) items << d.PresetMode->itemText(i);
    EXPECT_EQ(items, QStringList({"Current Settings", "Standard Mode", "No BG ( K only)", "Light BG (small CMY)",
                                  "Heavy BG (more CMY)", "Total BG (all CMY, no K)"}));
    QTest::mouseClick(d.CancelButton, Qt::LeftButton);
  });
  // Cancel after Reset must also end at the opening record, with the digits the spin boxes cannot
  // show.
  EXPECT_TRUE(SameBytes(gcr, kOdd));
}

TEST(BlackGenerationDialog, GraphFollowsTheRecordAndTellsItsValues) {
  uitest::ScriptedScope s;
  const InkCurves curves = IdentityTables();
  GcrRecord gcr = GcrStandard;
  RunDialog(gcr, curves, [&](TfBlackGeneration& d) {
    // The expected picture is drawn afresh from the same record and curves, so the test holds no
    // stored image and follows changes to the drawing.
    EXPECT_EQ(d.Graph->Image(), DrawBlackGenerationDialogGraph(GcrStandard, curves));
    d.EffectY2->setValue(0.5);
    // `gcr` already carries the 0.5 set above, so this compares with the edited record, not with
    // GcrStandard.
    EXPECT_EQ(d.Graph->Image(), DrawBlackGenerationDialogGraph(gcr, curves)) << "redrawn on every change";
    // The graph is a picture, so its name and values reach assistive tools only through this
    // interface.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d.Graph);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Black Generation Graph");
    EXPECT_TRUE(a->text(QAccessible::Value).contains("Black Generation effect: 0.50")) << a->text(QAccessible::Value).toStdString();
    // 51 / 255 is 20 percent and 204 / 255 is 80 percent, the two numbers expected in the status
    // line.
    QTest::mouseMove(d.Graph, QPoint(51, 204));
    EXPECT_EQ(d.Status->text(), "Black Channel Value: 80.00%  Ink Value: 20.00%");
    QTest::mouseClick(d.CancelButton, Qt::LeftButton);
  });
}

TEST(BlackGenerationDialog, WithoutAnOperatorNothingIsShown) {
  uitest::ScriptedScope s;
  SetOffscreenFormsAllowed(false);
  GcrRecord gcr = kOdd;
  const InkCurves curves = IdentityTables();
  // False is the same answer as Cancel, so a caller needs no separate case for a missing display.
  EXPECT_FALSE(ShowBlackGenerationDialog(gcr, curves));
  EXPECT_TRUE(SameBytes(gcr, kOdd));
  SetOffscreenFormsAllowed(true);
}

// What selector 12 must leave alone in the process.
struct HostState {
  // Takes a snapshot of the loaded state; two of them, from before and after a selector, are
  // compared with ExpectSame.
  explicit HostState(const Plugin& p)
      : ProfilePath(p.Transform.ProfilePath), LutPath(p.Transform.LutPath), Lut(p.Transform.Lut.get()),
        Loaded(p.Transform.TransformLoaded), Curves(p.Transform.Curves), Printer(p.Gamut.PrinterBoundary),
        Mapped(p.Gamut.MappedSourceBoundary), BlackJ(p.Gamut.PrinterBlackJ), GamutPath(p.Gamut.CurrentProfilePath),
        Gma(p.Gma.CurrentGma), White(p.Colour.ProfileWhitePoint) {}
  std::string ProfilePath, LutPath;
  // Only the address is kept, for comparison and never to be followed: a table loaded again would
  // show as a different pointer even with equal contents.
  const void* Lut;
  bool Loaded;
  InkCurves Curves;
  GamutBoundary Printer, Mapped;
  float BlackJ;
  std::string GamutPath;
  GmaRecord Gma;
  Vec3 White;
  // The boundaries, the GMA record and the white point are compared as bytes, so a value
  // recomputed with a different last bit counts as a change.
  void ExpectSame(const HostState& o) const {
    EXPECT_EQ(ProfilePath, o.ProfilePath);
    EXPECT_EQ(LutPath, o.LutPath);
    EXPECT_EQ(Lut, o.Lut);
    EXPECT_EQ(Loaded, o.Loaded);
    EXPECT_EQ(Curves.Loaded, o.Curves.Loaded);
    EXPECT_EQ(Curves.Output, o.Curves.Output);
    EXPECT_EQ(Curves.BlackGeneration, o.Curves.BlackGeneration);
    EXPECT_EQ(std::memcmp(&Printer, &o.Printer, sizeof Printer), 0);
    EXPECT_EQ(std::memcmp(&Mapped, &o.Mapped, sizeof Mapped), 0);
    EXPECT_EQ(BlackJ, o.BlackJ);
    EXPECT_EQ(GamutPath, o.GamutPath);
    EXPECT_EQ(std::memcmp(&Gma, &o.Gma, sizeof Gma), 0);
    EXPECT_EQ(std::memcmp(&White, &o.White, sizeof White), 0);
  }
};

TEST(ChoosePluginData, BlackGenerationLeavesTheHostsTransformAlone) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder scratch("choose12");
  const std::string hostProfile = fixture::WriteProfile(scratch.Profiles, {.Name = "Host.icc", .Curves = true});
  const std::string dialogProfile =
      fixture::WriteProfile(scratch.Profiles, {.Name = "Other.icc", .WriteGbd = false, .BlackGeneration = true,
                                               .GmaMethod = 1});
  Plugin p;
  p.Settings.ProfileName.Assign(hostProfile);
  p.LoadProfile();  // the host's transform, gamut and GMA
  // The settings now name a second profile that is not loaded. Its curves and GMA method differ
  // from the host's, so loading it into the host's transform would show in the snapshot.
  p.Settings.ProfileName.Assign(dialogProfile);
  p.Settings.GcrSettings = GcrHeavy;
  // The two records differ on purpose: the form must open on GcrHeavy from the settings, not on
  // the working copy.
  p.WorkingGcr = GcrStandard;
  const HostState before(p);
  InkCurves dialogCurves;
  // Loaded into a separate object, so preparing the expected graph does not disturb the plug-in.
  LoadInkCurves(dialogCurves, dialogProfile, 0);
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TfBlackGeneration*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(SameBytes(d->Kept(), GcrHeavy)) << "the dialog edits the settings' record";
    EXPECT_EQ(d->Graph->Image(), DrawBlackGenerationDialogGraph(GcrHeavy, dialogCurves))
        << "drawn with the settings' profile's tables";
    d->SmoothingY1->setValue(0.25);
    QTest::mouseClick(d->AcceptButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ChoosePluginData(p, 12));
  before.ExpectSame(HostState(p));
  EXPECT_EQ(p.Settings.GcrSettings.Y1, 0.25);
  EXPECT_EQ(p.Settings.GcrSettings.X1, GcrHeavy.X1);
  // Accept writes the record to both places, so the working copy no longer holds GcrStandard.
  EXPECT_TRUE(SameBytes(p.WorkingGcr, p.Settings.GcrSettings));
  // Cancel: the settings keep their record.
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TfBlackGeneration*>(w);
    ASSERT_NE(d, nullptr);
    d->SmoothingY1->setValue(0.9);
    QTest::mouseClick(d->CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(ChoosePluginData(p, 12));
  // 0.25 is what the earlier Accept stored; the 0.9 tried before Cancel must not survive.
  EXPECT_EQ(p.Settings.GcrSettings.Y1, 0.25);
  before.ExpectSame(HostState(p));
}

TEST(ChoosePluginData, BlackGenerationWithoutAProfileDrawsWithIdentityTables) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder scratch("choose12-noprofile");
  Plugin p;
  p.Settings.GcrSettings = GcrLight;
  bool drawn = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TfBlackGeneration*>(w);
    ASSERT_NE(d, nullptr);
    // The result is kept outside the handler, because it is checked after the selector returns.
    drawn = d->Graph->Image() == DrawBlackGenerationDialogGraph(GcrLight, IdentityTables());
    QTest::mouseClick(d->AcceptButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ChoosePluginData(p, 12));
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(SameBytes(p.Settings.GcrSettings, GcrLight));
}

TEST(ChoosePluginData, WithoutAnOperatorSelector12AnswersAtOnce) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder scratch("choose12-nodisplay");
  Plugin p;
  p.Settings.GcrSettings = GcrHeavy;
  p.WorkingGcr = GcrStandard;
  SetOffscreenFormsAllowed(false);
  EXPECT_FALSE(ChoosePluginData(p, 12));
  SetOffscreenFormsAllowed(true);
  // The refusal leaves its reason in LastError, which tells it apart from an operator's Cancel:
  // both answer false.
  EXPECT_NE(p.LastError.find("No display"), std::string::npos) << p.LastError;
  EXPECT_TRUE(SameBytes(p.WorkingGcr, GcrStandard));
  EXPECT_TRUE(SameBytes(p.Settings.GcrSettings, GcrHeavy));
}

// Calls `onBegin` when the table build starts (messages run from there on).
class BeginHook final : public TableProgress {
 public:
  // May stay empty, in which case Begin does nothing.
  std::function<void()> OnBegin;
  void Begin() override {
    if (OnBegin) OnBegin();
  }
  void Position(int) override {}
  void Tile(int) override {}
  void End() override {}
};

TEST(ChoosePluginData, NothingChangesWhileAJobIsBeingPrepared) {
  uitest::ScriptedScope s;
  fixture::ScratchFolder scratch("choose-preparing");
  Plugin p;
  p.InitializePlugin();
  p.Settings.ProfileName.Assign(fixture::WriteProfile(scratch.Profiles));
  auto hook = std::make_unique<BeginHook>();
  int checked = 0;
  // Runs inside PreparePrintJob, at the start of the table build, which is how the selectors get
  // called in the middle of a preparation.
  hook->OnBegin = [&] {
    ASSERT_TRUE(p.PreparingJob());
    const SettingsBlock settings = p.Settings;
    const GcrRecord working = p.WorkingGcr;
    SetOffscreenFormsAllowed(false);  // were the refusal missing, nothing would wait on a dialog
    for (int selector : {12, 25}) {
      // Cleared for each selector, so the text found below cannot be left over from the one
      // before.
      p.LastError.clear();
      EXPECT_FALSE(ChoosePluginData(p, selector)) << selector;
      EXPECT_NE(p.LastError.find("being prepared"), std::string::npos) << selector;
      ++checked;
    }
    SetOffscreenFormsAllowed(true);
    EXPECT_EQ(std::memcmp(&settings, &p.Settings, sizeof settings), 0);
    EXPECT_TRUE(SameBytes(working, p.WorkingGcr));
  };
  p.TableProgressDisplay = std::move(hook);
  // False is the good answer here; on the other one LastError is printed.
  ASSERT_FALSE(p.PreparePrintJob(8, 8, 8, 8, 1, "job")) << p.LastError;
  // Two selectors were tried. A hook that never ran would leave 0 and its checks would have passed
  // unseen.
  EXPECT_EQ(checked, 2);
  p.FinalizePrintJob();
}

TEST(ChoosePluginData, Selector25ReadsTheProfilesDefinitionAndOthersDoNothing) {
  fixture::ScratchFolder scratch("choose25");
  const std::string profile = fixture::WriteProfile(scratch.Profiles, {.Name = "Gma.icc"});
  {
    IniFile ini(profile);
    ini.WriteString("GAM_0", "DESC", "Profile default");
    ini.WriteString("GAM_0", "M#", "1");
    ini.Save(true);
  }
  Plugin p;
  ResetGma(p.Settings.GmaData);
  p.Settings.ProfileName.Assign("Gma.icc");  // a bare name lies in Profiles/
  // The file says method 1, so starting from 0 proves the value was read.
  p.Settings.GmaData.Method = 0;
  EXPECT_TRUE(ChoosePluginData(p, 25));
  EXPECT_EQ(p.Settings.GmaData.Method, 1);
  EXPECT_EQ(p.Settings.GmaData.Desc.Str(), "Profile default");
  // A definition with a bad number leaves the record as it was.
  IniFile ini(profile);
  ini.WriteString("GAM_0", "GMA", "1,2,x,4,5,6");
  // A valid method stands beside the bad number. Were the record filled field by field, Method
  // would drop from 1 to 0 before the exception, and the comparison below would show it.
  ini.WriteString("GAM_0", "M#", "0");
  ini.Save(true);
  const GmaRecord kept = p.Settings.GmaData;
  EXPECT_THROW(ChoosePluginData(p, 25), ConvertError);
  EXPECT_EQ(std::memcmp(&kept, &p.Settings.GmaData, sizeof kept), 0);
  const SettingsBlock before = p.Settings;
  for (int selector : {0, 2, 13, 26, -1})
    EXPECT_FALSE(ChoosePluginData(p, selector)) << selector;
  EXPECT_EQ(std::memcmp(&before, &p.Settings, sizeof before), 0);
}

}  // namespace
}  // namespace kr::ui
