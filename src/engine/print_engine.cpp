/*
 * Turns rows of 8-bit ink planes into dot levels and passes the resulting bytes to an output
 * channel. The base class owns the row buffers, the channel with its error and byte counters, and
 * the choice between error diffusion and threshold screens. The generic class adds the ink sets,
 * which decide how many planes exist, which level table halftones each one, and which light planes
 * are filled afterwards by splitting a dark one. A row is either halftoned directly or first
 * recorded as a plan of steps; both ways advance the same screen origins and random generator.
 * PrepareEngine runs the setup calls in the order their dependencies require.
 */
#include "engine/print_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/errors.h"
#include "base/numeric.h"
#include "records/job_status.h"
#include "records/settings_block.h"

namespace kr {

// ---------------------------------------------------------------------------
// TPrintEngine

TPrintEngine::TPrintEngine(HalftoneContext& halftone, OutputChannelFactory channels)
    : Ctx_(halftone), Channels_(std::move(channels)) {}

// Any failure of this last Close is lost, so a caller that must know whether the document finished
// calls CloseOutput first.
TPrintEngine::~TPrintEngine() {
  if (Channel_ && OutputOpen_) Channel_->Close();
}

// Both checks come before ReleaseRow, so a rejected call leaves the previous row usable. The old
// buffers are then freed before the new ones are allocated, and Row_ stays null if an allocation
// throws.
void TPrintEngine::AllocateRow(std::int32_t planes, std::int32_t bits, bool withErrorBuffers, std::int32_t width) {
  if (width <= 0) throw Error("Invalid output width: " + std::to_string(width) + " pixels.");
  if (planes < 1 || planes > kMaxPlanes) throw Error("Invalid number of ink planes: " + std::to_string(planes) + ".");
  ReleaseRow();
  auto row = std::make_unique<RasterRow>();
  row->Width = width;
  row->Direction = 1;
  row->PlaneCount = planes;
  // PackRow needs last + 8 bytes with zeros after the last pixel; the eight extra zeroed bytes
  // provide them.
  const std::size_t size = static_cast<std::size_t>(width) + 8;
  for (int i = 0; i < planes; ++i) {
    row->PlaneOrder[i] = i;
    row->Screens[i].StepA = 65536;
    row->PlaneStore_[i] = std::make_unique<std::uint8_t[]>(size);  // zero-filled
    row->Planes[i] = row->PlaneStore_[i].get();
    if (withErrorBuffers) {
      row->ErrorStore_[i] = std::make_unique<std::int32_t[]>(size);
      row->Errors[i] = row->ErrorStore_[i].get();
    }
  }
  // Same bound as PackBitsCapacity, in 64 bits so that neither the rounding up nor the product can
  // overflow. For width 1441 at one bit, packed is 181 and the capacity 181 * 128 / 127 + 1 = 183;
  // at two bits they are 361 and 364. Even the largest int32 width gives a capacity that fits the
  // cast below.
  const std::int64_t packed = bits == 1 ? (std::int64_t{width} + 7) / 8 : (std::int64_t{width} + 3) / 4;
  const std::int64_t capacity = packed * 128 / 127 + 1;
  row->PackingStore_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity));
  row->Packing = row->PackingStore_.get();
  row->PackingSize = static_cast<std::int32_t>(capacity);
  Row_ = std::move(row);
}

void TPrintEngine::ReleaseRow() { Row_.reset(); }

// Stops at Width on purpose: the padding bytes behind it have to stay zero for PackRow.
void TPrintEngine::ClearRow() {
  if (!Row_) return;
  for (int i = 0; i < Row_->PlaneCount; ++i)
    if (Row_->Planes[i]) std::fill_n(Row_->Planes[i], Row_->Width, std::uint8_t{255});
}

// DotBits is virtual, so the bits per dot must be set before this call. The tables built here
// cover a and 2a levels; SetupLevels later replaces them with the ratio the ink set needs.
void TPrintEngine::SelectHalftone(std::int32_t type) {
  HalftoneType_ = type;
  Routine_ = type != 0 ? &ScreenRow : &DiffuseRow;
  const std::int32_t a = DotBits() == 2 ? 3 : 1;
  BuildLevelTables(Ctx_, type, a, 2 * a);
}

