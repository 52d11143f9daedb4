/*
 * Does the computing behind the gamut mapping editor on records and state passed in by the caller,
 * keeping nothing between calls. Colours enter through one RGB to appearance conversion, which
 * both the cube builder and the ink trace feed to MapColour, so the two start from the same
 * unmapped colour. The smoothing runs and the polar recalculation work on the printer boundary
 * held in the gamut state. Definitions are read into a copy and handed over only when the whole
 * read succeeds. The curve helpers convert between hue point values and mouse rows.
 */
#include "ui/tfmakegma_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "colour/gma_state.h"
#include "colour/hue_value.h"
#include "separation/ink_generation.h"
#include "separation/profile_lut.h"
#include "separation/profile_transform.h"

namespace kr {

Jab EditorRgbToJab(const ColourSpaceState& colour, int r, int g, int b) {
  Jab jab = colour.RgbToJab(r, g, b);
  colour.RemoveSourceBlackTint(jab);
  return jab;
}

void CompressOnly(const GmaRecord& gma, const GamutState& gamut, Jab& colour) {
  if (gma.Method == 1)
    CompressKClip(gma, gamut, colour);
  else
    CompressDefault(gma, gamut, colour);
}

// Integer steps spread the 64 indices over the full byte range: index 1 gives 255 / 63 = 4, index
// 32 gives 8160 / 63 = 129 and index 63 gives exactly 255.
std::vector<std::uint8_t> MappedRgbCube(ColourSpaceState& colour, const GmaState& gma, const GamutState& gamut,
                                        const std::function<bool(int)>& progress) {
  std::vector<std::uint8_t> out;
  out.reserve(kRgbCubeBytes);
  int done = 0;
  for (int i = 0; i < kRgbCubeSteps; ++i)
    for (int j = 0; j < kRgbCubeSteps; ++j)
      for (int k = 0; k < kRgbCubeSteps; ++k) {
        // 255 div 63 of each index, truncating.
        Jab jab = EditorRgbToJab(colour, i * 255 / 63, j * 255 / 63, k * 255 / 63);
        MapColour(gma, gamut, jab);
        const Rgb8 rgb = colour.JabToRgb(jab);
        out.push_back(static_cast<std::uint8_t>(rgb.R));
        out.push_back(static_cast<std::uint8_t>(rgb.G));
        out.push_back(static_cast<std::uint8_t>(rgb.B));
        // The count rises for every colour, with or without a callback. Returning false drops the
        // bytes gathered so far, and SaveRgbCube refuses the resulting empty cube.
        if (++done % 64 == 0 && progress && !progress(done)) return {};
      }
  return out;
}

// "/tmp" and "/tmp/" both give "/tmp/rgb64.dat"; an empty directory gets no slash, which leaves a
// relative name instead of one in the root.
std::string DefaultRgbCubePath(const std::string& tempDir) {
  std::string dir = tempDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "rgb64.dat";
}

void SaveRgbCube(const std::string& path, const std::vector<std::uint8_t>& cube) {
  // The size is checked before the file is touched, so an abandoned cube cannot replace an
  // existing one.
  if (cube.size() != kRgbCubeBytes) throw Error("The RGB cube is incomplete: nothing was written to " + path);
  WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(cube.data()), cube.size()));
}

namespace {

std::string Ints(const char* label, const int* v, int n) {
  std::string s = label;
  for (int i = 0; i < n; ++i) {
    if (i) s += " , ";
    s += std::to_string(v[i]);
  }
  return s;
}

std::string Fixed3(const char* label, double a, double b, double c) {
  return FormatC("%s%.2f , %.2f , %.2f", label, a, b, c);
}

}  // namespace

