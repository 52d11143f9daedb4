// Comma text lists: items separated by commas or blanks, quoted items allowed
// ("a b","c"), a trailing comma giving a last empty item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr {

std::vector<std::string> SplitCommaText(std::string_view text);

}  // namespace kr
