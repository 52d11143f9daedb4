/*
 * Turns page sizes into list item text and back to millimetres, and checks the text of integer
 * boxes. The formatter and the parser share one layout, name, width, height and unit after tabs,
 * so a change to one needs the same change in the other. Failures come back as an empty optional,
 * not as an exception.
 */
#include "records/page_sizes.h"

#include <vector>

#include "base/numeric.h"

namespace kr {

std::string StandardPageSizeItem(const StandardPageSize& size) {
  std::string item(size.Name);
  if (size.Unit == 0) return item;
  item += '\t' + FormatGeneral(size.W) + '\t' + FormatGeneral(size.H) + '\t' + size.Unit;
  return item;
}

std::optional<PageSizeMm> ParseStandardPageSizeItem(std::string_view item) {
  const auto tab = item.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  // Splitting starts at the first tab because names hold spaces: "ISO A4" would otherwise yield
  // "ISO" and "A4" as fields.
  std::string_view rest = item.substr(tab);
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \t");
    // For the last field end is npos, and substr then takes all that is left.
    parts.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (parts.size() < 3) return std::nullopt;
  const auto w = ParseFloat(parts[0]);
  const auto h = ParseFloat(parts[1]);
  if (!w || !h) return std::nullopt;
  // Any unit but "i" counts as millimetres. "ANSI A" gives 8.5 * 25.4 = 215.9 by 279.4.
  const double factor = parts[2] == "i" ? 25.4 : 1.0;
  return PageSizeMm{*w * factor, *h * factor};
}

std::optional<std::int32_t> ParseIntegerField(const IntegerField& field, std::string_view text, std::string& why) {
  const std::string_view t = Trim(text);
  const std::string range = std::to_string(field.Min) + " to " + std::to_string(field.Max);
  const std::string caption(field.Caption);
  if (t.empty()) {
    why = caption + " is empty: enter a whole number from " + range + ".";
    return std::nullopt;
  }
  const auto v = ParseInt(t);
  if (!v) {
    why = caption + " \"" + std::string(t) + "\" is not a whole number: enter one from " + range + ".";
    return std::nullopt;
  }
  // Both limits are allowed: Passes takes 1 and 64, but not 0 or 65.
  if (*v < field.Min || *v > field.Max) {
    why = caption + " " + std::to_string(*v) + " is out of range: enter a whole number from " + range + ".";
    return std::nullopt;
  }
  why.clear();
  return v;
}

}  // namespace kr
