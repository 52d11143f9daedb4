/*
 * Converts between lengths in millimetres and the text a user sees or types. Info is the single
 * table of factor, default decimals and suffix behind FormatLength and LengthUnitFactor.
 * ParseLengthEntry reads typed text either as a bare unit or as a number with an optional unit,
 * falling back to the display unit.
 */
#include "base/metric_number.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/numeric.h"

namespace kr {

namespace {

struct UnitInfo {
  double Factor;
  int Decimals;
  const char* Suffix;
};

UnitInfo Info(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::umm: return {1.0, 1, "mm"};
    case LengthUnit::uin: return {25.4, 3, "in"};
    case LengthUnit::ucm: return {10.0, 2, "cm"};
    case LengthUnit::um: return {1000.0, 3, "M"};
    case LengthUnit::uy: return {914.4, 3, "Y"};
    case LengthUnit::uf: return {304.8, 3, "F"};
  }
  // Reached only for a value outside the enumeration, which is treated as millimetres.
  return {1.0, 1, "mm"};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

double LengthUnitFactor(LengthUnit unit) { return Info(unit).Factor; }

int NormaliseLengthDecimals(int decimals, int maxLength) {
  if (decimals < 0 || decimals == kLengthUnitDecimals) return kLengthUnitDecimals;
  if (decimals > 14) decimals = 14;
  // Leaves room for one digit and the decimal point: 5 decimals with maxLength 6 become 4, and a
  // maxLength of 2 or less gives 0.
  return std::max(0, std::min(decimals, maxLength - 2));
}

std::string FormatLength(double mm, LengthUnit unit, int decimals) {
  const UnitInfo info = Info(unit);
  // Anything outside 0 to 14 selects the unit's own number of decimals.
  const int digits = decimals >= 0 && decimals <= 14 ? decimals : info.Decimals;
  return FormatFixed(mm / info.Factor, digits) + " " + info.Suffix;
}

std::string LengthHint(double mm) {
  return FormatFixed(mm, 1) + " mm\n" + FormatFixed(mm / 25.4, 3) + " inches\n" + FormatFixed(mm / 304.8, 3) +
         " feet\n" + FormatFixed(mm / 914.4, 3) + " Yards";
}

LengthEntry ParseLengthEntry(std::string_view text, LengthUnit display) {
  LengthEntry entry;
  entry.Unit = display;
  if (text.empty()) return entry;
  // Letters are compared without case so that "12 CM" is read like "12 cm".
  const std::string lower = Lower(text);
  const std::string word = std::string(Trim(lower));
  struct Word {
    const char* Text;
    LengthUnit Unit;
  };
  // The usual marks: the double quote means inches, the single quote feet.
  static const Word kWords[] = {{"mm", LengthUnit::umm}, {"in", LengthUnit::uin}, {"i", LengthUnit::uin},
                                {"\"", LengthUnit::uin}, {"cm", LengthUnit::ucm}, {"m", LengthUnit::um},
                                {"y", LengthUnit::uy},   {"f", LengthUnit::uf},   {"ft", LengthUnit::uf},
                                {"'", LengthUnit::uf}};
  // The whole trimmed text must be the unit, so "cm" only names a unit while "5 cm" goes on to the
  // number below.
  for (const Word& w : kWords)
    if (word == w.Text) {
      entry.What = LengthEntry::Kind::Unit;
      entry.Unit = w.Unit;
      return entry;
    }

  // Other characters are dropped wherever they stand, so "1,250.5 mm" gives "1250.5". Text without
  // any of these characters counts as 0.
  std::string digits;
  for (char c : text)
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) digits += c;
  double number = 0;
  if (!digits.empty()) {
    const auto parsed = ParseFloat(digits);
    if (!parsed) return entry;
    number = *parsed;
  }

  double factor = LengthUnitFactor(display);
  struct Mark {
    const char* Text;
    double Factor;
  };
  // Tested in this order, each later hit replacing the factor ("mm" after "m",
  // "cm" after "m").
  static const Mark kMarks[] = {{"m", 1000.0}, {"mm", 1.0},    {"i", 25.4},   {"\"", 25.4},
                                {"cm", 10.0},  {"f", 304.8},   {"'", 304.8},  {"y", 914.4}};
  // "5 cm" first hits "m" (1000), then "cm" (10), and ends as 5 * 10 = 50 mm. Without a mark the
  // display unit's factor stays.
  for (const Mark& m : kMarks)
    if (lower.find(m.Text) != std::string::npos) factor = m.Factor;

  const float mm = static_cast<float>(number * factor);
  if (!std::isfinite(mm)) return entry;  // beyond single precision: the value stays
  entry.What = LengthEntry::Kind::Number;
  entry.Mm = mm;
  return entry;
}

bool LengthInRange(double mm, double minValue, double maxValue) {
  // Two zero limits mean no limit; otherwise both ends belong to the range.
  if (minValue == 0 && maxValue == 0) return true;
  return mm >= minValue && mm <= maxValue;
}

std::string LengthClipboardText(std::string_view selected) {
  std::string out;
  for (char c : selected)
    if (c != ',' && c != 'm' && !std::isspace(static_cast<unsigned char>(c))) out += c;
  // The result is never empty, and a lone minus gets a digit; "1,250 mm" becomes "1250".
  if (out.empty()) return "0";
  if (out == "-") return "-0";
  return out;
}

}  // namespace kr
