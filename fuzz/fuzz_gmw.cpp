// GMA window lists and colour lists: the window list reads at most COUNT,
// the sections present and the window limit, and what it reads writes back to
// a list that reads the same definitions (line breaks in texts become blanks); a colour list that parses has named colours of
// finite values. Damage is an Error with a message, nothing else.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "fuzz_util.h"
#include "graphics/colour_chart.h"
#include "preview/gmw_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const kr::WindowListFile w = kr::ReadWindowList(kr::IniFile::FromText(text, "fuzz.gmw"));
    KR_CHECK(w.Records.size() <= static_cast<std::size_t>(kr::kGmaWindowLimit));
    KR_CHECK(static_cast<std::int64_t>(w.Records.size()) <= std::max<std::int64_t>(w.StoredCount, 0));
    const kr::WindowListFile again = kr::ReadWindowList(
        kr::IniFile::FromText(kr::WindowListText(w.ProfileName, w.Records), "again.gmw"));
    KR_CHECK(again.Records.size() == w.Records.size());
    for (std::size_t i = 0; i < w.Records.size(); ++i) {
      // INI values hold no line breaks: the writer turns CR and LF into blanks,
      // and the reader drops the blanks and CRs at a value's ends.
      std::string desc = w.Records[i].Desc.Str();
      std::replace(desc.begin(), desc.end(), '\r', ' ');
      std::replace(desc.begin(), desc.end(), '\n', ' ');
      const std::string back = again.Records[i].Desc.Str();
      KR_CHECK(std::string_view(desc).find(kr::Trim(back)) != std::string_view::npos);
      KR_CHECK(again.Records[i].Method == w.Records[i].Method);
    }
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
  }
  try {
    const kr::ChartList list = kr::ParseChartList(text, "fuzz.ini");
    KR_CHECK(!list.Colours.empty());
    for (const auto& c : list.Colours)
      KR_CHECK(!c.Name.empty() && std::isfinite(c.Value.L) && std::isfinite(c.Value.A) && std::isfinite(c.Value.B));
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
  }
  return 0;
}
