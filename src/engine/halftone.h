// Halftoning: error diffusion and rotated threshold screens that turn a plane of
// ink values (255 = no ink, 0 = full ink) into dot levels (0 = no dot) in place,
// and the splits that spread multi-level Cyan/Magenta over their light inks.
//
// All state the two routines read lives in one HalftoneContext, shared by the
// job's engine and the dither preview. Build it (tables, screen) first; the row
// routines then only read tables and never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kr {

inline constexpr int kScreenMatrixSize = 65536;  // 256 rows of 256 bytes
inline constexpr int kMaxNoiseLevel = 128;

// The deterministic generator behind the jitter table and the random start of
// every row (xoshiro128**). Same seed, same sequence, on every platform.
class JitterRng {
 public:
  explicit JitterRng(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed);
  std::uint32_t Next();
  // Uniform integer in 0 .. bound - 1 (bound >= 1), without modulo bias.
  std::uint32_t Below(std::uint32_t bound);

 private:
  std::uint32_t S_[4];
};

// Seed used by every job preparation, so one job with the same settings always
// gives the same bytes.
inline constexpr std::uint64_t kJobJitterSeed = 0x4B52434A37300001ull;

// One level set: the level tables indexed by the plane value v, plus the
// derived tables the kernels read.
struct LevelSet {
  std::array<std::int32_t, 256> Value{};     // error diffusion: the value level v stands for
  std::array<std::int32_t, 256> Position{};  // screens: place of v inside its band, 0..255
  std::array<std::int32_t, 256> Level{};     // output level of v
  // Derived: Residue[v] = v - Value[v]; Level8[v] = low byte of Level[v];
  // Diffuse[i] for i = u + jitter + 128 (u 0..255, jitter -128..128): with
  // w = clamp(i - 128), Residue[w] * 256 + Level8[w] (the second clamp and both
  // lookups of one diffusion step in one load).
  std::array<std::int32_t, 256> Residue{};
  std::array<std::uint8_t, 256> Level8{};
  std::array<std::int32_t, 512> Diffuse{};
  // Carry[i] = 7 * residue + 8 of the same step: the next pixel's carry (plus
  // the rounding term) straight from the load, off the residue's path.
  std::array<std::int32_t, 512> Carry{};
};

// A per-plane screen slot (DitherType 5): its own matrix and sizes.
struct ScreenSlot {
  std::unique_ptr<std::array<std::uint8_t, kScreenMatrixSize>> Matrix;  // none = empty slot
  std::int32_t S1 = 255;
  std::int32_t S2 = 255;
};

// About 220 KB: keep it in the plug-in instance, not on a stack.
struct HalftoneContext {
  // Start-up state: level set 1 current and filled by DiffusionLevels(0) then
  // ScreenLevels(1), jitter amplitude 2, the 16 x 16 rule screen current.
  HalftoneContext();
  HalftoneContext(const HalftoneContext&) = delete;
  HalftoneContext& operator=(const HalftoneContext&) = delete;

  std::array<std::int32_t, 256> Jitter{};
  // Clamp table for v in -256 .. 513: Clamp[v + kClampOffset] = min(max(v, 0), 255).
  static constexpr int kClampOffset = 256;
  std::array<std::uint8_t, 770> Clamp{};
  LevelSet Sets[2];
  int CurrentSet = 0;  // 0 = level set 1, 1 = level set 2
  JitterRng Rng;

  // Screen state. `Screen` points at BuiltIn or at a slot's matrix.
  std::array<std::uint8_t, kScreenMatrixSize> BuiltIn{};
  ScreenSlot Slots[8];
  const std::uint8_t* Screen = nullptr;
  std::int32_t S1 = 16;
  std::int32_t S2 = 16;
  std::uint32_t X0 = 0;  // current origin, 16.16 fixed point, wraps
  std::uint32_t Y0 = 0;

  // Derived by ScreenRow for the current sizes: Mod1[h] = h mod s1 and
  // Mod2[h] = h mod s2 for every 16-bit h (rebuilt when a size changes).
  std::array<std::uint8_t, 65536> Mod1{}, Mod2{};
  std::int32_t Mod1Size = 0, Mod2Size = 0;

