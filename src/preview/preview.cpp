/*
 * Keeps a preview as an image of palette indexes plus a palette, so a change of colour settings
 * recomputes palette entries and not pixels. BuildPreviewPalette quantises the picture and dithers
 * it onto the palette; MapPalette then derives each entry's Mapped and DisplayRgb from its
 * unchanged Source, and rendering looks up one colour per index. An entry's Index equals its
 * position in the palette, and dithering and rendering rely on that. SetPreviewPicture runs the
 * whole chain, while RefreshPreviewPalette repeats just the mapping. LabEncodeImage stands apart
 * and converts a picture pixel by pixel.
 */
#include "preview/preview.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_state.h"
#include "preview/color_quantizer.h"

namespace kr {

namespace {

constexpr int kCells = 10;             // cells per axis of the RGB cube
constexpr int kFirstCellBound = 1875;  // squared distance of the first candidate pass

// The bounds of a cell enclose every value CellOf sends to it: cell 1 spans 25 to 51 and receives
// 26 to 51.
int CellLow(int n) { return n * 256 / kCells; }
int CellHigh(int n) { return (n * 256 + 256) / kCells; }
int CellOf(int v) { return v * kCells / 256; }

int Sq(int v) { return v * v; }

// Candidate entries per cell: every entry nearer to the cell than the bound,
// the bound falling to the smallest farthest-corner distance of the entries
// taken; a cell left empty takes the pass again without a bound.
std::vector<std::vector<std::int32_t>> CandidateLists(std::vector<PaletteEntry>& palette) {
  std::vector<std::vector<std::int32_t>> cells(static_cast<std::size_t>(kCells * kCells * kCells));
  for (int r = 0; r < kCells; ++r)
    for (int g = 0; g < kCells; ++g)
      for (int b = 0; b < kCells; ++b) {
        const int lo[3] = {CellLow(r), CellLow(g), CellLow(b)};
        const int hi[3] = {CellHigh(r), CellHigh(g), CellHigh(b)};
        std::vector<std::int32_t>& list = cells[static_cast<std::size_t>((r * kCells + g) * kCells + b)];
        // The second pass takes at least the first palette entry, so with a non-empty palette no
        // list stays empty and DitherToPalette may call front().
        for (long long bound : {static_cast<long long>(kFirstCellBound), std::numeric_limits<long long>::max()}) {
          long long a = bound;
          for (PaletteEntry& e : palette) {
            int dmin = 0, dmax = 0;
            for (int k = 0; k < 3; ++k) {
              const int c = e.SourceRgb[static_cast<std::size_t>(k)];
              if (c < lo[k]) dmin += Sq(lo[k] - c);
              if (c > hi[k]) dmin += Sq(c - hi[k]);
              dmax += std::max(Sq(c - lo[k]), Sq(c - hi[k]));
            }
            e.Distance = dmin;
            if (dmin < a) {
              list.push_back(e.Index);
              // An entry whose nearest point lies beyond another's farthest corner cannot win in
              // this cell. In cell (0, 0, 0), spanning 0 to 25, the entry (12, 12, 12) lowers the
              // bound to 3 x 169 = 507, so a later (60, 0, 0) at 35 x 35 = 1225 is skipped.
              a = std::min<long long>(a, dmax);
            }
          }
          if (!list.empty()) break;
        }
      }
  return cells;
}

// Serpentine Floyd-Steinberg onto the palette; errors in 1/16 with a guard
// column on each side.
void DitherToPalette(PreviewState& p, const KRBitmap& pic) {
  const auto cells = CandidateLists(p.PreviewPalette);
  const std::int32_t w = pic.Width, h = pic.Height;
  const int bytes = pic.BitsPerPixel / 8;
  p.PreviewIndex.assign(static_cast<std::size_t>(w) * h, 0);
  // The two extra columns keep the writes to ahead and behind inside the row at either edge;
  // column x sits at x + 1.
  const std::size_t rowLength = static_cast<std::size_t>(w + 2) * 3;
  std::vector<int> errors(2 * rowLength, 0);
  int* cur = errors.data();
  int* next = cur + rowLength;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pic.Bits + static_cast<std::ptrdiff_t>(y) * pic.Stride;
    const int dir = (y % 2 == 0) ? 1 : -1;
    for (std::int32_t i = 0; i < w; ++i) {
      const std::int32_t x = dir > 0 ? i : w - 1 - i;
      const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * bytes;
      const int pixel[3] = {px[2], px[1], px[0]};
      const std::size_t at = static_cast<std::size_t>(x + 1) * 3;
      int value[3];
      // Errors are in sixteenths: pixel 100 with 40 waiting gives (1600 + 40 + 8) / 16 = 103. The
      // clamp also keeps CellOf within 0 to 9.
      for (int k = 0; k < 3; ++k)
        value[k] = std::clamp((16 * pixel[k] + cur[at + static_cast<std::size_t>(k)] + 8) / 16, 0, 255);
      const auto& list =
          cells[static_cast<std::size_t>((CellOf(value[0]) * kCells + CellOf(value[1])) * kCells + CellOf(value[2]))];
      std::int32_t best = list.front();
      int bestD = std::numeric_limits<int>::max();
      for (std::int32_t e : list) {
        const auto& c = p.PreviewPalette[static_cast<std::size_t>(e)].SourceRgb;
        const int d = Sq(value[0] - c[0]) + Sq(value[1] - c[1]) + Sq(value[2] - c[2]);
        if (d < bestD) bestD = d, best = e;  // the first on ties
      }
      p.PreviewIndex[static_cast<std::size_t>(y) * w + x] = p.PreviewPalette[static_cast<std::size_t>(best)].Index;
      if (best == 0) continue;  // entry 0 passes no error on
      const auto& c = p.PreviewPalette[static_cast<std::size_t>(best)].SourceRgb;
      const std::size_t ahead = static_cast<std::size_t>(x + 1 + dir) * 3, behind = static_cast<std::size_t>(x + 1 - dir) * 3;
      for (int k = 0; k < 3; ++k) {
        // The shares 7, 3, 5 and 1 add up to 16, so the split itself rounds nothing away: an error
        // of 3 goes on as 21, 9, 15 and 3 sixteenths.
        const int err = std::clamp(value[k] - c[static_cast<std::size_t>(k)], -128, 128);
        const auto kk = static_cast<std::size_t>(k);
        cur[ahead + kk] += 7 * err;
        next[behind + kk] += 3 * err;
        next[at + kk] += 5 * err;
        next[ahead + kk] += err;
      }
    }
    // The row just used is cleared because it now collects the errors for the row after next.
    std::swap(cur, next);
    std::fill(next, next + rowLength, 0);
  }
}

PaletteEntry MakeEntry(const ColourSpaceState& colour, std::int32_t index, const Rgb8& rgb) {
  PaletteEntry e;
  e.SourceRgb = {static_cast<std::uint8_t>(rgb.R), static_cast<std::uint8_t>(rgb.G), static_cast<std::uint8_t>(rgb.B)};
  e.DisplayRgb = e.SourceRgb;
  e.Index = index;
  e.Source = colour.RgbToJab(rgb.R, rgb.G, rgb.B);
  colour.RemoveSourceBlackTint(e.Source);
  return e;
}

std::array<std::uint8_t, 3> ToBytes(const Rgb8& c) {
  return {static_cast<std::uint8_t>(c.R), static_cast<std::uint8_t>(c.G), static_cast<std::uint8_t>(c.B)};
}

// Palette entries per worker thread: one entry costs about 1.5 us, so below
// this a thread's start costs more than it saves.
constexpr std::size_t kEntriesPerThread = 1000;

// Runs fn(begin, end) over [0, count) in contiguous parts on worker threads
// (on this thread alone for little work). Parts write disjoint results.
template <typename F>
void InParts(std::size_t count, std::size_t minPerThread, F&& fn) {
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  // With 1000 per thread, 2500 entries on four hardware threads give two parts, 0 to 1249 and 1250
  // to 2499; fewer than 2000 stay on the calling thread.
  const std::size_t threads = std::min<std::size_t>({hw, 8, std::max<std::size_t>(1, count / minPerThread)});
  if (threads <= 1) {
    fn(std::size_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(fn, count * t / threads, count * (t + 1) / threads);
  fn(std::size_t{0}, count / threads);
  for (std::thread& t : pool) t.join();
}

// Every entry's Mapped (Source, mapped with `gma` and `gamut` when given) and
// DisplayRgb; OutOfGamutFlag as the one-thread run sets it.
void MapPalette(PreviewState& p, ColourSpaceState& colourState, const GmaState* gma, const GamutState* gamut) {
  auto& pal = p.PreviewPalette;
  // One char per entry and not a vector of bool, whose packed bits could not be written from
  // several threads at once.
  std::vector<char> clipped(pal.size(), 0);
  const ColourSpaceState& colour = colourState;
  InParts(pal.size(), kEntriesPerThread, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      // Mapping starts from Source each time, so repeated refreshes do not add up.
      pal[i].Mapped = pal[i].Source;
      if (gma && gamut) MapColour(*gma, *gamut, pal[i].Mapped);
      bool c = false;
      pal[i].DisplayRgb = ToBytes(colour.JabToMonitorRgb(pal[i].Mapped, c));
      clipped[i] = c;
    }
  });
  // The flag is raised after the threads have finished, so only the calling thread writes it. It
  // is not cleared here.
  if (std::find(clipped.begin(), clipped.end(), 1) != clipped.end()) colourState.OutOfGamutFlag = true;
}

// Restores the L*a*b* white and the viewing conditions on leaving.
struct LabWhiteScope {
  ColourSpaceState& Colour;
  Vec3 Kept;
  bool Derive;
  LabWhiteScope(ColourSpaceState& c, const Vec3& white, bool derive) : Colour(c), Kept(c.LabWhite), Derive(derive) {
    Colour.LabWhite = white;
    if (Derive) Colour.DeriveViewingConditions();
  }
  ~LabWhiteScope() {
    Colour.LabWhite = Kept;
    if (Derive) Colour.DeriveViewingConditions();
  }
  LabWhiteScope(const LabWhiteScope&) = delete;
  LabWhiteScope& operator=(const LabWhiteScope&) = delete;
};

// Zero passes, because RenderPreview takes it as the preview's own side.
void CheckRenderSize(std::int32_t w, std::int32_t h) {
  if (w < 0 || h < 0 || w > 65536 || h > 65536)
    throw Error("Cannot render the preview at " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
}

// Renders the index image at w x h through one colour per palette entry.
OwnedBitmap RenderThrough(const PreviewState& p, std::int32_t w, std::int32_t h,
                          const std::vector<std::array<std::uint8_t, 3>>& bgr) {
  OwnedBitmap out(NewBitmap(w, h, 24));
  std::vector<std::int32_t> srcX(static_cast<std::size_t>(w));
  for (std::int32_t x = 0; x < w; ++x) srcX[static_cast<std::size_t>(x)] = RenderSource(p.Width, w, x);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::int32_t* idx = p.PreviewIndex.data() + static_cast<std::size_t>(RenderSource(p.Height, h, y)) * p.Width;
    std::uint8_t* d = out->Bits + static_cast<std::ptrdiff_t>(y) * out->Stride;
    for (std::int32_t x = 0; x < w; ++x, d += 3) {
      const auto& c = bgr[static_cast<std::size_t>(idx[srcX[static_cast<std::size_t>(x)]])];
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
    }
  }
  return out;
}

}  // namespace

