// kestrane as a user runs it: the real executable against the real plug-in.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include "engine/stream_decoder.h"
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
  EXPECT_EQ(r.Out, "{\"code\":17,\"name\":\"x-resolution\",\"value\":\"360\",\"unit\":\"dpi\"}\n");
  r = Kestrane("job-values --json");
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("\"plane_count\":4"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"x_res_times_210\":75600"), std::string::npos) << r.Out;
}

// A setting set by name reads back by name and by its code, through the real
// plug-in and the host's kept copy (each run is a new process).
TEST_F(ToolsKestrane, NamedSettingsRoundTripThroughThePlugin) {
  struct Case {
    std::string Name, Value, ByName;
    std::vector<std::pair<int, std::string>> ByCode;
  };
  const std::string out = (Dir / "named.prn").string();
  const Case cases[] = {
      {"resolution", "720", "720", {{17, "720"}, {18, "720"}}},
      {"resolution", "360x720", "360x720", {{17, "360"}, {18, "720"}}},
      {"x-resolution", "180", "180", {{17, "180"}, {18, "720"}}},
      {"y-resolution", "180", "180", {{18, "180"}}},
      {"page-width", "1257.6", "1258", {{19, "1258"}}},
      {"Page_Height", "500", "500", {{20, "500"}}},
      {"printer-index", "2", "2", {{15, "2"}}},
      {"output-file", out, out, {{14, out}}},
      {"profile", "/nowhere/p.icc", "/nowhere/p.icc", {{10, "/nowhere/p.icc"}}},
      {"17", "1440", "1440", {{17, "1440"}}},
  };
  for (const Case& c : cases) {
    CliRun r = Kestrane("settings set " + c.Name + " " + Q(c.Value));
    EXPECT_EQ(r.Code, 0) << c.Name << ": " << r.Out;
    EXPECT_EQ(r.Out, "true\n") << c.Name;
    EXPECT_EQ(Kestrane("settings get " + c.Name).Out, c.ByName + "\n") << c.Name;
    for (const auto& [code, value] : c.ByCode)
      EXPECT_EQ(Kestrane("settings get " + std::to_string(code)).Out, value + "\n") << c.Name << " " << code;
  }
  // A value the plug-in refuses changes nothing, a pair included.
  for (const char* bad : {"resolution 720xabc", "resolution abc", "y-resolution 7.5", "page-width wide"}) {
    const CliRun r = Kestrane(std::string("settings set ") + bad);
    EXPECT_EQ(r.Code, 1) << bad << ": " << r.Out;
    EXPECT_EQ(r.Out, "false\n") << bad;
  }
  EXPECT_EQ(Kestrane("settings get resolution").Out, "1440x180\n");
  EXPECT_EQ(Kestrane("settings get page-width").Out, "1258\n");
  CliRun r = Kestrane("--json settings get resolution");
  EXPECT_EQ(r.Out, "{\"codes\":[17,18],\"name\":\"resolution\",\"value\":\"1440x180\",\"unit\":\"dpi\"}\n");
  r = Kestrane("--json settings set page-height 0");
  EXPECT_EQ(r.Out, "{\"code\":20,\"name\":\"page-height\",\"value\":\"0\",\"result\":true}\n");
}

// Unknown names and codes, the host's own code and a setting that cannot be
// read back: exit 2 with the list (and the likely name), never "true", nothing changed.
TEST_F(ToolsKestrane, UnknownSettingsAreRefusedWithTheList) {
  struct Case {
    std::string Args, Says;
  };
  const Case cases[] = {
      {"settings set resolutoin 720", "did you mean resolution?"},
      {"settings get pagewidth", "did you mean page-width?"},
      {"settings set dither 2", "unknown setting \"dither\""},
      {"settings get 99", "unknown setting code 99"},
      {"settings set 12 720", "unknown setting code 12"},
      {"settings set host-window 720", "host's own window"},
      {"settings get 23", "host's own window"},
      {"settings get rendering-intent", "can only be set"},
      {"settings get 21", "can only be set"},
  };
  for (const Case& c : cases) {
    const CliRun r = Kestrane(c.Args);
    EXPECT_EQ(r.Code, 2) << c.Args << ": " << r.Out;
    EXPECT_TRUE(Has(r.Out, c.Says)) << c.Args << ": " << r.Out;
    EXPECT_FALSE(Has(r.Out, "true")) << c.Args << ": " << r.Out;
    if (c.Says.rfind("can only", 0) != 0) {
      EXPECT_TRUE(Has(r.Out, "known settings: resolution (17 and 18), profile (10)")) << c.Args << ": " << r.Out;
    }
  }
  EXPECT_EQ(Kestrane("settings get resolution").Out, "360\n");
  // Set by name is still accepted for a code that can only be set.
  EXPECT_EQ(Kestrane("settings set rendering-intent 0").Out, "true\n");
}

