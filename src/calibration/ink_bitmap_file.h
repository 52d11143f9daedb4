// Saved patch files (".INK"): Windows bitmap files holding a 32-bit ink-code
// sheet (level 0, level 1, level 2, code per pixel) at 100 pixels per inch.
// Read here byte for byte: a general image reader would take the fourth byte
// for alpha and lose the ink codes.
#pragma once

#include <cstdint>
#include <string>

#include "base/bitmap.h"

namespace kr {

// Largest sheet read (pixels); larger files are refused.
inline constexpr std::int64_t kMaxInkImagePixels = 64LL * 1024 * 1024;

// Reads a 32-bit uncompressed (or bit-field) bitmap file into a new 32-bit
// bitmap (free with FreeBitmap), all four bytes of each pixel kept. Throws
// Error naming the file for any other depth or compression, a damaged or
// short file, or a sheet wider or taller than 65536 or above kMaxInkImagePixels.
KRBitmap* ReadInkBitmapFile(const std::string& path);
// Writes a 32-bit bitmap as such a file (written atomically). Throws IoError.
void WriteInkBitmapFile(const std::string& path, const KRBitmap& bitmap);

}  // namespace kr
