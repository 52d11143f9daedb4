/*
 * Turns rows of dots into the plotter's escape-sequence stream: StartJob sends the page and raster
 * set-up, each row follows plane by plane in packed form, and EndJob closes the raster and the
 * page. PrintRow writes its plane commands straight to the output, while EncodeRow builds the same
 * commands in a caller's buffer, so a change to the row format belongs in both. For cutting,
 * StartCut, PrintVector and EndCut are called in that order and send pen commands.
 */
#include "engine/cj70_engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/numeric.h"
#include "engine/packbits.h"

namespace kr {

namespace {

constexpr char kEsc = '\x1b';

std::string Num(std::int64_t v) { return std::to_string(v); }

std::unique_ptr<TPrintEngine_Generic> CreateMulti(HalftoneContext& halftone, OutputChannelFactory channels) {
  return std::make_unique<TPrintEngine_Multi>(halftone, std::move(channels));
}

}  // namespace

const EngineClass kEngineClassMulti{"TPrintEngine_Multi", &CreateMulti};

void RegisterDeviceEngine(EngineRegistry& registry) { registry.Register(kEngineClassMulti); }

TPrintEngine_Multi::TPrintEngine_Multi(HalftoneContext& halftone, OutputChannelFactory channels)
    : TPrintEngine_Generic(halftone, std::move(channels)) {
  XResolution_ = 360;
  YResolution_ = 360;
  // Gives BitsPerDot_ its value from the start. The qualified name shows that this class's version
  // runs, as it would for any virtual call in a constructor.
  TPrintEngine_Multi::SetInkSet(0);
}

void TPrintEngine_Multi::SetInkSet(std::int32_t mode) {
  TPrintEngine_Generic::SetInkSet(mode);
  // Read after the base call, so that DotStyle_ is taken as that call leaves it. Styles 3 to 5 use
  // two bits per dot, others one.
  BitsPerDot_ = DotStyle_ >= 3 && DotStyle_ <= 5 ? 2 : 1;
}

void TPrintEngine_Multi::WriteText(const std::string& text) {
  WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void TPrintEngine_Multi::StartJob() {
  // Plot size in plotter units of 1/1016 inch (integer division); the job's
  // resolution is > 0 (SetResolution refuses anything else).
  const std::int64_t w = OutputWidth_, h = OutputHeight_;
  // The two extra dots match the raster size sent below. At 360 dpi, 3600 rows give 3602 * 1016 /
  // 360 = 10165. The 64-bit operands keep the product from overflowing for long plots.
  const std::int64_t length = (h + 2) * 1016 / YResolution_;
  const std::int64_t size = (w + 2) * 1016 / XResolution_;
  std::string s;
  s.reserve(200);
  s += kEsc;
  s += "E";
  s += kEsc;
  s += "%0BBP5,1;IN;PS" + Num(length) + "," + Num(size) + ";";
  s += kEsc;
  s += "%-12345X@PJL SET PASSES=4\n@PJL SET BIDIRECTION=OFF\n@PJL SET OVERPRINT=1\n@PJL ENTER LANGUAGE=RESET\n";
  for (const char* piece : {"%1A", "*v1N", "&a1N"}) {
    s += kEsc;
    s += piece;
  }
  s += kEsc;
  s += "*r" + Num(w + 2) + "S";
  s += kEsc;
  s += "*r" + Num(h + 2) + "T";
  // "*b2M" selects the compression that PackBitsRow has to produce, and "*r1A" starts the raster,
  // so it comes after the settings.
  for (const char* piece : {"*t360R", "*r-4U", "*b2M", "*r1A"}) {
    s += kEsc;
    s += piece;
  }
  WriteText(s);
}

void TPrintEngine_Multi::PrintRow(RasterRow& r) {
  TPrintEngine_Generic::PrintRow(r);
  // Pack no more pixels than the row holds (the two widths are the same in a
  // prepared job).
  const std::int32_t width = std::min(OutputWidth_ > 0 ? OutputWidth_ : r.Width, r.Width);
  const int planes = std::min(r.PlaneCount, kMaxPlanes);
  for (int i = 0; i < planes; ++i) {
    const std::int32_t p = r.PlaneOrder[i];
    if (p < 0 || p >= planes || r.Planes[p] == nullptr) continue;
    // Ink is counted before packing, because PackRow overwrites the plane's dots with its packed
    // bits.
    CountInk(p, r.Planes[p], width);
    // Both functions work with last indexes, not counts: width - 1 is the last pixel, and o the
    // last packed byte, so o + 1 bytes are sent.
    const std::int32_t k = PackRow(r.Planes[p], width - 1, BitsPerDot_);
    const std::int32_t o = PackBitsRow(r.Planes[p], k, r.Packing);
    // With o = 99 the command is ESC "*b100V", or ESC "*b100W" for the last plane in the order,
    // which completes the row. The byte held back from to_chars is for that letter.
    char cmd[24] = {kEsc, '*', 'b'};
    char* end = std::to_chars(cmd + 3, cmd + sizeof cmd - 1, o + 1).ptr;
    *end++ = i < planes - 1 ? 'V' : 'W';
    WriteBytes(reinterpret_cast<const std::uint8_t*>(cmd), static_cast<std::size_t>(end - cmd));
    WriteBytes(r.Packing, static_cast<std::size_t>(o) + 1);
  }
}

// Packs the planes of planesIn in place, so their dots are lost afterwards. It does not run the
// base class's PrintRow. The buffer `out` must hold EncodedRowCapacity(r) bytes; the result is the
// number used.
std::size_t TPrintEngine_Multi::EncodeRow(const RasterRow& r, std::uint8_t* const* planesIn, std::uint8_t* packing,
                                          std::uint8_t* out) const {
  const std::int32_t width = std::min(OutputWidth_ > 0 ? OutputWidth_ : r.Width, r.Width);
  const int planes = std::min(r.PlaneCount, kMaxPlanes);
  std::uint8_t* at = out;
  for (int i = 0; i < planes; ++i) {
    const std::int32_t p = r.PlaneOrder[i];
    if (p < 0 || p >= planes || planesIn[p] == nullptr) continue;
    CountInk(p, planesIn[p], width);
    const std::int32_t k = PackRow(planesIn[p], width - 1, BitsPerDot_);
    const std::int32_t o = PackBitsRow(planesIn[p], k, packing);
    char cmd[24] = {kEsc, '*', 'b'};
    char* end = std::to_chars(cmd + 3, cmd + sizeof cmd - 1, o + 1).ptr;
    *end++ = i < planes - 1 ? 'V' : 'W';
    const auto n = static_cast<std::size_t>(end - cmd);
    std::memcpy(at, cmd, n);
    at += n;
    std::memcpy(at, packing, static_cast<std::size_t>(o) + 1);
    at += static_cast<std::size_t>(o) + 1;
  }
  return static_cast<std::size_t>(at - out);
}

// Upper bound for EncodeRow: each plane counts 24 bytes for its command plus the packing buffer,
// so 1024 with a PackingSize of 1000. A negative size counts as 0, since the cast would make it
// huge.
std::size_t TPrintEngine_Multi::EncodedRowCapacity(const RasterRow& r) const {
  return static_cast<std::size_t>(std::min(r.PlaneCount, kMaxPlanes)) *
         (24 + static_cast<std::size_t>(r.PackingSize > 0 ? r.PackingSize : 0));
}

void TPrintEngine_Multi::EndJob() {
  WriteText(std::string{kEsc} + "*rC" + kEsc + "%0BPG;" + kEsc + "E");
}

// Ends the raster as EndJob does, but leaves the plotter in pen mode without ending the page, so
// the vectors can follow without an escape sequence.
void TPrintEngine_Multi::StartCut() {
  WriteText(std::string{kEsc} + "*rC" + kEsc + "%0B!ST1;SP1;PU0,0;");
}

// Needs no switch of language, since StartCut has already entered pen mode.
void TPrintEngine_Multi::EndCut() { WriteText(std::string{kEsc} + "PG;"); }

void TPrintEngine_Multi::PrintVector(std::int32_t flags, float first, float second) {
  // Single precision times 40 is exact in double; Round halves to even.
  const std::int32_t x = Round32(static_cast<double>(second) * 40.0);
  // The axes are swapped: `second` becomes x and `first` y. For first = 10 and second = 2.5 the
  // output is "PD100,400;".
  const std::int32_t y = Round32(static_cast<double>(first) * 40.0);
  // Both bits of 6 must be set for a move with the pen up; a flag value of 2 or 4 alone still
  // draws.
  if ((flags & 6) == 6)
    WriteText("PU;PA" + Num(x) + "," + Num(y) + ";");
  else
    WriteText("PD" + Num(x) + "," + Num(y) + ";");
}

}  // namespace kr
