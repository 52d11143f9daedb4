// A private registry file, host folder and temporary folder for the running
// test, so a job in a test never touches the user's own configuration.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kr::test {

// Makes <temp>/<prefix><pid>-<test name>/{host,tmp} afresh, points
// KESTRANE_REGISTRY, KESTRANE_HOST_DIR and TMPDIR there and returns the folder.
inline std::filesystem::path UsePrivateJobFolders(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "host");
  fs::create_directories(dir / "tmp");
  ::setenv("KESTRANE_REGISTRY", (dir / "registry.ini").c_str(), 1);
  ::setenv("KESTRANE_HOST_DIR", (dir / "host").c_str(), 1);
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  return dir;
}

}  // namespace kr::test
