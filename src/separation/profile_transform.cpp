#include "separation/profile_transform.h"

#include <sys/stat.h>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "platform/folders.h"

namespace kr {

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithExtension(const std::string& path, const char* ext) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ext;
  return path + ext;
}

}  // namespace

std::string ProfileLutFile(const std::string& profilePath) {
  std::string file = IniFile(profilePath).ReadString(kLookupTablesSection, kLutKey, "");
  if (!file.empty()) {
    if (file.find('/') == std::string::npos) file = FolderOf(profilePath) + file;
    return file;
  }
  file = WithExtension(profilePath, ".LUT");
  return FileExists(file) ? file : std::string();
}

void CheckLutChecksum(const std::string& profilePath, const std::string& lutFile, const ProfileLut* lut) {
  const std::string recorded(Trim(IniFile(profilePath).ReadString(kLookupTablesSection, kLutChecksumKey, "")));
  if (recorded.empty()) return;  // compiled before tables were checked
  std::unique_ptr<ProfileLut> read;
  if (!lut) {
    read = ReadLutFile(lutFile);
    lut = read.get();
  }
  if (!lut) return;  // a missing or short table is reported where it is needed
  if (!SameText(LutChecksum(*lut), recorded))
    throw Error("\"" + lutFile + "\" is not the lookup table compiled with the profile \"" + profilePath +
                "\" (an interrupted or mixed compile): compile the profile again with orvane");
}

void LoadLut(ProfileTransform& t, const std::string& file) {
  t.Lut.reset();
  t.LutPath = file;
  t.Lut = ReadLutFile(file);
}

void LoadProfileTransform(ProfileTransform& t, ColourContext& cc, const std::string& name, bool loadLut,
                          double gamma) {
  t.Lut.reset();
  t.LutPath.clear();
  const std::string path = CompleteProfileName(name);
  t.ProfilePath = path;
  cc.Gamut.LoadProfileGamut(path, cc.Colour, cc.Gma);
  LoadInkCurves(t.Curves, path, gamma);
  if (loadLut && !path.empty()) {
    LoadLut(t, ProfileLutFile(path));
    CheckLutChecksum(path, t.LutPath, t.Lut.get());
  }
  t.TransformLoaded = true;
}

void FreeProfileTransform(ProfileTransform& t) {
  t.Lut.reset();
  t.LutPath.clear();
  t.Curves.Free();
  t.TransformLoaded = false;
}

void ApplyJobGma(ColourContext& cc, const GmaRecord& record) {
  cc.Gma.CurrentGma = record;
  PrepareMappedSource(cc.Gma, cc.Gamut);
  if (cc.RefreshPreviewPalette) cc.RefreshPreviewPalette();
}

NodeInkConverter::NodeInkConverter(const ProfileTransform& t, const ColourContext& cc, const GcrRecord& gcr)
    : T_(t), Cc_(cc), Gen_(gcr, t.Curves) {}

std::array<int, 6> NodeInkConverter::ColourToInks(int c1, int c2, int c3, bool labMode) const {
  const ProfileLut* lut = T_.Lut.get();
  if (!lut || !lut->Valid) return {};
  Jab jab;
  if (labMode) {
    jab = Cc_.Colour.LabToJab(Lab{static_cast<double>(c1), static_cast<double>(c2), static_cast<double>(c3)});
  } else {
    jab = Cc_.Colour.RgbToJab(c1, c2, c3);
    Cc_.Colour.RemoveSourceBlackTint(jab);
  }
  if (!Cc_.Gma.CurrentGma.Disabled) MapColour(Cc_.Gma, Cc_.Gamut, jab);
  const Vec3 p = ColourSpaceState::JabToLutCoords(jab);
  const auto v = LutLookup(lut, p.X, p.Y, p.Z);
  return {v[LutBlack], v[LutCyan], v[LutMagenta], v[LutYellow], v[LutFifth], v[LutSixth]};
}

std::array<std::uint8_t, 8> NodeInkConverter::NodeInks(int c1, int c2, int c3, bool labMode) const {
  const auto a = ColourToInks(c1, c2, c3, labMode);
  return Gen_.Finish(a[0], a[1], a[2], a[3], a[4], a[5]);
}

std::array<int, 6> ColourToInks(const ProfileTransform& t, const ColourContext& cc, int c1, int c2, int c3,
                                bool labMode) {
  return NodeInkConverter(t, cc, GcrRecord{}).ColourToInks(c1, c2, c3, labMode);
}

std::array<std::uint8_t, 8> NodeInks(const ProfileTransform& t, const ColourContext& cc, const GcrRecord& gcr,
                                     int c1, int c2, int c3, bool labMode) {
  return NodeInkConverter(t, cc, gcr).NodeInks(c1, c2, c3, labMode);
}

}  // namespace kr
