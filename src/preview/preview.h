// The soft proof of the host's picture: the picture reduced to at most
// 320 x 320 pixels and a palette of quantised colours, every pixel an index
// into it (serpentine Floyd-Steinberg). A change of GMA definition or monitor
// maps and converts only the palette colours; rendering is a lookup per pixel.
//
// Entry 0 of the palette is always (255, 0, 0), entry 1 (0, 0, 0); the
// quantised colours follow. Bitmaps made here are 24-bit KRBitmaps (NewBitmap),
// owned by the caller (FreeBitmap / Plugin_FreeBitmap).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/bitmap.h"
#include "colour/colour_types.h"
#include "preview/picture.h"
#include "records/gma_record.h"
#include "separation/profile_transform.h"

namespace kr {

class ColourSpaceState;

struct PaletteEntry {
  std::array<std::uint8_t, 3> SourceRgb{};   // R, G, B of the palette colour
  std::array<std::uint8_t, 3> DisplayRgb{};  // R, G, B shown on the monitor
  Jab Source;                                // RgbToJab, then RemoveSourceBlackTint
  Jab Mapped;                                // after gamut mapping
  std::int32_t Index = 0;                    // the entry's own position
  std::int32_t Distance = 0;                 // scratch of the cell search
};

// Colour count of the palette until the monitor settings set one.
inline constexpr std::int32_t kDefaultPaletteColourCount = 1000;
// BuildPreviewPalette's count for a requested count of 0.
inline constexpr std::int32_t kZeroCountColours = 500;

// The process-wide preview state.
struct PreviewState {
  std::vector<PaletteEntry> PreviewPalette;
  std::vector<std::int32_t> PreviewIndex;  // Width x Height, row-major
  std::int32_t Width = 0, Height = 0;
  // Colours quantised for the next picture; the monitor settings keep it
  // within 500..2000.
  std::int32_t PaletteColourCount = kDefaultPaletteColourCount;
  // The monitor settings' step of SetPreviewPicture, run after the palette is
  // built and before it is refreshed (the model in force is used when empty).
  std::function<void()> ApplyMonitorSettings = {};

  bool HasPreview() const { return !PreviewPalette.empty() && !PreviewIndex.empty(); }
};

// Reduces `picture` (checked: CheckPicture throws for an unusable one) to fit
// 320 x 320, builds the palette with PaletteColourCount colours, applies the
// monitor settings and refreshes the palette with CurrentGma. The old preview
// is discarded first, so a failure leaves none.
void SetPreviewPicture(PreviewState& p, ColourContext& cc, const KRBitmap& picture);

// Discards the old preview, quantises `picture` (24 or 32 bits, used at its own
// size) to `colourCount` colours (0 means 500) and builds the palette and the
// index image. DisplayRgb = SourceRgb, Mapped untouched. The dither level (0
// meaning 2) has no effect.
void BuildPreviewPalette(PreviewState& p, const ColourSpaceState& colour, const KRBitmap& picture,
                         std::int32_t colourCount, std::int32_t ditherLevel = 0);

// Frees palette and index image; the size becomes 0.
void DiscardPreview(PreviewState& p);

// When a palette exists: PrepareMappedSource, then every entry's Mapped =
// Source mapped with CurrentGma (not when Disabled or Method 2) and DisplayRgb
// from the monitor. Entries are mapped on worker threads; the result is the
// one-thread result (OutOfGamutFlag included).
void RefreshPreviewPalette(PreviewState& p, ColourContext& cc);
// The same without mapping: Mapped = Source.
void ResetPreviewPalette(PreviewState& p, ColourSpaceState& colour);

// The preview rendered at width x height from DisplayRgb (0 means the preview's
// side); none without palette or index image. Throws Error for a negative or
// too large size.
OwnedBitmap RenderPreview(const PreviewState& p, std::int32_t width = 0, std::int32_t height = 0);

// Makes `record` current (CurrentGma, mapped source, palette refresh) and
// renders the mapped preview at its own size encoded as L*a*b* (blue byte
// Round(L* x 255 / 100), green Round(a*) + 128, red Round(b*) + 128, each
// within 0..255) with the profile's white point as the L*a*b* white; none
// without a preview. The white and the viewing conditions are restored.
OwnedBitmap PreviewLabImage(PreviewState& p, ColourContext& cc, const GmaRecord& record);

// Every pixel's RGB of a 24- or 32-bit picture as L*a*b* (white = the working
// RGB white), encoded as above, in a 24-bit bitmap of the same size.
OwnedBitmap LabEncodeImage(ColourSpaceState& colour, const KRBitmap& picture);

// The L*a*b*-encoded pixel bytes (blue, green, red positions) of a colour.
std::array<std::uint8_t, 3> EncodeLab(const Lab& lab);

// Source coordinate of destination coordinate `d` when `source` pixels are
// shown on `dest` pixels (nearest, first and last kept).
std::int32_t RenderSource(std::int32_t source, std::int32_t dest, std::int32_t d);

}  // namespace kr
