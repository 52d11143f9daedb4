// kr-form-screens OUTDIR [PROFILE]: renders the plug-in's forms on the
// offscreen platform into OUTDIR/<Form>.png. PROFILE is the profile whose
// black-generation tables the graph uses; by default the build's sample
// profile (bin/Profiles/FOGRA39.icc beside this program's folder) when it is there.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "separation/ink_generation.h"
#include "ui/qt_app.h"
#include "records/settings_block.h"
#include "ui/tf_black_generation.h"
#include "ui/tfcustomform.h"
#include "ui/tfhelp_popup.h"
#include "ui/tfpaths.h"
#include "screen_grab.h"

// The job's windows (job_screens.cpp).
bool RenderJobWindows(const QString& dir);
// The settings dialog's pages (settings_screens.cpp).
bool RenderSettingsPages(const QString& dir, const QString& profile);
// The profile browser (getprofile_screens.cpp).
bool RenderProfileBrowser(const QString& dir);
// The colour chart dialog, the GMA window list and the sample wizard (charts_screens.cpp).
bool RenderChartForms(const QString& dir);
// The gamut mapping editor (gma_editor_screens.cpp).
bool RenderGmaEditor(const QString& dir, const QString& profile);
// The profile wizard and the calibration sheets (profwiz_screens.cpp).
bool RenderProfileWizard(const QString& dir);
bool RenderCalibrationSheets(const QString& dir);
// The soft proof and the monitor calibration tool (soft_proof_screens.cpp).
bool RenderSoftProofForms(const QString& dir);

namespace {

bool Save(QWidget& w, const QString& dir, const char* name) {
  const bool ok = GrabScreen(w, dir, name);
  w.close();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kr-form-screens OUTDIR [PROFILE]\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kr::ui::SetOffscreenFormsAllowed(true);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "kr-form-screens: cannot create %s\n", argv[1]);
    return 1;
  }
  kr::InkCurves curves;
  QString profile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (profile.isEmpty()) {
    const QString sample = QCoreApplication::applicationDirPath() + "/../bin/Profiles/FOGRA39.icc";
    if (QFileInfo::exists(sample)) profile = QFileInfo(sample).canonicalFilePath();
  }
  kr::LoadInkCurves(curves, profile.toStdString(), 0);
  bool ok = true;
  {
    kr::GcrRecord gcr = kr::GcrStandard;
    kr::ui::TfBlackGeneration form(gcr, curves);
    ok &= Save(form, dir, "TfBlackGeneration");
  }
  {
    kr::ui::Tfpaths form;
    ok &= Save(form, dir, "Tfpaths");
  }
  if (const auto topic = kr::LoadHelpTopic(KR_SOURCE_DIR "/data/helpfile.ini", "Dither")) {
    kr::ui::TfhelpPopup form("Dither", *topic);
    ok &= Save(form, dir, "TfhelpPopup");
  } else {
    std::fprintf(stderr, "kr-form-screens: no help topic Dither in data/helpfile.ini\n");
    ok = false;
  }
  {
    // The device pages as the settings dialog shows them, on the default block.
    kr::SettingsBlock block{};
    kr::ResetDeviceSettings(block);
    kr::ui::Tfcustomform form(block);
    form.adjustSize();
    form.show();
    QApplication::processEvents();
    for (auto [page, name] : {std::pair{form.PageSizePage, "Tfcustomform-Page_Size"},
                              {form.PropertiesPage, "Tfcustomform-Properties"}}) {
      const QString file = dir + "/" + name + ".png";
      const bool saved = page->grab().save(file, "PNG");
      std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toLocal8Bit().constData());
      ok &= saved;
    }
    form.close();
  }
  ok &= RenderJobWindows(dir);
  ok &= RenderSettingsPages(dir, profile);
  ok &= RenderProfileBrowser(dir);
  ok &= RenderChartForms(dir);
  ok &= RenderGmaEditor(dir, profile);
  ok &= RenderProfileWizard(dir);
  ok &= RenderCalibrationSheets(dir);
  ok &= RenderSoftProofForms(dir);
  return ok ? 0 : 1;
}
