// The soft proof window narrow and on each of its pages, its per-hue graph,
// and the monitor calibration tool, on a picture of their own.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <cstdio>

#include "base/bitmap.h"
#include "job/plugin_instance.h"
#include "preview/preview.h"
#include "ui/tfcrtset.h"
#include "ui/tfpreviewgma.h"
#include "screen_grab.h"

namespace {

// Hue across, lightness down, a grey band at the bottom.
void SetPicture(kr::Plugin& p) {
  // Frees the bitmap when the function returns.
  kr::OwnedBitmap b(kr::NewBitmap(320, 240, 24));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* px = b->Bits + y * b->Stride + x * 3;
      // Splits the width into six hue segments of 256 steps. Column 100 gives h = 480, so segment
      // 1 with f = 224 and the colour (31, 255, 0). The last column gives 1531, so seg never
      // passes 5, the case that default handles.
      const int h = x * 6 * 256 / 320, seg = h / 256, f = h % 256;
      int r = 0, g = 0, bl = 0;
      switch (seg) {
        case 0: r = 255, g = f; break;
        case 1: r = 255 - f, g = 255; break;
        case 2: g = 255, bl = f; break;
        case 3: g = 255 - f, bl = 255; break;
        case 4: r = f, bl = 255; break;
        default: r = 255, bl = 255 - f; break;
      }
      const int light = y < 200 ? y * 255 / 200 : 128;
      // In the upper 200 rows the colour is scaled by light and a grey of (255 - light) / 3 is
      // added: the top row is 85 in every channel, and at row 100 a full channel gives 127 + 42 =
      // 169. Below that the value depends on x alone, a ramp from 0 to 255 equal in all channels.
      auto mix = [&](int c) { return static_cast<std::uint8_t>(y < 200 ? c * light / 255 + (255 - light) / 3 : x * 255 / 319); };
      // The bytes of a pixel are stored blue, green, red.
      px[0] = mix(bl);
      px[1] = mix(g);
      px[2] = mix(r);
    }
  p.SetPluginPreview(b.get());
}

}  // namespace

bool RenderSoftProofForms(const QString& dir) {
  kr::Plugin plugin;
  const QString sample = QCoreApplication::applicationDirPath() + "/../bin/Profiles/FOGRA39.icc";
  // Without the sample no transform is loaded, and the pictures are still made.
  if (QFile::exists(sample)) {
    plugin.Settings.ProfileName.Assign(sample.toStdString());
    kr::ColourContext cc = plugin.Colours();
    kr::LoadProfileTransform(plugin.Transform, cc, sample.toStdString(), false, 0);
  }
  SetPicture(plugin);
  bool ok = true;
  {
    kr::ui::TFPREVIEWGMA form(plugin);
    form.LoadDefinitionIntoPreview(plugin.Gma.CurrentGma, false);
    form.SelectColour({40, 160, 220});
    ok &= GrabScreen(form, dir, "TFPREVIEWGMA");
    const char* pages[] = {"ColorTUNE", "Image", "Options"};
    for (const char* page : pages) {
      // Finds the button by its Qt object name; findChild returns null for an unknown name, so the
      // list above must match the form's names exactly.
      form.findChild<QPushButton*>(page)->click();
      ok &= GrabScreen(form, dir, QString("TFPREVIEWGMA-") + page);
    }
    form.DSHOWGRAPH->click();
    // The graph is saved only if the click created it; when it is absent, ok is left as it was.
    if (form.ColourGraph) ok &= GrabScreen(*form.ColourGraph, dir, "TFCOLORGRAPH");
    form.hide();
  }
  {
    kr::ui::TFCRTSET tool(plugin);
    ok &= GrabScreen(tool, dir, "TFCRTSET");
    tool.hide();
  }
  return ok;
}
