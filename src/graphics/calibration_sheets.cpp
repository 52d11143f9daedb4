/*
 * Builds printable test sheets as raw pixels whose four bytes are three ink amounts and a code,
 * not colours. A sheet function resolves the scale to s and the patch unit u = 6 s, allocates a
 * blank sheet, then moves a row cursor y down it, past the header if it has one, painting
 * rectangles through Fill. Fill clips at the edges, while the multi-row sheets stop at the first
 * row that no longer fits. PrimaryCombinationTable makes the entries that TestColourSheet can
 * show.
 */
#include "graphics/calibration_sheets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "graphics/canvas.h"
#include "separation/ink_codes.h"

namespace kr {
namespace {

// Blank ground still carries code 1 with its levels at zero, so it differs from the four zero
// bytes TestColourSheet uses for a missing entry.
constexpr InkCodePixel kNoInk{0, 0, 0, 1};
constexpr InkCodePixel kBlack{255, 0, 0, 1};

// num / den rounded to the nearest integer, ties to even (den > 0, num >= 0).
int RoundRatio(int num, int den) {
  const int q = num / den;
  const int r = num % den;
  // A tie rounds up when q is odd: ramp step 16 is 4080 / 32 = 127.5 and gives 128, while 2550 /
  // 12 = 212.5 gives 212.
  if (2 * r > den || (2 * r == den && (q & 1))) return q + 1;
  return q;
}

// A 32-bit sheet with every pixel `fill`.
SheetBitmap NewSheet(int width, int height, InkCodePixel fill) {
  SheetBitmap b(NewBitmap(width, height, 32));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::memcpy(b->Bits + y * b->Stride + x * 4, fill.data(), 4);
  return b;
}

// Fills x0 .. x0 + w - 1 of rows y0 .. y0 + h - 1, clipped to the sheet.
void Fill(KRBitmap& b, int x0, int y0, int w, int h, InkCodePixel p) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, b.Height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, b.Width); ++x)
      std::memcpy(b.Bits + y * b.Stride + x * 4, p.data(), 4);
}

int Unit(int s) { return 6 * s; }

// Text size follows the patch unit, truncated: scale 6 gives 36 * 15 / 36 = 15 pixels, scale 1
// gives 2.
FontStyle HeaderFont(int s) { return {.Family = QStringLiteral("Courier New"), .PixelSize = Unit(s) * 15 / 36}; }

// Draws the header lines in the top rows of the sheet as black-only codes
// (level 0 = 255 - the text image's blue byte); returns the block's height.
int DrawHeaderBlock(KRBitmap& sheet, std::span<const std::string> lines, int s) {
  const int height = HeaderBlockHeight(lines, s);
  // Leaving before TextSize keeps sheets without header lines usable when no application exists.
  if (height == 0) return 0;
  const FontStyle font = HeaderFont(s);
  const int lineHeight = TextSize(QStringLiteral("A"), font).height();
  // The text canvas is as wide as the sheet, so a long line is cut at the right edge.
  QImage text = NewCanvas(sheet.Width, height, qRgb(255, 255, 255));
  for (std::size_t k = 0; k < lines.size(); ++k)
    DrawText(text, QPoint(Unit(s), static_cast<int>(k) * lineHeight), QString::fromStdString(lines[k]), font,
             qRgb(0, 0, 0));
  // A header taller than the sheet is cut here, but its full height is returned, which makes the
  // callers' room checks stop before the first row.
  for (int y = 0; y < std::min(height, sheet.Height); ++y)
    for (int x = 0; x < sheet.Width; ++x) {
      const auto level = static_cast<std::uint8_t>(255 - qBlue(GetPixel(text, x, y)));
      const InkCodePixel p{level, 0, 0, 1};
      std::memcpy(sheet.Bits + y * sheet.Stride + x * 4, p.data(), 4);
    }
  return height;
}

// Ramp step v of patch j (0..31): round(j / 32 x 255).
int RampStep(int j) { return RoundRatio(j * 255, 32); }

InkCodePixel RampPatch(int k, int t) {
  const auto v = static_cast<std::uint8_t>(t);
  switch (k) {
    case 0: return {v, 0, 0, 1};
    case 1: return {v, 0, 0, 0};
    case 2: return {0, v, 0, 0};
    case 3: return {0, 0, v, 0};
    case 4: return {0, v, 0, 50};  // C, Or, Gr: level 1 is Or
    case 5: return {0, 0, v, 50};  // level 2 is Gr
    default: return kNoInk;
  }
}

