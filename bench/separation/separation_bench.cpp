// Separation speed: SeparateRow in pixels per second for 4, 6 and 8 inks at
// 14173 pixels; BuildInkTables without a profile and with a fixture profile
// and gamut mapping, on one thread and on several.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "platform/prompts.h"
#include "profile_fixture.h"
#include "records/settings_block.h"
#include "separation/ink_tables.h"
#include "separation/profile_transform.h"
#include "separation/row_separation.h"
#include "separation/table_progress.h"

using namespace kr;

namespace {

// Times two stages apart: turning one row of pixels into ink planes, and building the ink tables
// such a step reads. The row benchmark fills its tables with random bytes, so it needs no table
// build. The build benchmarks share BuildBench, which takes its state from a BuildSetup made
// before the timed loop. Both report items per second, counting pixels for rows and table nodes
// for builds.
constexpr int kRowWidth = 14173;

// A photographic-looking row: smooth gradients with some noise, B, G, R planes.
struct TestRow {
  std::vector<std::uint8_t> Ch[4];
  TestRow() {
    // The fixed seed gives the same noise on each run, so timings compare like with like.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (auto& c : Ch) c.resize(kRowWidth);
    for (int x = 0; x < kRowWidth; ++x) {
      const double t = static_cast<double>(x) / kRowWidth;
      const int v[3] = {static_cast<int>(255 * t), static_cast<int>(128 + 120 * std::sin(9 * t)),
                        static_cast<int>(255 * (1 - t) * (1 - t))};
      // Without the clamp, noise would wrap at the ends: 0 - 6 would be stored as 250. Halfway
      // along the row, t is just under 0.5 and the first and third values are 127 and 63 before
      // noise.
      for (int c = 0; c < 3; ++c) Ch[c][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(v[c] + noise(rng), 0, 255));
      Ch[3][static_cast<std::size_t>(x)] = 0;
    }
  }
};

void BM_SeparateRow(benchmark::State& state) {
  const int inks = static_cast<int>(state.range(0));
  InkTables tables;
  tables.InkCount = inks;
  tables.ColourMode = 0;
  tables.Data.resize(static_cast<std::size_t>(inks) * kInkTableSize);
  std::mt19937 rng(1);
  for (auto& b : tables.Data) b = static_cast<std::uint8_t>(rng());
  RowBuffers rows;
  PrepareRowBuffers(rows, kRowWidth, 10000, inks);
  const InkCurves curves;
  const GcrRecord gcr = StartupWorkingGcr();
  const InkGenerator gen(gcr, curves);
  const TestRow row;
  for (auto _ : state) {
    SeparateRow(rows, tables, gen, 0, row.Ch[0].data(), row.Ch[1].data(), row.Ch[2].data(), row.Ch[3].data(),
                kRowWidth);
    // Together with ClobberMemory this makes the compiler treat the ink planes as read, so the
    // separation can't be dropped as dead work.
    benchmark::DoNotOptimize(rows.InkPlanes[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRowWidth);
}
BENCHMARK(BM_SeparateRow)->Arg(4)->Arg(6)->Arg(8);

// Members are initialised in the order declared, so Colour must stay above Gamut, and Colour,
// Gamut and Gma above Cc, which is built from them.
struct BuildSetup {
  fixture::ScratchFolder Scratch{"bench"};
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  ColourContext Cc{Colour, Gamut, Gma};
  ProfileTransform Transform;
  SettingsBlock Settings{};
  GcrRecord Working = StartupWorkingGcr();
  SeparationFlags Flags;
  NullTableProgress Progress;

  explicit BuildSetup(bool withProfile) {
    SetPrompts(std::make_unique<ScriptedPrompts>());
    Flags.DisableCachedLUT = true;
    ResetGma(Settings.GmaData);
    Settings.GcrSettings = GcrStandard;
    // Without a profile the name keeps its value-initialised state.
    if (withProfile) Settings.ProfileName.Assign(fixture::WriteProfile(Scratch.Profiles));
  }
};

void BuildBench(benchmark::State& state, bool withProfile) {
  const int threads = static_cast<int>(state.range(0));
  BuildSetup s(withProfile);
  InkTables tables;
  const InkTableBuild job{.Settings = s.Settings, .WorkingGcr = s.Working, .Colour = s.Cc,
                          .Transform = s.Transform, .Flags = s.Flags, .Progress = s.Progress,
                          .Threads = threads};
  for (auto _ : state) {
    BuildInkTables(tables, job, 0, 4);
    benchmark::DoNotOptimize(tables.Data.data());
  }
  // The per_node counter below inverts the rate: 10 builds in T seconds give T / (10 *
  // kInkTableSize).
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInkTableSize));
  // Printed as a time per node (for example "1.8us").
  state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kInkTableSize,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuildInkTables_NoProfile(benchmark::State& state) { BuildBench(state, false); }
void BM_BuildInkTables_FixtureProfile(benchmark::State& state) { BuildBench(state, true); }

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the thread
// argument valid. It must stay above the registrations, which read it during start-up.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_BuildInkTables_NoProfile)->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used because CPU time of the calling thread would miss work done on others. On a
// machine with 8 cores, the 8-thread case is registered twice.
BENCHMARK(BM_BuildInkTables_FixtureProfile)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