ColourTrace TraceColour(const ProfileTransform& t, ColourContext& cc, const GcrRecord& gcr, int r, int g, int b) {
  ColourTrace out;
  auto& L = out.Lines;
  const int rgb[3] = {r, g, b};
  const int quarter[3] = {r / 4, g / 4, b / 4};
  L.push_back(Ints("RGB  : ", rgb, 3));
  L.push_back(Ints("RGB/4: ", quarter, 3));

  const Jab jab = EditorRgbToJab(cc.Colour, r, g, b);
  L.push_back(Fixed3("JAB  : ", jab.J, jab.A, jab.B));
  Jab mapped = jab;
  MapColour(cc.Gma, cc.Gamut, mapped);
  L.push_back(Fixed3("JAB<-: ", mapped.J, mapped.A, mapped.B));

  // These coordinates of the mapped colour serve twice: for the ink lookup and, further down, for
  // the XYZ and LAB lines. Those two lines therefore describe the mapped colour, not the limited
  // inks.
  const Vec3 lut = ColourSpaceState::JabToLutCoords(mapped);
  L.push_back(Fixed3("CXYZ : ", lut.X, lut.Y, lut.Z));

  const auto v = LutLookup(t.Lut.get(), lut.X, lut.Y, lut.Z);
  int k = v[LutBlack], c = v[LutCyan], m = v[LutMagenta], y = v[LutYellow], o = v[LutFifth], gr = v[LutSixth];
  // Each stage is copied into its own array before the next one runs, because the same six
  // variables carry the inks through the whole chain.
  const int ink[6] = {k, c, m, y, o, gr};
  L.push_back(Ints("INK     : ", ink, 6));
  GenerateBlack(gcr, t.Curves, c, m, y, k);
  const int bg[4] = {k, c, m, y};
  L.push_back(Ints("INK-BG: ", bg, 4));
  // The fifth and sixth inks arrive here straight from the lookup, since black generation is not
  // given them; the limit takes all six.
  LimitInk(gcr, c, m, y, k, o, gr);
  out.Inks = {k, c, m, y, o, gr};
  L.push_back(Ints("INK-LM: ", out.Inks.data(), 6));

  const Vec3 xyz = cc.Colour.LutCoordsToXyz(lut);
  L.push_back(Fixed3("XYZ  : ", xyz.X, xyz.Y, xyz.Z));
  const Lab lab = cc.Colour.XyzToLab(xyz);
  L.push_back(Fixed3("LAB  : ", lab.L, lab.A, lab.B));

  // For example, R 255, G 128, B 0 gives 255 + 32768 + 0 = 33023.
  const int colourValue = r + g * 256 + b * 65536;  // 0x00BBGGRR
  L.push_back(FormatC("%.2X,%.2X,%.2X,%.2X,%.2X,%.2X,C,0,0,0,%d", k, c, m, y, o, gr, colourValue));

  // The linearisation curves work on plane values (255 = no ink): invert, look up, invert back.
  std::uint8_t planes[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  // Only the first six planes are filled; the last two stay at 255, no ink. An ink of 0 becomes
  // 255 and an ink of 255 becomes 0.
  for (int i = 0; i < 6; ++i) planes[i] = static_cast<std::uint8_t>(255 - out.Inks[static_cast<std::size_t>(i)]);
  ApplyOutputCurves(t.Curves, planes);
  int raw[6];
  for (int i = 0; i < 6; ++i) raw[i] = 255 - planes[i];
  L.push_back(Ints("INK-RW: ", raw, 6));
  return out;
}

namespace {

// Repeats the step on one index until it reports no change, then moves on without returning to
// earlier indices. The time limit covers the whole run, not each index, and is tested only after a
// step that changed something. Nothing here undoes earlier steps when it throws.
template <typename Step>
bool SmoothAll(std::chrono::milliseconds limit, Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  bool changed = false;
  for (int i = 0; i < kBoundarySteps; ++i)
    while (step(i)) {
      changed = true;
      if (std::chrono::steady_clock::now() - start > limit) throw Error("Assertion failure");
    }
  return changed;
}

}  // namespace

bool SmoothBoundaryBands(GamutState& gamut, double minAngle, std::chrono::milliseconds limit) {
  return SmoothAll(limit, [&](int e) { return SmoothHue(gamut.PrinterBoundary, e, minAngle); });
}

bool SmoothBoundarySectors(GamutState& gamut, double minAngle, std::chrono::milliseconds limit) {
  return SmoothAll(limit,
                   [&](int h) { return gamut.SmoothElevation(gamut.PrinterBoundary, h, minAngle); });
}

void RecalcPolar(GamutState& gamut) {
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e) {
      // Clamping has to come first: the polar values are derived from J, A and B as they stand
      // afterwards, and the other order could leave the two forms disagreeing.
      ClampSegment(gamut.PrinterBoundary, h, e);
      BoundarySegment& s = gamut.PrinterBoundary[static_cast<std::size_t>(h)][static_cast<std::size_t>(e)];
      const Spherical sp = ToSpherical(s.J, s.A, s.B);
      s.Hue = static_cast<float>(sp.Hue);
      s.Elevation = static_cast<float>(sp.Elevation);
      s.Radius = static_cast<float>(sp.Radius);
    }
}