  LevelSet& Current() { return Sets[CurrentSet]; }
  // 1 or 2.
  void SelectLevelSet(int set) { CurrentSet = set == 2 ? 1 : 0; }
};

// Fills Jitter with uniform integers in -amplitude .. +amplitude (amplitude
// limited to 0..128), reseeding the generator with `seed` first, and refills
// the clamp table.
void BuildJitterTable(HalftoneContext& ctx, std::int32_t amplitude, std::uint64_t seed = kJobJitterSeed);

// Level tables for n + 1 output levels (n limited to 255).
void DiffusionLevels(LevelSet& set, std::int32_t n);
void ScreenLevels(LevelSet& set, std::int32_t n);
// Type 0: DiffusionLevels(first) into set 1, (second) into set 2; otherwise ScreenLevels.
void BuildLevelTables(HalftoneContext& ctx, std::int32_t halftoneType, std::int32_t first, std::int32_t second);

// The two halftone routines (same signature; each uses what it needs).
// plane: width + 8 bytes, replaced in place by levels. err: width + 8 int32 that
// carry the diffusion error from row to row; they must start zero and be written
// only by DiffuseRow. direction: > 0 forward, else backward. stepA, stepB: the
// plane's screen steps (16.16). Uses the current level set, screen and origin.
using HalftoneRoutine = void (*)(HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* err,
                                 std::int32_t direction, std::int32_t stepA, std::int32_t stepB,
                                 std::int32_t width);
void DiffuseRow(HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* err, std::int32_t direction,
                std::int32_t stepA, std::int32_t stepB, std::int32_t width);
void ScreenRow(HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* err, std::int32_t direction,
               std::int32_t stepA, std::int32_t stepB, std::int32_t width);

// DiffuseRow on `count` independent planes at once, interleaved so that one
// plane's dependency chain hides another's. Identical bytes, error buffers and
// generator use as calling DiffuseRow on planes[0], planes[1], ... in turn.
void DiffuseRows(HalftoneContext& ctx, std::uint8_t* const* planes, std::int32_t* const* errs, int count,
                 std::int32_t direction, std::int32_t width);

// The same kernels with every input given, for callers that run planes on
// other threads: they read only their arguments (no context, no generator).
// `jitter` holds 256 entries; `start` is the row's random start index, drawn
// as DiffuseRows / ScreenRow draw it.
void DiffusePlane(const LevelSet& set, const std::int32_t* jitter, std::uint8_t* plane, std::int32_t* err,
                  std::int32_t direction, std::int32_t width, std::uint32_t start);

// One screened plane row: the screen (256-byte row stride) with sizes s1, s2,
// the tables Mod1[h] = h mod s1, Mod2[h] = h mod s2 for every 16-bit h, the
// origin (x0, and y0 already advanced by width x stepB) and the steps.
struct ScreenPlaneArgs {
  const LevelSet* Set = nullptr;
  const std::int32_t* Jitter = nullptr;
  const std::uint8_t* Screen = nullptr;
  std::int32_t S1 = 16, S2 = 16;
  const std::uint8_t* Mod1 = nullptr;
  const std::uint8_t* Mod2 = nullptr;
  std::uint32_t X0 = 0, Y0 = 0;
  std::int32_t StepA = 65536, StepB = 0;
  std::uint32_t Start = 0;
};
void ScreenPlane(const ScreenPlaneArgs& args, std::uint8_t* plane, std::int32_t width);
// Fills table[h] = h mod size for h = 0 .. 65535 (size 1..256).
void BuildModTable(std::array<std::uint8_t, 65536>& table, std::int32_t size);

// Splits of a multi-level plane into dark/light (and medium) inks for
// x = 0 .. last. bits 1: dark holds 0..2 (SplitTwo) or 0..3 (SplitThree);
// bits 2: 0..6 or 0..9.
void SplitTwo(std::uint8_t* dark, std::uint8_t* light, std::int32_t bits, std::int32_t last);
void SplitThree(std::uint8_t* dark, std::uint8_t* medium, std::uint8_t* light, std::int32_t bits,
                std::int32_t last);

}  // namespace kr
