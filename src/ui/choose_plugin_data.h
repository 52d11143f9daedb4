// The dialogs the host opens by number (Choose_Plugin_Data). Selectors that
// have no dialog answer false and show nothing.
#pragma once

#include <cstdint>

namespace kr {
class Plugin;
}

namespace kr::ui {

// 1: the settings dialog "Printer Settings"; 22: the same on its page size
// page ("TabSize"). True when it closed through OK (the block then saved).
// Without an operator: false at once, the reason in plugin.LastError.
// 12: "Black Generation Options" on the settings' GCR record, over the
// settings' profile loaded into a private copy of the colour state (the
// process's transform, gamut and GMA stay as they were); true when accepted,
// which copies the record into the settings. Without an operator: false at
// once, the reason in plugin.LastError.
// 24: the profile browser on the settings' profile; a profile chosen with
// Select is applied to the settings (ApplyProfile) and gives true. Cancel or
// no operator: false (the reason in plugin.LastError), nothing changed.
// 25: the settings' profile's "GAM_0" definition into the settings' GMA
// record; true. A definition that does not read leaves the record unchanged
// and throws.
// 11: the soft proof (soft_proof.h).
// 126 and 127, this port's additions for the desktop host: "Compare
// variants", the GMA Window List on the profile's print modes (true when
// shown), and "Print samples" of them (true when printed); both print through
// the library's own bitmap job when the host gave no callback.
// Others: false. While a job is being prepared 12 and 25 change nothing:
// false, the reason in plugin.LastError. So do 1 and 22.
bool ChoosePluginData(Plugin& plugin, std::int32_t selector);
inline constexpr std::int32_t kCompareVariantsSelector = 126;
inline constexpr std::int32_t kPrintSamplesSelector = 127;

// The selectors that open something (for the README and the hosts).
inline constexpr std::int32_t kChoosePluginDataSelectors[] = {1, 11, 12, 22, 24, 25, 126, 127};

}  // namespace kr::ui
