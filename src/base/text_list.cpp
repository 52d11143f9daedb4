/*
 * Splits a text into items in one pass from left to right; characters up to the space count as
 * blanks, and a doubled quote inside quotes stands for one quote.
 */
#include "base/text_list.h"

namespace kr {

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto blank = [&](std::size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
  while (blank(p)) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (blank(p)) ++p;
    if (p < n && text[p] == ',') {
      // Only a comma that is the very last character adds an empty item: "a," gives two items, "a,
      // " gives one.
      if (p + 1 == n) items.emplace_back();
      do {
        ++p;
      } while (blank(p));
    }
  }
  return items;
}

}  // namespace kr
