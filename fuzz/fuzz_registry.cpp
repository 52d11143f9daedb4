// The registry store: whatever the file holds, a value written reads back as
// written, the other values of the key stay as they were, and a deleted value
// is gone (a name given twice included).
#include <map>
#include <optional>

#include "fuzz_util.h"
#include "base/numeric.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 18) return 0;
  const std::string path = krfuzz::WriteScratch("registry.ini", data, size);
  kr::RegistryStore reg(path);
  const char* keys[] = {kr::kRegistryKey, kr::kPresetKey};
  const char* key = keys[size & 1];
  std::map<std::string, std::optional<std::string>> before;
  const auto names = reg.ValueNames(key);
  for (const auto& n : names) before[n] = reg.ReadString(key, n);
  // A name and a value taken from the input itself.
  const std::size_t cut = size / 3;
  std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(cut, 40));
  const std::string value(reinterpret_cast<const char*>(data) + cut, std::min<std::size_t>(size - cut, 200));
  if (name.empty()) name = "n";
  reg.WriteString(key, name, value);
  KR_CHECK(reg.ReadString(key, name) == value);
  for (const auto& [n, v] : before)
    if (!kr::SameText(n, name)) KR_CHECK(reg.ReadString(key, n) == v);
  const std::vector<std::uint8_t> bin(data, data + std::min<std::size_t>(size, 300));
  reg.WriteBinary(kr::kPresetKey, "Block", bin.data(), bin.size());
  KR_CHECK(reg.ReadBinary(kr::kPresetKey, "block") == bin);
  reg.DeleteValue(key, name);
  KR_CHECK(!reg.ReadString(key, name));
  KR_CHECK(!kr::RegistryStore(path).ReadString(key, name));
  return 0;
}
