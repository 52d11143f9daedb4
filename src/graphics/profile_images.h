// The small pictures the dialogs show for a profile: its gamut diagram, the
// tone reproduction of its output curves, and the shaded copy of a picture.
// None of them changes the process's colour state or loaded transform: the
// profile is loaded into a private copy.
#pragma once

#include <string>

#include <QImage>
#include <QRgb>

namespace kr {

class ColourSpaceState;
class GamutState;
struct GmaState;

// Picture shown instead of the gamut diagram of a profile without a table.
inline constexpr const char* kNotFoundImageName = "NotFound.PrvBMP";
// Side of the profile pictures.
inline constexpr int kProfileImageSize = 150;

// The a, b plane (±175 across) of the printer and source boundaries of `gamut`:
// the source outline filled with its colours lightened, the printer outline over
// it with its colours, the source outline on top, grid and axes. A null image
// when width or height is 0 or less. `colour` is only read.
QImage GamutDiagram(const GamutState& gamut, const ColourSpaceState& colour, int width, int height);

// The process state a profile is loaded over (copied, never changed).
struct ColourStateRef {
  const ColourSpaceState& Colour;
  const GamutState& Gamut;
  const GmaState& Gma;
};

// The gamut diagram (150 × 150) of a profile (a bare name lies in the host
// program's "Profiles/" folder): null when the file does not exist; for a
// profile without a lookup table the "NotFound.PrvBMP" picture of its folder,
// or null when there is none; null too when its gamut section does not read.
QImage ProfileGamutImage(const std::string& profile, const ColourStateRef& state);
// The output curves of a profile (150 × 150): fifth and sixth ink, yellow,
// magenta, cyan, black and the identity over a grid, on `face`. A missing
// profile shows identity curves.
QImage ProfileToneImage(const std::string& profile, QRgb face = qRgb(240, 240, 240));
// `image` (a white 150 × 150 one when null) becomes a 150 × 150 copy whose
// white pixels are `colour`, with a black frame.
void ShadeProfileImage(QRgb colour, QImage& image);

}  // namespace kr
