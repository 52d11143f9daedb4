// The pictures of the soft proof window: the hue cells, the hue strip and its
// ruler, the boundary patches, the gamut plot of one hue plane, and the graph
// of the per-hue settings with its hue strip. Each is a pure function of the
// colour state and the current definition (the strip restores what it
// changes), so tests compare them pixel by pixel.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "colour/colour_types.h"
#include "records/gma_record.h"

namespace kr {

class ColourSpaceState;
class GamutState;
struct GmaState;

// The state the pictures read (the monitor and RGB conversions flag clipping).
struct PreviewColours {
  ColourSpaceState& Colour;
  const GamutState& Gamut;
  GmaState& Gma;
};

// The hue point whose angle is nearest to `hue` (radians) by circular
// distance; the lowest index wins ties.
int NearestHuePoint(const GmaRecord& gma, double hue);

// The selected colour as the window shows it.
struct ColourSelection {
  Rgb8 Rgb;
  Jab Source;          // RgbToJab, then RemoveSourceBlackTint
  double Hue = 0;      // radians, 0..2 pi
  int HueDegrees = 0;  // round(hue in degrees) modulo 360
  int HuePoint = 0;    // NearestHuePoint
  Jab Mapped;          // after MapColour
  Rgb8 MappedRgb;
};
ColourSelection SelectColourOf(PreviewColours& pc, Rgb8 rgb);

// A colour value 0x00BBGGRR as RGB and as the Jab the window maps.
Rgb8 RgbOfColour(std::int32_t colour);
Jab SourceJab(ColourSpaceState& colour, Rgb8 rgb);
// RGB of a colour after MapColour (JabToRgb).
Rgb8 MappedRgb(PreviewColours& pc, Jab jab);

// Twelve equal cells in the hue points' colours (mapped: after MapColour); the
// cell of `selected` framed twice.
QImage DrawHueCells(PreviewColours& pc, int selected, bool mapped, int width, int height);
// The hue cell under x (0..11).
int HueCellAt(int x, int width);
// For every x the colour of point `point` after MapColour with its hue shift
// set to 2x / width - 1 (restored afterwards); a black line at the centre.
QImage DrawHueStrip(PreviewColours& pc, int point, int width, int height);
// The ruler under the strip: a marker at (position + 100) × stripWidth / 200
// with a small circle, and "position div 2 Deg.".
QImage DrawHueRuler(int position, int stripWidth, int width, int height);

// Patch (column c, row a) of the n × n grid: the source boundary colour at
// `hueDegrees` and elevation (c + n × a + 0.5) × pi / n² - pi / 2.
Jab PatchJab(const GamutState& gamut, int hueDegrees, int n, int c, int a);
// "RGB Originals" (monitor RGB) or "Reproduction" (after MapColour, RGB).
QImage DrawPatches(PreviewColours& pc, int hueDegrees, int n, bool reproduction, int width, int height);

// The gamut plot for the selection's hue: source and printer boundaries of the
// hue plane (right) and its opposite (left); with `coloured` their areas show
// the colours they stand for. The selected and the mapped colour as discs
// joined by a line.
QImage DrawGamutPlot(PreviewColours& pc, const ColourSelection& sel, bool coloured, int width, int height);

// The per-hue graph window: the hue shift (black) and darkness (red)
// curves over the hue circle with a line per hue point.
QImage DrawColourGraph(const GmaRecord& gma, int selected, int width, int height);
// The hue strip under it: FromSpherical(2 pi x / width, 15°, 100) as RGB.
QImage DrawColourGraphHues(ColourSpaceState& colour, int width, int height);
// The values the graph shows, as text (for the accessibility interface).
QString ColourGraphText(const GmaRecord& gma, int selected);

}  // namespace kr
