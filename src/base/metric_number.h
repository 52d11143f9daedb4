// Lengths typed and shown in six units while the value stays in millimetres:
// the text rules of the metric number edit, free of any window code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// Display units of a length edit.
enum class LengthUnit : std::uint8_t { umm, uin, ucm, um, uy, uf };

// Millimetres per unit: 1, 25.4, 10, 1000, 914.4, 304.8.
double LengthUnitFactor(LengthUnit unit);

// "Decimals" value meaning "the unit's own number of decimals".
constexpr int kLengthUnitDecimals = 255;
// Normalises a requested number of decimals: below 0 gives 255, above 14 gives 14,
// never more than `maxLength` - 2.
int NormaliseLengthDecimals(int decimals, int maxLength);  // 255 stays 255

// The display text of `mm` in `unit`: "12.0 mm", "0.472 in", "1.20 cm", "0.012 M",
// "0.013 Y", "0.039 F". `decimals` other than 255 replaces the unit's digits.
// Always '.' as the decimal separator.
std::string FormatLength(double mm, LengthUnit unit, int decimals = kLengthUnitDecimals);

// The four-line hint: millimetres, inches, feet and yards, lines joined by '\n'.
std::string LengthHint(double mm);

// What a committed text asks for.
struct LengthEntry {
  enum class Kind : std::uint8_t {
    Keep,    // empty or not a number: the value stays, the text is rewritten from it
    Unit,    // a unit word alone: only the display unit changes
    Number,  // a new value, `Mm`
  };
  Kind What = Kind::Keep;
  LengthUnit Unit = LengthUnit::umm;
  float Mm = 0;
};

// Reads a typed length. The unit written after the number wins over `display`
// ("12 cm", "5 mm", "2 yd", "3 ft", "8.5\"" inches, "2'" feet, "1 m"); only '-', '.'
// and digits make the number ("1e3" is 13); no digits at all is 0.
LengthEntry ParseLengthEntry(std::string_view text, LengthUnit display);

// True when `mm` is allowed by the range; both bounds 0 means no range.
bool LengthInRange(double mm, double minValue, double maxValue);

// The text a copy puts on the clipboard: separators of thousands (','), blanks and
// 'm' characters removed; nothing left gives "0", a lone "-" gives "-0".
std::string LengthClipboardText(std::string_view selected);

}  // namespace kr
