// kestrane as a user runs it: the real executable against the real plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
  static std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
  static std::string Chart() { return std::string(KR_TEST_SOURCE_DIR) + "/data/sample-chart.png"; }
  static std::string Repro(const char* name) { return std::string(KR_TEST_SOURCE_DIR) + "/tests/tools/repro/" + name; }
  static fs::path SampleProfile() {
    const char* build = std::getenv("KR_BUILD_DIR");
    return fs::path(build ? build : KR_TEST_BUILD_DIR) / "bin" / "Profiles" / "FOGRA39.icc";
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A small print of the chart: 20 mm wide.
  CliRun PrintChart(const std::string& args) { return Kestrane("print " + Q(Chart()) + " --width-mm 20 " + args); }
  fs::path Dir;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("cannot load the plug-in"), std::string::npos) << r.Out;
}

// Every file that is not a usable printer profile stops the job with the file
// named and the fix, instead of printing a blank page and reporting success.
TEST_F(ToolsKestrane, UnusableProfilesStopTheJobNamingTheFile) {
  std::string icc(132, '\0');
  icc.replace(36, 4, "acsp");
  Write(Dir / "srgb.icc", icc);
  Write(Dir / "chart.ti3", "CTI3\nDESCRIPTOR \"measurements\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n");
  Write(Dir / "uncompiled.icc", "[Profile Info]\nProfile_Desc=new\n[Search Info]\nPRN_Catagory=ROLAND_CJ70\n");
  Write(Dir / "foreign.icc", "[Profile Info]\nProfile_Desc=x\n[Search Info]\nPRN_Catagory=OTHER_PLOTTER\n");
  struct Case {
    std::string File, Says;
  };
  std::vector<Case> cases = {{"srgb.icc", "ICC colour profile"},
                             {"chart.ti3", "import it with orvane import-cgats"},
                             {"uncompiled.icc", "has no lookup table: compile it with orvane"},
                             {"foreign.icc", "OTHER_PLOTTER"},
                             {"missing.icc", "No such file"}};
  if (fs::exists(SampleProfile())) {
    fs::create_directories(Dir / "nolut");
    fs::copy_file(SampleProfile(), Dir / "nolut" / "FOGRA39.icc");
    fs::create_directories(Dir / "short");
    fs::copy_file(SampleProfile(), Dir / "short" / "FOGRA39.icc");
    fs::copy_file(SampleProfile().replace_extension(".LUT"), Dir / "short" / "FOGRA39.LUT");
    fs::resize_file(Dir / "short" / "FOGRA39.LUT", 100000);
    cases.push_back({"nolut/FOGRA39.icc", "FOGRA39.LUT is missing"});
    cases.push_back({"short/FOGRA39.icc", "truncated"});
  }
  for (const Case& c : cases) {
    const fs::path out = Dir / "out.prn";
    const CliRun r = PrintChart("-o " + Q(out) + " --profile " + Q(Dir / c.File));
    EXPECT_EQ(r.Code, 1) << c.File << "\n" << r.Out;
    EXPECT_TRUE(Has(r.Out, (Dir / c.File).string())) << r.Out;
    EXPECT_TRUE(Has(r.Out, c.Says)) << c.File << "\n" << r.Out;
    EXPECT_FALSE(Has(r.Out, " rows in ")) << r.Out;
    fs::remove(out);
  }
  if (fs::exists(SampleProfile())) {
    const CliRun r = PrintChart("-o " + Q(Dir / "good.prn") + " --profile " + Q(SampleProfile()));
    EXPECT_EQ(r.Code, 0) << r.Out;
  }
}

