/*
 * Turns rows of source pixels into one plane per ink, fits those planes to the engine's width and
 * keeps a small preview of them. PrepareRowBuffers sets the sizes first; SeparateRow then fills
 * InkPlanes, by table lookup for colour modes 0 to 2 or by decoding ink codes for mode 5.
 * HandRowToEngine and UpdatePreviewRow read those same planes, so they must follow the separation
 * of the row they are to deliver. SeparateRowInto and UpdatePreviewRowFrom do the same work on
 * planes supplied by the caller. A plane value of 255 means no ink throughout.
 */
#include "separation/row_separation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "separation/ink_codes.h"
#include "separation/ink_tables.h"

namespace kr {

namespace {

// Per axis and index t = byte + carry: the axis's table offset (node x 4225,
// x 65 or x 1) shifted left by 2, with the next carry in the low 2 bits. One
// load per axis gives both, and the three axes share one base register.
struct AxisSteps {
  // A byte of 255 plus the largest 2-bit carry, 3, gives index 258, which is within the 264
  // entries.
  std::uint32_t Slow[264], Middle[264], Fast[264];
};
constexpr AxisSteps kSteps = [] {
  AxisSteps a{};
  for (std::size_t x = 0; x < NodeIndexTable.size(); ++x) {
    const auto node = static_cast<std::uint32_t>(NodeIndexTable[x]);
    const auto carry = static_cast<std::uint32_t>(CarryTable[x]);
    // The product is shifted before the carry is merged in: node 10 with carry 3 gives 42250 x 4 +
    // 3 = 169003, from which >> 2 returns 42250 and & 3 returns 3.
    a.Slow[x] = node * 4225u << 2 | carry;
    a.Middle[x] = node * 65u << 2 | carry;
    a.Fast[x] = node << 2 | carry;
  }
  return a;
}();

// The table loop over n pixels. kCarry: each axis's remainder goes on to the
// next pixel (RGB); without it every byte picks its node directly (Lab). The
// tables lie one after another from `tab`. The 4-, 6- and 8-ink cases copy
// each plane by name; N = 0 takes `inks` planes in a loop. The index runs from
// -n up to 0 so the loop needs no separate end register.
template <int N, bool kCarry>
[[gnu::noinline]] void TableLoop(std::uint8_t* const* out, const std::uint8_t* tab, const std::uint8_t* slow,
               const std::uint8_t* middle, const std::uint8_t* fast, int n, int inks) {
  constexpr std::size_t T = kInkTableSize;
  const std::ptrdiff_t end = n;
  std::uint8_t* o0 = out[0] + end;
  // Planes outside N fall back to out[0], so no arithmetic is done on an out entry that may be
  // null; the loop does not write through these spare pointers.
  std::uint8_t* o1 = out[N >= 4 ? 1 : 0] + end;
  std::uint8_t* o2 = out[N >= 4 ? 2 : 0] + end;
  std::uint8_t* o3 = out[N >= 4 ? 3 : 0] + end;
  std::uint8_t* o4 = out[N >= 6 ? 4 : 0] + end;
  std::uint8_t* o5 = out[N >= 6 ? 5 : 0] + end;
  std::uint8_t* o6 = out[N >= 8 ? 6 : 0] + end;
  std::uint8_t* o7 = out[N >= 8 ? 7 : 0] + end;
  slow += end;
  middle += end;
  fast += end;
  const AxisSteps& a = kSteps;
  // The carries start at 0 in each call and end with it, so a row split over two calls can differ
  // after the joint from one passed whole. Without kCarry they stay 0 and the byte alone is the
  // index.
  std::uint32_t cs = 0, cm = 0, cf = 0;
  for (std::ptrdiff_t x = -end; x != 0; ++x) {
    const std::uint32_t ps = a.Slow[slow[x] + cs], pm = a.Middle[middle[x] + cm], pf = a.Fast[fast[x] + cf];
    if constexpr (kCarry) {
      cs = ps & 3;
      cm = pm & 3;
      cf = pf & 3;
    }
    // The three offsets add up to one node: (10, 20, 30) gives 42250 + 1300 + 30 = 43580. The same
    // node in the next ink's table lies T bytes further on.
    const std::uint8_t* e = tab + ((ps >> 2) + (pm >> 2) + (pf >> 2));
    if constexpr (N == 4) {
      o0[x] = e[0];
      o1[x] = e[T];
      o2[x] = e[2 * T];
      o3[x] = e[3 * T];
    } else if constexpr (N == 6) {
      o0[x] = e[0];
      o1[x] = e[T];
      o2[x] = e[2 * T];
      o3[x] = e[3 * T];
      o4[x] = e[4 * T];
      o5[x] = e[5 * T];
    } else if constexpr (N == 8) {
      o0[x] = e[0];
      o1[x] = e[T];
      o2[x] = e[2 * T];
      o3[x] = e[3 * T];
      o4[x] = e[4 * T];
      o5[x] = e[5 * T];
      o6[x] = e[6 * T];
      o7[x] = e[7 * T];
    } else {
      for (int p = 0; p < inks; ++p) out[p][end + x] = e[static_cast<std::size_t>(p) * T];
    }
  }
}

template <bool kCarry>
void TableRow(std::uint8_t* const* out, const std::uint8_t* tab, const std::uint8_t* slow,
              const std::uint8_t* middle, const std::uint8_t* fast, int n, int inks) {
  // Makes the run-time ink count a template argument, so the usual counts need no inner loop over
  // planes for each pixel.
  switch (inks) {
    case 4: TableLoop<4, kCarry>(out, tab, slow, middle, fast, n, inks); break;
    case 6: TableLoop<6, kCarry>(out, tab, slow, middle, fast, n, inks); break;
    case 8: TableLoop<8, kCarry>(out, tab, slow, middle, fast, n, inks); break;
    default: TableLoop<0, kCarry>(out, tab, slow, middle, fast, n, inks); break;
  }
}

void InkCodeRow(std::uint8_t* const* out, int inks, const InkGenerator& gen, const std::uint8_t* w1,
                const std::uint8_t* w2, const std::uint8_t* w3, const std::uint8_t* code, int n) {
  // Other ink counts are not decoded; their planes are left blank for the n pixels.
  if (inks != 4 && inks != 6 && inks != 8) {
    for (int p = 0; p < inks; ++p) std::memset(out[p], 255, n);
    return;
  }
  std::array<std::uint8_t, 8> planes{};
  std::uint32_t previous = 0;
  // A first pixel of four zero bytes equals the initial value of previous; this flag makes sure it
  // is decoded all the same.
  bool havePrevious = false;
  for (int x = 0; x < n; ++x) {
    // Sheets hold long runs of one pixel: decode each run once.
    const std::uint32_t pixel = static_cast<std::uint32_t>(w1[x]) | static_cast<std::uint32_t>(w2[x]) << 8 |
                                static_cast<std::uint32_t>(w3[x]) << 16 | static_cast<std::uint32_t>(code[x]) << 24;
    if (!havePrevious || pixel != previous) {
      planes = DecodeInkCode(gen, w1[x], w2[x], w3[x], code[x]);
      previous = pixel;
      havePrevious = true;
    }
    for (int p = 0; p < inks; ++p) out[p][x] = planes[static_cast<std::size_t>(p)];
  }
}

}  // namespace

void FreeRowBuffers(RowBuffers& rows) {
  for (auto& p : rows.InkPlanes) std::vector<std::uint8_t>().swap(p);
  for (auto& p : rows.PreviewPlanes) std::vector<std::uint8_t>().swap(p);
  rows.Width = 0;
  rows.InkCount = 0;
  rows.PreviewWidth = 0;
  rows.PreviewHeight = 0;
}

void PrepareRowBuffers(RowBuffers& rows, int width, int sourceHeight, int inkCount) {
  // Freeing comes before the argument test, so refused sizes leave empty rows and not those of an
  // earlier call. The preview size zeroed here also stands when the source has no width or height.
  FreeRowBuffers(rows);
  if (width < 0 || inkCount < 0 || inkCount > 8)
    throw Error("Cannot prepare rows of " + std::to_string(width) + " pixels and " + std::to_string(inkCount) +
                " inks");
  rows.Width = width;
  rows.InkCount = inkCount;
  const std::int64_t w = width, h = sourceHeight;
  if (w > 0 && h > 0) {
    // The preview keeps the page's proportions within 210 x 200. A 2000 x 3000 source gives d =
    // 133, so 133 x 200; 3000 x 2000 gives d = 300, which is too wide, so 210 x 140.
    const std::int64_t d = w * 200 / h;
    if (d <= 210) {
      rows.PreviewWidth = static_cast<int>(d);
      rows.PreviewHeight = 200;
    } else {
      rows.PreviewWidth = 210;
      rows.PreviewHeight = static_cast<int>(h * 210 / w);
    }
  }
  // PreviewRowWanted computes this size again as its bound, the 8 spare bytes included; change
  // both together.
  const std::size_t previewSize = static_cast<std::size_t>(rows.PreviewWidth) * rows.PreviewHeight + 8;
  for (int p = 0; p < inkCount; ++p) {
    rows.InkPlanes[static_cast<std::size_t>(p)].assign(static_cast<std::size_t>(width) + 8, 255);
    rows.PreviewPlanes[static_cast<std::size_t>(p)].assign(previewSize, 255);
  }
  rows.LastPreviewRow = -1;
}

void SeparateRowInto(std::uint8_t* const* out, int width, int inks, const InkTables& tables,
                     const InkGenerator& gen, int colourMode, const std::uint8_t* ch1, const std::uint8_t* ch2,
                     const std::uint8_t* ch3, const std::uint8_t* ch4, int length) {
  const int n = std::clamp(length, 0, width);
  // An empty row returns before the mode is looked at, so it raises no error even in a mode that
  // cannot be printed.
  if (n == 0 || inks == 0) return;
  if (colourMode == 5) {
    InkCodeRow(out, inks, gen, ch1, ch2, ch3, ch4, n);
    return;
  }
  if (colourMode < 0 || colourMode > 2)
    throw Error("Colour mode " + std::to_string(colourMode) + " cannot be printed: there are no ink tables for it");
  // More tables than inks are accepted, since planes are read from table 0 upwards. Lab tables are
  // refused for RGB rows and the reverse, because the same node stands for different colours in
  // the two.
  if (tables.Empty() || tables.InkCount < inks || tables.LabMode != (colourMode == 2))
    throw Error("The ink tables for colour mode " + std::to_string(colourMode) + " and " + std::to_string(inks) +
                " inks have not been built");
  const std::uint8_t* tab = tables.Table(0);
  if (colourMode == 2)
    TableRow<false>(out, tab, ch1, ch2, ch3, n, inks);  // L* slowest, no carry
  else
    TableRow<true>(out, tab, ch3, ch2, ch1, n, inks);  // Red slowest, Blue fastest
}

// Tells in advance whether SeparateRowInto would throw, without writing a plane. The tests follow
// that function's order, so a rule changed there has to change here too.
bool SeparationWouldFail(const InkTables& tables, int width, int inks, int colourMode, const std::uint8_t* ch4,
                         int length) {
  const int n = std::clamp(length, 0, width);
  if (n == 0 || inks == 0) return false;
  if (colourMode == 5) {
    // InkCodeRow blanks the planes for these counts without decoding, so the code bytes do not
    // matter.
    if (inks != 4 && inks != 6 && inks != 8) return false;
    for (int x = 0; x < n; ++x)
      if ((ch4[x] & 127) == 127) return true;  // spot index 63
    return false;
  }
  if (colourMode < 0 || colourMode > 2) return true;
  return tables.Empty() || tables.InkCount < inks || tables.LabMode != (colourMode == 2);
}

void SeparateRow(RowBuffers& rows, const InkTables& tables, const InkGenerator& gen, int colourMode,
                 const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3, const std::uint8_t* ch4,
                 int length) {
  std::uint8_t* out[8] = {};
  for (int p = 0; p < rows.InkCount && p < 8; ++p) out[p] = rows.InkPlanes[static_cast<std::size_t>(p)].data();
  SeparateRowInto(out, rows.Width, rows.InkCount, tables, gen, colourMode, ch1, ch2, ch3, ch4, length);
}

bool HandsPlanesToEngine(int inks, int width, int enginePlaneCount) {
  return (inks == 4 || inks == 6 || inks == 8) && inks <= enginePlaneCount && width > 0;
}

void HandPlaneToEngine(const std::uint8_t* src, int width, std::uint8_t* dst, int engineWidth) {
  if (engineWidth == width) {
    std::memcpy(dst, src, static_cast<std::size_t>(engineWidth));
    return;
  }
  if (engineWidth == 1 || width == 1) {  // column 0 serves every pixel
    std::memset(dst, src[0], static_cast<std::size_t>(engineWidth));
    return;
  }
  // s = x (W - 1) div (Wo - 1), stepped exactly without a division per pixel.
  const std::int64_t num = width - 1, den = engineWidth - 1;
  // From 4 columns to 3, num = 3 and den = 2 give a step of 1 with remainder 1, so s runs 0, 1, 3.
  // The first and last source columns thus land on the two ends. The single-column case above
  // keeps den from being 0.
  const std::int64_t stepQ = num / den, stepR = num % den;
  std::int64_t s = 0, r = 0;
  for (int x = 0; x < engineWidth; ++x) {
    dst[x] = src[s];
    s += stepQ;
    r += stepR;
    if (r >= den) {
      r -= den;
      ++s;
    }
  }
}

void HandRowToEngine(const RowBuffers& rows, std::uint8_t* const* enginePlanes, int enginePlaneCount,
                     int engineWidth) {
  if (engineWidth <= 0 || enginePlaneCount <= 0) return;
  // Blanking first means that planes beyond the ink count, and the whole set when the test below
  // fails, leave here as no ink.
  for (int p = 0; p < enginePlaneCount; ++p)
    if (enginePlanes[p]) std::memset(enginePlanes[p], 255, static_cast<std::size_t>(engineWidth));
  const int inks = rows.InkCount;
  if (!HandsPlanesToEngine(inks, rows.Width, enginePlaneCount)) return;
  for (int p = 0; p < inks; ++p)
    if (enginePlanes[p])
      HandPlaneToEngine(rows.InkPlanes[static_cast<std::size_t>(p)].data(), rows.Width, enginePlanes[p], engineWidth);
}

int PreviewRowFor(const RowBuffers& rows, int currentOutputRow, int outputRowCount) {
  if (outputRowCount <= 0) return -1;
  // With 200 preview rows and 1000 output rows, rows 0 to 3 give 0, row 4 gives 1 and row 999
  // gives 200, one past the last; PreviewRowWanted turns that one down for previews wider than 8
  // pixels.
  return static_cast<int>(static_cast<std::int64_t>(rows.PreviewHeight) * (currentOutputRow + 1) / outputRowCount);
}

bool PreviewRowWanted(const RowBuffers& rows, int lastPreviewRow, int r) {
  const std::size_t size = static_cast<std::size_t>(rows.PreviewWidth) * rows.PreviewHeight + 8;
  return !(r < 0 || r == lastPreviewRow ||
           (static_cast<std::size_t>(r) + 1) * static_cast<std::size_t>(rows.PreviewWidth) > size);
}

bool UpdatePreviewRow(RowBuffers& rows, const InkCurves& curves, int r) {
  const std::uint8_t* planes[8] = {};
  for (int p = 0; p < rows.InkCount && p < 8; ++p) planes[p] = rows.InkPlanes[static_cast<std::size_t>(p)].data();
  return UpdatePreviewRowFrom(rows, planes, curves, r);
}

bool UpdatePreviewRowFrom(RowBuffers& rows, const std::uint8_t* const* planes, const InkCurves& curves, int r) {
  const int pw = rows.PreviewWidth;
  if (!PreviewRowWanted(rows, rows.LastPreviewRow, r)) return false;
  // Inverse of each output curve: a later input overwrites an earlier one;
  // values no input reaches keep the identity.
  std::array<CurveTable, 8> inverse;
  inverse.fill(IdentityCurve());
  // If inputs 10 and 11 both give output 20, inverse[20] ends as 11.
  for (int i = 0; i < 256; ++i)
    for (std::size_t n = 0; n < 8; ++n) inverse[n][curves.Output[n][static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
  const std::int64_t w = rows.Width;
  for (int d = 0; d < pw; ++d) {
    // The end columns of preview and row coincide: with pw = 133 and w = 2000, d = 1 reads column
    // 15 and d = 132 reads column 1999. A preview one pixel wide would divide by zero, hence the
    // separate case.
    const std::size_t s = (pw == 1 || w <= 1) ? 0 : static_cast<std::size_t>(d * (w - 1) / (pw - 1));
    for (int p = 0; p < rows.InkCount; ++p)
      rows.PreviewPlanes[static_cast<std::size_t>(p)][static_cast<std::size_t>(r) * pw + d] =
          inverse[static_cast<std::size_t>(p)][planes[p][s]];
  }
  // Recorded so that later output rows falling on the same preview row are skipped by
  // PreviewRowWanted.
  rows.LastPreviewRow = r;
  return true;
}

}  // namespace kr