// Each process loads the settings' profile afresh: an intent set from the
// command line picks that profile's definition (true and unchanged before).
TEST_F(ToolsKestrane, RenderingIntentPicksTheSettingsProfilesDefinition) {
  if (!fs::exists(SampleProfile())) GTEST_SKIP() << "this build compiles no sample profile";
  ASSERT_EQ(Kestrane("settings set profile " + Q(SampleProfile())).Out, "true\n");
  struct Case {
    const char* Intent;
    const char* Shows;
  };
  for (const Case& c : {Case{"2", "GMA:              \"Saturation\", intent 2, method 1"},
                        Case{"1", "GMA:              \"Acurate\", intent 1"},
                        Case{"3", "GMA:              \"Photo\", intent 3"}}) {
    EXPECT_EQ(Kestrane(std::string("settings set rendering-intent ") + c.Intent).Out, "true\n") << c.Intent;
    const CliRun r = Kestrane("settings show");
    EXPECT_TRUE(Has(r.Out, c.Shows)) << c.Intent << ": " << r.Out;
  }
}

TEST_F(ToolsKestrane, SettingsShowListsNamesCodesAndUnits) {
  ASSERT_EQ(Kestrane("settings set 19 600").Code, 0);
  CliRun r = Kestrane("settings show");
  ASSERT_EQ(r.Code, 0) << r.Out;
  for (const char* line : {"  resolution        17+18  360 dpi\n", "  x-resolution      17     360 dpi\n",
                           "  page-width        19     600 mm\n", "  page-height       20     0 mm\n",
                           "  printer-index     15     -1\n", "  output-file       14     (empty)\n",
                           "  rendering-intent  21     (set only)\n"})
    EXPECT_TRUE(Has(r.Out, line)) << line << r.Out;
  EXPECT_FALSE(Has(r.Out, "host-window")) << r.Out;
  r = Kestrane("settings show --json");
  ASSERT_EQ(r.Code, 0) << r.Out;
  for (const char* item : {"{\"codes\":[17,18],\"name\":\"resolution\",\"unit\":\"dpi\",\"value\":\"360\"}",
                           "{\"code\":19,\"name\":\"page-width\",\"unit\":\"mm\",\"value\":\"600\"}",
                           "{\"code\":21,\"name\":\"rendering-intent\",\"unit\":\"\"}"})
    EXPECT_TRUE(Has(r.Out, item)) << item << r.Out;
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
  // Device nodes too; a device that fails says so.
  EXPECT_EQ(PrintChart("-o /dev/null").Code, 0);
  r = PrintChart("-o /dev/full");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, "No space left on device")) << r.Out;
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
  EXPECT_TRUE(Has(r.Out, "did you mean the command print")) << r.Out;
  // A code the plug-in would silently ignore is not reported as stored.
  r = Kestrane("settings set 99 foo");
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_FALSE(Has(r.Out, "true")) << r.Out;
  // A damaged image: "kestrane: FILE: message", the file named once.
  const std::string bad = Repro("png-truncated-at-100-bytes.png");
  r = Kestrane("print " + Q(bad) + " -o " + Q(Dir / "x.prn"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, "kestrane: " + bad + ": damaged PNG file")) << r.Out;
  EXPECT_EQ(r.Out.find(bad), r.Out.rfind(bad)) << r.Out;
}

