// The colour chart dialog, the GMA window list with a few windows, the print
// sample wizard's pages and the header editor, on a picture of their own.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QStackedWidget>
#include <cstdio>
#include <string>

#include "base/bitmap.h"
#include "colour/gma_definitions.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "preview/preview.h"
#include "ui/tfcolorchart.h"
#include "ui/tfprintwiz.h"
#include "ui/tfwindowholder.h"
#include "screen_grab.h"

namespace {

// A picture of soft gradients to compare mappings on.
void SetPicture(kr::Plugin& p) {
  KRBitmap* b = kr::NewBitmap(200, 150, 24);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      std::uint8_t* px = b->Bits + y * b->Stride + x * 3;
      px[0] = static_cast<std::uint8_t>(255 - y);
      px[1] = static_cast<std::uint8_t>(x + 40);
      px[2] = static_cast<std::uint8_t>((x * y) / 120);
    }
  kr::OwnedBitmap owned(b);
  p.SetPluginPreview(owned.get());
}

kr::GmaRecord Variant(const char* desc, double saturation) {
  kr::GmaRecord r{};
  kr::ResetGma(r);
  r.Desc.Assign(desc);
  r.Params[2] = saturation;
  return r;
}

}  // namespace

bool RenderChartForms(const QString& dir) {
  kr::Plugin plugin;
  // The build's sample profile gives the charts and the mapped windows a gamut.
  const QString sample = QCoreApplication::applicationDirPath() + "/../bin/Profiles/FOGRA39.icc";
  if (QFile::exists(sample)) plugin.Gamut.LoadProfileGamut(sample.toStdString(), plugin.Colour, plugin.Gma);
  SetPicture(plugin);
  bool ok = true;
  {
    kr::ui::Tfcolorchart chart(plugin);
    chart.HueAngle->setValue(27.1);
    ok &= GrabScreen(chart, dir, "Tfcolorchart");
  }
  {
    kr::ui::TFWINDOWHOLDER holder(plugin, {});
    kr::ColourContext cc = plugin.Colours();
    for (const auto& [desc, s] : {std::pair{"Accurate", 0.0}, {"Saturation", 0.6}, {"Photo", 0.3}}) {
      kr::ApplyJobGma(cc, Variant(desc, s));
      holder.AddCurrent();
    }
    holder.AddOriginal();
    holder.resize(447, 404);
    holder.Tile();
    ok &= GrabScreen(holder, dir, "TFWINDOWHOLDER");
    {
      kr::ui::Tfprintwiz wizard(plugin);
      wizard.SetSamples("GMW0001.GMW", holder.VisibleRecords());
      wizard.setWindowTitle(wizard.windowTitle() + " (GMW0001.GMW)");
      wizard.dcalcClick();
      const char* pages[] = {"Introduction", "Sample_Size", "Company_Information", "Printer_Layout", "Finished"};
      for (int i = 0; i < 5; ++i) {
        wizard.Pages->setCurrentIndex(i);
        ok &= GrabScreen(wizard, dir, QString("Tfprintwiz-") + pages[i]);
      }
      kr::ui::Tfolepic editor(wizard.Header);
      ok &= GrabScreen(editor, dir, "Tfolepic");
      editor.close();
    }
  }
  return ok;
}
