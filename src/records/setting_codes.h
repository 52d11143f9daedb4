// The single-setting codes of Get_Plugin_Datatype / Set_Plugin_Datatype: one
// table of code, name, value kind and unit that the plug-in's switch and the
// hosts (kestrane's `settings get/set NAME`, `settings show`) all read.
#pragma once

#include <cctype>
#include <cstdint>
#include <string_view>

namespace kr {

// The codes, by the field they reach. Every code not listed here (11, 12, 13,
// 16, 22 and all outside 10..23) is accepted by Set and ignored.
namespace setting_code {
inline constexpr std::int32_t ProfileName = 10;
inline constexpr std::int32_t OutputFileName = 14;
inline constexpr std::int32_t PrinterIndex = 15;
inline constexpr std::int32_t XResolution = 17;
inline constexpr std::int32_t YResolution = 18;
inline constexpr std::int32_t PageWidth = 19;
inline constexpr std::int32_t PageHeight = 20;
inline constexpr std::int32_t RenderingIntent = 21;
inline constexpr std::int32_t HostWindow = 23;
}  // namespace setting_code

// How the value text is read: Text is copied as it is; Integer is decimal;
// Millimetres is a decimal number with "." rounded to whole millimetres.
enum class SettingKind { Text, Integer, Millimetres };

inline constexpr std::string_view SettingKindName(SettingKind k) {
  switch (k) {
    case SettingKind::Text: return "text";
    case SettingKind::Integer: return "integer";
    case SettingKind::Millimetres: return "millimetres";
  }
  return "?";
}

// ReadWrite: Get gives the value back. WriteOnly: Get gives empty text.
// Host: the host's own (its window), not a setting an operator changes.
enum class SettingAccess { ReadWrite, WriteOnly, Host };

struct SettingCode {
  std::int32_t Code;
  std::string_view Name;   // command-line name, lower case with '-'
  SettingKind Kind;
  std::string_view Unit;   // empty when the value has none
  SettingAccess Access;
  std::string_view Field;  // the settings block field (or what the code does)
};

inline constexpr SettingCode kSettingCodes[] = {
    {setting_code::ProfileName, "profile", SettingKind::Text, "", SettingAccess::ReadWrite, "ProfileName"},
    {setting_code::OutputFileName, "output-file", SettingKind::Text, "", SettingAccess::ReadWrite, "OutputFileName"},
    {setting_code::PrinterIndex, "printer-index", SettingKind::Integer, "", SettingAccess::ReadWrite, "PrinterIndex"},
    {setting_code::XResolution, "x-resolution", SettingKind::Integer, "dpi", SettingAccess::ReadWrite, "XResolution"},
    {setting_code::YResolution, "y-resolution", SettingKind::Integer, "dpi", SettingAccess::ReadWrite, "YResolution"},
    {setting_code::PageWidth, "page-width", SettingKind::Millimetres, "mm", SettingAccess::ReadWrite, "PageWidth"},
    {setting_code::PageHeight, "page-height", SettingKind::Millimetres, "mm", SettingAccess::ReadWrite, "PageHeight"},
    {setting_code::RenderingIntent, "rendering-intent", SettingKind::Integer, "", SettingAccess::WriteOnly,
     "GmaData (selects the profile's GMA by intent)"},
    {setting_code::HostWindow, "host-window", SettingKind::Integer, "", SettingAccess::Host, "the host's window"},
};

// A name that stands for two codes with one value ("resolution": X and Y).
struct SettingPair {
  std::string_view Name;
  std::int32_t First, Second;
  std::string_view Unit;
};

inline constexpr SettingPair kSettingPairs[] = {
    {"resolution", setting_code::XResolution, setting_code::YResolution, "dpi"},
};

inline bool SameSettingName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    if (x != b[i]) return false;
  }
  return true;
}

// The entry of code, or nullptr.
inline const SettingCode* FindSettingCode(std::int32_t code) {
  for (const SettingCode& s : kSettingCodes)
    if (s.Code == code) return &s;
  return nullptr;
}

// The entry named name (case and '_' for '-' do not matter), or nullptr.
inline const SettingCode* FindSettingName(std::string_view name) {
  for (const SettingCode& s : kSettingCodes)
    if (SameSettingName(name, s.Name)) return &s;
  return nullptr;
}

inline const SettingPair* FindSettingPair(std::string_view name) {
  for (const SettingPair& p : kSettingPairs)
    if (SameSettingName(name, p.Name)) return &p;
  return nullptr;
}

}  // namespace kr
