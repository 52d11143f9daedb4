// The settings block from the host: any bytes of any length are taken or
// refused; what the plug-in then hands back is a block it accepts unchanged
// (a second round gives the same bytes).
#include <cstring>

#include "plugin_env.h"

namespace {
KRSettingsBlock g_Defaults;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  krfuzz::StartPlugin();
  Get_Plugin_Data(&g_Defaults);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  if (size >= 3 && data[0] == 'O') {
    // Bytes laid over the default block behind the driver name, so that the
    // block is one the plug-in takes and its fields are what varies.
    KRSettingsBlock s = g_Defaults;
    auto* raw = reinterpret_cast<std::uint8_t*>(&s);
    const std::size_t at = 25 + (data[1] | data[2] << 8) % (sizeof s - 25);
    std::memcpy(raw + at, data + 3, std::min(size - 3, sizeof s - at));
    Set_Plugin_Data(&s, sizeof s);
  } else {
    Set_Plugin_Data(data, static_cast<std::int32_t>(size));
  }
  KRSettingsBlock a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0xEE, sizeof b);
  KR_CHECK(Get_Plugin_Data(&a) == static_cast<std::int32_t>(sizeof a));
  Set_Plugin_Data(&a, sizeof a);
  KR_CHECK(Get_Plugin_Data(&b) == static_cast<std::int32_t>(sizeof b));
  KR_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
  KRJobStatus status;
  Get_Plugin_Settings(&status);
  std::uint8_t text[256];
  for (int code : {10, 14, 15, 17, 18, 19, 20, 21}) Get_Plugin_Datatype(code, text);
  (void)krfuzz::LastError();
  return 0;
}
