// Whole print jobs through the plug-in's exports, as a host drives them: an RGB
// image of 14173 pixels per row (1 m at 360 dpi) streamed from memory to a
// print file. Reports megapixels per second and the peak resident memory, so
// runs of 2000 and 20000 rows show that memory does not grow with height.
//
//   job_bench [--rows N] [--width W] [--dither D] [--ink-set I] [--dot-style S]
//             [--threads T] [--profile FILE] [--out FILE]
// --threads sets KESTRANE_THREADS for the job (default: the plug-in's, all cores).
// The print file goes into the build folder unless --out names another.
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "roland_cj70.h"

namespace {

struct Api {
  void* H;
  template <typename F>
  F* Get(const char* name) {
    void* p = dlsym(H, name);
    if (!p) {
      std::fprintf(stderr, "job_bench: the plug-in lacks %s\n", name);
      std::exit(2);
    }
    return reinterpret_cast<F*>(p);
  }
};
#define GET(api, name) api.Get<decltype(::name)>(#name)

void Short(std::uint8_t* out, const std::string& s) {
  out[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(out + 1, s.data(), s.size());
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 2000, width = 14173, dither = 0, inkSet = 0, dotStyle = 0;
  std::string profile, out = std::string(KR_BENCH_BUILD_DIR) + "/bench/kr-job-bench.prn";
  std::string plugin = std::string(KR_BENCH_BUILD_DIR) + "/lib/libRoland_CJ70.so";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rows") rows = std::atoi(argv[i + 1]);
    else if (a == "--width") width = std::atoi(argv[i + 1]);
    else if (a == "--dither") dither = std::atoi(argv[i + 1]);
    else if (a == "--profile") profile = argv[i + 1];
    else if (a == "--out") out = argv[i + 1];
    else if (a == "--plugin") plugin = argv[i + 1];
    else if (a == "--ink-set") inkSet = std::atoi(argv[i + 1]);
    else if (a == "--dot-style") dotStyle = std::atoi(argv[i + 1]);
    else if (a == "--threads") setenv("KESTRANE_THREADS", argv[i + 1], 1);
  }
  setenv("KESTRANE_QUIET", "1", 0);
  Api api{dlopen(plugin.c_str(), RTLD_NOW)};
  if (!api.H) {
    std::fprintf(stderr, "job_bench: %s\n", dlerror());
    return 2;
  }
  std::uint8_t s[256];
  Short(s, "0");
  GET(api, Set_Plugin_Datatype)(23, s);
  GET(api, Initialize_Plugin)();
  KRSettingsBlock block;
  GET(api, Get_Plugin_Data)(&block);
  block.DitherType = dither;
  block.InkSet = inkSet;
  block.DotStyle = dotStyle;
  Short(block.OutputFileName, out);
  Short(block.ProfileName, profile);
  GET(api, Set_Plugin_Data)(&block, sizeof block);

  // A smooth image that visits much of the RGB cube, three source rows repeated.
  std::vector<std::uint8_t> ch[3][3];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) {
      ch[v][c].resize(width);
      for (int x = 0; x < width; ++x) ch[v][c][x] = static_cast<std::uint8_t>((x * (c + 1) / 37 + v * 85 + c * 40) & 255);
    }
  std::vector<std::uint8_t> code(width, 0);
  std::uint8_t name[256];
  Short(name, "bench");
  const auto t0 = std::chrono::steady_clock::now();
  if (GET(api, Prepare_PrintJob)(width, rows, width, rows, 1, name)) {
    std::fprintf(stderr, "job_bench: preparation failed\n");
    return 1;
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (GET(api, Plugin_OpenPrinter)() != 0) return 1;
  GET(api, Plugin_StartDoc)(name);
  GET(api, Plugin_StartPage)(1);
  auto printRow = GET(api, Plugin_PrintRow);
  for (int r = 0; r < rows; ++r) {
    const auto& c = ch[(r / 7) % 3];
    if (r % 7 == 0) printRow(c[0].data(), c[1].data(), c[2].data(), code.data(), width, width, -1);
    if (printRow(c[0].data(), c[1].data(), c[2].data(), code.data(), width, width, r)) {
      std::fprintf(stderr, "job_bench: row %d failed\n", r);
      return 1;
    }
  }
  GET(api, Plugin_EndPage)();
  GET(api, Plugin_EndDoc)();
  GET(api, Plugin_ClosePrinter)();
  GET(api, Finalize_PrintJob)();
  const auto t2 = std::chrono::steady_clock::now();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double prep = std::chrono::duration<double>(t1 - t0).count();
  const double job = std::chrono::duration<double>(t2 - t1).count();
  std::printf(
      "{\"width\":%d,\"rows\":%d,\"dither\":%d,\"ink_set\":%d,\"threads\":\"%s\",\"profile\":\"%s\",\"prepare_s\":%.3f,\"rows_s\":%.3f,"
      "\"mpix_per_s_rows\":%.1f,\"mpix_per_s_total\":%.1f,\"peak_rss_mb\":%.1f}\n",
      width, rows, dither, inkSet, getenv("KESTRANE_THREADS") ? getenv("KESTRANE_THREADS") : "all", profile.c_str(), prep, job, static_cast<double>(width) * rows / job / 1e6,
      static_cast<double>(width) * rows / (job + prep) / 1e6, ru.ru_maxrss / 1024.0);
  std::fflush(stdout);
  std::remove(out.c_str());
  dlclose(api.H);  // the host's unloading sequence
  return 0;
}
