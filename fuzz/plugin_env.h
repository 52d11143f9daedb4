// The plug-in linked into a fuzz target as a host would call it: a private
// registry, host folder and temporary folder, output to a file, no prompts.
#pragma once

#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "roland_cj70.h"

namespace krfuzz {

struct Short {
  std::uint8_t B[256]{};
  explicit Short(const std::string& s) {
    B[0] = static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255));
    std::copy_n(s.begin(), B[0], B + 1);
  }
};

inline std::string LastError() {
  std::uint8_t b[256];
  Plugin_LastError(b);
  return std::string(reinterpret_cast<char*>(b + 1), b[0]);
}

inline void StartPlugin() {
  const std::string d = ScratchDir().string();
  std::filesystem::create_directories(ScratchDir() / "tmp");
  ::setenv("KESTRANE_REGISTRY", (d + "/registry.ini").c_str(), 1);
  ::setenv("KESTRANE_HOST_DIR", d.c_str(), 1);
  ::setenv("TMPDIR", (d + "/tmp").c_str(), 1);
  ::setenv("KESTRANE_QUIET", "1", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  Set_Plugin_Datatype(23, Short("0").B);
  Initialize_Plugin();
}

}  // namespace krfuzz
