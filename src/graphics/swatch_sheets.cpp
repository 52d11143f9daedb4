/*
 * Turns text lines of six hexadecimal ink amounts into pairs of 24-bit sheet images, the first
 * three amounts on one image and the last three on the other. ReadProfileSwatches fetches the
 * lines from a profile, SwatchPages cuts them into sheets and numbers these in the heading, and
 * BuildSwatchSheet parses and draws each sheet. The headings go on the first image of a pair.
 */
#include "graphics/swatch_sheets.h"

#include <algorithm>
#include <cstdio>

#include "base/ini_file.h"
#include "graphics/canvas.h"

namespace kr {
namespace {

constexpr const char* kSection = "SWATCHES";

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blanks.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Comma text: fields separated by a comma or blanks, double quotes grouping.
std::vector<std::string> SplitCommaText(const std::string& s) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && Blank(s[i])) ++i;
  };
  skipBlanks();
  while (i < s.size()) {
    std::string field;
    if (s[i] == '"') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '"') {
          // Inside quotes a doubled quote stands for one: "a""b" gives a"b.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += s[i];
      }
    } else {
      while (i < s.size() && s[i] != ',' && !Blank(s[i])) field += s[i++];
    }
    fields.push_back(std::move(field));
    skipBlanks();
    if (i < s.size() && s[i] == ',') {
      ++i;
      skipBlanks();
      // A comma at the very end opens one more, empty field: 1,2, gives three fields.
      if (i == s.size()) fields.emplace_back();
    }
  }
  return fields;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QImage BlackImage() { return NewCanvas(kSwatchSheetWidth, kSwatchSheetHeight, qRgb(0, 0, 0)); }

}  // namespace

// Fields after the sixth are ignored. On false, amounts may already hold the fields before the bad
// one, so callers should not use it then.
bool ParseSwatchAmounts(const std::string& line, std::array<std::uint8_t, 6>& amounts) {
  const std::vector<std::string> fields = SplitCommaText(line);
  if (fields.size() < 6) return false;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::string& f = fields[k];
    if (f.empty() || f.size() > 2) return false;
    int v = 0;
    for (char c : f) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      // Two digits at most were let through, so the value fits a byte: 1F gives 1 × 16 + 15 = 31.
      v = v * 16 + d;
    }
    amounts[k] = static_cast<std::uint8_t>(v);
  }
  return true;
}

SwatchSheet BuildSwatchSheet(std::span<const std::string> lines, const std::string& heading1,
                             const std::string& heading2) {
  QImage a = BlackImage(), b = BlackImage();
  const FontStyle arial{.Family = QStringLiteral("Arial"), .PixelSize = 16};
  DrawText(a, QPoint(4, 4), QString::fromStdString(heading1), arial, qRgb(0, 0, 255));
  DrawText(a, QPoint(4, 20), QString::fromStdString(heading2), arial, qRgb(0, 0, 255));
  const int count = std::min(static_cast<int>(lines.size()), kSwatchesPerSheet);
  for (int d = 0; d < count; ++d) {
    std::array<std::uint8_t, 6> v{};
    // A line that does not parse leaves its place black, and the swatches after it keep their
    // positions.
    if (!ParseSwatchAmounts(lines[static_cast<std::size_t>(d)], v)) continue;
    // Squares of 36 pixels at steps of 44 leave gaps of 8, starting below the two headings. Swatch
    // number kSwatchColumns opens the second row at x = 4, y = 92.
    const QRect r(44 * (d % kSwatchColumns) + 4, 44 * (d / kSwatchColumns) + 48, 36, 36);
    // Byte order B, G, R: blue is byte 0.
    FillRect(a, r, qRgb(v[2], v[1], v[0]));
    FillRect(b, r, qRgb(v[5], v[4], v[3]));
  }
  return {SheetBitmap(BitmapFromImage(a, 24)), SheetBitmap(BitmapFromImage(b, 24))};
}

std::vector<std::string> ReadProfileSwatches(const IniFile& profile) {
  // COUNT comes from the file: never read more lines than the section has keys.
  int present = static_cast<int>(profile.Keys(kSection).size());
  // COUNT is itself a key of the section and no swatch line. With COUNT=500 and three lines, 4
  // keys less 1 limit the count to 3.
  if (profile.ValueExists(kSection, "COUNT")) --present;
  const int count = std::clamp(profile.ReadInteger(kSection, "COUNT", 0), 0, present);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  // A missing number reads as an empty line, which ParseSwatchAmounts refuses, so later swatches
  // do not move up.
  for (int i = 0; i < count; ++i) lines.push_back(profile.ReadString(kSection, std::to_string(i), ""));
  return lines;
}

std::vector<std::string> ReadProfileSwatches(const std::string& profilePath) {
  return ReadProfileSwatches(IniFile(profilePath));
}

std::string SwatchHeading1(const SwatchHeadingFacts& f, int page) {
  char text[256];
  // snprintf cuts the text to the buffer; the file name is joined outside it, so a long name is
  // kept whole.
  std::snprintf(text, sizeof text, "ROLAND_CJ70 UCR: %.2f,%.2f,%.2f,%.2f  Res: %d x %d PP.%d", f.X1, f.Y1, f.X2,
                f.Y2, f.XResolution, f.YResolution, page);
  return "Profile (" + f.ProfileFile + ")  " + text;
}

std::vector<SwatchSheet> SwatchPages(std::span<const std::string> lines, const SwatchHeadingFacts& facts,
                                     const std::string& heading2) {
  std::vector<SwatchSheet> pages;
  // The last page takes what is left: one line more than a full sheet gives a second page with one
  // swatch. No lines give no pages.
  for (std::size_t first = 0; first < lines.size(); first += kSwatchesPerSheet) {
    const std::size_t n = std::min<std::size_t>(kSwatchesPerSheet, lines.size() - first);
    // The number of pages already built plus one is the page number, so counting starts at 1.
    pages.push_back(BuildSwatchSheet(lines.subspan(first, n), SwatchHeading1(facts, static_cast<int>(pages.size()) + 1),
                                     heading2));
  }
  return pages;
}

}  // namespace kr