std::int32_t RenderSource(std::int32_t source, std::int32_t dest, std::int32_t d) {
  // Nearest source pixel with the first and the last kept, so that rendering at
  // the preview's own size reproduces it: Round-half-up of d (S - 1) / (D - 1).
  if (dest <= 1 || source <= 1) return 0;
  // For 3 source pixels drawn at 5, d = 1 gives (1 x 2 x 2 + 4) / 8 = 1, the half rounded up, and
  // d = 4 gives 20 / 8 = 2, the last pixel.
  const std::int64_t num = std::int64_t{d} * (source - 1) * 2 + (dest - 1);
  return static_cast<std::int32_t>(num / (std::int64_t{dest - 1} * 2));
}

std::array<std::uint8_t, 3> EncodeLab(const Lab& lab) {
  auto limit = [](double v) -> std::uint8_t {
    if (!(v > 0)) return 0;  // NaN too
    return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
  };
  // L 50 gives 127.5 and rounds to the even 128; A or B of 0 lands on 128, while -200 would give
  // -72 and is limited to 0.
  return {limit(RoundHalfEven(lab.L * 255.0 / 100.0)), limit(RoundHalfEven(lab.A) + 128),
          limit(RoundHalfEven(lab.B) + 128)};
}

void DiscardPreview(PreviewState& p) {
  p.PreviewPalette.clear();
  p.PreviewPalette.shrink_to_fit();
  p.PreviewIndex.clear();
  p.PreviewIndex.shrink_to_fit();
  p.Width = p.Height = 0;
}