// An unreadable file, an absent section or a bad number returns early with Problem set and Read
// false, leaving both record and flag alone. Missing keys do not stop the read; they are only
// collected for the message.
GmaReadResult ReadGmaForEditor(GmaRecord& record, const std::string& section, const std::string& fileName,
                               bool& lcMapEnabled) {
  GmaReadResult res;
  std::string text;
  if (!ReadRegularFile(fileName, text)) {
    res.Problem = "The profile " + fileName + " cannot be read.";
    return res;
  }
  const IniFile ini = IniFile::FromText(text, fileName);
  if (!ini.SectionExists(section)) {
    res.Problem = "The profile " + fileName + " has no section [" + section + "].";
    return res;
  }
  static const char* const kKeys[] = {"DESC", "RI#", "M#", "GMA"};
  for (const char* key : kKeys)
    if (!ini.ValueExists(section, key)) res.Missing.emplace_back(key);
  for (int k = 0; k < 12; ++k) {
    const std::string key = "H" + std::to_string(k);
    if (!ini.ValueExists(section, key)) res.Missing.push_back(key);
  }
  // Read into a copy, so a bad number leaves the editor's definition whole.
  GmaRecord copy = record;
  // The flag gets a copy too, so a read that fails halfway cannot change it without the record.
  bool lc = lcMapEnabled;
  try {
    ReadGma(copy, section, fileName, lc);
  } catch (const Error& e) {
    res.Problem = std::string(e.what()) + " in [" + section + "] of " + fileName + "; nothing was read.";
    return res;
  }
  record = copy;
  lcMapEnabled = lc;
  res.Read = true;
  return res;
}

// Gives the problem if nothing was read, an empty string if no key was missing, and otherwise a
// list such as "lacks M#, H3".
std::string DescribeGmaRead(const GmaReadResult& r, const std::string& section, const std::string& fileName) {
  if (!r.Read) return r.Problem;
  if (r.Missing.empty()) return {};
  std::string keys;
  for (const std::string& k : r.Missing) keys += (keys.empty() ? "" : ", ") + k;
  return "[" + section + "] of " + fileName + " lacks " + keys + ": the defaults were used for them.";
}

std::string GmaClipboardText(const GmaRecord& gma) {
  std::string s = "[GMA_0]\n";
  s += "DESC=" + gma.Desc.Str() + "\n";
  s += "RI#=" + std::to_string(gma.RenderingIntent) + "\n";
  s += "GMA=" + FormatGmaList(gma.Params, 6) + "\n";
  for (int k = 0; k < 12; ++k) s += "H" + std::to_string(k) + "=" + FormatGmaList(gma.Hues[k].Values, 10) + "\n";
  return s;
}

// Row 0 gives 1, row 75 gives 0 and row 150 gives -1; rows outside are clamped, so a drag beyond
// the edge stays within -1..1. It reverses the row formula in CurvePointNear: 0.4 is drawn at row
// 45, and (75 - 45) / 75 is 0.4 again.
double CurveValueAtRow(int y) { return (75.0 - std::clamp(y, 0, 150)) / 75.0; }

// Angles are stored in radians, so pi / 2 lies at x = 90. Where several points are within reach
// the lowest numbered one wins, not the nearest. The index check keeps the access inside the ten
// values of a hue point.
int CurvePointNear(const GmaRecord& gma, int index, int x, int y) {
  if (index < 0 || index > 9) return -1;
  for (int k = 0; k < 12; ++k) {
    const GmaHuePoint& h = gma.Hues[k];
    const auto px = Round(h.Angle * 180.0 / kPi);
    const auto py = 75 - Round(h.Values[index] * 75.0);
    if (std::llabs(px - x) <= 5 && std::llabs(py - y) <= 5) return k;
  }
  return -1;
}

}  // namespace kr
