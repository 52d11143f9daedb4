// A host that loads the plug-in, prints with it (its Qt application created on
// the way) and then exits without unloading it, or unloads and loads it again:
// both must end cleanly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "roland_cj70.h"

namespace {

namespace fs = std::filesystem;

// KR_BUILD_DIR in the environment takes precedence over the directory compiled into the test.
std::string PluginPath() {
  const char* b = std::getenv("KR_BUILD_DIR");
  return std::string(b ? b : KR_TEST_BUILD_DIR) + "/lib/libRoland_CJ70.so";
}

// Builds a length-prefixed string in 256 zeroed bytes: "job" becomes 3, 'j', 'o', 'b', then zeros.
// The text may have at most 255 characters. A temporary passed to a call lives only until that
// call returns.
std::vector<std::uint8_t> Short(const std::string& s) {
  std::vector<std::uint8_t> v(256, 0);
  v[0] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), v.begin() + 1);
  return v;
}

// Callers take the type from the header with decltype, which does not link the test against the
// plug-in; the address comes from the loaded library.
template <typename F>
F Sym(void* h, const char* name) {
  return reinterpret_cast<F>(::dlsym(h, name));
}

// Loads the library and prints a small job to `out` with a host window set;
// returns the handle (0 on any failure).
void* LoadAndPrint(const std::string& out) {
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of the job.
  void* h = ::dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  Sym<decltype(&Set_Plugin_Datatype)>(h, "Set_Plugin_Datatype")(23, Short("4242").data());
  Sym<decltype(&Initialize_Plugin)>(h, "Initialize_Plugin")();
  Sym<decltype(&Set_Plugin_Datatype)>(h, "Set_Plugin_Datatype")(14, Short(out).data());
  const int w = 40, rows = 12;
  if (Sym<decltype(&Prepare_PrintJob)>(h, "Prepare_PrintJob")(w, rows, w, rows, 1, Short("job").data())) return nullptr;
  if (Sym<decltype(&Plugin_OpenPrinter)>(h, "Plugin_OpenPrinter")() != 0) return nullptr;
  Sym<decltype(&Plugin_StartDoc)>(h, "Plugin_StartDoc")(Short("doc").data());
  Sym<decltype(&Plugin_StartPage)>(h, "Plugin_StartPage")(1);
  std::vector<std::uint8_t> c(w, 120);
  auto row = Sym<decltype(&Plugin_PrintRow)>(h, "Plugin_PrintRow");
  // Each row goes out twice, first with -1 and then with its index, so 12 rows make 24 calls. The
  // same buffer serves all four planes.
  for (int r = 0; r < rows; ++r) {
    row(c.data(), c.data(), c.data(), c.data(), w, w, -1);
    row(c.data(), c.data(), c.data(), c.data(), w, w, r);
  }
  Sym<decltype(&Plugin_EndPage)>(h, "Plugin_EndPage")();
  Sym<decltype(&Plugin_EndDoc)>(h, "Plugin_EndDoc")();
  Sym<decltype(&Plugin_ClosePrinter)>(h, "Plugin_ClosePrinter")();
  Sym<decltype(&Finalize_PrintJob)>(h, "Finalize_PrintJob")();
  return h;
}

// Works in a forked child, so that a crash during exit or unload ends only the child and shows up
// in the raw wait status returned here.
int RunChild(bool reload, const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("KESTRANE_REGISTRY", (dir / "registry.ini").c_str(), 1);
    ::setenv("KESTRANE_HOST_DIR", dir.c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::setenv("KESTRANE_QUIET", "1", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    void* h = LoadAndPrint((dir / "a.prn").string());
    // _Exit skips the exit handlers, so a failed load or print is reported as code 3, or 4 after
    // the reload, without running the shutdown under test.
    if (!h) std::_Exit(3);
    if (reload) {
      // Replaces the "4242" set by LoadAndPrint before the library is closed.
      Sym<decltype(&Set_Plugin_Datatype)>(h, "Set_Plugin_Datatype")(23, Short("0").data());
      ::dlclose(h);
      if (!LoadAndPrint((dir / "b.prn").string())) std::_Exit(4);
    }
    // Unlike _Exit, this runs exit handlers and static destructors with the library still loaded,
    // which is the case being tested.
    std::exit(0);  // without unloading
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(PluginUnload, ExitingWithoutUnloadingAndReloadingEndCleanly) {
  for (bool reload : {false, true}) {
    const fs::path dir = fs::temp_directory_path() / ("kr-unload-" + std::to_string(::getpid()) + (reload ? "-r" : ""));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int status = RunChild(reload, dir);
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << (reload ? "reload" : "exit");
    }
    // A clean exit alone is not enough: the job must have produced output. file_size throws if the
    // file is missing, which also fails the test.
    EXPECT_GT(fs::file_size(dir / "a.prn"), 100u);
    if (reload) {
      EXPECT_GT(fs::file_size(dir / "b.prn"), 100u);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
