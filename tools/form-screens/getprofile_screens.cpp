// The profile browser on a small folder of its own: the build's sample
// profile (compiled) when it is there, and a few profiles not compiled yet.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "ui/tfgetprofile.h"
#include "screen_grab.h"

namespace {

// Writes plain INI text under an .icc name, which makes a profile that is listed but not compiled.
// Each file gets the same PRN_Catagory, ROLAND_CJ70, which is also the printer name given to
// Prepare below. The stream is a temporary, so the file is flushed and closed when the statement
// ends.
void WriteProfile(const QString& file, const char* media, const char* inkSet, const char* output, const char* desc) {
  std::ofstream(file.toStdString()) << "[Profile Info]\nProfile_Desc=" << desc
                                    << "\n[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\n"
                                    << "MEDIA_Catagory=" << media << "\nINK_Catagory=GENERIC\nINK_Set=" << inkSet
                                    << "\nOutput_Catagory=" << output << "\n[PrintedSettings]\nXResolution=360\n";
}

}  // namespace

bool RenderProfileBrowser(const QString& dir) {
  // Deletes the folder and its contents when destroyed. Being declared first it goes last, after
  // the form that browses it.
  QTemporaryDir folder;
  if (!folder.isValid()) return false;
  const QString profiles = folder.path() + "/";
  const QString sample = QCoreApplication::applicationDirPath() + "/../bin/Profiles/";
  // A missing source only makes the copy return false, which is ignored here; the choice of the
  // first profile below allows for it.
  for (const char* name : {"FOGRA39.icc", "FOGRA39.LUT"}) QFile::copy(sample + name, profiles + name);
  WriteProfile(profiles + "vinyl_draft.icc", "gloss vinyl", "CMYK", "DRAFT", "Gloss Vinyl Draft");
  WriteProfile(profiles + "vinyl_hires.icc", "gloss vinyl", "CMYK", "HIRES", "Gloss Vinyl Hi-Res");
  WriteProfile(profiles + "canvas.icc", "matte canvas", "CMYK_OrGr", "NORMAL", "Matte Canvas 6 Ink");
  // The browser lists the profile folder of the (private) store.
  kr::RegistryStore reg;
  kr::StoreSystemFolder(reg, "ProfileDir", profiles.toStdString());
  kr::ColourSpaceState colour;
  kr::GamutState gamut{colour};
  kr::GmaState gma;
  const kr::ColourStateRef state{colour, gamut, gma};
  bool ok = true;
  {
    kr::ui::Tfgetprofile form(state);
    const std::string compiled = (profiles + "FOGRA39.icc").toStdString();
    // Starts on the copied sample, or on canvas.icc when the copy is not there, so the path handed
    // over is one this function has put in the folder.
    form.Prepare(QFile::exists(profiles + "FOGRA39.icc") ? compiled : (profiles + "canvas.icc").toStdString(),
                 "ROLAND_CJ70");
    ok &= GrabScreen(form, dir, "Tfgetprofile");
    // The same form is prepared again, now for a text-only profile, to show the state named in the
    // picture's file name.
    form.Prepare((profiles + "vinyl_hires.icc").toStdString(), "ROLAND_CJ70");
    ok &= GrabScreen(form, dir, "Tfgetprofile-Not_compiled");
    form.close();
  }
  // The folder disappears on return, so the setting that points to it is taken out first.
  reg.DeleteValue(kr::kRegistryKey, "ProfileDir");
  return ok;
}