// Does nothing without a row, and a new row starts with identity steps, so this has to follow each
// AllocateRow. All eight entries are read, whatever the plane count.
void TPrintEngine::SetScreenAngles(const double angles[kMaxPlanes]) {
  if (!Row_) return;
  for (int i = 0; i < kMaxPlanes; ++i) {
    double angle = angles[i];
    // Tested before the clamp because comparisons with NaN are false and clamp would let it
    // through.
    if (std::isnan(angle)) angle = 0;
    angle = std::clamp(angle, 0.0, 90.0);
    const double theta = std::numbers::pi * angle / 180.0;
    PlaneScreen& s = Row_->Screens[i];
    s.XOrigin = 0;
    s.YOrigin = 0;
    // 16.16 fixed point: 0 degrees gives steps (65536, 0), and 30 degrees gives about (56756,
    // 32768).
    s.StepA = Round32(std::cos(theta) * 65536.0);
    s.StepB = Round32(std::sin(theta) * 65536.0);
  }
}

bool TPrintEngine::OpenOutput(std::int32_t printerIndex, const std::string& documentName,
                              const std::string& outputFile) {
  if (Channel_ && OutputOpen_) Channel_->Close();
  OutputOpen_ = false;
  // Set in advance so that each failing path leaves the flag raised; only a successful open clears
  // it. The counters are reset even if the open then fails, and the failed channel is kept so that
  // OutputErrorText can still ask it for the reason.
  ErrorFlag_ = true;
  BytesSent_ = 0;
  for (auto& d : InkedDots_) d.store(0, std::memory_order_relaxed);
  Channel_ = Channels_ ? Channels_() : CreateOutputChannel();
  if (!Channel_ || !Channel_->Open(printerIndex, documentName, outputFile)) return false;
  OutputOpen_ = true;
  ErrorFlag_ = false;
  return true;
}

// Each counter is read atomically, but the eight together are no snapshot while other threads are
// still counting rows.
std::array<std::int64_t, kMaxPlanes> TPrintEngine::InkedDots() const {
  std::array<std::int64_t, kMaxPlanes> out{};
  for (int p = 0; p < kMaxPlanes; ++p) out[static_cast<std::size_t>(p)] = InkedDots_[static_cast<std::size_t>(p)].load();
  return out;
}

// Expects one byte per pixel, so it has to run before PackRow overwrites the plane in place.
void TPrintEngine::CountInk(std::int32_t plane, const std::uint8_t* levels, std::int32_t width) const {
  if (plane < 0 || plane >= kMaxPlanes || !levels || width <= 0) return;
  // Eight levels a word: a byte of ((w & 7f..) + 7f..) | w has its top bit
  // set when the byte is not zero; those bits are summed per byte for up to
  // 255 words, then across the bytes.
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kEven = 0x00ff00ff00ff00ffull, kSum16 = 0x0001000100010001ull;
  std::int64_t n = 0;
  std::int32_t x = 0;
  while (x + 8 <= width) {
    // Each byte lane gains at most 1 per word, so 255 words is the most it can hold without
    // carrying into its neighbour.
    const std::int32_t words = std::min<std::int32_t>(255, (width - x) / 8);
    std::uint64_t lanes = 0;
    for (std::int32_t k = 0; k < words; ++k, x += 8) {
      std::uint64_t w;
      std::memcpy(&w, levels + x, sizeof w);
      // Masking to seven bits keeps the addition inside its byte (at most 7f + 7f = fe). Level 3
      // gives 82, top bit set; level 0 gives 7f, top bit clear; 80 has its top bit restored by the
      // OR.
      lanes += ((((w & kLow7) + kLow7) | w) >> 7) & kOnes;
    }
    const std::uint64_t pairs = (lanes & kEven) + ((lanes >> 8) & kEven);
    // The multiplication adds the four 16-bit lanes into the top one. The largest sum is 4 * 510 =
    // 2040, so it fits.
    n += static_cast<std::int64_t>((pairs * kSum16) >> 48);
  }
  for (; x < width; ++x) n += levels[x] != 0;
  // Relaxed order is enough since only the total matters, and adding once per row keeps contention
  // between threads low.
  InkedDots_[static_cast<std::size_t>(plane)].fetch_add(n, std::memory_order_relaxed);
}

