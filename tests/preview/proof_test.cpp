// kestrane proof: the PNG holds the preview's pixels, as the plug-in renders
// them for the host at the preview's own size.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_source.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "records/setting_codes.h"

namespace fs = std::filesystem;
using namespace kr;

namespace {

std::string BuildDir() { return std::getenv("KR_BUILD_DIR") ? std::getenv("KR_BUILD_DIR") : KR_TEST_BUILD_DIR; }
std::string Chart() { return std::string(KR_TEST_SOURCE_DIR) + "/data/sample-chart.png"; }
// Quotes one argument for the shell that popen starts; the text itself must not contain a single
// quote.
std::string Q(const std::string& s) { return "'" + s + "'"; }

struct CliRun {
  // Stays -1 when the command could not be started or did not exit normally; no case here expects
  // that value.
  int Code = -1;
  std::string Out;
};

class Proof : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    KeptTmp = tmp ? tmp : "";
    Dir = kr::test::UsePrivateJobFolders("kr-proof-");
    // The sample profile where the build made it (not in sanitizer builds).
    const fs::path sample = fs::path(BuildDir()) / "bin" / "Profiles" / "FOGRA39.icc";
    // Without the sample profile, Profile stays empty and the comparison runs without one on both
    // sides. The companion files with the other extensions are copied only if they exist.
    if (fs::exists(sample)) {
      fs::create_directories(Dir / "host" / "Profiles");
      for (const char* ext : {".icc", ".LUT", ".FWD"})
        if (fs::exists(fs::path(sample).replace_extension(ext)))
          fs::copy_file(fs::path(sample).replace_extension(ext), Dir / "host" / "Profiles" / ("FOGRA39" + std::string(ext)));
      Profile = "FOGRA39.icc";
    }
  }
  void TearDown() override {
    fs::remove_all(Dir);
    if (KeptTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", KeptTmp.c_str(), 1);
  }
  CliRun Kestrane(const std::string& args) {
    // Standard error joins the output, so the messages the tests look for are found in Out
    // whichever stream carries them. The pipe is read to its end before pclose, as a child with
    // much output could otherwise block or be cut off.
    FILE* p = ::popen((Q(BuildDir() + "/bin/kestrane") + " " + args + " 2>&1").c_str(), "r");
    CliRun r;
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.Out.append(buf, n);
    const int status = ::pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // The image as B, G, R rows (what the proof reads and writes).
  static std::vector<std::uint8_t> Pixels(const std::string& path, int& w, int& h) {
    auto img = kestrane::OpenImage(path);
    w = img->Width();
    h = img->Height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    std::vector<std::uint8_t> c1(static_cast<std::size_t>(w)), c2(c1.size()), c3(c1.size());
    for (int y = 0; y < h; ++y) {
      // ReadRow takes no row number and delivers the next row at each call, so the rows have to be
      // read from top to bottom.
      img->ReadRow(c1.data(), c2.data(), c3.data());
      for (int x = 0; x < w; ++x) {
        std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * w + x) * 3;
        d[0] = c1[static_cast<std::size_t>(x)];
        d[1] = c2[static_cast<std::size_t>(x)];
        d[2] = c3[static_cast<std::size_t>(x)];
      }
    }
    return out;
  }
  fs::path Dir;
  std::string KeptTmp, Profile;
};

}  // namespace

TEST_F(Proof, ThePngHoldsThePreviewsPixels) {
  const std::string out = (Dir / "proof.png").string();
  // The profile option is left out exactly when the steps below skip ProfileName: the two
  // renderings can only be compared if both use the same profile.
  const CliRun r = Kestrane("proof " + Q(Chart()) + " -o " + Q(out) + (Profile.empty() ? "" : " --profile " + Profile));
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("320 x 240 pixels"), std::string::npos) << r.Out;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> proof = Pixels(out, w, h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);

  // The same steps in this process: the profile with the job's definition,
  // the host's picture, the rendering for the host.
  int cw = 0, ch = 0;
  std::vector<std::uint8_t> chart = Pixels(Chart(), cw, ch);
  // A view on the chart's tightly packed rows: the vector keeps the pixels and must stay unchanged
  // in size while picture is in use.
  const KRBitmap picture{cw, ch, 24, cw * 3, chart.data()};
  Plugin plugin;
  plugin.InitializePlugin();
  if (!Profile.empty()) {
    ASSERT_TRUE(plugin.SetPluginDatatype(setting_code::ProfileName, Profile));
  }
  plugin.LoadProfile();
  plugin.SetPluginPreview(&picture);
  const OwnedBitmap expected = plugin.PreviewForHost(0, 0);
  ASSERT_TRUE(expected);
  int wrong = 0, changed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The bitmap is stepped by its Stride, which may include padding, while the decoded PNG has
      // exactly w * 3 bytes a row.
      const std::uint8_t* e = expected->Bits + static_cast<std::ptrdiff_t>(y) * expected->Stride + x * 3;
      const std::uint8_t* p = proof.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      wrong += e[0] != p[0] || e[1] != p[1] || e[2] != p[2];
      changed += p[0] != p[2];  // colour survives: blue and red differ somewhere
    }
  EXPECT_EQ(wrong, 0);
  // Two equally blank or grey pictures would also match, so more than 1000 of the 320 * 240 =
  // 76800 pixels must differ in blue and red.
  EXPECT_GT(changed, 1000);
}

TEST_F(Proof, BadInputGivesAReasonAndNoFile) {
  struct Case {
    std::string Input, Output;
    int Code;
    std::string Message;
  };
  const std::string repro = std::string(KR_TEST_SOURCE_DIR) + "/tests/tools/repro/";
  const std::string out = (Dir / "x.png").string();
  // A missing input ends with code 2, the other failures with 1. The last case has a good input
  // but an output folder that does not exist.
  const Case cases[] = {
      {repro + "tiff-cmyk-refused.tif", out, 1, "needs an RGB or grey image"},
      {repro + "png-truncated-at-100-bytes.png", out, 1, "damaged PNG file"},
      {repro + "jpeg-sof-65500x65500.jpg", out, 1, "too large for the soft proof"},
      {(Dir / "missing.png").string(), out, 2, "File does not exist"},
      {Chart(), (Dir / "no" / "such" / "x.png").string(), 1, "cannot create the file"},
  };
  for (const Case& c : cases) {
    const CliRun r = Kestrane("proof " + Q(c.Input) + " -o " + Q(c.Output));
    EXPECT_EQ(r.Code, c.Code) << c.Input << ": " << r.Out;
    EXPECT_NE(r.Out.find(c.Message), std::string::npos) << c.Input << ": " << r.Out;
    // The target and its ".part" companion must both be absent, so that a failed run leaves
    // nothing that could be taken for a result.
    EXPECT_FALSE(fs::exists(c.Output)) << c.Input;
    EXPECT_FALSE(fs::exists(c.Output + ".part")) << c.Input;
  }
}