TEST_F(ToolsKestrane, OutputNeverOverwritesAnInputAndTheSummaryNamesIt) {
  fs::copy_file(Chart(), Dir / "victim.png");
  const std::string before = Read(Dir / "victim.png");
  CliRun r = Kestrane("print " + Q(Dir / "victim.png") + " --width-mm 20 -o " + Q(Dir / "victim.png"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, "would overwrite it")) << r.Out;
  EXPECT_EQ(Read(Dir / "victim.png"), before);
  // A hard link is the same file under another name.
  fs::create_hard_link(Dir / "victim.png", Dir / "link.prn");
  r = Kestrane("print " + Q(Dir / "victim.png") + " --width-mm 20 -o " + Q(Dir / "link.prn"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_EQ(Read(Dir / "victim.png"), before);
  // A stored output file that is a folder is refused too.
  fs::create_directories(Dir / "folder.prn");
  ASSERT_EQ(Kestrane("settings set 14 " + Q(Dir / "folder.prn")).Code, 0);
  r = PrintChart("");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, "is a folder")) << r.Out;
  // -o wins over the stored file, and the summary says where the print went.
  r = PrintChart("-o " + Q(Dir / "here.prn"));
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_TRUE(Has(r.Out, "-> " + (Dir / "here.prn").string())) << r.Out;
  EXPECT_GT(fs::file_size(Dir / "here.prn"), 1000u);
  // A FIFO stays a valid destination (so does a printer's device node).
  ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] { piped = Read(Dir / "pipe"); });
  r = PrintChart("-o " + Q(Dir / "pipe"));
  reader.join();
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(piped, Read(Dir / "here.prn"));
}

// Sizes and resolutions the printer cannot do are refused with the figures,
// before anything is written: also images whose header claims a huge size.
TEST_F(ToolsKestrane, RefusesWhatThePrinterCannotPrint) {
  struct Case {
    std::string Args, Says;
    int Code;
  };
  const fs::path out = Dir / "out.prn";
  const std::vector<Case> cases = {
      {"print " + Q(Chart()) + " --width-mm 5000", "5000.0 mm wide", 1},
      {"print " + Q(Chart()) + " --width-mm 20 --resolution 333x777", "no resolution 333x777", 2},
      {"print " + Q(Repro("png-phys-1-pixel-per-metre.png")), "the media is 1320.0 mm wide", 1},
      {"print " + Q(Repro("jpeg-sof-65500x65500.jpg")), "the media is 1320.0 mm wide", 1},
      {"print " + Q(Repro("tiff-tile-16x268435456.tif")), "too large", 1},
      {"print " + Q(Repro("tiff-width-4294967280.tif")), "beyond what can be printed", 1},
  };
  for (const Case& c : cases) {
    const CliRun r = Kestrane(c.Args + " -o " + Q(out));
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Out;
    EXPECT_TRUE(Has(r.Out, c.Says)) << c.Args << "\n" << r.Out;
    EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0) << c.Args;
  }
}

TEST_F(ToolsKestrane, CommandLineManners) {
  CliRun r = Kestrane("--version");
  EXPECT_EQ(r.Code, 0);
  EXPECT_TRUE(Has(r.Out, "kestrane ")) << r.Out;
  r = Kestrane("print --help");
  EXPECT_EQ(r.Code, 0);
  EXPECT_TRUE(Has(r.Out, "--width-mm")) << r.Out;
  // A mistyped option is named with the right one, not taken for an input file.
  r = Kestrane("print " + Q(Chart()) + " --widht-mm 100 -o " + Q(Dir / "x.prn"));
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_TRUE(Has(r.Out, "did you mean --width-mm")) << r.Out;
  EXPECT_FALSE(Has(r.Out, "File does not exist")) << r.Out;
  r = Kestrane("prnt x");
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_TRUE(Has(r.Out, "did you mean print")) << r.Out;
  // A code the plug-in would silently ignore is not reported as stored.
  r = Kestrane("settings set 99 foo");
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_FALSE(Has(r.Out, "true")) << r.Out;
  // A damaged image: "kestrane: FILE: message", the file named once.
  const std::string bad = Repro("png-truncated-at-100-bytes.png");
  r = Kestrane("print " + Q(bad) + " -o " + Q(Dir / "x.prn"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_EQ(r.Out.rfind("kestrane: " + bad + ": ", 0), 0u) << r.Out;
  EXPECT_EQ(r.Out.find(bad), r.Out.rfind(bad)) << r.Out;
}
