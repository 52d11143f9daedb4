/*
 * Turns the text values of vendor attributes into a JobChoices record and copies the chosen values
 * into the driver's settings block. Keywords go through small tables that serve both directions,
 * and file names must resolve to a regular file inside a given folder. CheckVendorValue runs the
 * same code as ApplyVendorValue, so a value that passes the check is judged by the same rules when
 * it is applied.
 */
#include "job_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace kestrane {

namespace fs = std::filesystem;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<NamedValue>& DitherKeywords() {
  static const std::vector<NamedValue> t = {{"error-diffusion", 0}, {"screen-1", 1}, {"screen-2", 2},
                                            {"screen-3", 3},        {"screen-4", 4}, {"screen-5", 5}};
  return t;
}

// The ink sets the engine has plane layouts for, by their table names.
const std::vector<NamedValue>& InkSetKeywords() {
  static const std::vector<NamedValue> t = {{"cmyk", 0},           {"cmyk-orgr", 1},      {"cmyk-lclm", 2},
                                            {"cmyk-orgr-lclm", 3}, {"cmyk-lclm-mcmm", 4}, {"cmyk-orgrrb", 5}};
  return t;
}

namespace {

// The match is exact and case-sensitive: "cmyk" is found, "CMYK" is not.
std::optional<int> Find(const std::vector<NamedValue>& t, std::string_view k) {
  for (const auto& e : t)
    if (k == e.Keyword) return e.Value;
  return std::nullopt;
}

const char* Name(const std::vector<NamedValue>& t, int v) {
  for (const auto& e : t)
    if (e.Value == v) return e.Keyword;
  return "";
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<int> DitherFromKeyword(std::string_view k) { return Find(DitherKeywords(), k); }
std::optional<int> InkSetFromKeyword(std::string_view k) { return Find(InkSetKeywords(), k); }
const char* DitherKeyword(int v) { return Name(DitherKeywords(), v); }
const char* InkSetKeyword(int v) { return Name(InkSetKeywords(), v); }

std::optional<int> NoiseFromText(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character that does not fit, so the end is compared too: "12a"
  // parses as 12 but is refused. A leading space or plus sign is refused as well.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < 0 || v > 128) return std::nullopt;
  return v;
}

std::string FileInsideFolder(const std::string& folder, const std::string& name, std::string& error) {
  error.clear();
  if (name.empty()) {
    error = "no file name given";
    return {};
  }
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
  if (ec || !fs::is_directory(base, ec)) {
    error = "the folder " + folder + " does not exist";
    return {};
  }
  const fs::path p(name);
  // Links and ".." are resolved before the comparison below, so it sees where the name really
  // leads. An absolute name is accepted if it ends up inside the folder.
  const fs::path full = fs::weakly_canonical(p.is_absolute() ? p : base / p, ec);
  if (ec) {
    error = "cannot resolve " + name;
    return {};
  }
  // Compares whole path components, not characters: with base /a/b, the file /a/bc/x differs at
  // the second name and is refused, although the text begins alike. Reaching the end of full means
  // the name is the folder itself or lies above it.
  const auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (b != base.end() || f == full.end()) {
    error = name + " is outside the folder " + base.string();
    return {};
  }
  if (!fs::is_regular_file(full, ec)) {
    error = "no file " + name + " in " + base.string();
    return {};
  }
  return full.string();
}

std::vector<std::string> FilesInFolder(const std::string& folder, const std::vector<std::string>& suffixes) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string n = it->path().filename().string();
    const std::string ln = Lower(n);
    // A name must be longer than the suffix, so a file called just ".icc" is not listed for
    // ".icc". The break keeps a name that fits two suffixes from appearing twice.
    for (const auto& s : suffixes)
      if (ln.size() > s.size() && ln.compare(ln.size() - s.size(), s.size(), Lower(s)) == 0) {
        names.push_back(n);
        break;
      }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An attribute name that is not known here changes nothing and counts as accepted. A refused
// keyword or number leaves its field as it was.
bool ApplyVendorValue(JobChoices& c, const std::string& name, const std::string& value,
                      const std::string& profileFolder, const std::string& cutFolder, std::string& error) {
  error.clear();
  if (name == kDitherAttr) {
    if (const auto v = DitherFromKeyword(value)) c.Dither = *v;
    else error = "unknown dither \"" + value + "\"";
  } else if (name == kInkSetAttr) {
    if (const auto v = InkSetFromKeyword(value)) c.InkSet = *v;
    else error = "unknown ink set \"" + value + "\"";
  } else if (name == kNoiseAttr) {
    if (const auto v = NoiseFromText(value)) c.Noise = *v;
    else error = "noise must be 0..128, not \"" + value + "\"";
  } else if (name == kProfileAttr) {
    // "none" keeps the settings' own profile.
    if (!value.empty() && value != "none") {
      // A refused name leaves ProfilePath empty, the same as no choice, so only the return value
      // and error tell the two apart.
      c.ProfilePath = FileInsideFolder(profileFolder, value, error);
      if (!error.empty()) error = "profile: " + error;
    }
  } else if (name == kCutFileAttr) {
    if (!value.empty() && value != "none") {
      c.CutPath = FileInsideFolder(cutFolder, value, error);
      if (!error.empty()) error = "cut file: " + error;
    }
  }
  return error.empty();
}

std::string CheckVendorValue(const std::string& name, const std::string& value, const std::string& profileFolder,
                             const std::string& cutFolder) {
  JobChoices scratch;
  std::string error;
  ApplyVendorValue(scratch, name, value, profileFolder, cutFolder, error);
  return error;
}

void ApplyToBlock(KRSettingsBlock& s, const JobChoices& c) {
  // Tests whether a choice is present, not its value, because 0 is a real choice
  // ("error-diffusion").
  if (c.Dither) s.DitherType = *c.Dither;
  if (c.InkSet) s.InkSet = *c.InkSet;
  if (c.Noise) s.NoiseLevel = *c.Noise;
  // PageJob overwrites both resolutions with those of the page after this call.
  if (c.Resolution) {
    s.XResolution = c.Resolution->first;
    s.YResolution = c.Resolution->second;
  }
}

}  // namespace kestrane