// The channel object is kept after closing, so its error text and job state stay readable. A
// second call does nothing.
void TPrintEngine::CloseOutput() {
  if (Channel_ && OutputOpen_ && !Channel_->Close()) ErrorFlag_ = true;
  OutputOpen_ = false;
}

// Clearing OutputOpen_ keeps a later CloseOutput or the destructor from closing the cancelled
// output as if it were complete.
void TPrintEngine::CancelOutput() {
  if (Channel_ && OutputOpen_) Channel_->Cancel();
  OutputOpen_ = false;
  ErrorFlag_ = true;
}

// With no open output there is no job that could have been ended, so the answer is true.
bool TPrintEngine::CheckOutput(int minIntervalMs) {
  return !Channel_ || !OutputOpen_ || Channel_->CheckJob(minIntervalMs);
}

OutputJobState TPrintEngine::OutputJob() const {
  OutputJobState s = Channel_ ? Channel_->JobState() : OutputJobState{};
  s.BytesSent = BytesSent_;
  return s;
}

bool TPrintEngine::WriteBytes(const std::uint8_t* data, std::size_t count) {
  if (!Channel_ || !OutputOpen_) {
    ErrorFlag_ = true;
    return false;
  }
  std::size_t written = 0;
  const bool ok = Channel_->Write(data, count, written);
  // Counted before the result is examined, so the accepted part of a failed write is included. The
  // minimum keeps a channel from adding more than it was given.
  BytesSent_ += static_cast<std::int64_t>(std::min(written, count));
  // The flag is sticky: a later successful write does not clear it, only the next successful
  // OpenOutput does.
  if (!ok) ErrorFlag_ = true;
  return ok;
}

std::int32_t TPrintEngine::BytesSent32() const {
  return static_cast<std::int32_t>(std::min<std::int64_t>(BytesSent_, INT32_MAX));
}

std::string TPrintEngine::OutputErrorText() const { return Channel_ ? Channel_->LastErrorText() : std::string(); }

// ---------------------------------------------------------------------------
// TPrintEngine_Generic

TPrintEngine_Generic::TPrintEngine_Generic(HalftoneContext& halftone, OutputChannelFactory channels)
    : TPrintEngine(halftone, std::move(channels)) {
  TPrintEngine_Generic::SetInkSet(0);
}

// An unknown mode is stored although the plane count stays as it was; SetupLevels then flags no
// plane, and nothing is halftoned.
void TPrintEngine_Generic::SetInkSet(std::int32_t mode) {
  InkSetMode_ = mode;
  if (mode == 0)
    PlaneCount_ = 4;
  else if (mode == 1 || mode == 2)
    PlaneCount_ = 6;
  else if (mode >= 3 && mode <= 5)
    PlaneCount_ = 8;
}

void TPrintEngine_Generic::SetResolution(std::int32_t x, std::int32_t y) {
  if (x <= 0 || y <= 0)
    throw Error("Invalid print resolution: " + std::to_string(x) + " x " + std::to_string(y) + " dpi.");
  XResolution_ = x;
  YResolution_ = y;
}

// Only records the size. The row buffers keep their width until AllocateRow is called.
void TPrintEngine_Generic::SetOutputSize(std::int32_t width, std::int32_t height) {
  if (width <= 0) throw Error("Invalid output width: " + std::to_string(width) + " pixels.");
  if (height < 0) throw Error("Invalid output height: " + std::to_string(height) + " rows.");
  OutputWidth_ = width;
  OutputHeight_ = height;
}

