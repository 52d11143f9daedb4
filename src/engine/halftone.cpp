#include "engine/halftone.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "engine/screens.h"

namespace kr {

namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline std::uint32_t Rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void DeriveTables(LevelSet& set) {
  for (int v = 0; v < 256; ++v) {
    set.Residue[v] = v - set.Value[v];
    set.Level8[v] = static_cast<std::uint8_t>(set.Level[v] & 0xFF);
  }
  for (int i = 0; i < 512; ++i) {
    const int w = std::clamp(i - 128, 0, 255);
    set.Diffuse[i] = set.Residue[w] * 256 + set.Level8[w];
    set.Carry[i] = 7 * set.Residue[w] + 8;
  }
}

}  // namespace

void JitterRng::Seed(std::uint64_t seed) {
  std::uint64_t x = seed;
  const std::uint64_t a = SplitMix64(x), b = SplitMix64(x);
  S_[0] = static_cast<std::uint32_t>(a);
  S_[1] = static_cast<std::uint32_t>(a >> 32);
  S_[2] = static_cast<std::uint32_t>(b);
  S_[3] = static_cast<std::uint32_t>(b >> 32);
  if ((S_[0] | S_[1] | S_[2] | S_[3]) == 0) S_[0] = 1;
}

std::uint32_t JitterRng::Next() {
  const std::uint32_t result = Rotl(S_[1] * 5, 7) * 9;
  const std::uint32_t t = S_[1] << 9;
  S_[2] ^= S_[0];
  S_[3] ^= S_[1];
  S_[1] ^= S_[2];
  S_[0] ^= S_[3];
  S_[2] ^= t;
  S_[3] = Rotl(S_[3], 11);
  return result;
}

