/*
 * Turns swatch text into a checked measurement set and writes single swatch lines back as text.
 * ReadSwatchLines collects the numbered entries of the profile section, and ParseMeasurements
 * sends them one by one through ParseLine. It drops the spacers, scales the ink amounts to 0..1
 * and averages the patches without ink into the paper colour. Errors are thrown at the first bad
 * line, with its key number; the checks on the whole set come after the last line.
 */
#include "swatches.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"

namespace kr::orvane {
namespace {

// Only the low eight bits of v are printed, so FormatSwatchLine can pass a shifted colour without
// masking it.
std::string Hex2(int v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

[[noreturn]] void Fail(int key, const std::string& what) {
  throw Error("SWATCHES line " + std::to_string(key) + ": " + what);
}

// One or two hexadecimal digits; -1 when the text is not that.
int ParseHexAmount(const std::string& s) {
  // A single digit is taken at face value: "F" is 15, not 255.
  if (s.empty() || s.size() > 2) return -1;
  int v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

bool IsKind(const std::string& s) { return s == "C" || s == "c" || s == "S" || s == "s"; }

SwatchLine ParseLine(const RawSwatch& raw) {
  const std::vector<std::string> f = SplitCommaText(raw.Text);
  // The kind is the last "C" or "S" field (a lone hex digit C among the amounts
  // comes earlier; measured values and the display colour never look like it).
  std::size_t kind = f.size();
  // Searches backwards. The test comes before the decrement, so the unsigned index stops at 0
  // without wrapping.
  for (std::size_t i = f.size(); i-- > 0;)
    if (IsKind(f[i])) {
      kind = i;
      break;
    }
  if (kind == f.size()) Fail(raw.Key, "no patch kind (\"C\" for a colour patch, \"S\" for a spacer) in \"" + raw.Text + "\"");
  SwatchLine line;
  line.Spacer = f[kind] == "S" || f[kind] == "s";
  // The index of the kind is also the number of ink fields before it: with five amounts it is 5,
  // and the message says so.
  if (kind != kInkCount)
    Fail(raw.Key, "inconsistent ink counts: " + std::to_string(kind) +
                      " ink amounts where every line has 6 (K, C, M, Y, Orange, Green)");
  // A spacer needs the right field count only; its amounts and measured values stay zero and
  // unchecked.
  if (line.Spacer) return line;
  for (int i = 0; i < kInkCount; ++i) {
    const std::string& s = f[static_cast<std::size_t>(i)];
    if (!s.empty() && s[0] == '-') Fail(raw.Key, std::string(kInkNames[i]) + " amount \"" + s + "\" is negative");
    const int v = ParseHexAmount(s);
    if (v < 0) Fail(raw.Key, std::string(kInkNames[i]) + " amount \"" + s + "\" is not a hexadecimal number 00..FF");
    line.Amounts[static_cast<std::size_t>(i)] = v;
  }
  // With the kind at index 6 the values are fields 7 to 9, so at least ten fields are needed.
  if (f.size() < kind + 4) Fail(raw.Key, "the three measured values are missing");
  double v[3];
  for (int i = 0; i < 3; ++i) {
    const std::string& s = f[kind + 1 + static_cast<std::size_t>(i)];
    const auto parsed = ParseFloat(s);
    if (!parsed) Fail(raw.Key, "measured value \"" + s + "\" is not a number");
    if (*parsed < 0) Fail(raw.Key, "measured value \"" + s + "\" is negative");
    v[i] = *parsed;
  }
  line.Values = {v[0], v[1], v[2]};
  if (f.size() > kind + 4) {
    const auto display = ParseInt("$" + f[kind + 4]);
    // The display colour is optional: text that does not parse leaves it 0 and raises no error.
    if (display) line.Display = static_cast<std::uint32_t>(*display);
  }
  return line;
}

}  // namespace

std::string FormatSwatchLine(const SwatchLine& line) {
  std::string s;
  for (int a : line.Amounts) s += Hex2(a) + ",";
  s += line.Spacer ? " S," : " C,";
  s += FormatFixed(line.Values.X, 2) + "," + FormatFixed(line.Values.Y, 2) + "," + FormatFixed(line.Values.Z, 2) + ",";
  // Highest byte first: 0xB58100 is written as B58100.
  s += Hex2(static_cast<int>(line.Display >> 16)) + Hex2(static_cast<int>(line.Display >> 8)) +
       Hex2(static_cast<int>(line.Display));
  return s;
}

std::vector<RawSwatch> ReadSwatchLines(const IniFile& profile) {
  std::vector<RawSwatch> lines;
  // COUNT comes from the file: never look for more keys than the section has.
  const int present = static_cast<int>(profile.Keys(kSwatchSection).size());
  const int count = std::min(profile.ReadInteger(kSwatchSection, "COUNT", 0), present);
  for (int i = 0; i < count; ++i) {
    std::string text = profile.ReadString(kSwatchSection, std::to_string(i), "");
    // The entry keeps its own number i, so messages name the right line even after blank ones were
    // skipped.
    if (!Trim(text).empty()) lines.push_back({i, std::move(text)});
  }
  return lines;
}

MeasurementSet ParseMeasurements(const std::vector<RawSwatch>& lines) {
  if (lines.empty()) throw Error("The profile holds no measurements: section \"SWATCHES\" has no lines.");
  MeasurementSet set;
  Vec3 paper;
  for (const RawSwatch& raw : lines) {
    const SwatchLine line = ParseLine(raw);
    if (line.Spacer) continue;
    Patch p;
    bool anyInk = false;
    for (int i = 0; i < kInkCount; ++i) {
      const int a = line.Amounts[static_cast<std::size_t>(i)];
      p.Inks[static_cast<std::size_t>(i)] = a / 255.0;
      if (a > 0) {
        anyInk = true;
        set.InkUsed[static_cast<std::size_t>(i)] = true;
      }
    }
    p.Xyz = line.Values;
    p.Key = raw.Key;
    if (!anyInk) {
      paper.X += p.Xyz.X;
      paper.Y += p.Xyz.Y;
      paper.Z += p.Xyz.Z;
      ++set.PaperPatches;
    }
    // Paper patches are stored here too, which is why their number is subtracted again below.
    set.Patches.push_back(p);
  }
  // Has to come before the mean, which divides by this count.
  if (set.PaperPatches == 0)
    throw Error("The measurements have no paper patch (a colour patch with all six ink amounts 00).");
  set.Paper = {paper.X / set.PaperPatches, paper.Y / set.PaperPatches, paper.Z / set.PaperPatches};
  // Written as a negated "above 0" so that a NaN is refused as well.
  if (!(set.Paper.X > 0 && set.Paper.Y > 0 && set.Paper.Z > 0))
    throw Error("The paper patch measures zero: its X, Y and Z must all be above 0.");
  const int others = static_cast<int>(set.Patches.size()) - set.PaperPatches;
  if (others < kMinimumPatches)
    throw Error("Too few patches: " + std::to_string(others) + " colour patches besides the paper, at least " +
                std::to_string(kMinimumPatches) + " are needed.");
  return set;
}

}  // namespace kr::orvane