void BuildPreviewPalette(PreviewState& p, const ColourSpaceState& colour, const KRBitmap& picture,
                         std::int32_t colourCount, std::int32_t /*ditherLevel: no effect*/) {
  DiscardPreview(p);
  CheckPicture(&picture);
  // Every picture is read as 24 bits: 32-bit pixels count by their colour.
  TColorQuantizer q(colourCount == 0 ? kZeroCountColours : colourCount);
  q.AddPicture(picture);
  const std::vector<Rgb8> colours = q.Colours();
  std::vector<PaletteEntry> palette;
  palette.reserve(colours.size() + 2);
  palette.push_back(MakeEntry(colour, 0, {255, 0, 0}));
  palette.push_back(MakeEntry(colour, 1, {0, 0, 0}));
  // The size is read before the entry is appended, which makes Index its position; the quantised
  // colours start at 2.
  for (const Rgb8& c : colours) palette.push_back(MakeEntry(colour, static_cast<std::int32_t>(palette.size()), c));
  // DitherToPalette reads the palette from p, so it is stored first and dropped again if dithering
  // throws.
  p.PreviewPalette = std::move(palette);
  try {
    DitherToPalette(p, picture);
  } catch (...) {
    DiscardPreview(p);
    throw;
  }
  p.Width = picture.Width;
  p.Height = picture.Height;
}

