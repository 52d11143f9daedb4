// CGATS import: every row holds one value per field of its table; an import
// either gives a profile whose SWATCHES hold only finite readings, which the
// compiler's reader takes or refuses with a message, or is refused with one.
#include <cmath>

#include "base/errors.h"
#include "base/ini_file.h"
#include "cgats.h"
#include "fuzz_util.h"
#include "swatches.h"

using namespace kr::orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const CgatsTable& t : ParseCgats(text))
      for (const auto& row : t.Rows) KR_CHECK(row.size() == t.Fields.size());
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
    return 0;
  }
  std::string profile;
  try {
    profile = ProfileFromCgats(text, "fuzz", {});
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
    return 0;
  }
  const kr::IniFile ini = kr::IniFile::FromText(profile);
  const auto lines = ReadSwatchLines(ini);
  KR_CHECK(static_cast<int>(lines.size()) == ini.ReadInteger(kSwatchSection, "COUNT", -1));
  for (const auto& l : lines) KR_CHECK(!krfuzz::Contains(l.Text, "inf") && !krfuzz::Contains(l.Text, "nan"));
  try {
    const MeasurementSet set = ParseMeasurements(lines);
    for (const Patch& p : set.Patches) KR_CHECK(std::isfinite(p.Xyz.X) && std::isfinite(p.Xyz.Y) && std::isfinite(p.Xyz.Z));
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
  }
  return 0;
}
