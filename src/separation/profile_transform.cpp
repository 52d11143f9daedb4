/*
 * Loads a printer profile into a ProfileTransform and the shared colour state, and turns single
 * colours into ink amounts with them. LoadProfileTransform brings in the gamut, the ink curves
 * and, on request, the lookup table; ApplyJobGma replaces the GMA definition that the load made
 * current, so it has to come after the load. NodeInkConverter refers to both states and takes a
 * colour through Jab, gamut mapping and table lookup to finished plane values. ProfileProblem
 * examines a profile on disk without touching either state.
 */
#include "separation/profile_transform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "platform/folders.h"
#include "profiles/profile_file.h"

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
  // A dot before the last slash belongs to a folder: "/p.d/name" becomes "/p.d/name.LUT", while
  // "/p/name.x" becomes "/p/name.LUT".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ext;
  return path + ext;
}

}  // namespace

std::string ProfileLutFile(const std::string& profilePath) {
  std::string file = IniFile(profilePath).ReadString(kLookupTablesSection, kLutKey, "");
  if (!file.empty()) {
    if (file.find('/') == std::string::npos) file = FolderOf(profilePath) + file;
    // A name recorded in the profile is returned without a look at the disk, so callers must
    // expect the file to be missing; only the .LUT fallback is tested for existence.
    return file;
  }
  file = WithExtension(profilePath, ".LUT");
  return FileExists(file) ? file : std::string();
}