void SetPreviewPicture(PreviewState& p, ColourContext& cc, const KRBitmap& picture) {
  DiscardPreview(p);
  const OwnedBitmap reduced = PreparePreviewPicture(picture);
  BuildPreviewPalette(p, cc.Colour, *reduced, p.PaletteColourCount);
  try {
    // If the callback throws, the palette still gets its Mapped and DisplayRgb values before the
    // error goes on.
    if (p.ApplyMonitorSettings) p.ApplyMonitorSettings();
  } catch (...) {
    RefreshPreviewPalette(p, cc);  // with the monitor model in force
    throw;
  }
  RefreshPreviewPalette(p, cc);
}

void RefreshPreviewPalette(PreviewState& p, ColourContext& cc) {
  if (p.PreviewPalette.empty()) return;
  PrepareMappedSource(cc.Gma, cc.Gamut);
  // With the GMA disabled or Method 2, null pointers make MapPalette take Mapped straight from
  // Source.
  const bool map = !cc.Gma.CurrentGma.Disabled && cc.Gma.CurrentGma.Method != 2;
  MapPalette(p, cc.Colour, map ? &cc.Gma : nullptr, map ? &cc.Gamut : nullptr);
}

void ResetPreviewPalette(PreviewState& p, ColourSpaceState& colour) { MapPalette(p, colour, nullptr, nullptr); }

OwnedBitmap RenderPreview(const PreviewState& p, std::int32_t width, std::int32_t height) {
  // Checked before HasPreview, so a bad size throws even when there is nothing to draw.
  CheckRenderSize(width, height);
  if (!p.HasPreview()) return nullptr;
  std::vector<std::array<std::uint8_t, 3>> bgr(p.PreviewPalette.size());
  for (std::size_t i = 0; i < bgr.size(); ++i) {
    const auto& c = p.PreviewPalette[i].DisplayRgb;
    bgr[i] = {c[2], c[1], c[0]};
  }
  return RenderThrough(p, width == 0 ? p.Width : width, height == 0 ? p.Height : height, bgr);
}

OwnedBitmap PreviewLabImage(PreviewState& p, ColourContext& cc, const GmaRecord& record) {
  if (!p.HasPreview()) return nullptr;
  // The record stays in cc.Gma after the call, and the refresh also renews DisplayRgb, so a
  // RenderPreview straight afterwards shows this record's colours.
  cc.Gma.CurrentGma = record;
  RefreshPreviewPalette(p, cc);  // prepares the mapped source first
  // Set after the refresh, so the mapping does not run under the swapped white; the scope puts the
  // old one back on leaving.
  const LabWhiteScope white(cc.Colour, cc.Colour.ProfileWhitePoint, true);
  std::vector<std::array<std::uint8_t, 3>> lab(p.PreviewPalette.size());
  for (std::size_t i = 0; i < lab.size(); ++i) lab[i] = EncodeLab(cc.Colour.JabToLab(p.PreviewPalette[i].Mapped));
  return RenderThrough(p, p.Width, p.Height, lab);
}

OwnedBitmap LabEncodeImage(ColourSpaceState& colour, const KRBitmap& picture) {
  CheckPicture(&picture);
  OwnedBitmap out(NewBitmap(picture.Width, picture.Height, 24));
  const LabWhiteScope white(colour, colour.RgbWhite, false);
  const int bytes = picture.BitsPerPixel / 8;
  // Pictures repeat colours: the last one is kept.
  std::uint32_t lastKey = 0xFFFFFFFFu;
  std::array<std::uint8_t, 3> last{};
  for (std::int32_t y = 0; y < picture.Height; ++y) {
    const std::uint8_t* s = picture.Bits + static_cast<std::ptrdiff_t>(y) * picture.Stride;
    std::uint8_t* d = out->Bits + static_cast<std::ptrdiff_t>(y) * out->Stride;
    for (std::int32_t x = 0; x < picture.Width; ++x, s += bytes, d += 3) {
      // The key uses 24 bits, so the starting value of lastKey matches no pixel and the first one
      // is always computed.
      const std::uint32_t key = s[0] | (s[1] << 8) | (static_cast<std::uint32_t>(s[2]) << 16);
      if (key != lastKey) {
        last = EncodeLab(colour.RgbToLab(s[2], s[1], s[0]));
        lastKey = key;
      }
      d[0] = last[0];
      d[1] = last[1];
      d[2] = last[2];
    }
  }
  return out;
}

}  // namespace kr
