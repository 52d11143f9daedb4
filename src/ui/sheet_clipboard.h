// The clipboard copies of the calibration prints: a sheet as an RGB picture,
// a result as text.
#pragma once

#include <QImage>
#include <string>

#include "base/bitmap.h"

namespace kr::ui {

// The sheet's pixels as an opaque RGB image: bytes 0, 1, 2 of each pixel are
// blue, green, red (a 32-bit ink-code sheet's fourth byte, its code, is not a
// colour and is left out; an alpha channel would scale the levels down).
QImage SheetImage(const KRBitmap& sheet);

// Put the sheet or the text on the clipboard; false when there is none (no
// Qt application, or a platform without a clipboard).
bool CopySheetToClipboard(const KRBitmap& sheet);
bool CopyTextToClipboard(const std::string& text);

}  // namespace kr::ui
