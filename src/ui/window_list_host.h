// The GMA window list for hosts that open it directly (Choose_Plugin_Data 126
// and 127): the settings' profile loaded, one window per print mode of the
// profile, printing through the library's own callback when the host
// registered none.
#pragma once

namespace kr {
class Plugin;
}

namespace kr::ui {

class TFWINDOWHOLDER;

// Every print mode of the current profile ("GMA_0" .. "GMA_20" with a
// "DESC") added as a window, as "Add" adds them, then cascaded. CurrentGma is
// as before afterwards. Returns how many were added.
int AddAllPrintModes(Plugin& plugin, TFWINDOWHOLDER& holder);

// 126 ("Compare variants"): the list on the profile's print modes, modal; true
// when it was shown. 127 ("Print samples"): the sample wizard on them; true
// when the samples were printed. Without an operator: false, the reason in
// plugin.LastError. CurrentGma is as before afterwards.
bool CompareVariants(Plugin& plugin);
bool PrintSamples(Plugin& plugin);

}  // namespace kr::ui