// One strip of 16 ramp patches (steps first .. first + 15) of u + 1 rows at y,
// each followed by an s + 1 pixel separator, black for steps above 200.
void RampStrip(KRBitmap& b, int y, int s, int k, int first) {
  const int u = Unit(s);
  for (int j = 0; j < 16; ++j) {
    const int v = RampStep(first + j);
    const int x = u + (u + s) * j;
    Fill(b, x, y, u, u + 1, RampPatch(k, 255 - v));
    // The separator is one pixel wider than the gap, and the next patch then paints over that
    // pixel, so the order of the two fills matters. After the last patch the extra column stays
    // and ends the sheet at 118 s + 1. Black begins at step 26 (v = 207); step 25 is 199.
    Fill(b, x + u, y, s + 1, u + 1, v > 200 ? kBlack : kNoInk);
  }
}

struct PatchGrid {
  int Rows, Columns;
};

PatchGrid GridOf(PatchKind kind) {
  switch (kind) {
    case PatchKind::Grid5: return {9, 15};
    case PatchKind::Grid6: return {12, 18};
    default: return {8, 16};
  }
}

// Levels of patch (row, column) of a patch sheet of `kind`.
std::array<std::uint8_t, 3> PatchLevels(PatchKind kind, int row, int column, int columns) {
  auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  const int n = row * columns + column;
  switch (kind) {
    case PatchKind::Grid5:  // integer arithmetic, truncating
      // The 9 x 15 grid has 135 places for 125 combinations, so the last ten carry no ink.
      if (n >= 125) return {0, 0, 0};
      // The first level changes fastest. Patch 7 has the digits 2, 1, 0 and so the levels 127, 63,
      // 0.
      return {b(n % 5 * 255 / 4), b(n / 5 % 5 * 255 / 4), b(n / 25 * 255 / 4)};
    case PatchKind::Grid6:
      if (n >= 216) return {0, 0, 0};
      return {b(n % 6 * 255 / 5), b(n / 6 % 6 * 255 / 5), b(n / 36 * 255 / 5)};
    default:
      // The upper four rows step through 0, 85, 170, 255; the lower four cover the dark end more
      // finely with 191, 212, 234, 255.
      if (row < 4) return {b(RoundRatio(255 * (column % 4), 3)), b(RoundRatio(255 * (column / 4), 3)),
                           b(RoundRatio(255 * row, 3))};
      return {b(RoundRatio(255 * (column % 4 + 9), 12)), b(RoundRatio(255 * (column / 4 + 9), 12)),
              b(RoundRatio(255 * (row % 4 + 9), 12))};
  }
}

}  // namespace

int SheetScale(int scale) {
  if (scale < 0 || scale > 50) throw Error("Sheet scale out of range: " + std::to_string(scale));
  return scale == 0 ? 6 : scale;
}

int HeaderBlockHeight(std::span<const std::string> lines, int scale) {
  if (lines.empty()) return 0;
  return static_cast<int>(lines.size()) * TextSize(QStringLiteral("A"), HeaderFont(SheetScale(scale))).height();
}

SheetBitmap RampSheet(std::span<const std::string> header, int scale, int rampCount) {
  const int s = SheetScale(scale), u = Unit(s);
  SheetBitmap sheet = NewSheet(118 * s + 1, 160 * s, kNoInk);
  int y = DrawHeaderBlock(*sheet, header, s);
  for (int k = 0; k < rampCount; ++k) {
    y += (k == 0 || rampCount > 4) ? u / 2 : u;
    // A ramp takes 2 (u + 1) + s = 13 s + 2 rows, which the 3 u = 18 s rows asked for here cover
    // at any scale, so no ramp is cut halfway.
    if (sheet->Height < y + 2 * u || sheet->Height < y + 3 * u) break;
    RampStrip(*sheet, y, s, k, 0);
    y += u + 1 + s;
    RampStrip(*sheet, y, s, k, 16);
    y += u + 1;
  }
  return sheet;
}

SheetBitmap SingleRampSheet(int scale) {
  const int a = SheetScale(scale), b = 6 * a, c = 7 * a;
  SheetBitmap sheet = NewSheet(118 * a + 1, 19 * a, kNoInk);
  for (int half = 0; half < 2; ++half) {
    const int y = half * (b + 1 + a);
    for (int i = 0; i < 16; ++i) {
      const int v = RampStep(i + 16 * half);
      Fill(*sheet, b + c * i, y, b, b + 1, RampPatch(0, 255 - v));
      Fill(*sheet, 2 * b + c * i, y, a + 1, b + 1, v > 200 ? kBlack : kNoInk);
    }
  }
  return sheet;
}

// The enum values equal the accepted numbers, so the cast is valid only after this check; GridOf
// would treat an unknown value as the 8 x 16 kind.
PatchKind PatchKindFromNumber(int kind) {
  if (kind != 0 && kind != 10 && kind != 20) throw Error("Unknown patch sheet kind " + std::to_string(kind));
  return static_cast<PatchKind>(kind);
}

