/*
 * Shows, reads and changes the plug-in's settings, addressed by name or by numeric code.
 * ResolveKey turns the user's key into a SettingKey with one or two codes, and GetValue and
 * SetValue then exchange the values with the plug-in as text. SettingsShow prints the whole
 * settings block first and then the named settings. A key that cannot be resolved throws
 * UsageError before the plug-in is called, and SettingsSet calls commit only once the new value
 * has been accepted.
 */
#include "settings_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

#include "json.h"
#include "records/setting_codes.h"
#include "records/settings_block.h"
#include "tool_cli.h"

namespace kestrane {
namespace {

using kr::DotStyleName;
using kr::InkSetName;
using kr::tool::UsageError;

std::string Short(const uint8_t* s) { return FromShort(s); }

// The classic locale keeps the decimal point a point whatever the global locale is. The stream's
// default of six significant digits also hides float noise: 0.1f widened to double still prints as
// 0.1.
std::string Fmt(double v) {
  std::ostringstream o;
  o.imbue(std::locale::classic());
  o << v;
  return o.str();
}

// What a command-line key stands for: one code, or the two codes of a pair.
struct SettingKey {
  std::string Name;
  // For a pair the order counts: the first code takes the part before the "x", the second the part
  // after it.
  std::vector<std::int32_t> Codes;
  std::string Unit;
  // False for set-only codes: SettingsGet refuses them and ShowNamed lists them without asking for
  // a value.
  bool Readable = true;
};

// Builds the tail of the error messages. Host codes are left out because FromEntry refuses them,
// and the final cut of two characters removes the separator after the last entry.
std::string KnownSettings() {
  std::string list;
  for (const kr::SettingPair& p : kr::kSettingPairs)
    list += std::string(p.Name) + " (" + std::to_string(p.First) + " and " + std::to_string(p.Second) + "), ";
  for (const kr::SettingCode& s : kr::kSettingCodes) {
    if (s.Access == kr::SettingAccess::Host) continue;
    list += std::string(s.Name) + " (" + std::to_string(s.Code) +
            (s.Access == kr::SettingAccess::WriteOnly ? ", set only" : "") + "), ";
  }
  return "known settings: " + list.substr(0, list.size() - 2);
}

// Serves both the spelling hint and NamedSettings. Every name returned must resolve in ResolveKey,
// or the listing would throw; that is why host codes are skipped here too.
std::vector<std::string> SettingNames() {
  std::vector<std::string> names;
  for (const kr::SettingPair& p : kr::kSettingPairs) names.emplace_back(p.Name);
  for (const kr::SettingCode& s : kr::kSettingCodes)
    if (s.Access != kr::SettingAccess::Host) names.emplace_back(s.Name);
  return names;
}

SettingKey FromEntry(const kr::SettingCode& s) {
  if (s.Access == kr::SettingAccess::Host)
    throw UsageError("setting code " + std::to_string(s.Code) + " (" + std::string(s.Name) +
                     ") is the host's own window, not a setting; " + KnownSettings());
  return {std::string(s.Name), {s.Code}, std::string(s.Unit), s.Access == kr::SettingAccess::ReadWrite};
}

SettingKey ResolveKey(const std::string& key) {
  std::int32_t code = 0;
  const char* end = key.data() + key.size();
  // The key counts as a code only if the whole text is a number. "12abc" stops early and is looked
  // up as a name, and so is a number too large for 32 bits. A whole number that matches no code is
  // an error at once, without trying names.
  if (const auto [p, ec] = std::from_chars(key.data(), end, code); ec == std::errc() && p == end && !key.empty()) {
    if (const kr::SettingCode* s = kr::FindSettingCode(code)) return FromEntry(*s);
    throw UsageError("unknown setting code " + key + "; " + KnownSettings());
  }
  // Pairs are tried before single settings, so a name present in both tables means the pair.
  if (const kr::SettingPair* p = kr::FindSettingPair(key))
    return {std::string(p->Name), {p->First, p->Second}, std::string(p->Unit), true};
  if (const kr::SettingCode* s = kr::FindSettingName(key)) return FromEntry(*s);
  std::string hint;
  if (const auto best = kr::tool::Closest(key, SettingNames())) hint = "did you mean " + *best + "? ";
  throw UsageError("unknown setting \"" + key + "\"; " + hint + KnownSettings());
}

std::string Get(PluginApi& api, std::int32_t code) {
  // Zeroed, so that nothing undefined is read if the export leaves the buffer untouched.
  uint8_t out[256] = {};
  api.Get_Plugin_Datatype(code, out);
  return Short(out);
}

bool Set(PluginApi& api, std::int32_t code, const std::string& value) {
  // The temporary from ShortArg lives until the end of this expression, which covers the call; do
  // not store its pointer for later use.
  return api.Set_Plugin_Datatype(code, ShortArg(value).get()) != 0;
}

// A pair's value: "360" when both are alike, else "360x720".
std::string GetValue(PluginApi& api, const SettingKey& k) {
  const std::string first = Get(api, k.Codes[0]);
  if (k.Codes.size() == 1) return first;
  const std::string second = Get(api, k.Codes[1]);
  // The joined form is one that SetValue splits again, so a value printed by get can be passed
  // back to set.
  return first == second ? first : first + "x" + second;
}

// Sets every code of k, or none: a pair takes "360" for both or "360x720".
bool SetValue(PluginApi& api, const SettingKey& k, const std::string& value) {
  if (k.Codes.size() == 1) return Set(api, k.Codes[0], value);
  // "360x720" splits at index 3 into "360" and "720". Without an "x", find_first_of gives npos, so
  // substr returns the whole value and both codes receive it.
  const std::size_t x = value.find_first_of("xX");
  const std::string first = value.substr(0, x), second = x == std::string::npos ? value : value.substr(x + 1);
  // Read before anything is written, as it is needed to put the first code back if the second is
  // refused. If the first is refused, nothing has been changed and there is nothing to undo.
  const std::string kept = Get(api, k.Codes[0]);
  if (!Set(api, k.Codes[0], first)) return false;
  if (Set(api, k.Codes[1], second)) return true;
  Set(api, k.Codes[0], kept);
  return false;
}

// Writes into an object the caller has already opened. A single setting gives a number under
// "code" and a pair gives an array under "codes", so readers of the JSON must handle both.
void KeyFields(Json& j, const SettingKey& k) {
  if (k.Codes.size() == 1) {
    j.Field("code", k.Codes[0]);
  } else {
    j.BeginArray("codes");
    for (std::int32_t c : k.Codes) j.Item(static_cast<long long>(c));
    j.EndArray();
  }
  j.Field("name", k.Name);
}

std::string CodesText(const SettingKey& k) {
  return k.Codes.size() == 1 ? std::to_string(k.Codes[0]) : std::to_string(k.Codes[0]) + "+" + std::to_string(k.Codes[1]);
}

// The named settings in the order of the list: pairs first, then single codes.
std::vector<SettingKey> NamedSettings() {
  std::vector<SettingKey> keys;
  for (const std::string& n : SettingNames()) keys.push_back(ResolveKey(n));
  return keys;
}

// A non-null json must have an object open, to which the "named" array is added; null selects the
// text table on standard output.
void ShowNamed(PluginApi& api, Json* json) {
  if (json) {
    json->BeginArray("named");
    for (const SettingKey& k : NamedSettings()) {
      json->BeginItemObject();
      KeyFields(*json, k);
      json->Field("unit", k.Unit);
      // A set-only entry has no "value" field at all, which keeps it apart from a readable setting
      // whose value is empty.
      if (k.Readable) json->Field("value", GetValue(api, k));
      json->End();
    }
    json->EndArray();
    return;
  }
  std::cout << "By name (settings get/set NAME or CODE):\n";
  for (const SettingKey& k : NamedSettings()) {
    std::string value = "(set only)";
    if (k.Readable) {
      value = GetValue(api, k);
      // The unit is added only to a value that is not empty, so an empty one shows as "(empty)"
      // alone.
      value = value.empty() ? "(empty)" : value + (k.Unit.empty() ? "" : " " + k.Unit);
    }
    std::string name = "  " + k.Name, codes = CodesText(k);
    // Pads to 20 columns but leaves at least one space: a 12-character name grows to 20, and a
    // 22-character one to 23, so a long name shifts its line rather than touching the code.
    name.resize(std::max<std::size_t>(name.size() + 1, 20), ' ');
    codes.resize(std::max<std::size_t>(codes.size() + 1, 7), ' ');
    std::cout << name << codes << value << "\n";
  }
}

}  // namespace

int SettingsShow(PluginApi& api, bool json) {
  KRSettingsBlock s{};
  api.Get_Plugin_Data(&s);
  // Refers into s, so it shows what Get_Plugin_Data has just filled in.
  const KRGmaRecord& g = s.GmaData;
  if (json) {
    Json j;
    j.Begin()
        .Field("record_size", s.RecordSize)
        .Field("driver_name", Short(s.DriverName))
        .Field("roll_media", s.RollMedia != 0)
        .Field("model_42_inch", s.Model42Inch != 0)
        .Field("profile_name", Short(s.ProfileName));
    j.BeginObject("gcr")
        .Field("x1", s.GcrSettings.X1).Field("y1", s.GcrSettings.Y1)
        .Field("x2", s.GcrSettings.X2).Field("y2", s.GcrSettings.Y2)
        .Field("max_ink", s.GcrSettings.MaxInk).Field("mode", s.GcrSettings.Mode)
        .End();
    j.BeginObject("gma")
        .Field("desc", Short(g.Desc)).Field("rendering_intent", g.RenderingIntent)
        .Field("method", g.Method).Field("disabled", g.Disabled != 0);
    j.BeginArray("params");
    // All six parameters go out here; the text form labels and prints only indexes 1 to 5.
    for (int i = 0; i < 6; ++i) j.Item(static_cast<double>(g.Params[i]));
    j.EndArray();
    j.BeginArray("hues");
    // The twelve hue points, with ten values each, appear only in the JSON form.
    for (int k = 0; k < 12; ++k) {
      const KRGmaHuePoint& h = g.Hues[k];
      j.BeginItemObject().Field("name", Short(h.Name)).Field("angle", static_cast<double>(h.Angle)).Field("colour", static_cast<int>(h.Colour));
      j.BeginArray("values");
      for (int i = 0; i < 10; ++i) j.Item(static_cast<double>(h.Values[i]));
      j.EndArray().End();
    }
    j.EndArray().End();
    j.Field("dither_type", s.DitherType).Field("noise_level", s.NoiseLevel);
    j.BeginArray("screen_angles");
    for (int i = 0; i < 8; ++i) j.Item(static_cast<double>(s.ScreenAngles[i]));
    j.EndArray();
    j.Field("x_resolution", s.XResolution).Field("y_resolution", s.YResolution)
        .Field("ink_set", s.InkSet).Field("ink_set_name", InkSetName(s.InkSet))
        .Field("dot_style", s.DotStyle).Field("dot_style_name", DotStyleName(s.DotStyle))
        .Field("passes", s.Passes).Field("printer_index", s.PrinterIndex)
        .Field("output_file_name", Short(s.OutputFileName))
        .Field("page_width_mm", static_cast<double>(s.PageWidth))
        .Field("page_height_mm", static_cast<double>(s.PageHeight));
    // Has to run before the End below, while the root object is still open.
    ShowNamed(api, &j);
    j.End();
    std::cout << j.Text() << "\n";
    return 0;
  }
  // The ink limit is stored on a scale where 255 is 100 %, so 765 prints as "765 (300 %)"; the
  // factor 100.0 keeps the division in floating point.
  std::cout << "Record size:      " << s.RecordSize << "\n"
            << "Driver name:      " << Short(s.DriverName) << "\n"
            << "Media:            " << (s.RollMedia ? "roll" : "cut sheets") << "\n"
            << "Model:            " << (s.Model42Inch ? "42 inch" : "52 inch") << "\n"
            << "Profile:          " << Short(s.ProfileName) << "\n"
            << "Black generation: X1 " << Fmt(s.GcrSettings.X1) << ", Y1 " << Fmt(s.GcrSettings.Y1) << ", X2 "
            << Fmt(s.GcrSettings.X2) << ", Y2 " << Fmt(s.GcrSettings.Y2) << ", ink limit " << s.GcrSettings.MaxInk
            << " (" << Fmt(s.GcrSettings.MaxInk * 100.0 / 255.0) << " %), mode "
            << (s.GcrSettings.Mode == 0 ? "Under Color Removal" : "Black Generation") << "\n"
            << "GMA:              \"" << Short(g.Desc) << "\", intent " << g.RenderingIntent << ", method "
            << g.Method << (g.Disabled ? ", disabled" : "") << "\n"
            << "GMA parameters:   clipping " << Fmt(g.Params[1]) << ", contrast " << Fmt(g.Params[2])
            << ", saturation " << Fmt(g.Params[3]) << ", brightness " << Fmt(g.Params[4]) << ", gamma "
            << Fmt(g.Params[5]) << "\n"
            << "Halftone:         " << (s.DitherType == 0 ? std::string("error diffusion") : "screen " + std::to_string(s.DitherType))
            << ", noise " << s.NoiseLevel << "\n"
            << "Screen angles:   ";
  for (int i = 0; i < 8; ++i) std::cout << " " << Fmt(s.ScreenAngles[i]);
  std::cout << "\n"
            << "Resolution:       " << s.XResolution << " x " << s.YResolution << " dpi\n"
            << "Ink set:          " << s.InkSet << " (" << InkSetName(s.InkSet) << ")\n"
            << "Dot style:        " << s.DotStyle << " (" << DotStyleName(s.DotStyle) << ")\n"
            << "Passes:           " << s.Passes << "\n"
            << "Printer index:    " << s.PrinterIndex << "\n"
            << "Output file:      " << Short(s.OutputFileName) << "\n"
            << "Page size:        " << Fmt(s.PageWidth) << " x " << Fmt(s.PageHeight) << " mm\n";
  ShowNamed(api, nullptr);
  return 0;
}

int SettingsGet(PluginApi& api, const std::string& key, bool json) {
  const SettingKey k = ResolveKey(key);
  // Refused as a usage error, since an empty answer would look like a real value.
  if (!k.Readable)
    throw UsageError(k.Name + " (" + CodesText(k) + ") can only be set: the plug-in reports nothing for it");
  const std::string value = GetValue(api, k);
  if (json) {
    Json j;
    j.Begin();
    KeyFields(j, k);
    j.Field("value", value).Field("unit", k.Unit).End();
    std::cout << j.Text() << "\n";
  } else {
    std::cout << value << "\n";
  }
  return 0;
}

int SettingsSet(PluginApi& api, const std::string& key, const std::string& value, bool json,
                const std::function<void()>& commit) {
  // Resolved first, so a bad key throws before a profile is loaded or commit is called.
  const SettingKey k = ResolveKey(key);
  // An intent picks a definition of the loaded profile, and this process has
  // loaded none yet: load the settings' profile first, as a host does once it
  // has chosen one (else the answer is true and nothing changes).
  std::string loadError;
  // With no profile name in the settings there is nothing to load, and the value is passed on
  // directly.
  if (k.Codes.size() == 1 && k.Codes[0] == kr::setting_code::RenderingIntent &&
      !Get(api, kr::setting_code::ProfileName).empty()) {
    api.Need(api.Plugin_Load_Profile, "Plugin_Load_Profile")();
    loadError = api.LastError();
  }
  // A failed load stops here: SetValue is not called and the setting keeps its value.
  const bool ok = loadError.empty() && SetValue(api, k, value);
  // After a failed load its own message is kept; otherwise the plug-in is asked for the outcome of
  // SetValue.
  const std::string err = loadError.empty() ? api.LastError() : loadError;
  // Runs only when every code of the key was accepted, so a pair with one refused half is not
  // committed.
  if (ok) commit();
  if (json) {
    Json j;
    j.Begin();
    KeyFields(j, k);
    j.Field("value", value).Field("result", ok);
    if (!err.empty()) j.Field("error", err);
    j.End();
    std::cout << j.Text() << "\n";
  } else {
    std::cout << (ok ? "true" : "false") << "\n";
    // The message goes to standard error, so standard output carries just "true" or "false". It
    // does not affect the exit status, which follows ok alone.
    if (!err.empty()) std::cerr << "kestrane: " << err << "\n";
  }
  return ok ? 0 : 1;
}

}  // namespace kestrane
