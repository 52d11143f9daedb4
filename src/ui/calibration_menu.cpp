/*
 * Puts the calibration operations behind buttons and menu items and supplies the callbacks they
 * use to reach the dialog. A click runs a small closure that calls the form's one CalibrationItems
 * object, which builds a new session, hands it the remembered file names and takes them back
 * afterwards. AddCalibrationItems is meant to run once per form: a second call would add every
 * item again and make each button start its operation twice.
 */
#include "ui/calibration_menu.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "platform/prompts.h"
#include "ui/sheet_clipboard.h"
#include "ui/tfprofilewiz.h"
#include "ui/tfsettings.h"

namespace kr::ui {
namespace {

// What the operations remember for the life of the form (the last ".BIN"
// and profile chosen); each run asks through the prompts installed then.
class CalibrationItems : public QObject {
 public:
  // The form becomes the QObject parent and deletes this object with itself, so the references to
  // it need no further care.
  CalibrationItems(Tfsettings& form, Plugin& plugin) : QObject(&form), Form(form), P(plugin) {}
  void Run(CalibrationOp op) {
    CalibrationSession s(P, GetPrompts(), DialogCalibrationHooks(Form));
    s.LastBinName = LastBinName;
    s.LastProfileFile = LastProfileFile;
    s.Run(op);
    // Reached only when Run returns; if it throws, the names from the previous run stay.
    LastBinName = s.LastBinName;
    LastProfileFile = s.LastProfileFile;
  }
  Tfsettings& Form;
  Plugin& P;
  std::string LastBinName, LastProfileFile;
};

}  // namespace

// SyncControls keeps a reference to the form, so the hooks must not be used after the form is
// gone.
CalibrationHooks DialogCalibrationHooks(Tfsettings& form) {
  CalibrationHooks h;
  h.ProfileWizard = [](ProfileRequest& r) { return RunProfileWizard(r); };
  h.CopyImage = [](const KRBitmap& sheet) { return CopySheetToClipboard(sheet); };
  h.CopyText = [](const std::string& text) { return CopyTextToClipboard(text); };
  h.SyncControls = [&form](bool read) {
    // Reading comes first, since FillControls would otherwise overwrite what the operator has just
    // entered.
    if (read) form.ReadControls();
    form.FillControls();
  };
  return h;
}

void AddCalibrationItems(Tfsettings& form, Plugin& plugin) {
  auto* items = new CalibrationItems(form, plugin);
  // The returned closure holds items and op by value because it is called long after this function
  // has returned.
  auto run = [items](CalibrationOp op) { return [items, op] { items->Run(op); }; };
  auto caption = [](CalibrationOp op) {
    for (const CalibrationOpInfo& i : CalibrationOps())
      if (i.Op == op) return QString::fromUtf8(i.Caption);
    // An operation without an entry in CalibrationOps still gets its menu item, but with an empty
    // caption.
    return QString();
  };
  // A null `before` appends to the menu. The menu owns the action, and the form as context object
  // ends the connection when it is destroyed.
  auto add = [&](QMenu* menu, QAction* before, CalibrationOp op, const char* name) {
    auto* a = new QAction(caption(op), menu);
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, &form, run(op));
    menu->insertAction(before, a);
  };

  form.btntestpage->show();
  QObject::connect(form.btntestpage, &QPushButton::clicked, &form, run(CalibrationOp::TestPage));
  form.btnprintprofile->show();
  QObject::connect(form.btnprintprofile, &QPushButton::clicked, &form, run(CalibrationOp::PrintProfile));

  QMenu* advanced = form.AdvancedMenu();
  QAction* primary = form.PrimaryCombinationsMenu()->menuAction();
  // Each item goes directly before the same submenu entry, so the five appear in the order of
  // these calls.
  add(advanced, primary, CalibrationOp::CustomProfilePart1, "mnuCustomProfile1");
  add(advanced, primary, CalibrationOp::CustomProfilePart2, "mnuCustomProfile2");
  add(advanced, primary, CalibrationOp::PrintSwatches, "mnuPrintSwatches");
  add(advanced, primary, CalibrationOp::ColorPatches5, "mnuColorPatches5");
  add(advanced, primary, CalibrationOp::ColorPatches6, "mnuColorPatches6");
  add(form.PrimaryCombinationsMenu(), nullptr, CalibrationOp::PrimaryCmyk, "mnuPrimaryCmyk");
  add(form.PrimaryCombinationsMenu(), nullptr, CalibrationOp::PrimaryCmykOrGr, "mnuPrimaryCmykOrGr");
  add(form.PrimaryCombinationsMenu(), nullptr, CalibrationOp::PrimaryCmykOrGrRdBl, "mnuPrimaryCmykOrGrRdBl");
  add(form.TestPrintMenu(), nullptr, CalibrationOp::LinearCurveTest, "mnuLinearCurveTest");
  add(form.TestPrintMenu(), nullptr, CalibrationOp::SingleRamp, "mnuSingleRamp");
  add(form.TestPrintMenu(), nullptr, CalibrationOp::ColorPatches, "mnuColorPatches");
  QMenu* system = form.SystemMenu();
  add(system, form.actDisableGma, CalibrationOp::CalcInkMixture, "mnuCalcInkMixture");
  add(system, form.actEditGmaWindow, CalibrationOp::PrintSavedPatches, "mnuPrintSavedPatches");
  // A submenu's entry in its parent menu is shown or hidden through its menuAction, not through
  // the QMenu itself.
  form.PrimaryCombinationsMenu()->menuAction()->setVisible(true);
  form.TestPrintMenu()->menuAction()->setVisible(true);
}

}  // namespace kr::ui
