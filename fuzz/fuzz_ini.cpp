// INI text: what is read survives a write of the text and a read back; a key
// written reads back as written and leaves the other keys alone; a deleted key
// is gone, duplicates included.
#include <string>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "fuzz_util.h"

using kr::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::FromText(text);
  const IniFile again = IniFile::FromText(ini.Text());
  KR_CHECK(again.Text() == ini.Text());
  KR_CHECK(again.Sections() == ini.Sections());
  for (const std::string& s : ini.Sections()) {
    KR_CHECK(again.Keys(s) == ini.Keys(s));
    for (const std::string& k : ini.Keys(s)) KR_CHECK(again.ReadString(s, k, "\x01") == ini.ReadString(s, k, "\x01"));
  }
  // Change one key: the section and key names come from the input where it has some.
  const auto sections = ini.Sections();
  std::string section = sections.empty() ? std::string("S") : sections[size % sections.size()];
  if (section.empty() || section.find(']') != std::string::npos) section = "S";
  std::string key = "fuzzkey";
  const auto keys = ini.Keys(section);
  if (!keys.empty()) key = keys[size % keys.size()];
  if (key.empty() || key.front() == ';' || key.front() == '[' || key.find_first_of("=\r\n") != std::string::npos) key = "fuzzkey";
  const std::string value = "v=" + std::to_string(size);
  IniFile changed = IniFile::FromText(text);
  changed.WriteString(section, key, value);
  KR_CHECK(changed.ReadString(section, key, "") == value);
  const IniFile reread = IniFile::FromText(changed.Text());
  KR_CHECK(reread.ReadString(section, key, "") == value);
  for (const std::string& s : ini.Sections())
    for (const std::string& k : ini.Keys(s))
      if (!kr::SameText(s, section) || !kr::SameText(k, key))
        KR_CHECK(reread.ReadString(s, k, "\x01") == ini.ReadString(s, k, "\x01"));
  changed.DeleteKey(section, key);
  KR_CHECK(!changed.ValueExists(section, key));
  KR_CHECK(!IniFile::FromText(changed.Text()).ValueExists(section, key));
  return 0;
}
