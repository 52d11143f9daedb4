// The soft proof as a host reaches it: the plug-in loaded with dlopen,
// Choose_Plugin_Data 11 on the settings' GMA record, the window worked from
// outside by its controls' names. Runs on an X server (xvfb).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "roland_cj70.h"
#include "separation/profile_fixture.h"
#include "ui_test_support.h"

namespace {

// The environment variable wins over the folder compiled in, so the same test binary can be
// pointed at another build.
std::string PluginPath() {
  const char* b = std::getenv("KR_BUILD_DIR");
  return std::string(b ? b : KR_TEST_BUILD_DIR) + "/lib/libRoland_CJ70.so";
}

// Builds a length-prefixed string: "abc" becomes 3, 'a', 'b', 'c' and zeros up to 256 bytes. The
// text may have at most 255 bytes, since the length sits in one byte.
std::vector<std::uint8_t> Short(const std::string& s) {
  std::vector<std::uint8_t> v(256, 0);
  v[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(v.data() + 1, s.data(), s.size());
  return v;
}

// F is taken from the header's declaration while the address comes from the loaded library. A
// missing name fails the test with that name, but null is still returned.
template <typename F>
F Sym(void* h, const char* name) {
  auto f = reinterpret_cast<F>(::dlsym(h, name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// Both runs set the same saturation, so the closing button alone decides whether the definition
// changes.
TEST(SoftProofThroughDlopen, AcceptKeepsTheEditedDefinitionCancelDoesNot) {
  kr::fixture::ScratchFolder folder("kr-softproof-dl-");
  const std::string profile = kr::fixture::WriteProfile(folder.Profiles);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols out of later lookups, so they are fetched through Sym.
  void* h = ::dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  Sym<decltype(&Initialize_Plugin)>(h, "Initialize_Plugin")();
  ASSERT_EQ(Sym<decltype(&Set_Plugin_Datatype)>(h, "Set_Plugin_Datatype")(10, Short(profile).data()), 1);
  // The host's picture: 64 × 48 pixels of saturated colours.
  const int w = 64, hgt = 48, stride = w * 3;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * hgt);
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &bits[static_cast<std::size_t>(y) * stride + x * 3];
      // The factors keep all three bytes in range: 47 * 5 is 235, 255 - 63 * 4 is 3 and 63 * 4 is
      // 252.
      px[0] = static_cast<std::uint8_t>(y * 5);
      px[1] = static_cast<std::uint8_t>(255 - x * 4);
      px[2] = static_cast<std::uint8_t>(x * 4);
    }
  KRBitmap picture{w, hgt, 24, stride, bits.data()};
  Sym<decltype(&Set_Plugin_Preview)>(h, "Set_Plugin_Preview")(&picture);
  auto getData = Sym<decltype(&Get_Plugin_Data)>(h, "Get_Plugin_Data");
  auto choose = Sym<decltype(&Choose_Plugin_Data)>(h, "Choose_Plugin_Data");

  // Opens the window, sets the saturation, presses the named button and returns the selector's
  // result. `seen` exposes a call that came back without showing a window, when none of the checks
  // inside would have run.
  auto run = [&](const char* button, int saturation) {
    bool seen = false;
    kr::uitest::WhenModal([&](QWidget* win) {
      ASSERT_NE(win, nullptr);
      EXPECT_EQ(win->objectName(), "TFPREVIEWGMA");
      seen = true;
      win->findChild<QPushButton*>("Image")->click();
      win->findChild<QScrollBar*>("scsaturation")->setValue(saturation);
      win->findChild<QPushButton*>(button)->click();
    });
    const std::uint8_t result = choose(11);
    EXPECT_TRUE(seen);
    return result;
  };
  KRSettingsBlock before{};
  getData(&before);
  EXPECT_EQ(run("Cancel", 95), 0);
  KRSettingsBlock after{};
  getData(&after);
  EXPECT_EQ(std::memcmp(&before.GmaData, &after.GmaData, sizeof before.GmaData), 0);
  EXPECT_EQ(run("Accept", 95), 1);
  getData(&after);
  // The scroll bar counts in hundredths: 95 is stored as 0.95.
  EXPECT_DOUBLE_EQ(after.GmaData.Params[3], 0.95);
  // Had the record held 0.95 from the start, the comparison after Cancel would have proved
  // nothing.
  EXPECT_NE(before.GmaData.Params[3], 0.95);
  // The soft proof the host then asks for renders with it; a size past the
  // limit is refused with the reason kept.
  auto gmaData = Sym<decltype(&Get_GMA_Data)>(h, "Get_GMA_Data");
  auto freeBitmap = Sym<decltype(&Plugin_FreeBitmap)>(h, "Plugin_FreeBitmap");
  // With zero for both sizes the proof takes the picture's own width, 64.
  KRBitmap* proof = gmaData(2, 0, 0, 0);
  ASSERT_NE(proof, nullptr);
  EXPECT_EQ(proof->Width, 64);
  freeBitmap(proof);
  EXPECT_EQ(gmaData(2, 0, -1, 5), nullptr);
  std::uint8_t reason[256] = {};
  Sym<decltype(&Plugin_LastError)>(h, "Plugin_LastError")(reason);
  // The reason is length-prefixed too: byte 0 is the length and the text starts at byte 1.
  EXPECT_NE(std::string(reinterpret_cast<char*>(reason + 1), reason[0]).find("negative"), std::string::npos);
  Sym<decltype(&Finalize_Plugin)>(h, "Finalize_Plugin")();
  ::dlclose(h);
}

}  // namespace
