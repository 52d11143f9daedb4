// screengen: writes the threshold matrices of the built-in screens as a C++
// source file. Deterministic: the same program always writes the same bytes.
//
//   FINEDITHER   128 x 128, thresholds 1..255: a dispersed-dot (blue-noise)
//                screen ranked by void-and-cluster with a Gaussian energy.
//   FINEDITHER1  120 x 120, 100 thresholds 0..252: a clustered stochastic
//                (green-noise) screen: blue-noise cluster centres, and dots
//                that grow outward from them, so clusters form at every tone.
//
// Every distance and every energy is toroidal, so both screens tile seamlessly.
//
// usage: screengen OUT.cpp [--pgm DIR]

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "tool_cli.h"

namespace {

// splitmix64: small, fast and fully specified, unlike the std distributions.
struct Rng {
  std::uint64_t State;
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// Energy field of a binary pattern on an n x n torus: E[p] = sum over set q of
// exp(-|p - q|^2 / 2 sigma^2), kept current by adding or removing one point's
// precomputed kernel.
class EnergyField {
 public:
  EnergyField(int n, double sigma) : N_(n), E_(static_cast<std::size_t>(n) * n, 0.0) {
    R_ = std::min(static_cast<int>(std::ceil(3.5 * sigma)), (n - 1) / 2);
    const int w = 2 * R_ + 1;
    K_.resize(static_cast<std::size_t>(w) * w);
    for (int dy = -R_; dy <= R_; ++dy)
      for (int dx = -R_; dx <= R_; ++dx)
        K_[(dy + R_) * w + dx + R_] = std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
    Wrap_.resize(static_cast<std::size_t>(n) + 2 * R_);
    for (int i = -R_; i < n + R_; ++i) Wrap_[i + R_] = ((i % n) + n) % n;
  }
  void Add(int p, double sign) {
    const int y = p / N_, x = p % N_, w = 2 * R_ + 1;
    for (int dy = 0; dy < w; ++dy) {
      double* row = &E_[static_cast<std::size_t>(Wrap_[y + dy]) * N_];
      const double* k = &K_[static_cast<std::size_t>(dy) * w];
      for (int dx = 0; dx < w; ++dx) row[Wrap_[x + dx]] += sign * k[dx];
    }
  }
  double operator[](int p) const { return E_[p]; }

 private:
  int N_, R_;
  std::vector<double> E_, K_;
  std::vector<int> Wrap_;
};

// The set pixel of highest energy (tightest cluster) or the empty pixel of
// lowest energy (largest void); the first index wins a tie.
int Tightest(const EnergyField& e, const std::vector<std::uint8_t>& bin) {
  int best = -1;
  double v = -1e300;
  for (int p = 0; p < static_cast<int>(bin.size()); ++p)
    if (bin[p] && e[p] > v) v = e[p], best = p;
  return best;
}
int Largest(const EnergyField& e, const std::vector<std::uint8_t>& bin) {
  int best = -1;
  double v = 1e300;
  for (int p = 0; p < static_cast<int>(bin.size()); ++p)
    if (!bin[p] && e[p] < v) v = e[p], best = p;
  return best;
}

// Random pattern of `count` points, then swaps (tightest cluster to largest
// void) until stable: a homogeneous (blue-noise) point set.
std::vector<std::uint8_t> RelaxedPattern(int n, int count, Rng& rng, EnergyField& e) {
  std::vector<std::uint8_t> bin(static_cast<std::size_t>(n) * n, 0);
  for (int placed = 0; placed < count;) {
    const int p = rng.Below(n * n);
    if (bin[p]) continue;
    bin[p] = 1;
    e.Add(p, 1);
    ++placed;
  }
  for (int iter = 0; iter < 20 * n * n; ++iter) {
    const int c = Tightest(e, bin);
    bin[c] = 0;
    e.Add(c, -1);
    const int v = Largest(e, bin);
    bin[v] = 1;
    e.Add(v, 1);
    if (v == c) break;
  }
  return bin;
}

// Void-and-cluster ranks: rank[p] = the order in which pixel p turns on.
std::vector<int> VoidAndClusterRanks(int n, double sigma, std::uint64_t seed) {
  Rng rng{seed};
  const int total = n * n, initial = total / 10;
  EnergyField e(n, sigma);
  const std::vector<std::uint8_t> start = RelaxedPattern(n, initial, rng, e);
  std::vector<int> rank(total, -1);

  // Phase 1: remove the tightest clusters of the start pattern, ranks down to 0.
  {
    std::vector<std::uint8_t> bin = start;
    EnergyField e1 = e;
    for (int r = initial - 1; r >= 0; --r) {
      const int c = Tightest(e1, bin);
      bin[c] = 0;
      e1.Add(c, -1);
      rank[c] = r;
    }
  }
  // Phases 2 and 3: fill the largest voids up to full coverage. (With a linear
  // energy on a torus the tightest cluster of the empty pixels is the emptiest
  // void, so one rule serves both halves.)
  std::vector<std::uint8_t> bin = start;
  for (int r = initial; r < total; ++r) {
    const int v = Largest(e, bin);
    bin[v] = 1;
    e.Add(v, 1);
    rank[v] = r;
  }
  return rank;
}

// FINEDITHER: the first pixels to print (lightest tones) get the highest thresholds.
std::vector<std::uint8_t> DispersedScreen(int n) {
  const std::vector<int> rank = VoidAndClusterRanks(n, 1.5, 0x46494E4544495448ull);
  const std::int64_t total = static_cast<std::int64_t>(n) * n;
  std::vector<std::uint8_t> m(static_cast<std::size_t>(total));
  for (std::int64_t p = 0; p < total; ++p) m[p] = static_cast<std::uint8_t>(255 - rank[p] * 255 / total);
  return m;
}

int TorusDist2(int a, int b, int n) {
  int dx = std::abs(a % n - b % n), dy = std::abs(a / n - b / n);
  dx = std::min(dx, n - dx);
  dy = std::min(dy, n - dy);
  return dx * dx + dy * dy;
}

// FINEDITHER1: cluster centres spaced like an ~6 x 6 cell, relaxed to blue
// noise; every pixel is ranked by its distance to its centre relative to the
// size of its cell, so all clusters grow together and the last holes sit where
// cells meet.
std::vector<std::uint8_t> ClusteredStochasticScreen(int n, int levels, int maxThreshold) {
  const int total = n * n, centres = total / 36;
  const double spacing = std::sqrt(static_cast<double>(total) / centres);
  Rng rng{0x434C555354455231ull};
  EnergyField e(n, 0.5 * spacing);
  const std::vector<std::uint8_t> bin = RelaxedPattern(n, centres, rng, e);
  std::vector<int> centre;
  for (int p = 0; p < total; ++p)
    if (bin[p]) centre.push_back(p);

  std::vector<int> cell(total);
  std::vector<double> dist(total);
  for (int p = 0; p < total; ++p) {
    int best = 0, bestD = 1 << 30;
    for (int c = 0; c < static_cast<int>(centre.size()); ++c) {
      const int d = TorusDist2(p, centre[c], n);
      if (d < bestD) bestD = d, best = c;
    }
    cell[p] = best;
    dist[p] = std::sqrt(static_cast<double>(bestD));
  }
  std::vector<double> reach(centre.size(), 1.0);
  for (int p = 0; p < total; ++p) reach[cell[p]] = std::max(reach[cell[p]], dist[p]);

  std::vector<double> score(total);
  for (int p = 0; p < total; ++p)
    score[p] = dist[p] / reach[cell[p]] + 1e-6 * static_cast<double>(rng.Next() % 1000);  // ring order: random
  std::vector<int> order(total);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return score[a] < score[b]; });

