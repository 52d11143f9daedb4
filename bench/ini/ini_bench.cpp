// INI sections with many lines (profiles' GBD and SWATCHES sections): reading
// every key of a section and writing them one by one must stay linear in the
// section's size (items = keys); and the CGATS import of a large measurement set.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/ini_file.h"
#ifdef KR_BENCH_ORVANE
#include "cgats.h"
#endif

namespace {

// Keys run from 0 to lines - 1, the same names BM_ReadEveryKey looks up; Section(2) gives [GBD],
// COUNT=2, 0=AAAAAAAA and 1=AAAAAAAA.
std::string Section(int lines) {
  std::string text = "[GBD]\nCOUNT=" + std::to_string(lines) + "\n";
  for (int i = 0; i < lines; ++i) text += std::to_string(i) + "=AAAAAAAA\n";
  return text;
}

void BM_ReadEveryKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Section(n);
  for (auto _ : state) {
    // Parsing is inside the timed loop, so each iteration pays for one parse plus n lookups.
    const kr::IniFile ini = kr::IniFile::FromText(text);
    std::size_t total = 0;
    // Summing the value lengths makes the result depend on each lookup; a key that is not found
    // adds 0 through the empty default.
    for (int i = 0; i < n; ++i) total += ini.ReadString("GBD", std::to_string(i), "").size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// With linear cost items/s stays roughly level across the sizes; quadratic cost would make it fall
// about 100-fold from 1000 to 100000 keys.
BENCHMARK(BM_ReadEveryKey)->Arg(1000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteEveryKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Starting from an empty file in each iteration makes every write add a new key; a reused
    // object would measure overwriting instead.
    kr::IniFile ini = kr::IniFile::FromText("");
    for (int i = 0; i < n; ++i) ini.WriteString("SWATCHES", std::to_string(i), "00,00,00,00,00,00, C,1,1,1");
    benchmark::DoNotOptimize(ini.Text().size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WriteEveryKey)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

#ifdef KR_BENCH_ORVANE
void BM_ImportCgats(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The fixed seed repeats the same measurement set in every run.
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pct(0, 100);
  std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0 0 0 95 0 0\n";
  // Starts at 1 because the header text already holds the no-ink row, giving n rows in all; LAB_L
  // falls between 5 and 95.
  for (int i = 1; i < n; ++i)
    text += std::to_string(pct(rng)) + " " + std::to_string(pct(rng)) + " " + std::to_string(pct(rng)) + " " +
            std::to_string(pct(rng)) + " " + std::to_string(5 + pct(rng) * 0.9) + " 0 0\n";
  text += "END_DATA\n";
  for (auto _ : state) benchmark::DoNotOptimize(kr::orvane::ProfileFromCgats(text, "bench", {}).size());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportCgats)->Arg(50000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
