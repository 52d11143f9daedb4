// Text written onto the K, C, M image of a swatch sheet in "Arial" 16, pure
// blue (so it prints in K): the request block of the profile sheet.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/bitmap.h"

namespace kr {

// Row k of `rows` is drawn at y = top + k x height of "A": its left text at
// x = 4, its right text at x = 400. `image` is a 24-bit sheet image. Needs a
// QGuiApplication.
void DrawRequestBlock(KRBitmap& image, const std::vector<std::pair<std::string, std::string>>& rows, int top = 900);

}  // namespace kr