// The second table covers the combined range of a dark ink and its lighter ones, c planes in all.
// With two bits, mode 4 builds tables of 3 and 9 levels, and SplitThree spreads the 9 over three
// planes. Without a row the tables are still built, but no flags are set.
void TPrintEngine_Generic::SetupLevels() {
  const std::int32_t a = BitsPerDot_ == 2 ? 3 : 1;
  std::int32_t c = 1;
  if (InkSetMode_ == 2 || InkSetMode_ == 3) c = 2;
  if (InkSetMode_ == 4) c = 3;
  BuildLevelTables(Ctx_, HalftoneType_, a, a * c);
  if (!Row_) return;

  constexpr std::int32_t S1 = kPlaneLevelSet1, S2 = kPlaneLevelSet2, SP = kPlaneSplit;
  // Rows are ink set modes, columns plane slots. Slots marked SP are skipped by both halftone
  // passes because SplitPlanes fills them, so the pairs there must match this table.
  static constexpr std::int32_t kLayout[6][kMaxPlanes] = {
      {S1, S1, S1, S1, 0, 0, 0, 0},       {S1, S1, S1, S1, S1, S1, 0, 0},
      {S1, S2, S2, S1, SP, SP, 0, 0},     {S1, S2, S2, S1, S1, S1, SP, SP},
      {S1, S2, S2, S1, SP, SP, SP, SP},   {S1, S1, S1, S1, S1, S1, S1, S1},
  };
  for (int i = 0; i < kMaxPlanes; ++i) {
    const std::int32_t role = InkSetMode_ >= 0 && InkSetMode_ <= 5 ? kLayout[InkSetMode_][i] : 0;
    Row_->PlaneFlags[i] = role != 0 ? BitsPerDot_ + role : 0;
  }
}

// PlanRow repeats this method's origin, screen and generator steps without touching pixels, so a
// change here has to be made there too.
void TPrintEngine_Generic::HalftonePass(RasterRow& r, std::int32_t flag, bool switchScreens) {
  const int planes = std::min(r.PlaneCount, kMaxPlanes);
  if (Routine_ == &DiffuseRow) {
    // Error diffusion: the planes are independent, so they run interleaved.
    std::uint8_t* p[kMaxPlanes];
    std::int32_t* e[kMaxPlanes];
    int n = 0;
    for (int i = 0; i < planes; ++i) {
      if ((r.PlaneFlags[i] & flag) == 0) continue;
      PlaneScreen& s = r.Screens[i];
      // Added as unsigned so that the origin wraps; signed overflow would be undefined. At angle
      // 0, YOrigin grows by 65536 a row and passes the int32 limit after 32768 rows.
      s.XOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.XOrigin) + static_cast<std::uint32_t>(s.StepB));
      s.YOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.YOrigin) + static_cast<std::uint32_t>(s.StepA));
      Ctx_.X0 = static_cast<std::uint32_t>(s.XOrigin);
      Ctx_.Y0 = static_cast<std::uint32_t>(s.YOrigin);
      p[n] = r.Planes[i];
      e[n] = r.Errors[i];
      ++n;
    }
    DiffuseRows(Ctx_, p, e, n, r.Direction, r.Width);
    return;
  }
  for (int i = 0; i < planes; ++i) {
    if ((r.PlaneFlags[i] & flag) == 0) continue;
    // A slot without a matrix keeps the screen already in Ctx_.
    if (switchScreens && Ctx_.Slots[i].Matrix) {
      Ctx_.Screen = Ctx_.Slots[i].Matrix->data();
      Ctx_.S1 = Ctx_.Slots[i].S1;
      Ctx_.S2 = Ctx_.Slots[i].S2;
    }
    PlaneScreen& s = r.Screens[i];
    s.XOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.XOrigin) + static_cast<std::uint32_t>(s.StepB));
    s.YOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.YOrigin) + static_cast<std::uint32_t>(s.StepA));
    Ctx_.X0 = static_cast<std::uint32_t>(s.XOrigin);
    Ctx_.Y0 = static_cast<std::uint32_t>(s.YOrigin);
    Routine_(Ctx_, r.Planes[i], r.Errors[i], r.Direction, s.StepA, s.StepB, r.Width);
  }
}