SheetBitmap PatchSheet(std::span<const std::string> header, int scale, int inkCode, PatchKind kind) {
  const int s = SheetScale(scale), u = Unit(s);
  const PatchGrid g = GridOf(kind);
  // Left margin 6 s plus 7 s per column, plus the last separator's extra pixel: 118 s + 1 for 16
  // columns, 111 s + 1 for 15.
  SheetBitmap sheet = NewSheet(s * (7 * (g.Columns - 1) + 13) + 1, 180 * s, kNoInk);
  const auto code = static_cast<std::uint8_t>(inkCode);
  int y = DrawHeaderBlock(*sheet, header, s);
  for (int row = 0; row < g.Rows; ++row) {
    y += u;
    if (sheet->Height < y + u + 1) break;
    for (int c = 0; c < g.Columns; ++c) {
      const auto l = PatchLevels(kind, row, c, g.Columns);
      const int x = u + (u + s) * c;
      Fill(*sheet, x, y, u, u + 1, {l[0], l[1], l[2], code});
      Fill(*sheet, x + u, y, s + 1, u + 1, kind == PatchKind::Grid4 && c == 0 ? kBlack : kNoInk);
    }
    y += u + 1;
  }
  return sheet;
}

SheetBitmap TestColourSheet(std::span<const std::string> header, int scale, int lastIndex,
                            std::span<const InkCodePixel> table, int entry) {
  const int s = SheetScale(scale), u = Unit(s);
  SheetBitmap sheet = NewSheet(118 * s + 1, 160 * s, kNoInk);
  int y = DrawHeaderBlock(*sheet, header, s);
  const int lastRow = lastIndex / 16;
  for (int r = 0; r <= lastRow; ++r) {
    // Six or more rows get half gaps so that they fit; the 93-entry table has lastIndex 92, hence
    // lastRow 5.
    y += (r == 0 || lastRow > 4) ? u / 2 : u;
    if (sheet->Height < y + 2 * u || sheet->Height < y + 3 * u) break;
    for (int c = 0; c < 16; ++c) {
      // Entry 0 cannot be singled out, because values below 1 select the running index. The number
      // of rows follows lastIndex in both cases.
      const int e = entry >= 1 ? entry : 16 * r + c;
      const bool shown = e <= lastIndex && e < static_cast<int>(table.size());
      Fill(*sheet, u + (u + s) * c, y, u, u + 1, shown ? table[static_cast<std::size_t>(e)] : InkCodePixel{});
    }
    y += u + 1 + s;
  }
  return sheet;
}

std::vector<InkCodePixel> PrimaryCombinationTable(const std::string& name) {
  auto on = [](bool b) { return static_cast<std::uint8_t>(b ? 255 : 0); };
  std::vector<InkCodePixel> t;
  if (name == "CMYK" || name == "CMYKOrGr") {
    const int n = name == "CMYK" ? 16 : 64;
    for (int i = 0; i < n; ++i) {
      const int bits = std::popcount(static_cast<unsigned>(i));
      // The index doubles as the ink mask and code. Levels belong to its set bits in order, so a
      // mask with n bits needs its first n levels full; four or more inks do not fit in three
      // levels.
      if (bits <= 3) t.push_back({on(bits > 0), on(bits > 1), on(bits > 2), static_cast<std::uint8_t>(i)});
    }
    return t;
  }
  if (name != "CMYKOrGrRdBl") throw Error("Unknown test colour table \"" + name + "\"");
  for (unsigned i = 0; i < 256; ++i) {
    if (std::popcount(i) > 3) continue;
    // Takes the first of the 56 masks that contains all inks of i; j stays 63 when none does.
    int j = 63;
    for (int e = 0; e < 56; ++e)
      if ((SpotMaskTable[static_cast<std::size_t>(e)] & i) == i) {
        j = e;
        break;
      }
    unsigned rest = SpotMaskTable[static_cast<std::size_t>(j)];
    std::array<std::uint8_t, 3> levels{};
    for (auto& level : levels) {
      // Walks the mask's bits upwards, one per level: 50 yields 2, 16, 32. A level is full when i
      // has that ink, so inks of the mask that i lacks stay at zero.
      const unsigned bit = rest & (~rest + 1);  // lowest remaining bit (0 when none)
      level = on(bit != 0 && (i & bit) != 0);
      rest &= ~bit;
    }
    // Combinations with bit 6 or 7 are coded by table position plus 64, the others by the mask
    // itself.
    const auto code = static_cast<std::uint8_t>((i & 0xC0) ? 64 + j : SpotMaskTable[static_cast<std::size_t>(j)]);
    t.push_back({levels[0], levels[1], levels[2], code});
  }
  return t;
}

}  // namespace kr