TEST_F(ToolsKestrane, ParallelSettingChangesAreAllKeptInAPrivateFile) {
  // Four processes change four settings ten times each at once: every last
  // value survives (the host's copy is read, changed and written under the
  // registry's lock through a temporary file of its own).
  const char* build = std::getenv("KR_BUILD_DIR");
  const std::string tool = std::string(build ? build : KR_TEST_BUILD_DIR) + "/bin/kestrane";
  const std::string cmd = "export KESTRANE_REGISTRY='" + (Dir / "registry.ini").string() + "'; for c in 17 18 19 20; do (for i in 1 2 3 4 5 6 7 8 9 10; do '" +
                          tool + "' settings set $c $((1000 + c * 20 + i)) >/dev/null || echo FAILED; done) & done; wait";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[256];
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  EXPECT_EQ(out, "");
  for (int code : {17, 18, 19, 20}) {
    const CliRun r = Kestrane("settings get " + std::to_string(code));
    EXPECT_EQ(r.Out, std::to_string(1000 + code * 20 + 10) + "\n") << code;
  }
  const fs::path host = Dir / "kestrane-host-settings.bin";
  ASSERT_TRUE(fs::exists(host));
  EXPECT_EQ(fs::status(host).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& e : fs::directory_iterator(Dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ToolsKestrane, ASettingThatCannotBeKeptIsAnErrorNotTrue) {
  fs::create_directories(Dir / "kestrane-host-settings.bin" / "in-the-way");
  const CliRun r = Kestrane("settings set 17 720");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_FALSE(Has(r.Out, "true")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "kestrane-host-settings.bin")) << r.Out;
}

namespace {

// An 8-bit RGB PNG of one colour, with an embedded ICC profile when given.
void WriteFlatPng(const fs::path& path, int w, int h, const std::uint8_t rgb[3], const std::string& icc) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!icc.empty())
    png_set_iCCP(png, info, "icc", 0, reinterpret_cast<png_const_bytep>(icc.data()), static_cast<png_uint_32>(icc.size()));
  png_set_pHYs(png, info, 3937, 3937, PNG_RESOLUTION_METER);  // 100 dpi
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int x = 0; x < w; ++x) std::copy(rgb, rgb + 3, row.begin() + x * 3);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The numbers of a JSON array field, e.g. "coverage_percent".
std::vector<double> JsonNumbers(const std::string& json, const std::string& key) {
  std::vector<double> v;
  std::size_t at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) return v;
  at = json.find('[', at) + 1;
  const std::size_t end = json.find(']', at);
  std::string list = json.substr(at, end - at);
  for (std::size_t p = 0; p < list.size();) {
    std::size_t q = list.find(',', p);
    if (q == std::string::npos) q = list.size();
    v.push_back(std::stod(list.substr(p, q - p)));
    p = q + 1;
  }
  return v;
}

}  // namespace

// An Adobe RGB photo keeps its saturated green: read through its embedded
// profile, the green prints with more of its own inks and less of the
// opposing ones than the same pixels read as sRGB.
TEST_F(ToolsKestrane, EmbeddedAdobeRgbProfileKeepsTheGreen) {
  const fs::path adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (!fs::exists(adobe) || !fs::exists(SampleProfile())) GTEST_SKIP() << "needs icc-profiles-free and the sample profile";
  const std::uint8_t green[3] = {0, 255, 0};
  WriteFlatPng(Dir / "green.png", 40, 20, green, Read(adobe));
  const std::string common = " --profile " + Q(SampleProfile()) + " --json -o ";
  CliRun managed = Kestrane("print " + Q(Dir / "green.png") + common + Q(Dir / "a.prn"));
  ASSERT_EQ(managed.Code, 0) << managed.Out;
  CliRun plain = Kestrane("print " + Q(Dir / "green.png") + " --ignore-embedded" + common + Q(Dir / "s.prn"));
  ASSERT_EQ(plain.Code, 0) << plain.Out;
  EXPECT_TRUE(Has(managed.Out, "\"source_profile\":\"embedded: ")) << managed.Out;
  EXPECT_TRUE(Has(plain.Out, "\"source_profile\":\"none\"")) << plain.Out;
  const auto a = JsonNumbers(managed.Out, "coverage_percent"), s = JsonNumbers(plain.Out, "coverage_percent");
  ASSERT_EQ(a.size(), 4u) << managed.Out;
  ASSERT_EQ(s.size(), 4u) << plain.Out;
  // Planes K, C, M, Y: a green's own inks are cyan and yellow.
  EXPECT_GT(a[1] + a[3], s[1] + s[3] + 4) << managed.Out << "\n" << plain.Out;
  EXPECT_LE(a[0] + a[2], s[0] + s[2] + 0.5) << managed.Out << "\n" << plain.Out;
  // The same holds against the pixels converted as sRGB by the same path.
  const fs::path srgb = "/usr/share/color/icc/sRGB.icc";
  if (fs::exists(srgb)) {
    CliRun viaSrgb = Kestrane("print " + Q(Dir / "green.png") + " --source-profile " + Q(srgb) + common +
                              Q(Dir / "r.prn"));
    ASSERT_EQ(viaSrgb.Code, 0) << viaSrgb.Out;
    const auto r = JsonNumbers(viaSrgb.Out, "coverage_percent");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_GT(a[1] + a[3], r[1] + r[3] + 4) << managed.Out << "\n" << viaSrgb.Out;
    EXPECT_LE(a[0] + a[2], r[0] + r[2] + 0.5) << managed.Out << "\n" << viaSrgb.Out;
  }
}