// The split comes last because it takes the levels the second pass left in the dark planes.
void TPrintEngine_Generic::PrintRow(RasterRow& r) {
  Ctx_.SelectLevelSet(1);
  HalftonePass(r, kPlaneLevelSet1, HalftoneType_ == 5);
  Ctx_.SelectLevelSet(2);
  HalftonePass(r, kPlaneLevelSet2, false);
  SplitPlanes(r.Planes, r.PlaneCount, r.Width);
}

// Moves the origins and the generator on just as printing would, so a row must go through either
// this or PrintRow, not both.
void TPrintEngine_Generic::PlanRow(RasterRow& r, RowPlan& plan) {
  plan.Diffusion = Routine_ == &DiffuseRow;
  plan.Direction = r.Direction;
  plan.Count = 0;
  const int planes = std::min(r.PlaneCount, kMaxPlanes);
  auto advance = [&](int i) {
    PlaneScreen& s = r.Screens[i];
    s.XOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.XOrigin) + static_cast<std::uint32_t>(s.StepB));
    s.YOrigin = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.YOrigin) + static_cast<std::uint32_t>(s.StepA));
    Ctx_.X0 = static_cast<std::uint32_t>(s.XOrigin);
    Ctx_.Y0 = static_cast<std::uint32_t>(s.YOrigin);
  };
  // Both passes draw from one generator, so the order of passes and planes fixes each start index.
  // At most eight steps a pass fit the sixteen in the plan.
  for (int pass = 1; pass <= 2; ++pass) {
    Ctx_.SelectLevelSet(pass);
    const std::int32_t flag = pass == 1 ? kPlaneLevelSet1 : kPlaneLevelSet2;
    const bool switchScreens = pass == 1 && HalftoneType_ == 5;
    if (plan.Diffusion) {
      // As HalftonePass and DiffuseRows: origins first, then one draw per
      // plane that has both buffers, in plane order (at most eight).
      int listed = 0;
      int chosen[kMaxPlanes];
      for (int i = 0; i < planes; ++i) {
        if ((r.PlaneFlags[i] & flag) == 0) continue;
        advance(i);
        chosen[listed++] = i;
      }
      for (int k = 0; k < listed; ++k) {
        const int i = chosen[k];
        if (r.Planes[i] == nullptr || r.Errors[i] == nullptr) continue;
        PlaneStep& st = plan.Steps[plan.Count++];
        // Clears screen fields left from an earlier use of the plan; the screen branch below
        // assigns every field itself.
        st = PlaneStep{};
        st.Plane = i;
        st.Set = Ctx_.CurrentSet;
        st.Start = Ctx_.Rng.Below(256);
      }
      continue;
    }
    for (int i = 0; i < planes; ++i) {
      if ((r.PlaneFlags[i] & flag) == 0) continue;
      if (switchScreens && Ctx_.Slots[i].Matrix) {
        Ctx_.Screen = Ctx_.Slots[i].Matrix->data();
        Ctx_.S1 = Ctx_.Slots[i].S1;
        Ctx_.S2 = Ctx_.Slots[i].S2;
      }
      // Done before the skips below, so the origin moves on even when no step is recorded.
      advance(i);
      // As ScreenRow: no draw without a plane or a usable screen.
      if (r.Planes[i] == nullptr || Ctx_.Screen == nullptr) continue;
      if (Ctx_.S1 < 1 || Ctx_.S1 > 256 || Ctx_.S2 < 1 || Ctx_.S2 > 256) continue;
      const PlaneScreen& s = r.Screens[i];
      PlaneStep& st = plan.Steps[plan.Count++];
      st.Plane = i;
      st.Set = Ctx_.CurrentSet;
      st.Start = Ctx_.Rng.Below(256);
      st.Screen = Ctx_.Screen;
      st.S1 = Ctx_.S1;
      st.S2 = Ctx_.S2;
      st.X0 = Ctx_.X0;
      // Moves y to the far end of the row, modulo 2^32. Width 1000 with StepB 32768 adds 32768000,
      // which is 500 in 16.16. The plane's own YOrigin is left alone, so the next row starts from
      // the unshifted value.
      st.Y0 = Ctx_.Y0 + static_cast<std::uint32_t>(r.Width) * static_cast<std::uint32_t>(s.StepB);
      Ctx_.Y0 = st.Y0;
      st.StepA = s.StepA;
      st.StepB = s.StepB;
    }
  }
}