  const int perLevel = total / levels;
  std::vector<std::uint8_t> m(total);
  for (int r = 0; r < total; ++r) {
    const int k = levels - 1 - std::min(r / perLevel, levels - 1);  // first to print: highest threshold
    m[order[r]] = static_cast<std::uint8_t>((k * maxThreshold * 2 + (levels - 1)) / (2 * (levels - 1)));
  }
  return m;
}

bool WriteSource(const std::string& path, const std::vector<std::uint8_t>& fine,
                 const std::vector<std::uint8_t>& fine1) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "// Generated by screengen. Do not edit.\n#include \"engine/screen_data.h\"\n\n");
  std::fprintf(f, "namespace kr::screendata {\n\n");
  auto array = [&](const char* name, const std::vector<std::uint8_t>& m, int n) {
    std::fprintf(f, "const std::uint8_t %s[%d * %d] = {\n", name, n, n);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) std::fprintf(f, "%s%u,", x % 24 == 0 ? (x ? "\n  " : "  ") : "", m[y * n + x]);
      std::fprintf(f, "\n");
    }
    std::fprintf(f, "};\n\n");
  };
  array("kFineDither", fine, 128);
  array("kFineDither1", fine1, 120);
  std::fprintf(f, "}  // namespace kr::screendata\n");
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool WritePgm(const std::string& path, const std::vector<std::uint8_t>& m, int n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P5\n%d %d\n255\n", n, n);
  std::fwrite(m.data(), 1, m.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"screengen - writes the threshold matrices of the built-in screens as C++ source", "screengen"};
  kr::tool::AddManners(cli);
  std::string out, pgmDir;
  cli.add_option("OUT", out, "C++ source file to write")->required()->type_name("OUT.cpp");
  cli.add_option("--pgm", pgmDir, "Also write FINEDITHER.pgm and FINEDITHER1.pgm into this folder")->type_name("DIR");
  if (const auto rc = kr::tool::Parse(cli, argc, argv)) return *rc;
  kr::tool::ExitOnInterrupt("screengen");
  return kr::tool::Run("screengen", [&] {
    const std::vector<std::uint8_t> fine = DispersedScreen(128);
    const std::vector<std::uint8_t> fine1 = ClusteredStochasticScreen(120, 100, 252);
    if (!WriteSource(out, fine, fine1)) throw kr::tool::FileError(out, std::string("cannot be written: ") + std::strerror(errno));
    for (const auto& [name, m, n] : {std::tuple{"/FINEDITHER.pgm", &fine, 128}, std::tuple{"/FINEDITHER1.pgm", &fine1, 120}})
      if (!pgmDir.empty() && !WritePgm(pgmDir + name, *m, n))
        throw kr::tool::FileError(pgmDir + name, std::string("cannot be written: ") + std::strerror(errno));
    return 0;
  });
}
