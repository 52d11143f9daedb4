// The preview behind the plug-in: the instance's palette follows every change
// of CurrentGma, and Set_Plugin_Preview through dlopen as a host calls it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "preview/preview.h"
#include "roland_cj70.h"
#include "test_pictures.h"

using namespace kr;
using kr::test::MakePicture;
using kr::test::SwatchChart;

namespace {

// KR_BUILD_DIR, when set, wins over the path compiled in, so the same test binary can load the
// library of another build folder.
std::string BuildDir() { return std::getenv("KR_BUILD_DIR") ? std::getenv("KR_BUILD_DIR") : KR_TEST_BUILD_DIR; }

double MaxChroma(const PreviewState& p) {
  double m = 0;
  for (const PaletteEntry& e : p.PreviewPalette) m = std::max(m, std::hypot(e.Mapped.A, e.Mapped.B));
  return m;
}

// Private registry, host and temporary folders for the test, removed after it.
class PreviewPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // TearDown puts this value back, so it is read before the private folders are set up. Unset
    // and empty are not told apart: both end as an unset TMPDIR.
    KeptTmp = tmp ? tmp : "";
    Dir = kr::test::UsePrivateJobFolders("kr-preview-");
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    if (KeptTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", KeptTmp.c_str(), 1);
  }
  std::filesystem::path Dir;
  std::string KeptTmp;
};

}  // namespace

TEST_F(PreviewPlugin, PaletteFollowsEveryNewCurrentDefinition) {
  Plugin plugin;
  const OwnedBitmap chart = SwatchChart(32);
  plugin.SetPluginPreview(chart.get());
  // The chart has 4 * 4 * 4 = 64 colours. An empty palette must stop the test here, as the loop
  // over the entries below would pass without comparing anything.
  ASSERT_EQ(plugin.Preview.PreviewPalette.size(), 66u);
  const double plain = MaxChroma(plugin.Preview);

  plugin.Gma.LcMapEnabled = true;
  GmaRecord vivid = plugin.Gma.CurrentGma;
  vivid.Params[3] = 1.0;  // Saturation
  ColourContext cc = plugin.Colours();
  // SetPluginPreview is not called again: the changed chroma has to come from ApplyJobGma
  // refreshing the palette through the context.
  ApplyJobGma(cc, vivid);
  const double raised = MaxChroma(plugin.Preview);
  EXPECT_NE(raised, plain);

  // The raised parameter is kept and only Method changes, so equal Mapped and Source values show
  // that it has no effect under method 2.
  GmaRecord off = vivid;
  off.Method = 2;
  ApplyJobGma(cc, off);
  for (const PaletteEntry& e : plugin.Preview.PreviewPalette) ASSERT_EQ(e.Mapped.A, e.Source.A);

  plugin.FinalizePlugin();
  EXPECT_FALSE(plugin.Preview.HasPreview());
}

TEST_F(PreviewPlugin, AnUnusablePictureLeavesNoPreview) {
  Plugin plugin;
  const OwnedBitmap chart = SwatchChart();
  plugin.SetPluginPreview(chart.get());
  ASSERT_TRUE(plugin.Preview.HasPreview());
  // This copies the header only; its Bits still point into chart. A row of 80 pixels needs 240
  // bytes, so 100 is refused, and the preview set before is dropped instead of kept.
  KRBitmap shortRows = *chart;
  shortRows.Stride = 100;
  EXPECT_THROW(plugin.SetPluginPreview(&shortRows), Error);
  EXPECT_FALSE(plugin.Preview.HasPreview());
  EXPECT_THROW(plugin.SetPluginPreview(nullptr), Error);
}