namespace {

struct TiffPage {
  int Width, Height, Spp, Photometric;
  std::vector<std::uint8_t> Pixel;  // one pixel, repeated
  std::string Icc;
};

void WriteTiff(const fs::path& path, const std::vector<TiffPage>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.Spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.Photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    if (pages.size() > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (!p.Icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(p.Icc.size()), p.Icc.data());
    std::vector<std::uint8_t> row;
    for (int x = 0; x < p.Width; ++x) row.insert(row.end(), p.Pixel.begin(), p.Pixel.end());
    for (int y = 0; y < p.Height; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

}  // namespace

// CMYK prints (through the bundled characterisation when the file has no
// profile), every page of a TIFF prints as its own page, and a damaged
// embedded profile is set aside with a warning instead of a blank print.
TEST_F(ToolsKestrane, CmykPagesAndDamagedProfiles) {
  if (!fs::exists(SampleProfile())) GTEST_SKIP() << "needs the sample profile";
  const std::string job = " --profile " + Q(SampleProfile()) + " --json -o ";
  WriteTiff(Dir / "cmyk.tif", {{30, 10, 4, PHOTOMETRIC_SEPARATED, {0, 200, 200, 0}, {}}});
  CliRun r = Kestrane("print " + Q(Dir / "cmyk.tif") + job + Q(Dir / "cmyk.prn"));
  const fs::path bundled = fs::path(SampleProfile()).parent_path().parent_path() / "ColourSpaces" / "FOGRA39L.icc";
  std::vector<double> cover;
  if (fs::exists(bundled)) {
    ASSERT_EQ(r.Code, 0) << r.Out;
    EXPECT_TRUE(Has(r.Out, "\"source_profile\":\"FOGRA39 (bundled)")) << r.Out;
    cover = JsonNumbers(r.Out, "coverage_percent");
    ASSERT_EQ(cover.size(), 4u) << r.Out;
    EXPECT_GT(cover[2], 20) << r.Out;  // magenta and yellow: a red
    EXPECT_GT(cover[3], 20) << r.Out;
    EXPECT_LT(cover[1], cover[2]) << r.Out;
  } else {
    EXPECT_EQ(r.Code, 1) << r.Out;
    EXPECT_TRUE(Has(r.Out, "needs a colour profile")) << r.Out;
  }
  if (fs::exists(bundled)) {
    // CMYK with its own profile embedded goes through that one.
    WriteTiff(Dir / "cmyk-tagged.tif", {{30, 10, 4, PHOTOMETRIC_SEPARATED, {0, 200, 200, 0}, Read(bundled)}});
    r = Kestrane("print " + Q(Dir / "cmyk-tagged.tif") + job + Q(Dir / "ct.prn"));
    ASSERT_EQ(r.Code, 0) << r.Out;
    EXPECT_TRUE(Has(r.Out, "\"source_profile\":\"embedded: ")) << r.Out;
    EXPECT_EQ(JsonNumbers(r.Out, "coverage_percent"), cover) << r.Out;  // the same characterisation: the same ink
  }
  // Three pages of different colours and sizes: three print files, each its page.
  WriteTiff(Dir / "three.tif", {{20, 8, 3, PHOTOMETRIC_RGB, {255, 0, 0}, {}},
                                {24, 6, 3, PHOTOMETRIC_RGB, {0, 0, 255}, {}},
                                {16, 4, 1, PHOTOMETRIC_MINISBLACK, {40}, {}}});
  r = Kestrane("print " + Q(Dir / "three.tif") + job + Q(Dir / "three.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_TRUE(Has(r.Out, "\"page\":" + std::to_string(k))) << r.Out;
    EXPECT_TRUE(fs::exists(Dir / ("three-" + std::to_string(k) + ".prn"))) << k;
  }
  EXPECT_FALSE(fs::exists(Dir / "three-4.prn"));
  // A damaged embedded profile: a warning naming the file, and the print still has ink.
  // A well-formed header without a single tag: nothing to convert with.
  std::string broken(132, '\0');
  broken[3] = static_cast<char>(132);
  broken.replace(8, 4, std::string("\x02\x10\x00\x00", 4));
  broken.replace(12, 4, "mntr");
  broken.replace(16, 4, "RGB ");
  broken.replace(20, 4, "XYZ ");
  broken.replace(36, 4, "acsp");
  broken.replace(68, 12, std::string("\x00\x00\xf6\xd6\x00\x01\x00\x00\x00\x00\xd3\x2d", 12));
  const std::uint8_t green[3] = {0, 160, 0};
  WriteFlatPng(Dir / "broken.png", 30, 10, green, broken);
  r = Kestrane("print " + Q(Dir / "broken.png") + " --profile " + Q(SampleProfile()) + " -o " + Q(Dir / "b.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_TRUE(Has(r.Out, (Dir / "broken.png").string() + ": the embedded colour profile is ignored")) << r.Out;
  r = Kestrane("print " + Q(Dir / "broken.png") + job + Q(Dir / "b.prn"));
  const auto ink = JsonNumbers(r.Out, "coverage_percent");
  ASSERT_EQ(ink.size(), 4u) << r.Out;
  EXPECT_GT(ink[1] + ink[3], 20) << r.Out;
  // A source profile that does not fit the image is refused, naming it.
  r = Kestrane("print " + Q(Dir / "cmyk.tif") + " --source-profile " + Q(Dir / "broken.png") + " -o " + Q(Dir / "x.prn"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, (Dir / "broken.png").string())) << r.Out;
  // CIELab needs no profile; RGB TIFF with an embedded profile is converted through it.
  WriteTiff(Dir / "lab.tif", {{20, 6, 3, PHOTOMETRIC_CIELAB, {50, 40, 216}, {}}});
  r = Kestrane("print " + Q(Dir / "lab.tif") + job + Q(Dir / "lab.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_TRUE(Has(r.Out, "\"colour_mode\":2")) << r.Out;
  if (fs::exists("/usr/share/color/icc/sRGB.icc")) {
    r = Kestrane("print " + Q(Dir / "lab.tif") + " --source-profile /usr/share/color/icc/sRGB.icc" + job + Q(Dir / "lab.prn"));
    ASSERT_EQ(r.Code, 0) << r.Out;
    EXPECT_TRUE(Has(r.Out, "CIELab needs no source profile")) << r.Out;
  }
  if (fs::exists("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")) {
    WriteTiff(Dir / "tagged.tif",
              {{20, 6, 3, PHOTOMETRIC_RGB, {0, 255, 0}, Read("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")}});
    r = Kestrane("print " + Q(Dir / "tagged.tif") + job + Q(Dir / "tagged.prn"));
    ASSERT_EQ(r.Code, 0) << r.Out;
    EXPECT_TRUE(Has(r.Out, "Adobe RGB")) << r.Out;
  }
}

// The number after "key": in each job of a JSON summary.
std::vector<long long> JsonFields(const std::string& json, const std::string& key) {
  std::vector<long long> v;
  for (std::size_t at = json.find("\"" + key + "\":"); at != std::string::npos;
       at = json.find("\"" + key + "\":", at + 1))
    v.push_back(std::stoll(json.substr(at + key.size() + 3)));
  return v;
}

// Roll-media layout: a 40 x 20 pixel image at 100 dpi is 144 x 72 printer pixels at 360 dpi.
// The settings name a profile that is not there: the plug-in separates RGB
// without one (after its warning), but CIELab only through a profile, so a
// CIELab image is refused, naming the profile, instead of a blank print that
// looks successful.
TEST_F(ToolsKestrane, ACielabImageWithoutItsPrinterProfileIsRefused) {
  ASSERT_EQ(Kestrane("settings set profile " + Q(Dir / "gone.icc")).Code, 0);
  WriteTiff(Dir / "lab.tif", {{20, 6, 3, PHOTOMETRIC_CIELAB, {50, 40, 216}, {}}});
  CliRun r = Kestrane("print " + Q(Dir / "lab.tif") + " -o " + Q(Dir / "lab.prn"));
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_TRUE(Has(r.Out, "a CIELab image needs a printer profile")) << r.Out;
  EXPECT_TRUE(Has(r.Out, (Dir / "gone.icc").string())) << r.Out;
  EXPECT_FALSE(fs::exists(Dir / "lab.prn"));
  WriteTiff(Dir / "rgb.tif", {{20, 6, 3, PHOTOMETRIC_RGB, {200, 40, 30}, {}}});
  r = Kestrane("print " + Q(Dir / "rgb.tif") + " --json -o " + Q(Dir / "rgb.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  const auto ink = JsonNumbers(r.Out, "coverage_percent");
  ASSERT_EQ(ink.size(), 4u) << r.Out;
  EXPECT_GT(ink[2] + ink[3], 20) << r.Out;
}

TEST_F(ToolsKestrane, LayoutTurnsPlacesRepeatsAndTiles) {
  const std::uint8_t red[3] = {220, 30, 30};
  WriteFlatPng(Dir / "r.png", 40, 20, red, {});
  const std::string in = "print " + Q(Dir / "r.png") + " --json ";
  struct Case {
    std::string Args;
    std::vector<long long> Widths, Rows;
  };
  const std::vector<Case> cases = {
      {"", {144}, {72}},
      {"--rotate 90", {72}, {144}},
      {"--rotate 180", {144}, {72}},
      {"--rotate 270", {72}, {144}},
      {"--offset-mm 10", {144 + 142}, {72}},
      {"--copies 3", {144}, {216}},
      {"--resolution 180x180 --fit-width", {9354}, {4677}},
      {"--tile-width-mm 4 --overlap-mm 1", {57, 57, 57, 15}, {72, 72, 72, 72}},
  };
  for (const Case& c : cases) {
    const CliRun r = Kestrane(in + c.Args + " -o " + Q(Dir / "out.prn"));
    ASSERT_EQ(r.Code, 0) << c.Args << "\n" << r.Out;
    EXPECT_EQ(JsonFields(r.Out, "width"), c.Widths) << c.Args << "\n" << r.Out;
    EXPECT_EQ(JsonFields(r.Out, "rows"), c.Rows) << c.Args << "\n" << r.Out;
  }
  EXPECT_TRUE(fs::exists(Dir / "out-4.prn"));  // the panels, one print each
  // The offset is white paper on the left, the image after it.
  ASSERT_EQ(Kestrane(in + "--offset-mm 10 -o " + Q(Dir / "off.prn")).Code, 0);
  const std::string bytes = Read(Dir / "off.prn");
  const kr::DecodedStream d = kr::DecodeStream(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  int left = 0, right = 0;
  for (int plane = 0; plane < d.Planes; ++plane) {
    const auto levels = kr::UnpackLevels(d.PlaneRow(30, plane), 1, d.Width());
    for (std::int64_t x = 0; x < d.Width(); ++x) (x < 140 ? left : right) += levels[x] != 0;
  }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 100);
  // Each refusal says why, and nothing is printed.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--copies 0", "--copies must be at least 1"},
      {"--tile-width-mm 0", "--tile-width-mm must be more than 0"},
      {"--tile-width-mm 5 --overlap-mm 6", "must be less than --tile-width-mm"},
      {"--rotate 45", "--rotate takes 90, 180 or 270"},
      {"--fit-width --width-mm 100", "either --fit-width or --width-mm"},
  };
  for (const auto& [args, says] : refused) {
    const CliRun r = Kestrane(in + args + " -o " + Q(Dir / "no.prn"));
    EXPECT_EQ(r.Code, 2) << args << "\n" << r.Out;
    EXPECT_TRUE(Has(r.Out, says)) << args << "\n" << r.Out;
    EXPECT_FALSE(fs::exists(Dir / "no.prn")) << args;
  }
  // Turning a page holds it in memory: one of 10^6 x 10^6 pixels is refused before anything is read.
  const CliRun huge = Kestrane("print " + Q(Repro("png-1e6x1e6-truncated-idat.png")) + " --rotate 90 --width-mm 100 -o " +
                               Q(Dir / "no.prn"));
  EXPECT_EQ(huge.Code, 1) << huge.Out;
  EXPECT_TRUE(Has(huge.Out, "too large to rotate")) << huge.Out;
}

// The profile folder listed, compiled or not; a print without a profile in
// the settings uses the sample profile and says so once.
TEST_F(ToolsKestrane, ProfilesAreListedAndTheSampleIsUsedWhenNoneIsSet) {
  if (!fs::exists(SampleProfile())) GTEST_SKIP() << "needs the sample profile";
  fs::create_directories(Dir / "host" / "Profiles");
  fs::copy_file(SampleProfile(), Dir / "host" / "Profiles" / "FOGRA39.icc");
  fs::copy_file(fs::path(SampleProfile()).replace_extension(".LUT"), Dir / "host" / "Profiles" / "FOGRA39.LUT");
  Write(Dir / "host" / "Profiles" / "New.icc", "[Profile Info]\nProfile_Desc=new\n[Search Info]\nPRN_Catagory=ROLAND_CJ70\n");
  const std::string host = "KESTRANE_HOST_DIR=" + Q(Dir / "host") + " ";
  auto run = [&](const std::string& args) {
    const char* build = std::getenv("KR_BUILD_DIR");
    const std::string cmd = host + "KESTRANE_REGISTRY='" + (Dir / "registry.ini").string() + "' '" +
                            std::string(build ? build : KR_TEST_BUILD_DIR) + "/bin/kestrane' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    CliRun r{-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    const int status = ::pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  };
  CliRun r = run("profiles --json");
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_TRUE(Has(r.Out, "{\"name\":\"FOGRA39.icc\",\"description\":\"FOGRA39 coated offset (sample)\",\"printer\":"
                         "\"ROLAND_CJ70\",\"media\":\"Coated Art Paper\",\"ink_set\":\"CMYK\",\"ink_set_number\":0,"
                         "\"resolution\":360,\"compiled\":true,\"gbd\":true}")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "\"name\":\"New.icc\"")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "\"compiled\":false,\"gbd\":false,\"problem\":")) << r.Out;
  r = run("profiles");
  EXPECT_TRUE(Has(r.Out, "New.icc\tROLAND_CJ70\t?\t?\t? dpi\tnot compiled\tno GBD")) << r.Out;
  // Two inputs, one notice; no "No Profile selected!" warning.
  fs::copy_file(Chart(), Dir / "second.png");
  r = run("print " + Q(Chart()) + " " + Q(Dir / "second.png") + " --width-mm 20 -o " + Q(Dir));
  ASSERT_EQ(r.Code, 0) << r.Out;
  const std::string notice = "printing with the sample profile";
  EXPECT_TRUE(Has(r.Out, notice)) << r.Out;
  EXPECT_EQ(r.Out.find(notice), r.Out.rfind(notice)) << r.Out;
  EXPECT_FALSE(Has(r.Out, "No Profile selected")) << r.Out;
}

// A bare --profile name that is no file in the working folder is looked up in
// the profile folder, also with ".icc" added; a working-folder file wins.
TEST_F(ToolsKestrane, BareProfileNamesAreFoundInTheProfileFolder) {
  if (!fs::exists(SampleProfile())) GTEST_SKIP() << "needs the sample profile";
  const fs::path profiles = Dir / "host" / "Profiles", work = Dir / "work";
  fs::create_directories(profiles);
  fs::create_directories(work);
  const fs::path lut = fs::path(SampleProfile()).replace_extension(".LUT");
  fs::copy_file(SampleProfile(), profiles / "FOGRA39.icc");
  fs::copy_file(lut, profiles / "FOGRA39.LUT");
  // Mine.icc: a usable copy in the working folder, not a profile in the profile folder.
  fs::copy_file(SampleProfile(), work / "Mine.icc");
  fs::copy_file(lut, work / "FOGRA39.LUT");  // the name the profile gives its table
  Write(profiles / "Mine.icc", "not a profile\n");
  struct Case {
    std::string Profile;
    int Code;
    std::string Says;
  };
  const std::vector<Case> cases = {
      {"FOGRA39.icc", 0, " rows in "},
      {"FOGRA39", 0, " rows in "},
      {"Mine.icc", 0, " rows in "},
      {"Mine", 1, (profiles / "Mine.icc").string()},
      {"Nowhere", 1, "Nowhere: no such profile; tried " + (work / "Nowhere").string()},
      {"Nowhere", 1, (profiles / "Nowhere.icc").string()},
      {"sub/FOGRA39.icc", 1, "sub/FOGRA39.icc: cannot use this profile"},
  };
  const char* build = std::getenv("KR_BUILD_DIR");
  for (const Case& c : cases) {
    const std::string cmd = "cd " + Q(work) + " && KESTRANE_HOST_DIR=" + Q(Dir / "host") + " KESTRANE_REGISTRY=" +
                            Q(Dir / "registry.ini") + " '" + std::string(build ? build : KR_TEST_BUILD_DIR) +
                            "/bin/kestrane' print " + Q(Chart()) + " --width-mm 20 -o " + Q(Dir / "out.prn") +
                            " --profile " + Q(c.Profile) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.Code) << c.Profile << "\n" << out;
    EXPECT_TRUE(Has(out, c.Says)) << c.Profile << "\n" << out;
    EXPECT_EQ(fs::exists(Dir / "out.prn"), c.Code == 0) << c.Profile;
    fs::remove(Dir / "out.prn");
  }
}

TEST_F(ToolsKestrane, ThreadsChangeNoByteOfThePrint) {
  // 300 mm: rows wide enough for the row pipeline.
  const std::string wide = "print " + Q(Chart()) + " --width-mm 300 --height-mm 20 --dither 0 --noise 20 ";
  CliRun r = Kestrane(wide + "--threads 1 -o " + Q(Dir / "one.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  r = Kestrane(wide + "--threads 4 -o " + Q(Dir / "four.prn"));
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_GT(fs::file_size(Dir / "one.prn"), 1000u);
  EXPECT_EQ(Read(Dir / "four.prn"), Read(Dir / "one.prn"));
  r = PrintChart("--threads 0 -o " + Q(Dir / "none.prn"));
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_FALSE(fs::exists(Dir / "none.prn"));
  // The desktop host takes the same option (checked before any window opens).
  r = Kestrane("gui --help");
  EXPECT_TRUE(Has(r.Out, "--threads")) << r.Out;
  r = Kestrane("gui --threads 65");
  EXPECT_EQ(r.Code, 2) << r.Out;
  EXPECT_TRUE(Has(r.Out, "--threads")) << r.Out;
}

// --json's ink coverage is counted by the plug-in as it packs the rows, at the
// job's bit depth: it equals the print file decoded at that depth, also for a
// 2-bit job whose ink keeps to the left of the row (which looks 1-bit).
TEST_F(ToolsKestrane, CoverageIsCountedAtTheJobsBitDepth) {
  // Left 40 % dark cyan, the rest white.
  {
    FILE* f = std::fopen((Dir / "left.png").c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 100, 30, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(300, 255);
    for (int x = 0; x < 40; ++x) row[x * 3] = 0, row[x * 3 + 1] = 90, row[x * 3 + 2] = 110;
    for (int y = 0; y < 30; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  for (const char* threads : {"--threads 1", "--threads 4"})
  for (const char* style : {"0", "3"}) {
    SCOPED_TRACE(std::string("dot style ") + style + ", " + threads);
    const CliRun r = Kestrane("print " + Q(Dir / "left.png") + " --dpi 100 --dot-style " + style + " " + threads +
                              " --json -o " + Q(Dir / "left.prn"));
    ASSERT_EQ(r.Code, 0) << r.Out;
    const auto cover = JsonNumbers(r.Out, "coverage_percent");
    const std::string bytes = Read(Dir / "left.prn");
    const kr::DecodedStream d =
        kr::DecodeStream(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const int bits = std::string(style) == "3" ? 2 : 1;
    const auto dots = kr::CountDots(d, bits);
    ASSERT_EQ(cover.size(), dots.size()) << r.Out;
    const double area = static_cast<double>(d.Width()) * static_cast<double>(d.Rows);
    double total = 0;
    for (std::size_t p = 0; p < dots.size(); ++p) {
      const double want = 100.0 * static_cast<double>(dots[p][1] + dots[p][2] + dots[p][3]) / area;
      EXPECT_NEAR(cover[p], want, 1e-9) << "plane " << p << "\n" << r.Out;
      total += cover[p];
    }
    EXPECT_GT(total, 5) << r.Out;
  }
}
