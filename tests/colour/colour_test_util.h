// Helpers shared by the colour tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"

namespace kr::test {

// A file name in a private temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& name) {
    static std::atomic<int> counter{0};
    Dir_ = std::filesystem::temp_directory_path() /
           ("kr_colour_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(Dir_);
    Path_ = (Dir_ / name).string();
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove_all(Dir_, ec);
  }
  const std::string& Path() const { return Path_; }

 private:
  std::filesystem::path Dir_;
  std::string Path_;
};

// A printer-like gamut: the source boundary with its lightness range shrunk
// from white down by `lightness` (white stays at 100) and chroma scaled by
// `chroma`, every point clamped back into its own segment.
inline double ShrunkJ(double j, double lightness) { return 100.0 - lightness * (100.0 - j); }
inline GamutBoundary ShrunkBoundary(const GamutBoundary& source, double lightness, double chroma) {
  GamutBoundary b = source;
  for (int h = 0; h < kBoundarySteps; ++h)
    for (int e = 0; e < kBoundarySteps; ++e) {
      BoundarySegment& s = b[h][e];
      s.J = static_cast<float>(ShrunkJ(s.J, lightness));
      s.A = static_cast<float>(chroma * s.A);
      s.B = static_cast<float>(chroma * s.B);
      const Spherical p = ToSpherical(s.J, s.A, s.B);
      s.Hue = static_cast<float>(p.Hue);
      s.Elevation = static_cast<float>(p.Elevation);
      s.Radius = static_cast<float>(p.Radius);
      s.Count = 1;
      ClampSegment(b, h, e);
    }
  return b;
}

// One colour state and source boundary for the whole test program (building the
// source boundary is the slow part of start-up).
struct SharedColour {
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  static const SharedColour& Get() {
    static const SharedColour shared;
    return shared;
  }
};

}  // namespace kr::test
