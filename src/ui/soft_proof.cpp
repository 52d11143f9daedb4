/*
 * Lets a host open the soft proof, receive its print and settings requests, and fetch pictures.
 * ChooseGmaPreview stores the plug-in in a file-level pointer before it registers the callback,
 * and LibraryHostCallback finds its plug-in there, doing nothing while the pointer is null.
 * GetGmaData takes its plug-in as an argument and is independent of that pointer.
 */
#include "ui/soft_proof.h"

#include <exception>
#include <string>

#include "base/numeric.h"
#include "graphics/canvas.h"
#include "graphics/profile_images.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "preview/preview.h"
#include "ui/choose_plugin_data.h"
#include "ui/tfpreviewgma.h"

namespace kr::ui {

namespace {

// The plug-in whose soft proof registered the callback (a C callback carries no context).
Plugin* g_callbackPlugin = nullptr;

}  // namespace

bool ChooseGmaPreview(Plugin& p) {
  g_callbackPlugin = &p;
  p.Host.RegisterHostCallback(&LibraryHostCallback);
  // The page size goes over as whole thousandths: a PageWidth of 8.5 is sent as 8500.
  p.Host.HostCommand(1, Round32(p.Settings.PageWidth * 1000.0), Round32(p.Settings.PageHeight * 1000.0));
  ColourContext cc = p.Colours();
  LoadProfileTransform(p.Transform, cc, p.Settings.ProfileName.Str(), false, 0);
  p.WorkingGcr = p.Settings.GcrSettings;
  const bool accepted = ShowGmaPreview(p, p.Settings.GmaData);
  if (accepted) p.Settings.GcrSettings = p.WorkingGcr;
  return accepted;
}

void LibraryHostCallback(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y) {
  Plugin* p = g_callbackPlugin;
  if (!p || (kind != 2 && kind != 3)) return;
  try {
    if (kind == 2) {
      const std::int32_t resolution[2] = {x, y};
      // The callback returns nothing: a failed job is marked for the caller (the sample wizard).
      p->Host.CallbackFailed =
          p->RipBitmap(reinterpret_cast<const KRBitmap*>(value), 2, resolution, 0, "GMA Samples", "GMA Samples");
    } else {
      ChoosePluginData(*p, 1);
    }
    p->LoadProfile();
  } catch (const std::exception& e) {
    // A standard exception stops here instead of unwinding into the caller of a C callback. For
    // kind 2 the flag is set by hand, because a throw from RipBitmap skips its assignment.
    p->Fail(e.what());
    if (kind == 2) p->Host.CallbackFailed = true;
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
  }
}

KRBitmap* GetGmaData(Plugin& p, std::int32_t request, std::int32_t width, std::int32_t height) {
  if (request != 1 && request != 2) return nullptr;
  if (width < 0 || height < 0) {
    p.Fail("Get_GMA_Data: the size " + std::to_string(width) + " x " + std::to_string(height) +
           " is negative");
    return nullptr;
  }
  // Both limits are needed: 16384 x 16384 passes the side test but holds 268435456 pixels, while
  // 16384 x 1024 is exactly the 16777216 allowed. The product is formed in 64 bits.
  if (width > kMaxGmaDataSide || height > kMaxGmaDataSide ||
      static_cast<std::int64_t>(width) * height > kMaxGmaDataPixels) {
    p.Fail("Get_GMA_Data: the size " + std::to_string(width) + " x " + std::to_string(height) +
           " is larger than the " + std::to_string(kMaxGmaDataSide) + " pixels a side and " +
           std::to_string(kMaxGmaDataPixels) + " pixels in all a picture may have");
    return nullptr;
  }
  if (request == 1) {
    if (!p.Transform.TransformLoaded) return nullptr;
    if (width == 0 || height == 0) {
      p.Fail("Get_GMA_Data: the gamut diagram needs a width and a height above 0");
      return nullptr;
    }
    return BitmapFromImage(GamutDiagram(p.Gamut, p.Colour, width, height), 24);
  }
  // release() gives up ownership, so the picture outlives this call and the caller has to free it.
  return p.PreviewForHost(width, height).release();
}

}  // namespace kr::ui
