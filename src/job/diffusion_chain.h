// Error diffusion of one plane row with the jitter folded into the level
// tables, for the row pipeline's threads that each carry one plane's rows.
//
// A plane's rows cannot overlap (the serpentine error of a row reaches the
// next one at both of its ends), so the time of one plane row bounds the whole
// job. DiffusePlane's step from one pixel to the next runs through the
// rounding, two clamps, the jitter and a load; here, for every jitter value
// the job uses, a table indexed by the unclamped plane + error holds the
// outcome of both clamps and the jitter, which leaves the rounding and one
// load. Bytes and error buffers are those of DiffusePlane.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/halftone.h"

namespace kr {

class DiffusionChain {
 public:
  // Jitter tables that span more values than this stay with DiffusePlane:
  // the tables would no longer fit the core's first cache (noise level 8 and
  // below fit).
  static constexpr int kMaxJitterValues = 17;

  // Keeps `set` and the 256 entries of `jitter` and builds the tables for
  // them. False when the jitter spans more than kMaxJitterValues values or a
  // residue of the set lies beyond +-255: Diffuse then calls DiffusePlane.
  bool Build(const LevelSet& set, const std::int32_t* jitter);
  bool Folded() const { return !Tables_.empty(); }

  // DiffusePlane(set, jitter, plane, err, direction, width, start) exactly.
  // `err` (width + 8 entries) must hold what the diffusion kernels left there
  // (they keep every entry within +-2295) or zeros. Reads only the tables.
  void Diffuse(std::uint8_t* plane, std::int32_t* err, std::int32_t direction, std::int32_t width,
               std::uint32_t start) const;

 private:
  // The outcome of one step for an unclamped sum a = plane + rounded error,
  // -256 <= a < 512: DiffusePlane's table entry and carry for u = clamp(clamp(a) + jitter).
  struct Entry {
    std::int32_t Diffuse;
    std::int32_t Carry;
  };
  static constexpr int kLow = 256, kSpan = 768;
  template <bool Forward>
  void Run(std::uint8_t* plane, std::int32_t* err, std::int32_t width, std::uint32_t start) const;

  LevelSet Set_;
  std::int32_t Jitter_[256] = {};
  std::vector<Entry> Tables_;           // kSpan entries per jitter value
  const Entry* ByIndex_[512] = {};      // jitter index (twice over) -> its table at a = 0
};

}  // namespace kr