TEST_F(PreviewPlugin, SetPluginPreviewThroughTheExport) {
  void* lib = ::dlopen((BuildDir() + "/lib/libRoland_CJ70.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  // decltype uses only the type of the declared function; the address called is the one dlsym
  // finds in the loaded library.
  auto* setPreview = reinterpret_cast<decltype(&::Set_Plugin_Preview)>(::dlsym(lib, "Set_Plugin_Preview"));
  auto* lastError = reinterpret_cast<decltype(&::Plugin_LastError)>(::dlsym(lib, "Plugin_LastError"));
  auto* finalize = reinterpret_cast<decltype(&::Finalize_Plugin)>(::dlsym(lib, "Finalize_Plugin"));
  ASSERT_TRUE(setPreview && lastError && finalize);
  auto error = [&] {
    // A length byte followed by at most 255 characters fits these 256 bytes exactly.
    std::uint8_t buf[256];
    lastError(buf);
    return std::string(reinterpret_cast<const char*>(buf + 1), buf[0]);
  };
  auto colour = [](int x, int y) { return Rgb8{x % 256, y % 256, (x * y) % 256}; };
  struct Good {
    std::int32_t W, H, Bpp;
  };
  for (const Good& g : {Good{1, 1, 24}, Good{1, 1, 32}, Good{1, 20000, 24}, Good{20000, 1, 32}, Good{640, 480, 32}}) {
    const OwnedBitmap pic = MakePicture(g.W, g.H, g.Bpp, colour, 1);
    setPreview(pic.get());
    EXPECT_EQ(error(), "") << g.W << " x " << g.H << " x " << g.Bpp;
  }
  setPreview(nullptr);
  EXPECT_NE(error(), "");
  const OwnedBitmap pic = MakePicture(8, 8, 32, colour);
  // The 24-bit case follows refused ones, so its empty error shows that a success clears the last
  // message. At 48 and 64 bits the 32-byte rows are also too short, yet the depth must be the
  // reason reported.
  for (std::int32_t bpp : {0, 1, 4, 8, 15, 16, 24, 48, 64, -32}) {
    KRBitmap b = *pic;
    b.BitsPerPixel = bpp;
    setPreview(&b);
    // 24 bits would read rows of 24 bytes: the 32 here are enough.
    if (bpp == 24)
      EXPECT_EQ(error(), "");
    else
      EXPECT_NE(error().find("bits per pixel"), std::string::npos) << bpp;
  }
  KRBitmap shortRows = *pic;
  shortRows.Stride = 31;
  setPreview(&shortRows);
  EXPECT_NE(error().find("shorter than its width"), std::string::npos);
  KRBitmap noBits = *pic;
  noBits.Bits = nullptr;
  setPreview(&noBits);
  EXPECT_NE(error(), "");
  finalize();
  EXPECT_EQ(error(), "");
  ::dlclose(lib);
}

TEST_F(PreviewPlugin, PreviewForTheHostUsesTheJobsDefinition) {
  Plugin plugin;
  EXPECT_FALSE(plugin.PreviewForHost(0, 0));  // no picture yet
  const OwnedBitmap chart = SwatchChart();
  plugin.SetPluginPreview(chart.get());
  plugin.Gma.LcMapEnabled = true;
  // Only the job's settings get the raised parameter. CurrentGma takes it over during
  // PreviewForHost, which is why it is checked after that call.
  plugin.Settings.GmaData = plugin.Gma.CurrentGma;
  plugin.Settings.GmaData.Params[3] = 1.0;  // Saturation
  const OwnedBitmap own = plugin.PreviewForHost(0, 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(plugin.Gma.CurrentGma.Params[3], 1.0);
  EXPECT_EQ(own->Width, 80);
  EXPECT_EQ(own->Height, 320);
  const OwnedBitmap again = RenderPreview(plugin.Preview, 0, 0);
  EXPECT_EQ(std::memcmp(own->Bits, again->Bits, static_cast<std::size_t>(own->Stride) * own->Height), 0);
  // Zero keeps the preview's own size on that side alone: the height stays 320 and does not shrink
  // in proportion to the width.
  const OwnedBitmap small = plugin.PreviewForHost(40, 0);
  EXPECT_EQ(small->Width, 40);
  EXPECT_EQ(small->Height, 320);
  EXPECT_THROW(plugin.PreviewForHost(-5, 10), Error);
}
