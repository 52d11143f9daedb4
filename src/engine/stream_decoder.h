// Reads a CJ70 device stream back: reset, HP-GL/2 plot size and cut moves, PJL
// lines, raster set-up, plane and row transfers (PackBits), end of raster and
// page advance. Used by the cj70-decode tool and by tests to check what the
// engine wrote. A malformed or truncated stream raises StreamError naming the
// byte offset; nothing in the input can make the decoder read out of bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"

namespace kr {

class StreamError : public Error {
 public:
  StreamError(std::size_t offset, const std::string& what);
  std::size_t Offset() const { return Offset_; }

 private:
  std::size_t Offset_;
};

// One coordinate pair of a cut block (plotter units, 40 per millimetre).
struct CutVertex {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  bool PenDown = false;  // drawn (cut) to this point from the previous one
};

struct DecodedStream {
  std::int64_t PlotLength = -1;  // PS first parameter (plotter units), -1 = none
  std::int64_t PlotWidth = -1;   // PS second parameter
  std::vector<std::string> Pjl;  // "@PJL ..." lines without the LF
  std::int64_t RasterWidth = -1;   // ESC *r#S (pixels per row + 2)
  std::int64_t RasterHeight = -1;  // ESC *r#T (rows + 2)
  std::int32_t RasterResolution = 0;
  std::int32_t PlanesCode = 0;  // ESC *r#U
  std::int32_t Compression = 0;
  std::int32_t Resets = 0;
  std::int32_t PageAdvances = 0;  // PG (HP-GL/2) and the cut trailer
  std::int32_t CutBlocks = 0;
  std::int32_t Planes = 0;  // planes per row (every row the same)
  std::int64_t Rows = 0;
  // Decompressed (still packed) bytes of every plane row: Rows x Planes entries.
  std::vector<std::vector<std::uint8_t>> PlaneRows;
  std::vector<CutVertex> Cut;

  // Pixels per row (raster width - 2), 0 when the stream had no width.
  std::int64_t Width() const { return RasterWidth >= 2 ? RasterWidth - 2 : 0; }
  const std::vector<std::uint8_t>& PlaneRow(std::int64_t row, int plane) const {
    return PlaneRows[static_cast<std::size_t>(row * Planes + plane)];
  }
  // Bits per dot the rows fit: 2 when a row is longer than one bit per dot
  // allows, 1 when a row is shorter than two bits per dot ever write (a
  // blank row is 2 bytes at one bit, 3 at two), else 1 (`ambiguous` set).
  int InferBitsPerDot(bool* ambiguous = nullptr) const;
  // Total length of the cut (pen-down) moves in millimetres.
  double CutLengthMm() const;
};

// Parses a whole stream. Throws StreamError.
DecodedStream DecodeStream(std::span<const std::uint8_t> bytes);

// Levels of one packed plane row: `width` values, 0 beyond the row's bytes.
std::vector<std::uint8_t> UnpackLevels(const std::vector<std::uint8_t>& packed, int bits, std::int64_t width);

// Pixels per level (0..3) of every plane.
std::vector<std::array<std::int64_t, 4>> CountDots(const DecodedStream& s, int bits);

// Standard PackBits decoding of src into out (appended). Throws StreamError
// (offset = base + position) on a run that overruns the input.
void UnpackBits(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::size_t base = 0);

}  // namespace kr
