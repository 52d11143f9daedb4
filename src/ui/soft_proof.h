// The soft proof's entry points behind the exports: Choose_Plugin_Data
// selector 11 with the library's own host callback, and Get_GMA_Data.
#pragma once

#include <cstdint>

#include "roland_cj70.h"

namespace kr {
class Plugin;
}

namespace kr::ui {

// Get_GMA_Data's largest picture: each side and the pixel count.
inline constexpr std::int32_t kMaxGmaDataSide = 16384;
inline constexpr std::int64_t kMaxGmaDataPixels = 16LL * 1024 * 1024;

// Selector 11: registers the library's own callback, records the page size,
// loads the settings' profile (no table), hands the GCR record to the
// black generation page, opens the soft proof on the settings' GMA record;
// with Accept the GCR record goes back into the settings. The window's result.
bool ChooseGmaPreview(Plugin& plugin);

// The callback selector 11 registers: kind 2 prints the bitmap in `value`
// through the bitmap job (L*a*b*, resolution (x, y), no gamut mapping, job and
// document "GMA Samples"); kind 3 opens the settings dialog; after either the
// job profile is loaded again. Other kinds do nothing. Failures are shown and
// kept for Plugin_LastError.
void LibraryHostCallback(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y);

// Request 1: the gamut diagram of the loaded profile (none without one);
// request 2: the job's GMA record made current and the preview rendered at
// width × height (0: its own size; none without a preview). Others: none.
// Negative sizes and sizes beyond the limits above give none, the reason in
// plugin.LastError. The bitmap is the host's (Plugin_FreeBitmap).
KRBitmap* GetGmaData(Plugin& plugin, std::int32_t request, std::int32_t width, std::int32_t height);

}  // namespace kr::ui
