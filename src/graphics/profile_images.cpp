/*
 * Pictures a profile without touching the caller's colour state. ProfileGamutImage loads the
 * profile into a scratch copy and hands that copy's gamut and colours to GamutDiagram, which fills
 * both outlines with marker colours and then replaces the marked pixels by the colours of their
 * places on the a, b plane. ProfileToneImage reads just the ink curves, and ShadeProfileImage
 * recolours the white of a finished picture.
 */
#include "graphics/profile_images.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/errors.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "graphics/canvas.h"
#include "platform/folders.h"
#include "separation/ink_generation.h"
#include "separation/profile_transform.h"
#include "separation/scratch_profile.h"

namespace kr {

namespace {

// Only a regular file counts, so a folder of that name gives false, as does an empty path.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the final slash so that a file name can be appended directly; a path without a slash gives
// an empty string.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The closed outline of a boundary on the a, b plane: per hue sector the stored
// point farthest from the grey axis.
std::vector<QPoint> Outline(const GamutBoundary& b, int w, int h) {
  // Compares squared distances, which needs no root. A width of 150 covers 350 units, so A = 70
  // lands at 30 + 75 = 105; B is subtracted because rows count downwards.
  std::vector<QPoint> points;
  for (int s = 0; s < kBoundarySteps; ++s) {
    const BoundarySegment* best = &b[s][0];
    for (const BoundarySegment& seg : b[s])
      if (double(seg.A) * seg.A + double(seg.B) * seg.B > double(best->A) * best->A + double(best->B) * best->B)
        best = &seg;
    points.emplace_back(static_cast<int>(Round(w * best->A / 350.0)) + w / 2,
                        h / 2 - static_cast<int>(Round(h * best->B / 350.0)));
  }
  return points;
}

QRgb ToQRgb(const Rgb8& c) { return qRgb(c.R, c.G, c.B); }

}  // namespace

QImage GamutDiagram(const GamutState& gamut, const ColourSpaceState& colourState, int w, int h) {
  QImage d = NewCanvas(w, h, 0xFFFFFF);
  if (d.isNull()) return d;
  for (int i = 0; i <= 10; ++i) {
    DrawLine(d, {i * w / 10, 0}, {i * w / 10, h - 1}, qRgb(160, 160, 160));
    DrawLine(d, {0, i * h / 10}, {w - 1, i * h / 10}, qRgb(160, 160, 160));
  }
  const auto source = Outline(gamut.SourceBoundary, w, h);
  const auto printer = Outline(gamut.PrinterBoundary, w, h);
  // Pure red and pure blue mark the two areas for the replacements below. The printer is filled
  // second, so it owns the pixels where both overlap.
  FillPolygon(d, source, qRgb(255, 0, 0), qRgb(0, 0, 0));
  FillPolygon(d, printer, qRgb(0, 0, 255), qRgb(0, 0, 128));
  // The printer area may have covered parts of this outline.
  DrawPolygon(d, source, qRgb(0, 0, 0));
  // The conversion flags clipped colours: work on a copy so the caller's
  // state stays as it was.
  ColourSpaceState colour = colourState;
  auto labAt = [&](int x, int y, double l) {
    // The reverse of the scaling in Outline: at a width of 150, x = 105 gives 30 × 350 / 150 = 70.
    return Lab{l, (x - w / 2) * 350.0 / w, (h / 2 - y) * 350.0 / h};
  };
  // The source area must be replaced first. Its lightened colours have a green of at least 85, so
  // none can pass the blue test that follows, while the printer's unlightened colours could
  // include a red that this test would match.
  ReplaceWhere(
      d, [](QRgb c) { return qRed(c) == 255 && qGreen(c) == 0; },
      [&](int x, int y) {
        const Rgb8 c = colour.LabToRgb(labAt(x, y, 60));
        return qRgb((2 * c.R + 255) / 3, (2 * c.G + 255) / 3, (2 * c.B + 255) / 3);
      });
  ReplaceWhere(
      d, [](QRgb c) { return qBlue(c) == 255 && qGreen(c) == 0; },
      [&](int x, int y) { return ToQRgb(colour.LabToRgb(labAt(x, y, 65))); });
  DrawLine(d, {0, h / 2}, {w - 1, h / 2}, qRgb(0, 0, 0));
  DrawLine(d, {w / 2, 0}, {w / 2, h - 1}, qRgb(0, 0, 0));
  return d;
}

QImage ProfileGamutImage(const std::string& profile, const ColourStateRef& state) {
  const std::string path = CompleteProfileName(profile);
  if (!FileExists(path)) return QImage();
  std::string table;
  try {
    table = ProfileLutFile(path);
  } catch (...) {
    table = "?";  // the key could not be read: draw the diagram anyway
  }
  // An empty key means the profile has no lookup table. An unreadable one was set to a non-empty
  // text above and goes on to the diagram.
  if (table.empty()) {
    const std::string notFound = FolderOf(path) + kNotFoundImageName;
    QImage image;
    if (FileExists(notFound)) image.load(QString::fromStdString(notFound));
    // A picture that fails to load stays null and is returned as such; others become RGB32, the
    // format of the drawn diagram.
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
  }
  ScratchProfile scratch(state.Colour, state.Gamut, state.Gma);
  try {
    scratch.Load(path, false, 0);
  } catch (const Error&) {
    return QImage();  // a gamut section that does not read: no picture rather than a wrong one
  }
  // Both arguments come from the scratch profile, so the picture shows the loaded profile and not
  // the process state.
  return GamutDiagram(scratch.Gamut, scratch.Colour, kProfileImageSize, kProfileImageSize);
}

QImage ProfileToneImage(const std::string& profile, QRgb face) {
  constexpr int s = kProfileImageSize;
  // Only the curves are drawn, so only they are read (into a private table).
  InkCurves curves;
  LoadInkCurves(curves, CompleteProfileName(profile), 0);
  QImage t = NewCanvas(s, s, face);
  for (int i = 1; i <= 9; ++i) {
    DrawLine(t, {i * s / 10, 0}, {i * s / 10, s - 1}, qRgb(160, 160, 160));
    DrawLine(t, {0, i * s / 10}, {s - 1, i * s / 10}, qRgb(160, 160, 160));
  }
  struct Pen {
    int Plane;  // -1: the identity
    QRgb Colour;
  };
  // Later pens cover earlier ones: where an ink curve equals the identity, the grey line drawn
  // last hides it.
  constexpr std::array<Pen, 7> pens{{{5, qRgb(0, 128, 0)},
                                     {4, qRgb(255, 0, 0)},
                                     {3, qRgb(255, 255, 0)},
                                     {2, qRgb(128, 0, 128)},
                                     {1, qRgb(0, 255, 255)},
                                     {0, qRgb(0, 0, 0)},
                                     {-1, qRgb(192, 192, 192)}}};
  for (const Pen& pen : pens) {
    std::vector<QPoint> points;
    for (int v = 0; v <= 255; ++v) {
      const int w = pen.Plane < 0 ? v : curves.Output[pen.Plane][v];
      // The input value runs upwards and the output to the right. Value 0 with output 0 lies at
      // (2, 148) and 255 with 255 at (148, 2), which leaves a margin inside the frame.
      points.emplace_back(146 * w / 255 + 2, s - v * 146 / 255 - 2);
    }
    DrawPolyline(t, points, pen.Colour);
  }
  DrawFrame(t, qRgb(0, 0, 0));
  return t;
}

void ShadeProfileImage(QRgb colour, QImage& image) {
  constexpr int s = kProfileImageSize;
  // Starts all white, so the area a smaller picture leaves free is shaded too; a larger picture is
  // cropped to its top left part.
  QImage copy = NewCanvas(s, s, 0xFFFFFF);
  if (!image.isNull()) {
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(s, src.height()); ++y)
      for (int x = 0; x < std::min(s, src.width()); ++x) SetPixel(copy, x, y, GetPixel(src, x, y));
  }
  ReplaceColour(copy, 0xFFFFFF, [colour](int, int) { return colour; });
  DrawFrame(copy, qRgb(0, 0, 0));
  // Assigned last, because the old picture is the source of the copy.
  image = copy;
}

}  // namespace kr
