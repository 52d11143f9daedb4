// kestrane as a user runs it: the real executable against the real plug-in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int Code;
  std::string Out;
};

class ToolsKestrane : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kr-kestrane-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  CliRun Kestrane(const std::string& args) {
    const char* build = std::getenv("KR_BUILD_DIR");
    const std::string cmd = "KESTRANE_REGISTRY='" + (Dir / "registry.ini").string() + "' '" +
                            std::string(build ? build : KR_TEST_BUILD_DIR) + "/bin/kestrane' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    CliRun r{-1, {}};
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    const int status = ::pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  fs::path Dir;
};

}  // namespace

TEST_F(ToolsKestrane, QueriesAndShowsTheSettings) {
  CliRun r = Kestrane("query --json");
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("\"driver_name\":\"Roland_CJ70\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"media_width_mm\":1320"), std::string::npos) << r.Out;
  r = Kestrane("settings show");
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("UNTITLED"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("360 x 360 dpi"), std::string::npos) << r.Out;
  r = Kestrane("settings show --json");
  EXPECT_NE(r.Out.find("\"record_size\":2240"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"max_ink\":1020"), std::string::npos) << r.Out;
}

TEST_F(ToolsKestrane, SetsAndGetsSettingsThatPersist) {
  CliRun r = Kestrane("settings set 19 1257.6");
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(r.Out, "true\n");
  r = Kestrane("settings get 19");
  EXPECT_EQ(r.Out, "1258\n");
  r = Kestrane("settings set 17 abc");
  EXPECT_NE(r.Code, 0);
  EXPECT_EQ(r.Out, "false\n");
  r = Kestrane("--json settings get 17");
  EXPECT_EQ(r.Out, "{\"code\":17,\"value\":\"360\"}\n");
  r = Kestrane("job-values --json");
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("\"plane_count\":4"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"x_res_times_210\":75600"), std::string::npos) << r.Out;
}

TEST_F(ToolsKestrane, RefusesSomethingThatIsNotADriver) {
  const CliRun r = Kestrane("--plugin /nonexistent/lib.so query");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Out.find("cannot load the plug-in"), std::string::npos) << r.Out;
}
