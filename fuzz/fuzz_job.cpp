// A whole job through the exports, with its size, colour mode, device settings
// and pixels from the input: it is refused with a message, or it prints, and
// then the print file decodes with one raster row per image row at the width
// of the image.
#include <cstring>
#include <vector>

#include "engine/stream_decoder.h"
#include "base/ini_file.h"
#include "plugin_env.h"

namespace {

KRSettingsBlock g_Defaults;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  krfuzz::StartPlugin();
  Get_Plugin_Data(&g_Defaults);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 1 << 16) return 0;
  const int w = data[0] + 1, h = data[1] % 8 + 1, mode = data[2] % 3;
  const std::uint8_t fields = data[3];
  std::size_t pos = 4;
  // The device settings DitherType .. Passes (offsets 1880 .. 1971) and the
  // black generation (288 .. 327), each from the input when the flag says so.
  KRSettingsBlock s = g_Defaults;
  auto* raw = reinterpret_cast<std::uint8_t*>(&s);
  auto take = [&](std::size_t at, std::size_t n) {
    const std::size_t k = std::min(n, size - pos);
    std::memcpy(raw + at, data + pos, k);
    pos += k;
  };
  if (fields & 1) take(1880, 12);  // DitherType, NoiseLevel, first angle
  if (fields & 2) take(1952, 20);  // resolutions, ink set, dot style, passes
  if (fields & 4) take(288, 40);   // black generation
  Set_Plugin_Data(&s, sizeof s);
  const std::string out = (krfuzz::ScratchDir() / "job.prn").string();
  std::filesystem::remove(out);
  Set_Plugin_Datatype(14, krfuzz::Short(out).B);
  bool ok = Prepare_PrintJob(w, h, w, h, mode, krfuzz::Short("fuzz").B) == 0;
  if (ok) ok = Plugin_OpenPrinter() == 0;
  if (ok) ok = Plugin_StartDoc(krfuzz::Short("fuzz").B) == 0;
  if (ok) Plugin_StartPage(1);
  std::vector<std::uint8_t> c[4];
  for (auto& v : c) v.resize(static_cast<std::size_t>(w));
  for (int r = 0; ok && r < h; ++r) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) {
        const std::size_t i = pos + static_cast<std::size_t>((r * w + x) * 4 + k);
        c[k][static_cast<std::size_t>(x)] = i < size ? data[i] : static_cast<std::uint8_t>(x * 7 + r);
      }
    ok = Plugin_PrintRow(c[0].data(), c[1].data(), c[2].data(), c[3].data(), w, w, r) == 0;
  }
  if (ok) {
    Plugin_EndPage();
    Plugin_EndDoc();
  }
  Plugin_ClosePrinter();
  Finalize_PrintJob();
  const std::string err = krfuzz::LastError();
  if (!ok) {
    KR_CHECK(!err.empty());
    return 0;
  }
  if (Plugin_Status() != 1) return 0;
  std::string bytes;
  KR_CHECK(kr::ReadWholeFile(out, bytes));
  const auto d = kr::DecodeStream({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  KR_CHECK(d.Rows == h);
  KR_CHECK(d.Width() == w);
  return 0;
}
