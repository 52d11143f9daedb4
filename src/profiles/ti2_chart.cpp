/*
 * Turns a list of patch ink amounts into the text of a CGATS chart and writes it to disk. Ti2Chart
 * checks its input, works out the rows on each sheet, then appends the header keywords, the column
 * format and one data line per patch to a single string. The location labels and the strip
 * keywords come from the same layout, so they agree. WriteTi2File has the whole text before it
 * touches the file, so a refused chart changes nothing on disk.
 */
#include "profiles/ti2_chart.h"

#include <ctime>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"

namespace kr {

namespace {

// One quoted CGATS text: no line breaks, no double quotes inside.
std::string Quoted(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c == '"') c = '\'';
  }
  return '"' + s + '"';
}

// The C library's asctime form in English whatever the locale ("Fri Dec 25 05:59:52 2026").
std::string CreatedNow() {
  // Fixed tables, because strftime would follow the program's locale.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FormatC("%s %s %d %02d:%02d:%02d %04d", days[tm.tm_wday % 7], months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                 tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

// Strip letters: 0 -> "A", 25 -> "Z", 26 -> "AA", 27 -> "AB", ...
std::string StripName(int n) {
  // There is no zero digit, hence the n - 1 in both places: index 27 becomes 28, gives 'B' and
  // leaves 1, which gives 'A', so "AB".
  std::string s;
  for (++n; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

void CheckLayout(const ChartLayout& l) {
  // Columns is tested first so that the remainder never divides by zero. Whole rows per sheet keep
  // the row count of PatchLocation right across sheets: 432 / 18 is 24 rows, so sheet two starts
  // at row 24, "Y".
  if (l.Columns < 1 || l.PerSheet < l.Columns || l.PerSheet % l.Columns != 0 || l.PatchPixels < 1 ||
      l.PitchPixels < l.PatchPixels || l.PixelsPerInch < 1)
    throw Error("The chart layout is not a grid of whole rows.");
}

std::string Millimetres(int pixels, int ppi) { return FormatFixed(pixels * 25.4 / ppi, 3); }

}  // namespace

std::string PatchLocation(int index, const ChartLayout& layout) {
  CheckLayout(layout);
  return StripName(index / layout.Columns) + std::to_string(index % layout.Columns + 1);
}

std::string Ti2Chart(std::span<const PatchInks> patches, const Ti2Options& o) {
  const ChartLayout& l = o.Layout;
  CheckLayout(l);
  if (patches.empty()) throw Error("The chart has no patches.");
  const bool six = o.Inks == ChartInks::Cmykog;
  const char* rep = six ? "CMYKOG" : "CMYK";
  // Device channels in the order the colour representation names them; index into PatchInks (K, C, M, Y, Or, Gr).
  static const std::pair<const char*, int> kChannels[] = {{"C", 1}, {"M", 2}, {"Y", 3}, {"K", 0}, {"O", 4}, {"G", 5}};
  // The first four table entries are the CMYK ones, so the smaller set just stops early.
  const int channels = six ? 6 : 4;

  // Rows printed on each sheet: full sheets, then the rows the last one holds.
  const int count = static_cast<int>(patches.size());
  std::string passes;
  for (int first = 0; first < count; first += l.PerSheet) {
    const int onSheet = std::min(l.PerSheet, count - first);
    if (!passes.empty()) passes += ',';
    // Rounds up, so a part-filled row counts: 500 patches give (432 + 17) / 18 = 24 and (68 + 17)
    // / 18 = 4, hence "24,4".
    passes += std::to_string((onSheet + l.Columns - 1) / l.Columns);
  }

  if (o.Identifier != "CTI2" && o.Identifier != "CTI1") throw Error("A chart is written as CTI2 or CTI1.");
  std::string t = o.Identifier + "\n\n";
  // Keywords outside the standard CGATS set are declared by a KEYWORD line before use; `declare`
  // asks for that line.
  auto keyword = [&](const char* name, const std::string& value, bool declare) {
    if (declare) t += std::string("KEYWORD \"") + name + "\"\n";
    t += std::string(name) + ' ' + Quoted(value) + '\n';
  };
  keyword("DESCRIPTOR", o.Descriptor.empty() ? "KestraneRip profile sheet patches" : o.Descriptor, false);
  keyword("ORIGINATOR", "KestraneRip", false);
  keyword("CREATED", o.Created.empty() ? CreatedNow() : o.Created, false);
  keyword("TARGET_INSTRUMENT", o.Instrument, true);
  keyword("COLOR_REP", rep, true);
  if (o.TotalInkLimit) keyword("TOTAL_INK_LIMIT", FormatFixed(*o.TotalInkLimit, 1), true);
  keyword("PATCH_LENGTH", Millimetres(l.PatchPixels, l.PixelsPerInch), true);
  keyword("GAP_LENGTH", Millimetres(l.PitchPixels - l.PatchPixels, l.PixelsPerInch), true);
  keyword("STEPS_IN_PASS", std::to_string(l.Columns), true);
  keyword("PASSES_IN_STRIPS2", passes, true);
  keyword("STRIP_INDEX_PATTERN", "A-Z, A-Z", true);
  keyword("PATCH_INDEX_PATTERN", "0-9,@-9,@-9;1-999", true);
  keyword("INDEX_ORDER", "STRIP_THEN_PATCH", true);
  t += "\nKEYWORD \"SAMPLE_LOC\"\n";
  t += "NUMBER_OF_FIELDS " + std::to_string(2 + channels) + "\nBEGIN_DATA_FORMAT\nSAMPLE_ID SAMPLE_LOC";
  for (int c = 0; c < channels; ++c) t += std::string(" ") + rep + '_' + kChannels[c].first;
  t += "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(count) + "\nBEGIN_DATA\n";
  for (int i = 0; i < count; ++i) {
    t += std::to_string(i + 1) + " \"" + PatchLocation(i, l) + '"';
    // Each column is looked up through kChannels because PatchInks starts with K: the first value,
    // C, comes from index 1. An amount of 128 is written as 50.1961.
    for (int c = 0; c < channels; ++c)
      t += ' ' + FormatFixed(patches[static_cast<std::size_t>(i)][static_cast<std::size_t>(kChannels[c].second)] * 100.0 / 255.0, 4);
    t += '\n';
  }
  t += "END_DATA\n";
  return t;
}

void WriteTi2File(const std::string& path, std::span<const PatchInks> patches, const Ti2Options& options) {
  WriteFileAtomically(path, Ti2Chart(patches, options), 0644);
}

}  // namespace kr
