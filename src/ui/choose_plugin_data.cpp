/*
 * Turns a selector number into a dialog or a settings change and reports whether it was carried
 * out. ChoosePluginData first turns away the selectors that must not run during job preparation,
 * then dispatches. The black generation and GMA helpers work on copies and write the settings only
 * after success, while choosing a profile applies it directly.
 */
#include "ui/choose_plugin_data.h"

#include "job/plugin_instance.h"
#include "profiles/apply_profile.h"
#include "profiles/profile_file.h"
#include "profiles/profile_info.h"
#include "separation/scratch_profile.h"
#include "ui/qt_app.h"
#include "ui/soft_proof.h"
#include "ui/tf_black_generation.h"
#include "ui/tfgetprofile.h"
#include "ui/tfsettings.h"
#include "ui/window_list_host.h"

namespace kr::ui {

namespace {

bool ChooseBlackGeneration(Plugin& p) {
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    p.Fail(why);
    return false;
  }
  ScratchProfile scratch(p.Colour, p.Gamut, p.Gma);
  scratch.Load(p.Settings.ProfileName.Str(), false, 0);
  // Starting from the settings' record drops whatever an earlier edit left in WorkingGcr; the
  // settings take the result only on acceptance.
  p.WorkingGcr = p.Settings.GcrSettings;
  const bool accepted = ShowBlackGenerationDialog(p.WorkingGcr, scratch.Transform.Curves);
  if (accepted) p.Settings.GcrSettings = p.WorkingGcr;
  return accepted;
}

bool ChooseProfile(Plugin& p) {
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    p.Fail(why);
    return false;
  }
  const std::string file =
      BrowseForProfile(p.Settings.ProfileName.Str(), kPrinterType, ColourStateRef{p.Colour, p.Gamut, p.Gma});
  // Without a chosen file ApplyProfile is not reached, so no profile is applied, and Fail is not
  // called.
  if (file.empty()) return false;
  ApplyProfile(p.Settings, p.WorkingGcr, file);
  return true;
}

bool ReadSettingsGma(Plugin& p) {
  // Read into a copy: a definition that fails part-way must not leave half of
  // it in the settings.
  GmaRecord gma = p.Settings.GmaData;
  ReadProfileGma(p.Settings.ProfileName.Str(), gma, p.Gma.LcMapEnabled);
  p.Settings.GmaData = gma;
  return true;
}

}  // namespace

// A new selector that changes the GCR record, the GMA or the colour state must also join the
// condition below, or it could alter them under the worker threads.
bool ChoosePluginData(Plugin& plugin, std::int32_t selector) {
  // The table build reads the GCR record, the GMA and the colour state on
  // worker threads while messages run: nothing may change them meanwhile.
  if ((selector == 1 || selector == 11 || selector == 12 || selector == 22 || selector == 24 || selector == 25) &&
      plugin.PreparingJob()) {
    plugin.Fail("A print job is being prepared: this can be done once it is ready");
    return false;
  }
  switch (selector) {
    case 1:
      return ShowSettingsDialog(plugin);
    case 22:
      return ShowSettingsDialog(plugin, "TabSize");
    case 11:
      return ChooseGmaPreview(plugin);
    case 12:
      return ChooseBlackGeneration(plugin);
    case 24:
      return ChooseProfile(plugin);
    case 25:
      return ReadSettingsGma(plugin);
    case kCompareVariantsSelector:
      return CompareVariants(plugin);
    case kPrintSamplesSelector:
      return PrintSamples(plugin);
    // Unknown numbers return false without a call to Fail, so LastError gives no reason for them.
    default:
      return false;
  }
}

}  // namespace kr::ui
