// Gamut boundary descriptor: a segment-maxima description of a gamut surface in
// appearance coordinates. The space around the centre (J = 50, a = b = 0) is cut
// into 21 hue sectors x 21 elevation bands; each segment keeps the sample
// farthest from the centre. Angles are radians throughout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "colour/colour_types.h"

namespace kr {

class ColourSpaceState;
struct GmaState;

inline constexpr int kBoundarySteps = 21;          // sectors and bands
inline constexpr double kSectorAngle = kTwoPi / 21;  // 17.142857 degrees
inline constexpr double kBandAngle = kPi / 21;       // 8.571429 degrees
inline constexpr std::size_t kGbdImageSize = 5312;   // bytes of the stored image
inline constexpr std::size_t kGbdLineBytes = 45;     // source bytes per Base64 line

struct BoundarySegment {
  float Hue = 0;        // of the stored point (of the segment centre after a reset)
  float Elevation = 0;
  float Radius = 0;     // comparison key of AddSample
  float J = 0, A = 0, B = 0;  // the stored boundary point
  std::int32_t Count = 0;     // 0 = empty; accepted samples, or 1 when filled or loaded
};

// Indexed [hue sector h][elevation band e]; band 0 touches the black pole.
using GamutBoundary = std::array<std::array<BoundarySegment, kBoundarySteps>, kBoundarySteps>;

struct Spherical {
  double Hue = 0;        // -pi..pi
  double Elevation = 0;  // -pi/2..pi/2
  double Radius = 0;
};

// About the centre (J = 50, a = b = 0). Non-finite input (or a radius that
// overflows) gives the centre itself: hue, elevation and radius 0.
Spherical ToSpherical(double j, double a, double b);
Jab FromSpherical(double hue, double elevation, double radius);

struct SegmentPos {
  int H = 0, E = 0;
};
// Sector and band of a direction; always within 0..20 (NaN gives 0).
SegmentPos SegmentIndex(double hue, double elevation);

// Every segment gets its centre direction, radius r, the point there and Count 0.
void ResetSegments(GamutBoundary& b, double r);
// Keeps the sample when it lies farther out than its segment's point. Samples of
// chroma below 0.5 and non-finite samples are ignored.
void AddSample(GamutBoundary& b, double j, double a, double bb);
// Moves segment (h, e)'s point back into its own segment, keeping its radius
// (at least 0.5). Out-of-range indices do nothing.
void ClampSegment(GamutBoundary& b, int h, int e);
// Fills empty segments of hue sector h from their elevation neighbours (poles at
// whiteJ and blackJ), and of band e from their hue neighbours.
void FillElevationGaps(GamutBoundary& b, int h, double whiteJ, double blackJ);
void FillHueGaps(GamutBoundary& b, int e);

// The boundary of band e interpolated at the exact hue `hue`.
Jab BoundaryPointAtHue(const GamutBoundary& b, int e, double hue);
// Distance from the anchor (C = 0, J = anchorJ) to the boundary outline of the
// hue plane, along the ray through the point (elevation, radius) about the centre;
// -1 when the ray meets nothing or an argument is not finite.
double RayDistance(const GamutBoundary& b, double hue, double elevation, double radius, double anchorJ,
                   double blackJ);

// The ray of RayDistance without its hue: the point's chroma and lightness and
// the rotation that turns the ray onto the x axis. Queries of several
// boundaries along the same ray share one frame.
struct RayFrame {
  double Elevation = 0, Radius = 0, AnchorJ = 0;
  double C0 = 0, Jp = 0;  // chroma and lightness of the point
  double Ca = 1, Sa = 0;  // cosine and sine of the ray's angle (when C0 > 1.5)
};
RayFrame MakeRayFrame(double elevation, double radius, double anchorJ);
// Same as RayDistance(b, hue, f.Elevation, f.Radius, f.AnchorJ, blackJ).
double RayDistance(const GamutBoundary& b, double hue, const RayFrame& f, double blackJ);

// Signed turning angle at A of the path R -> A -> B (points as (a, b, J)); the
// sign follows the side of D. An arithmetic failure gives 0.
double TurnAngle(const Vec3& r, const Vec3& a, const Vec3& b, const Vec3& d);
// Straightens band e where it turns by less than minAngle; true when a point moved.
bool SmoothHue(GamutBoundary& b, int e, double minAngle);

// The 5312-byte stored image: header (20, 20, blackJ, 0, reserved) and the
// spherical form of every segment's point, h outer, e inner.
std::vector<std::uint8_t> GbdImage(const GamutBoundary& b, double blackJ);
// Base64 lines of 45 source bytes (60 characters), the last one shorter.
std::vector<std::string> GbdLines(std::span<const std::uint8_t> image);
// Writes the lines and "COUNT" into section "GBD" of the INI file (other keys
// stay). Throws IoError when the file cannot be written.
void SaveGbd(const std::string& fileName, const GamutBoundary& b, double blackJ);

// The three process-wide boundaries with their black lightnesses, and the
// profile whose gamut is loaded. Construction resets the boundaries with radius
// 0 and builds the source boundary.
class GamutState {
 public:
  explicit GamutState(ColourSpaceState& colour);

  GamutBoundary PrinterBoundary{};
  GamutBoundary SourceBoundary{};
  GamutBoundary MappedSourceBoundary{};
  float PrinterBlackJ = 0;       // lower pole of the printer gamut
  float SourceBlackJ = 0;        // lightness of RGB 0, 0, 0
  float MappedSourceBlackJ = 0;  // SourceBlackJ after the pre-mapping
  std::string CurrentProfilePath;

  // ResetSegments, and PrinterBlackJ = 50 - r whichever boundary is reset.
  void ResetBoundary(GamutBoundary& b, double r);
  // The gamut of the RGB cube (25350 samples), gaps filled. Runs
  // DeriveViewingConditions first.
  void BuildSourceBoundary(ColourSpaceState& colour);

  // Radius of the boundary about the centre in direction (hue, elevation).
  double BoundaryRadius(const GamutBoundary& b, double hue, double elevation, double radius,
                        double lowPoleJ) const;
  // Largest chroma of the printer boundary at `hue` over bands 1..19.
  double MaxChromaAtHue(double hue) const;
  // Straightens sector h (poles at PrinterBlackJ and 100); true when a point moved.
  bool SmoothElevation(GamutBoundary& b, int h, double minAngle);

  // Reads section "GBD" of the INI file into `b` and returns its black
  // lightness; no lines leave `b` reset (radius 5) and give 50. A wrong header,
  // bad Base64 or a short image throws Error ("GAMUT NVAL WRONG SIZE") with
  // `b` left reset.
  double LoadGbd(const std::string& fileName, GamutBoundary& b);
  // The profile's gamut, white point, black point and "GMA_0" definition; then
  // the mapped source is rebuilt for the new definition.
  void LoadProfileGamut(const std::string& profilePath, ColourSpaceState& colour, GmaState& gma);
};

}  // namespace kr
