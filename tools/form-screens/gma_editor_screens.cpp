// The gamut mapping editor as the operator meets it: the sample profile's
// boundary, the 64-swatch chart in the image area, a picked colour traced
// through the ink trace and the colour image of its hue plane.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QImage>
#include <QPixmap>
#include <cstdio>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "records/gcr_record.h"
#include "ui/tfmakegma.h"
#include "screen_grab.h"

bool RenderGmaEditor(const QString& dir, const QString& profile) {
  kr::ColourSpaceState colour;
  kr::GamutState gamut(colour);
  kr::GmaState gma;
  if (!profile.isEmpty()) {
    try {
      gamut.LoadProfileGamut(profile.toStdString(), colour, gma);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kr-form-screens: %s\n", e.what());
    }
  }
  const kr::GcrRecord gcr = kr::GcrStandard;
  kr::ui::Tfmakegma form(kr::ui::GmaEditorState{colour, gamut, gma, gcr, "/tmp/"});
  form.SetProfilePath(profile);
  QImage chart(80, 320, QImage::Format_RGB888);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 20; ++x)
            chart.setPixel(20 * i + x, 20 * (4 * j + k) + y, qRgb(i * 255 / 3, j * 255 / 3, k * 255 / 3));
  form.SetPicture(chart);
  form.show();
  QApplication::processEvents();
  if (!profile.isEmpty()) form.dloadlut->click();  // the lookup table the ink trace reads
  form.DrawRGB->setChecked(true);
  form.PickColour(qRgb(220, 40, 60));
  form.TraceInks();
  QApplication::processEvents();
  const bool ok = SaveScreen(form.grab(), dir, "Tfmakegma");
  form.close();
  return ok;
}
