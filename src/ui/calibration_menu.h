// The calibration and test prints in the settings dialog: the "Test Page" and
// "Print Profile" buttons and the Advanced menu's items, each running its
// operation with the dialog's prompts, its clipboard and its controls.
#pragma once

#include "calibration/calibration_ops.h"

namespace kr {
class Plugin;
}

namespace kr::ui {

class Tfsettings;

// The Qt side of the operations for `form`: the profile wizard, the clipboard
// copies, and the dialog's controls read and refilled before a print.
CalibrationHooks DialogCalibrationHooks(Tfsettings& form);

// Shows and connects the two buttons and adds the items to the Advanced menu
// and its "Primary Combinations", "Test Print" and "System" submenus. The
// operations share one session for the life of the form.
void AddCalibrationItems(Tfsettings& form, Plugin& plugin);

}  // namespace kr::ui