void TPrintEngine_Generic::SplitPlanes(std::uint8_t* const* planes, std::int32_t planeCount,
                                       std::int32_t width) const {
  const std::int32_t last = width - 1;
  // Slots beyond planeCount read as null, and a split with a missing plane is skipped whole.
  auto plane = [&](int i) { return i < planeCount ? planes[i] : nullptr; };
  auto two = [&](int dark, int light) {
    if (plane(dark) && plane(light)) SplitTwo(plane(dark), plane(light), BitsPerDot_, last);
  };
  auto three = [&](int dark, int medium, int light) {
    if (plane(dark) && plane(medium) && plane(light))
      SplitThree(plane(dark), plane(medium), plane(light), BitsPerDot_, last);
  };
  switch (InkSetMode_) {
    case 2: two(1, 4); two(2, 5); break;
    case 3: two(1, 6); two(2, 7); break;
    case 4: three(1, 4, 6); three(2, 5, 7); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TPrintEngine_Generic> EngineRegistry::CreateEngine(HalftoneContext& halftone,
                                                                   OutputChannelFactory channels) const {
  if (!Class_.Create) throw Error("No print engine is registered.");
  return Class_.Create(halftone, std::move(channels));
}

// The status record supplies no jitter seed here, so JitterSeed keeps its default.
EngineJobSettings EngineJobSettings::FromJobStatus(const JobStatus& job, std::string dataDir) {
  EngineJobSettings s;
  s.XResolution = job.XResolution;
  s.YResolution = job.YResolution;
  s.DotStyle = job.DotStyle;
  s.InkSet = job.InkSet;
  s.DitherType = job.DitherType;
  s.NoiseLevel = job.NoiseLevel;
  std::copy(std::begin(job.ScreenAngles), std::end(job.ScreenAngles), s.ScreenAngles);
  s.OutputWidth = job.OutputWidth;
  s.OutputHeight = job.OutputHeight;
  s.DataDir = std::move(dataDir);
  return s;
}

// The checks and SetResolution's own come before any setting is stored, so values they reject
// leave the engine as it was. Bits per dot is not among the settings; the engine's current value
// is used.
void PrepareEngine(TPrintEngine_Generic& e, const EngineJobSettings& s) {
  // SetInkSet itself would accept such a mode silently.
  if (s.InkSet < 0 || s.InkSet > 5)
    throw Error("The ink set " + std::to_string(s.InkSet) + " (" + InkSetName(s.InkSet) +
                ") cannot be printed on this printer.");
  if (s.OutputWidth <= 0) throw Error("Invalid output width: " + std::to_string(s.OutputWidth) + " pixels.");
  if (s.OutputHeight < 0) throw Error("Invalid output height: " + std::to_string(s.OutputHeight) + " rows.");
  e.SetResolution(s.XResolution, s.YResolution);
  e.SetDotStyle(s.DotStyle);
  e.SetInkSet(s.InkSet);
  HalftoneContext& ctx = e.Halftone();
  // Uses the resolution to choose among the screen files.
  SelectScreen(ctx, s.DitherType, ScreenFiles{s.DataDir, s.XResolution, s.YResolution});
  const bool diffusion = s.DitherType == 0;
  e.SelectHalftone(diffusion ? 0 : s.DitherType);
  BuildJitterTable(ctx, s.NoiseLevel, s.JitterSeed);
  e.SetOutputSize(s.OutputWidth, s.OutputHeight);
  // Needs the plane count from SetInkSet. The next two calls write into this row, and SetupLevels
  // must also follow SelectHalftone, whose tables it replaces.
  e.AllocateRow(e.PlaneCount(), e.BitsPerDot(), diffusion, s.OutputWidth);
  e.SetupLevels();
  e.SetScreenAngles(s.ScreenAngles);
}

}  // namespace kr