namespace {

// The first bytes of a regular file; fewer when it is shorter.
std::string Head(int fd, std::size_t n) {
  std::string b(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, b.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  b.resize(got);
  return b;
}

}  // namespace

// Other file formats are ruled out from the first 128 bytes before the file is parsed as an INI
// file, and the table's size is tested before its nodes are read, so the message names the nearest
// cause.
std::string ProfileProblem(const std::string& profilePath) {
  // Only a regular file is read: a FIFO or device would block the job.
  const int fd = OpenRegularFile(profilePath);
  if (fd < 0)
    return profilePath + (errno == EINVAL ? std::string(" is not a regular file") : " cannot be read: " + std::string(std::strerror(errno)));
  const std::string head = Head(fd, 128);
  ::close(fd);
  // An ICC header carries the signature "acsp" at byte 36. The size test has to come first, since
  // compare throws when the position lies past the end of the string.
  if (head.size() >= 40 && head.compare(36, 4, "acsp") == 0)
    return profilePath + " is an ICC colour profile, not a printer profile of this driver: make one with orvane";
  if (head.rfind("CTI", 0) == 0 || head.rfind("CGATS", 0) == 0)
    return profilePath + " is a measurement file, not a printer profile: import it with orvane import-cgats and "
                         "compile it with orvane";
  const IniFile ini(profilePath);
  if (!ini.SectionExists(kProfileInfoSection) && !ini.SectionExists(kSearchInfoSection))
    return profilePath + " is not a printer profile of this driver";
  const std::string printer = ini.ReadString(kPrinterCategoryKey.Section, kPrinterCategoryKey.Key, "");
  if (!printer.empty() && printer != kPrinterType)
    return profilePath + " is a profile for the printer \"" + printer + "\", not for " + kPrinterType;
  const std::string lut = ProfileLutFile(profilePath);
  if (lut.empty()) return profilePath + " has no lookup table: compile it with orvane";
  struct stat st {};
  if (::stat(lut.c_str(), &st) != 0)
    return profilePath + ": its lookup table " + lut + " is missing (" + std::strerror(errno) +
           "): compile the profile with orvane";
  if (!S_ISREG(st.st_mode)) return profilePath + ": its lookup table " + lut + " is not a regular file";
  // Only a shorter file is refused; a longer one passes because ReadLutFile stops after the last
  // node.
  if (static_cast<std::uint64_t>(st.st_size) < kLutFileSize)
    return profilePath + ": its lookup table " + lut + " is truncated (" + std::to_string(st.st_size) + " of " +
           std::to_string(kLutFileSize) + " bytes): compile the profile again with orvane";
  const auto table = ReadLutFile(lut);
  if (!table) return profilePath + ": its lookup table " + lut + " cannot be read: compile the profile again with orvane";
  if (!table->Valid)
    return profilePath + ": " + lut + " is not a lookup table of this driver: compile the profile again with orvane";
  try {
    CheckLutChecksum(profilePath, lut, table.get());
  } catch (const Error& e) {
    return e.what();
  }
  return {};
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
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the message then shows the whole
  // path.
  if (!SameText(LutChecksum(*lut), recorded))
    throw Error(lutFile + ": not the lookup table compiled with " + profilePath.substr(profilePath.rfind('/') + 1) +
                "; compile the profile again with orvane");  // short: host messages hold 255 characters
}

void LoadLut(ProfileTransform& t, const std::string& file) {
  t.Lut.reset();
  t.LutPath = file;
  t.Lut = ReadLutFile(file);
}

void LoadProfileTransform(ProfileTransform& t, ColourContext& cc, const std::string& name, bool loadLut,
                          double gamma) {
  // The old table goes first, so a load that throws cannot leave the new profile path paired with
  // the previous profile's nodes.
  t.Lut.reset();
  t.LutPath.clear();
  const std::string path = CompleteProfileName(name);
  t.ProfilePath = path;
  // The profile's "GMA_0" becomes current: the preview palette follows it, also
  // when the definition fails to read part-way.
  try {
    cc.Gamut.LoadProfileGamut(path, cc.Colour, cc.Gma);
  } catch (...) {
    if (cc.RefreshPreviewPalette) cc.RefreshPreviewPalette();
    throw;
  }
  if (cc.RefreshPreviewPalette) cc.RefreshPreviewPalette();
  LoadInkCurves(t.Curves, path, gamma);
  if (loadLut && !path.empty()) {
    LoadLut(t, ProfileLutFile(path));
    CheckLutChecksum(path, t.LutPath, t.Lut.get());
  }
  // Reached only when gamut, curves and checksum raised no error. A missing table raises none, so
  // Lut can still be null here, and ColourToInks then gives zeros.
  t.TransformLoaded = true;
}

void FreeProfileTransform(ProfileTransform& t) {
  t.Lut.reset();
  t.LutPath.clear();
  t.Curves.Free();
  t.TransformLoaded = false;
}

void ApplyJobGma(ColourContext& cc, const GmaRecord& record) {
  // The record has to be stored before PrepareMappedSource, which is handed cc.Gma and must see
  // the new definition; the palette is refreshed once both are in place.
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
  // Mapping has to precede the lookup coordinates, which are taken from the mapped colour. A
  // Disabled definition leaves jab as it is, and LutLookup limits whatever falls outside the grid.
  if (!Cc_.Gma.CurrentGma.Disabled) MapColour(Cc_.Gma, Cc_.Gamut, jab);
  const Vec3 p = ColourSpaceState::JabToLutCoords(jab);
  const auto v = LutLookup(lut, p.X, p.Y, p.Z);
  // The table stores the sixth ink first and Black last, while the result starts with Black, so
  // the bytes are picked by name.
  return {v[LutBlack], v[LutCyan], v[LutMagenta], v[LutYellow], v[LutFifth], v[LutSixth]};
}

std::array<std::uint8_t, 8> NodeInkConverter::NodeInks(int c1, int c2, int c3, bool labMode) const {
  const auto a = ColourToInks(c1, c2, c3, labMode);
  return Gen_.Finish(a[0], a[1], a[2], a[3], a[4], a[5]);
}

std::array<int, 6> ColourToInks(const ProfileTransform& t, const ColourContext& cc, int c1, int c2, int c3,
                                bool labMode) {
  // ColourToInks does not consult the ink generator, so a default GcrRecord serves here.
  return NodeInkConverter(t, cc, GcrRecord{}).ColourToInks(c1, c2, c3, labMode);
}

std::array<std::uint8_t, 8> NodeInks(const ProfileTransform& t, const ColourContext& cc, const GcrRecord& gcr,
                                     int c1, int c2, int c3, bool labMode) {
  return NodeInkConverter(t, cc, gcr).NodeInks(c1, c2, c3, labMode);
}

}  // namespace kr
