// A minimal window host for the editor's end-to-end test: the editor on a
// fixture profile, shown until the test ends the program.
#include <QApplication>
#include <QImage>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "separation/profile_fixture.h"
#include "ui/qt_app.h"
#include "ui/tfmakegma.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("gma-editor-host");
  kr::fixture::ScratchFolder folder("a11y");
  const std::string profile = kr::fixture::WriteProfile(folder.Profiles);
  kr::ColourSpaceState colour;
  kr::GamutState gamut(colour);
  kr::GmaState gma;
  gamut.LoadProfileGamut(profile, colour, gma);
  const kr::GcrRecord gcr = kr::GcrStandard;
  kr::ui::Tfmakegma form(kr::ui::GmaEditorState{colour, gamut, gma, gcr, folder.Temp});
  form.SetProfilePath(QString::fromStdString(profile));
  QImage chart(40, 40, QImage::Format_RGB888);
  chart.fill(qRgb(200, 30, 40));
  form.SetPicture(chart);
  form.show();
  return app.exec();
}
