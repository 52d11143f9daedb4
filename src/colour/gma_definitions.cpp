/*
 * Moves a gamut mapping definition between a GmaRecord and one INI section, and finds the section
 * that serves a rendering intent. The overloads taking a file name open the file and hand over to
 * those working on an IniFile in memory; the writing one also saves it. Reading resets the record
 * first, so the order of steps decides what remains when a key is absent or a list fails to parse.
 */
#include "colour/gma_definitions.h"

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"

namespace kr {

std::string FormatGmaList(const double* values, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += FormatFixed(values[i], 4);
    out += ',';
  }
  // The closing "0" is one item more than count: one value of 0.5 gives "0.5000,0". ReadGma takes
  // just the first 6 or 10 items, so it passes over it.
  out += '0';
  return out;
}

void ReadGma(GmaRecord& r, std::string_view section, const std::string& fileName, bool& lcMapEnabled) {
  ReadGma(r, section, IniFile(fileName), lcMapEnabled);
}

void ReadGma(GmaRecord& r, std::string_view section, const IniFile& ini, bool& lcMapEnabled) {
  ResetGma(r);
  std::string desc = ini.ReadString(section, "DESC", "UNTITLED");
  if (desc.size() > 40) desc.resize(40);
  r.Desc.Assign(desc);
  r.RenderingIntent = ini.ReadInteger(section, "RI#", 0);
  r.Method = ini.ReadInteger(section, "M#", 0);
  r.Disabled = ini.ReadBool(section, "DISSABLED", r.Disabled != 0) ? 1 : 0;
  // Set before the lists are parsed, so it is true even when "GMA" throws below.
  lcMapEnabled = true;

  const std::string params = ini.ReadString(section, "GMA", "");
  if (!params.empty()) {
    const auto items = SplitCommaText(params);
    // A list of fewer than six items is ignored whole, leaving the reset parameters.
    if (items.size() > 5) {
      for (int i = 0; i <= 5; ++i) {
        const auto v = ParseFloat(items[static_cast<std::size_t>(i)]);
        if (!v) throw ConvertError("'" + items[static_cast<std::size_t>(i)] + "' is not a valid floating point value");
        r.Params[i] = *v;
      }
    }
  }
  for (int k = 0; k < 12; ++k) {
    const std::string list = ini.ReadString(section, "H" + std::to_string(k), "");
    // An absent list keeps the reset values of this hue point; a present one replaces all ten,
    // with 0 for a missing or unreadable item.
    if (list.empty()) continue;
    const auto items = SplitCommaText(list);
    for (std::size_t i = 0; i < 10; ++i)
      r.Hues[k].Values[i] = i < items.size() ? ParseFloat(items[i]).value_or(0.0) : 0.0;
  }
}

void WriteGma(const GmaRecord& r, std::string_view section, const std::string& fileName) {
  IniFile ini(fileName);
  WriteGma(r, section, ini);
  ini.Save(true);
}

void WriteGma(const GmaRecord& r, std::string_view section, IniFile& ini) {
  ini.WriteString(section, "DESC", r.Desc.Str());
  ini.WriteInteger(section, "RI#", r.RenderingIntent);
  ini.WriteInteger(section, "M#", r.Method);
  ini.WriteString(section, "GMA", FormatGmaList(r.Params, 6));
  for (int k = 0; k < 12; ++k) ini.WriteString(section, "H" + std::to_string(k), FormatGmaList(r.Hues[k].Values, 10));
}

std::string SelectGmaSection(const std::string& profileFile, int intent) {
  const IniFile ini(profileFile);
  for (int n = 0; n <= 20; ++n) {
    const std::string section = "GMA_" + std::to_string(n);
    if (ini.ReadInteger(section, "RI#", -1) == intent) return section;
  }
  return "GMA_0";
}

}  // namespace kr