std::uint32_t JitterRng::Below(std::uint32_t bound) {
  if (bound <= 1) return 0;
  // Lemire's multiply-and-reject: exact uniformity with (almost) no division.
  std::uint64_t m = std::uint64_t{Next()} * bound;
  auto low = static_cast<std::uint32_t>(m);
  if (low < bound) {
    const std::uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      m = std::uint64_t{Next()} * bound;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

HalftoneContext::HalftoneContext() {
  ResetScreens(*this);
  BuildJitterTable(*this, 2);
  CurrentSet = 0;
  DiffusionLevels(Sets[0], 0);
  ScreenLevels(Sets[0], 1);
}

void BuildJitterTable(HalftoneContext& ctx, std::int32_t amplitude, std::uint64_t seed) {
  const std::int32_t a = std::clamp<std::int32_t>(amplitude, 0, kMaxNoiseLevel);
  ctx.Rng.Seed(seed);
  for (auto& j : ctx.Jitter) j = static_cast<std::int32_t>(ctx.Rng.Below(static_cast<std::uint32_t>(2 * a + 1))) - a;
  for (int v = -256; v <= 513; ++v)
    ctx.Clamp[v + HalftoneContext::kClampOffset] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

void DiffusionLevels(LevelSet& set, std::int32_t n) {
  n = std::min<std::int32_t>(n, 255);
  for (int v = 0; v < 256; ++v) {
    if (n <= 0) {
      set.Value[v] = v < 129 ? 0 : 255;
      set.Level[v] = v < 129 ? 1 : 0;
      continue;
    }
    int best = 0, bestDist = 1 << 30;
    for (int k = 0; k <= n; ++k) {
      const int dist = std::abs(v - k * 255 / n);
      if (dist < bestDist) {  // strict: the smaller k wins a tie
        bestDist = dist;
        best = k;
      }
    }
    set.Value[v] = best * 255 / n;
    set.Level[v] = n - best;
  }
  DeriveTables(set);
}

void ScreenLevels(LevelSet& set, std::int32_t n) {
  n = std::clamp<std::int32_t>(n, 1, 255);
  const std::int32_t w = 65536 / n;
  for (int v = 0; v < 256; ++v) {
    set.Level[v] = n - (v * 256 / w);
    set.Position[v] = static_cast<std::int32_t>(Round(static_cast<double>((v * 256) % w) * 255.0 / w));
  }
  set.Position[254] = set.Position[255] = 255;
  DeriveTables(set);
}

void BuildLevelTables(HalftoneContext& ctx, std::int32_t halftoneType, std::int32_t first, std::int32_t second) {
  if (halftoneType == 0) {
    DiffusionLevels(ctx.Sets[0], first);
    DiffusionLevels(ctx.Sets[1], second);
  } else {
    ScreenLevels(ctx.Sets[0], first);
    ScreenLevels(ctx.Sets[1], second);
  }
}

// ---------------------------------------------------------------------------
// Error diffusion (weights 7, 3, 5, 1 sixteenths, serpentine).
//
// Per pixel: t = (carry + err[e] + 8) / 16 (truncating toward zero);
// u = clamp(clamp(plane + t) + Jitter[++j mod 256]); plane = Level[u];
// d = u - Value[u]. A non-zero d writes err[e] = s + 3d and shifts s, p; a zero
// d leaves err[e], s and p alone. carry = 7d in both cases.
// The error values stay within +-2295 (|d| <= 255), so plane + t lies in
// -255 .. 510 (clamped arithmetically, the same as the clamp table there) and
// u + jitter in -128 .. 383 (the Diffuse table's range).

namespace {

struct DiffusionState {
  std::uint8_t* Plane;
  std::int32_t* Err;
  std::int32_t Carry, S, P;
  std::uint32_t J;
};

template <int N, bool Forward>
void DiffuseKernel(const LevelSet& set, const std::int32_t* jitter, DiffusionState* st, std::int32_t width) {
  // One load per step: table[u + jitter] holds residue * 256 + level of
  // clamp(u + jitter), so the chain from one pixel's residue to the next is
  // 7d + err + 8, /16, + plane, clamp, + jitter, load.
  // Indexed by u + jitter + 128 (0..511), unsigned so that the index needs
  // neither a sign extension nor a shift before the load.
  const std::int32_t* table = set.Diffuse.data();
  const std::int32_t* carryTable = set.Carry.data();
  // Jitter + 128 twice over, so the index (start + 1 + n) mod 256 needs no
  // mask per plane; limited to the table's +-128 whatever the context holds.
  std::uint32_t jitter2[512];
  for (int i = 0; i < 512; ++i)
    jitter2[i] = static_cast<std::uint32_t>(std::clamp(jitter[i & 255], -kMaxNoiseLevel, kMaxNoiseLevel) + 128);

  std::uint8_t* __restrict plane[N];
  std::int32_t* __restrict err[N];
  const std::uint32_t* jit[N];
  std::int32_t c8[N], s[N], p[N];
  for (int k = 0; k < N; ++k) {
    plane[k] = st[k].Plane;
    err[k] = st[k].Err;
    jit[k] = jitter2 + ((st[k].J + 1) & 255);
    c8[k] = 8;  // carry 0
    s[k] = 0;
    p[k] = 0;
  }
  constexpr std::int32_t eOffset = Forward ? 0 : 2;
  for (std::int32_t n = 0; n < width; ++n) {
    const std::int32_t x = Forward ? n : width - 1 - n;
    const std::int32_t e = x + eOffset;
    const std::int32_t m = n & 255;
    for (int k = 0; k < N; ++k) {
      const std::int32_t old = err[k][e];
      // plane + (carry + err + 8) / 16, the division truncating toward zero:
      // with w = carry + err + 8, (w + 16 plane + (w < 0 ? 15 : 0)) >> 4
      // (arithmetic), the sum with 16 plane formed off the carry's path.
      // One plane alone is bound by that path; several interleaved are
      // bound by the instruction count, and take the shorter form.
      std::int32_t a;
      if constexpr (N == 1) {
        const std::int32_t w = c8[k] + old;
        const std::int32_t base = old + 16 * plane[k][x];
        a = (c8[k] + base + (w < 0 ? 15 : 0)) >> 4;
      } else {
        a = plane[k][x] + (c8[k] + old) / 16;
      }
      const std::int32_t u = std::min(std::max(a, 0), 255);
      const std::uint32_t idx = static_cast<std::uint32_t>(u) + jit[k][m];
      const std::int32_t v = table[idx];
      c8[k] = carryTable[idx];
      plane[k][x] = static_cast<std::uint8_t>(v);
      const std::int32_t dd = v >> 8;  // arithmetic: the signed residue
      const bool moved = dd != 0;
      err[k][e] = moved ? s[k] + 3 * dd : old;
      const std::int32_t sNext = moved ? p[k] + 5 * dd : s[k];
      p[k] = moved ? dd : p[k];
      s[k] = sNext;
    }
  }
  const std::int32_t eLast = Forward ? width : 1;
  for (int k = 0; k < N; ++k) err[k][eLast] = s[k];
}

template <int N>
void DiffuseGroup(const HalftoneContext& ctx, DiffusionState* st, std::int32_t direction, std::int32_t width) {
  const LevelSet& set = ctx.Sets[ctx.CurrentSet];
  if (direction > 0)
    DiffuseKernel<N, true>(set, ctx.Jitter.data(), st, width);
  else
    DiffuseKernel<N, false>(set, ctx.Jitter.data(), st, width);
}

}  // namespace

void DiffuseRows(HalftoneContext& ctx, std::uint8_t* const* planes, std::int32_t* const* errs, int count,
                 std::int32_t direction, std::int32_t width) {
  DiffusionState st[8];
  int n = 0;
  count = std::clamp(count, 0, 8);
  for (int i = 0; i < count; ++i) {
    if (planes[i] == nullptr || errs[i] == nullptr) continue;  // nothing done, no draw
    // The random start index is drawn in plane order, as sequential calls would.
    const std::uint32_t j = ctx.Rng.Below(256);
    if (width <= 0) continue;
    st[n++] = DiffusionState{planes[i], errs[i], 0, 0, 0, j};
  }
  for (int g = 0; g < n;) {
    const int left = n - g;
    switch (left >= 4 ? 4 : left) {
      case 4: DiffuseGroup<4>(ctx, st + g, direction, width); g += 4; break;
      case 3: DiffuseGroup<3>(ctx, st + g, direction, width); g += 3; break;
      case 2: DiffuseGroup<2>(ctx, st + g, direction, width); g += 2; break;
      default: DiffuseGroup<1>(ctx, st + g, direction, width); g += 1; break;
    }
  }
}

void DiffusePlane(const LevelSet& set, const std::int32_t* jitter, std::uint8_t* plane, std::int32_t* err,
                  std::int32_t direction, std::int32_t width, std::uint32_t start) {
  if (plane == nullptr || err == nullptr || width <= 0) return;
  DiffusionState st{plane, err, 0, 0, 0, start};
  if (direction > 0)
    DiffuseKernel<1, true>(set, jitter, &st, width);
  else
    DiffuseKernel<1, false>(set, jitter, &st, width);
}

void DiffuseRow(HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* err, std::int32_t direction,
                std::int32_t /*stepA*/, std::int32_t /*stepB*/, std::int32_t width) {
  DiffuseRows(ctx, &plane, &err, 1, direction, width);
}

// ---------------------------------------------------------------------------
// Threshold screening against the current screen, rotated by the steps.
// x and y are 32-bit unsigned and wrap; a = (x >> 16) mod s1, b = (y >> 16) mod s2.

namespace {

struct ScreenTables {
  // Per plane value v: Result[2v] when P + jitter does not exceed the
  // threshold, Result[2v + 1] when it does (both 0 above the white limit).
  std::uint8_t Result[512];
  std::int32_t Pos[256];
};

void PrepareScreenTables(const LevelSet& ls, std::int32_t whiteLimit, ScreenTables& t) {
  for (int v = 0; v < 256; ++v) {
    const std::int32_t level = ls.Level[v];
    if (ls.Position[v] > whiteLimit) {
      t.Result[2 * v] = t.Result[2 * v + 1] = 0;
    } else {
      t.Result[2 * v] = static_cast<std::uint8_t>(level & 0xFF);
      t.Result[2 * v + 1] = static_cast<std::uint8_t>((level - 1) & 0xFF);
    }
    t.Pos[v] = ls.Position[v];
  }
}

}  // namespace

void BuildModTable(std::array<std::uint8_t, 65536>& table, std::int32_t size) {
  std::uint32_t r = 0;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    table[h] = static_cast<std::uint8_t>(r);
    r = r + 1 == static_cast<std::uint32_t>(size) ? 0 : r + 1;
  }
}

void ScreenPlane(const ScreenPlaneArgs& args, std::uint8_t* plane, std::int32_t width) {
  if (plane == nullptr || args.Screen == nullptr || width <= 0) return;
  ScreenTables t;
  PrepareScreenTables(*args.Set, args.S1 == 255 ? 250 : 253, t);
  std::int32_t jitter2[512];  // twice over: index (j0 + 1 + i) mod 256 without a mask
  for (int i = 0; i < 512; ++i) jitter2[i] = args.Jitter[i & 255];
  const std::int32_t* jit = jitter2 + ((args.Start + 1) & 255);
  const std::uint8_t* __restrict m = args.Screen;
  const std::uint8_t* __restrict mod1 = args.Mod1;
  const std::uint8_t* __restrict mod2 = args.Mod2;
  const auto ua = static_cast<std::uint32_t>(args.StepA), ub = static_cast<std::uint32_t>(args.StepB);
  std::uint32_t x = args.X0, y = args.Y0;
  // In runs of 256 pixels the jitter index is the position in the run.
  for (std::int32_t base = 0; base < width; base += 256) {
    const std::int32_t n = width - base < 256 ? width - base : 256;
    std::uint8_t* __restrict row = plane + base;
    for (std::int32_t k = 0; k < n; ++k) {
      x += ua;
      y -= ub;
      const std::uint32_t a = mod1[x >> 16], b = mod2[y >> 16];
      const std::uint32_t v = row[k];
      // 1 when P + jitter > threshold: the sign of threshold - (P + jitter).
      const std::int32_t diff = static_cast<std::int32_t>(m[(a << 8) + b]) - (t.Pos[v] + jit[k]);
      const std::uint32_t exceeds = static_cast<std::uint32_t>(diff) >> 31;
      row[k] = t.Result[2 * v + exceeds];
    }
  }
}

void ScreenRow(HalftoneContext& ctx, std::uint8_t* plane, std::int32_t* /*err*/, std::int32_t /*direction*/,
               std::int32_t stepA, std::int32_t stepB, std::int32_t width) {
  if (plane == nullptr || ctx.Screen == nullptr) return;
  const std::int32_t s1 = ctx.S1, s2 = ctx.S2;
  if (s1 < 1 || s1 > 256 || s2 < 1 || s2 > 256) return;  // never set so: screens are checked on load
  const std::uint32_t j0 = ctx.Rng.Below(256);
  const std::uint32_t y0 = ctx.Y0 + static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(stepB);
  ctx.Y0 = y0;
  if (width <= 0) return;
  // a = (x >> 16) mod s1 and b = (y >> 16) mod s2 through tables of the 16-bit
  // values, built once per screen size.
  if (ctx.Mod1Size != s1) {
    BuildModTable(ctx.Mod1, s1);
    ctx.Mod1Size = s1;
  }
  if (ctx.Mod2Size != s2) {
    BuildModTable(ctx.Mod2, s2);
    ctx.Mod2Size = s2;
  }
  ScreenPlaneArgs args;
  args.Set = &ctx.Sets[ctx.CurrentSet];
  args.Jitter = ctx.Jitter.data();
  args.Screen = ctx.Screen;
  args.S1 = s1;
  args.S2 = s2;
  args.Mod1 = ctx.Mod1.data();
  args.Mod2 = ctx.Mod2.data();
  args.X0 = ctx.X0;
  args.Y0 = y0;
  args.StepA = stepA;
  args.StepB = stepB;
  args.Start = j0;
  ScreenPlane(args, plane, width);
}

// ---------------------------------------------------------------------------

void SplitTwo(std::uint8_t* dark, std::uint8_t* light, std::int32_t bits, std::int32_t last) {
  if (bits == 1) {
    for (std::int32_t x = 0; x <= last; ++x) {
      light[x] = dark[x] % 2;
      dark[x] = dark[x] / 2;
    }
    return;
  }
  for (std::int32_t x = 0; x <= last; ++x) {
    const std::uint8_t v = dark[x];
    light[x] = v > 3 ? 0 : v;
    dark[x] = v > 3 ? static_cast<std::uint8_t>(v - 3) : 0;
  }
}

void SplitThree(std::uint8_t* dark, std::uint8_t* medium, std::uint8_t* light, std::int32_t bits,
                std::int32_t last) {
  if (bits == 1) {
    for (std::int32_t x = 0; x <= last; ++x) {
      const std::uint8_t v = dark[x];
      if (v == 3) {
        dark[x] = 1;
        medium[x] = 0;
        light[x] = 0;
      } else {
        light[x] = v % 2;
        medium[x] = v / 2;
        dark[x] = 0;
      }
    }
    return;
  }
  for (std::int32_t x = 0; x <= last; ++x) {
    const std::uint8_t v = dark[x];
    if (v > 6) {
      dark[x] = static_cast<std::uint8_t>(v - 6);
      medium[x] = light[x] = 0;
    } else if (v > 3) {
      medium[x] = static_cast<std::uint8_t>(v - 3);
      dark[x] = light[x] = 0;
    } else {
      light[x] = v;
      dark[x] = medium[x] = 0;
    }
  }
}

}  // namespace kr
