/*
 * Carries a monitor's settings between the record, its INI section, the monitor model and the
 * dialog's sliders. One table of keys and member pointers drives the reading, writing and
 * comparing of the doubles, while the name and the palette level are handled separately.
 * ListMonitors collects the named sections, and FirstFreeMonitorSection looks for a gap in that
 * list. The slider functions hold no state and limit their positions, so that odd settings still
 * give a valid one.
 */
#include "colour/monitor_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/ini_file.h"
#include "base/numeric.h"

namespace kr {

namespace {

// The doubles of a section in key order (DESC first, PALETTELEVEL last).
struct FloatKey {
  // An entry fills either Scalar, or both Vector and Part. Field tests Scalar alone, so an entry
  // with neither form would go through null member pointers.
  const char* Key;
  double MonitorSettings::*Scalar;
  Vec3 MonitorSettings::*Vector;
  double Vec3::*Part;
};

// A double added to MonitorSettings needs a row here, or it is neither read, written nor compared.
// The row order is the order of writing.
constexpr FloatKey kFloatKeys[] = {
    {"RX", nullptr, &MonitorSettings::Red, &Vec3::X},        {"RY", nullptr, &MonitorSettings::Red, &Vec3::Y},
    {"RZ", nullptr, &MonitorSettings::Red, &Vec3::Z},        {"RG", &MonitorSettings::RedGamma, nullptr, nullptr},
    {"GX", nullptr, &MonitorSettings::Green, &Vec3::X},      {"GY", nullptr, &MonitorSettings::Green, &Vec3::Y},
    {"GZ", nullptr, &MonitorSettings::Green, &Vec3::Z},      {"GG", &MonitorSettings::GreenGamma, nullptr, nullptr},
    {"BX", nullptr, &MonitorSettings::Blue, &Vec3::X},       {"BY", nullptr, &MonitorSettings::Blue, &Vec3::Y},
    {"BZ", nullptr, &MonitorSettings::Blue, &Vec3::Z},       {"BG", &MonitorSettings::BlueGamma, nullptr, nullptr},
    {"WX", nullptr, &MonitorSettings::White, &Vec3::X},      {"WY", nullptr, &MonitorSettings::White, &Vec3::Y},
    {"WZ", nullptr, &MonitorSettings::White, &Vec3::Z},      {"FX", nullptr, &MonitorSettings::FlareWhite, &Vec3::X},
    {"FY", nullptr, &MonitorSettings::FlareWhite, &Vec3::Y}, {"FZ", nullptr, &MonitorSettings::FlareWhite, &Vec3::Z},
    {"FB", &MonitorSettings::FieldBrightness, nullptr, nullptr},
    {"FR", &MonitorSettings::FlareRatio, nullptr, nullptr},
};

// Returns a reference so that ReadMonitorSettings can assign through it. For "RX" it goes to Red
// first and then to X.
double& Field(MonitorSettings& r, const FloatKey& k) { return k.Scalar ? r.*k.Scalar : (r.*k.Vector).*k.Part; }
double Field(const MonitorSettings& r, const FloatKey& k) {
  return k.Scalar ? r.*k.Scalar : (r.*k.Vector).*k.Part;
}

// n of "MON_" + n, when the name is exactly that with n written without leading zeros.
std::optional<int> MonitorSectionNumber(std::string_view name) {
  if (name.size() < 5 || !SameText(name.substr(0, 4), "MON_")) return std::nullopt;
  const std::string_view digits = name.substr(4);
  // Six digits keep n at 999999 or less, well within int. "MON_0" passes, "MON_07" does not, so
  // each number has one spelling of its digits.
  if (digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

bool MonitorSettings::operator==(const MonitorSettings& o) const {
  if (Desc != o.Desc || PaletteLevel != o.PaletteLevel) return false;
  // The comparison is exact, without tolerance; a record holding a NaN is unequal even to itself.
  for (const FloatKey& k : kFloatKeys)
    if (Field(*this, k) != Field(o, k)) return false;
  return true;
}

void SetDefaultMonitorSettings(MonitorSettings& record) { record = MonitorSettings{}; }

void ReadMonitorSettings(const IniFile& ini, std::string_view section, MonitorSettings& record) {
  // Without this test a missing key would clear the name, as the default is empty.
  if (ini.ValueExists(section, "DESC"))
    record.Desc = ini.ReadString(section, "DESC", "").substr(0, kMonitorDescMax);
  for (const FloatKey& k : kFloatKeys) Field(record, k) = ini.ReadFloat(section, k.Key, Field(record, k));
  record.PaletteLevel = ini.ReadInteger(section, "PALETTELEVEL", record.PaletteLevel);
}

void ReadMonitorSettings(const std::string& fileName, std::string_view section, MonitorSettings& record) {
  ReadMonitorSettings(IniFile(fileName), section, record);
}

void WriteMonitorSettings(IniFile& ini, std::string_view section, const MonitorSettings& record) {
  // Desc can be longer in memory, so the limit is applied on writing too.
  ini.WriteString(section, "DESC", record.Desc.substr(0, kMonitorDescMax));
  for (const FloatKey& k : kFloatKeys) ini.WriteFloat(section, k.Key, Field(record, k));
  ini.WriteInteger(section, "PALETTELEVEL", record.PaletteLevel);
}

std::int32_t LimitPaletteLevel(std::int32_t level) { return std::clamp(level, kMinPaletteLevel, kMaxPaletteLevel); }

MonitorModel ToMonitorModel(const MonitorSettings& r) {
  MonitorModel m;
  m.Red = r.Red;
  m.Green = r.Green;
  m.Blue = r.Blue;
  m.Gamma = {r.RedGamma, r.GreenGamma, r.BlueGamma};
  m.White = r.White;
  m.FlareWhite = r.FlareWhite;
  m.AdaptingLuminance = r.FieldBrightness;
  m.Flare = r.FlareRatio;
  return m;
}

// The limit applies to the returned count alone: a PaletteLevel of 3000 gives 2000 and stays 3000
// in the record.
std::int32_t ApplyMonitorSettings(ColourSpaceState& colour, const MonitorSettings& record) {
  colour.SetMonitorModel(ToMonitorModel(record));
  return LimitPaletteLevel(record.PaletteLevel);
}

std::vector<MonitorEntry> ListMonitors(const IniFile& ini) {
  std::vector<MonitorEntry> list;
  for (const std::string& name : ini.Sections()) {
    const std::optional<int> n = MonitorSectionNumber(name);
    if (!n) continue;
    // A section given twice reads as its first; list it once.
    if (std::any_of(list.begin(), list.end(), [&](const MonitorEntry& e) { return e.Section == *n; })) continue;
    std::string desc = ini.ReadString(name, "DESC", "").substr(0, kMonitorDescMax);
    // An unnamed section is left out, so FirstFreeMonitorSection treats its number as free.
    if (!desc.empty()) list.push_back({*n, std::move(desc)});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const MonitorEntry& a, const MonitorEntry& b) { return a.Section < b.Section; });
  return list;
}

// Listed sections numbered 21 and above have no effect on the search.
int FirstFreeMonitorSection(const std::vector<MonitorEntry>& list) {
  for (int n = 0; n < kMonitorSections; ++n)
    if (std::none_of(list.begin(), list.end(), [&](const MonitorEntry& e) { return e.Section == n; })) return n;
  return -1;
}

std::string MonitorSection(int n) { return "MON_" + std::to_string(n); }

int GammaSliderPosition(double gamma) {
  // Gamma 2.2 gives a level of about 0.73 and position 186. A gamma of 0 gives level 0 and so
  // position 1; a NaN has to be caught before rounding.
  const double level = std::pow(0.5, 1.0 / gamma);
  if (std::isnan(level)) return 1;
  return static_cast<int>(std::clamp<std::int64_t>(Round(255.0 * std::clamp(level, 0.0, 1.0)), 1, 254));
}

// Expects v in 1..254, the range GammaSliderPosition keeps to: at 255 the divisor ln 1 is zero,
// and at 0 the logarithm has no finite value. Level 186 gives about 2.2.
double GammaOfSliderLevel(int v) { return std::log(0.5) / std::log(v / 255.0); }

int FieldBrightnessSliderPosition(double fieldBrightness) {
  // Written as a negation so that NaN is caught as well as zero and negative values.
  if (!(fieldBrightness > 0)) return 1;
  // La = 80 gives 43.8 and so position 44, which FieldBrightnessOfSlider turns back into about
  // 81.5. The minimum with 99 comes before rounding and so also makes an infinite value roundable.
  return static_cast<int>(std::clamp<std::int64_t>(Round(std::min(99.0, 10.0 * std::log(fieldBrightness))), 1, 100));
}

double FieldBrightnessOfSlider(int position) { return std::exp(position / 10.0); }

int FlareRatioSliderPosition(double flareRatio) {
  const double p = 1000.0 * flareRatio;
  // NaN and infinity have no integer to round to. Finite ratios are limited afterwards: 0.01 gives
  // 10, and 0.08 gives 50.
  if (!std::isfinite(p)) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(Round(p), 0, 50));
}

}  // namespace kr
