/*
 * Opens the GMA window list on behalf of a host, fills it from the print modes of the current
 * profile and runs one step on it: the modal dialog or the sample wizard. WithHostList does the
 * shared work around that step: it checks, loads the profile, provides a picture, lends a print
 * callback if the host has none and finally applies the kept GMA record again. Printing through
 * the lent callback arrives in PrintThroughJob.
 */
#include "ui/window_list_host.h"

#include <QDialog>
#include <QVBoxLayout>

#include "base/bitmap.h"
#include "base/ini_file.h"
#include "colour/gma_definitions.h"
#include "job/plugin_instance.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "preview/preview.h"
#include "ui/qt_app.h"
#include "ui/tfwindowholder.h"

namespace kr::ui {

namespace {

// The callback's signature has no room for a plugin, so this carries it. Set only while
// WithHostList lends PrintThroughJob to the host slot.
Plugin* gPrintingPlugin = nullptr;

// Kind 2: the sheet through the bitmap job (L*a*b*, no gamut mapping), then
// the job profile again; a failure is shown and marked for the caller.
void PrintThroughJob(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y) {
  if (kind != 2 || !gPrintingPlugin) return;
  Plugin& p = *gPrintingPlugin;
  const std::int32_t resolution[2] = {x, y};
  // Starts as true so that an exception from RipBitmap counts as a failure.
  bool failed = true;
  try {
    failed = p.RipBitmap(reinterpret_cast<const KRBitmap*>(value), 2, resolution, 0, "GMA Samples", "GMA Samples");
  } catch (const std::exception& e) {
    p.Fail(e.what());
  }
  p.Host.CallbackFailed = failed;
  try {
    p.LoadProfile();
  } catch (const std::exception& e) {
    // Reported only after a good print, so that the print's own error stays the one shown;
    // CallbackFailed keeps the result of the print.
    if (!failed) p.Fail(e.what());
  }
}

// The host's picture, or a chart of 64 colours when it gave none.
void EnsurePicture(Plugin& p) {
  if (p.Preview.HasPreview()) return;
  KRBitmap* b = NewBitmap(80, 320, 24);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 80; ++x) {
      // Patches of 20 x 20: i is the column, j the band of 80 rows, k the row within the band,
      // each 0..3. Pixel x=45, y=130 has i=2, j=1, k=2 and gets the bytes 170, 85, 170.
      const int i = x / 20, j = y / 80, k = (y / 20) % 4;
      std::uint8_t* px = b->Bits + y * b->Stride + x * 3;
      px[0] = static_cast<std::uint8_t>(k * 255 / 3);
      px[1] = static_cast<std::uint8_t>(j * 255 / 3);
      px[2] = static_cast<std::uint8_t>(i * 255 / 3);
    }
  OwnedBitmap owned(b);
  p.SetPluginPreview(owned.get());
}

// Runs `body` on a list prepared for the host; restores CurrentGma after.
template <typename Body>
bool WithHostList(Plugin& p, Body&& body) {
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    p.Fail(why);
    return false;
  }
  if (p.PreparingJob()) {
    p.Fail("A print job is being prepared: this can be done once it is ready");
    return false;
  }
  try {
    p.LoadProfile();
  } catch (const std::exception& e) {
    // A profile that fails to load is reported, but the list still opens.
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
  }
  EnsurePicture(p);
  const GmaRecord kept = p.Gma.CurrentGma;
  const KRHostCallback hostCallback = p.Host.Callback;
  if (!hostCallback) {
    gPrintingPlugin = &p;
    p.Host.Callback = PrintThroughJob;
  }
  GmaPreviewLink link;
  link.LoadDefinition = [&p](const GmaRecord& r) {
    ColourContext cc = p.Colours();
    ApplyJobGma(cc, r);
  };
  bool result = false;
  {
    // The inner block destroys the dialog and its holder before the callback is taken back and the
    // record restored.
    QDialog dialog;
    dialog.setWindowTitle("GMA Window List");
    dialog.setObjectName("GmaWindowListDialog");
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* holder = new TFWINDOWHOLDER(p, link, &dialog);
    holder->setWindowFlags(Qt::Widget);
    layout->addWidget(holder);
    dialog.resize(447, 404);
    link.AddAll = [&p, holder] { AddAllPrintModes(p, *holder); };
    AddAllPrintModes(p, *holder);
    result = body(dialog, *holder);
  }
  if (!hostCallback) {
    p.Host.Callback = nullptr;
    gPrintingPlugin = nullptr;
  }
  ColourContext cc = p.Colours();
  ApplyJobGma(cc, kept);
  return result;
}

}  // namespace

int AddAllPrintModes(Plugin& plugin, TFWINDOWHOLDER& holder) {
  const std::string profile = plugin.Gamut.CurrentProfilePath;
  if (profile.empty()) return 0;
  const IniFile ini(profile);
  const GmaRecord kept = plugin.Gma.CurrentGma;
  ColourContext cc = plugin.Colours();
  int added = 0;
  for (int n = 0; n <= 20; ++n) {
    const std::string section = "GMA_" + std::to_string(n);
    // Gaps in the numbering are allowed: with only GMA_0 and GMA_3 described, two windows are
    // added.
    if (ini.ReadString(section, "DESC", "").empty()) continue;
    GmaRecord r{};
    try {
      ReadGma(r, section, ini, plugin.Gma.LcMapEnabled);
    } catch (const std::exception& e) {
      GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
      continue;
    }
    // AddCurrent takes no record, so the mode must be made current first. A section that cannot be
    // read is skipped above and not counted.
    ApplyJobGma(cc, r);
    holder.AddCurrent();
    ++added;
    PumpMessages();
  }
  ApplyJobGma(cc, kept);
  holder.Cascade();
  return added;
}

bool CompareVariants(Plugin& plugin) {
  return WithHostList(plugin, [](QDialog& d, TFWINDOWHOLDER&) {
    ExecModal(d);
    return true;
  });
}

bool PrintSamples(Plugin& plugin) {
  // The dialog is never run here; it only carries the holder that Samples works on.
  return WithHostList(plugin, [](QDialog&, TFWINDOWHOLDER& holder) { return holder.Samples(); });
}

}  // namespace kr::ui
