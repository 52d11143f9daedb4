#include "job/diffusion_chain.h"

#include <algorithm>
#include <cstdlib>

namespace kr {

bool DiffusionChain::Build(const LevelSet& set, const std::int32_t* jitter) {
  Tables_.clear();
  Set_ = set;
  std::copy(jitter, jitter + 256, Jitter_);
  std::int32_t j[256];
  std::int32_t lo = kMaxNoiseLevel, hi = -kMaxNoiseLevel;
  for (int i = 0; i < 256; ++i) {
    j[i] = std::clamp(jitter[i], -kMaxNoiseLevel, kMaxNoiseLevel);
    lo = std::min(lo, j[i]);
    hi = std::max(hi, j[i]);
  }
  if (hi - lo + 1 > kMaxJitterValues) return false;
  // The tables cover the sums of residues within +-255 (all that level tables
  // of 0..255 give); a set beyond that stays with DiffusePlane, whose clamps
  // keep every index in range whatever the errors.
  for (int i = 0; i < 512; ++i)
    if (std::abs(set.Diffuse[static_cast<std::size_t>(i)] >> 8) > 255 ||
        std::abs(set.Carry[static_cast<std::size_t>(i)] - 8) > 7 * 255)
      return false;
  Tables_.resize(static_cast<std::size_t>(hi - lo + 1) * kSpan);
  for (std::int32_t v = lo; v <= hi; ++v) {
    Entry* t = Tables_.data() + static_cast<std::size_t>(v - lo) * kSpan;
    for (int a = -kLow; a < kSpan - kLow; ++a) {
      // DiffusePlane's index: the clamped sum plus the jitter, offset by 128.
      const int i = std::clamp(a, 0, 255) + v + 128;
      t[a + kLow] = Entry{set.Diffuse[static_cast<std::size_t>(i)], set.Carry[static_cast<std::size_t>(i)]};
    }
  }
  for (int i = 0; i < 512; ++i)
    ByIndex_[i] = Tables_.data() + static_cast<std::size_t>(j[i & 255] - lo) * kSpan + kLow;
  return true;
}

template <bool Forward>
void DiffusionChain::Run(std::uint8_t* __restrict plane, std::int32_t* __restrict err, std::int32_t width,
                         std::uint32_t start) const {
  // Pixel n uses jitter index (start + 1 + n) mod 256, as DiffusePlane does.
  const Entry* const* jit = ByIndex_ + ((start + 1) & 255);
  std::int32_t c8 = 8;  // 7 x residue + 8 of the previous pixel (none yet)
  std::int32_t s = 0, p = 0;
  constexpr std::int32_t eOffset = Forward ? 0 : 2;
  for (std::int32_t n = 0; n < width; ++n) {
    const std::int32_t x = Forward ? n : width - 1 - n;
    const std::int32_t e = x + eOffset;
    const Entry* t = jit[n & 255];
    const std::int32_t old = err[e];
    // plane + (carry + err + 8) / 16, truncating toward zero: both roundings
    // of the sum are formed at once and the sign of carry + err + 8 picks one.
    const std::int32_t base = old + 16 * plane[x];
    const std::int32_t down = (c8 + base) >> 4, up = (c8 + base + 15) >> 4;
    const std::int32_t a = c8 + old < 0 ? up : down;
    const Entry en = t[a];
    c8 = en.Carry;
    plane[x] = static_cast<std::uint8_t>(en.Diffuse);
    const std::int32_t dd = en.Diffuse >> 8;  // arithmetic: the signed residue
    const bool moved = dd != 0;
    err[e] = moved ? s + 3 * dd : old;
    const std::int32_t sNext = moved ? p + 5 * dd : s;
    p = moved ? dd : p;
    s = sNext;
  }
  err[Forward ? width : 1] = s;
}

void DiffusionChain::Diffuse(std::uint8_t* plane, std::int32_t* err, std::int32_t direction, std::int32_t width,
                             std::uint32_t start) const {
  if (plane == nullptr || err == nullptr || width <= 0) return;
  if (Tables_.empty())
    DiffusePlane(Set_, Jitter_, plane, err, direction, width, start);
  else if (direction > 0)
    Run<true>(plane, err, width, start);
  else
    Run<false>(plane, err, width, start);
}

}  // namespace kr
