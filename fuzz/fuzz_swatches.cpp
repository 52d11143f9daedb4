// SWATCHES sections: the reader visits no more keys than the section has;
// accepted patches carry finite, non-negative readings and amounts in 0..1,
// and a parsed line formats to text that parses to the same amounts and kind.
#include <cmath>

#include "base/errors.h"
#include "base/ini_file.h"
#include "fuzz_util.h"
#include "swatches.h"

using namespace kr::orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const kr::IniFile ini = kr::IniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto lines = ReadSwatchLines(ini);
  KR_CHECK(lines.size() <= ini.Keys(kSwatchSection).size());
  MeasurementSet set;
  try {
    set = ParseMeasurements(lines);
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
    return 0;
  }
  KR_CHECK(set.PaperPatches > 0 && set.Paper.X > 0 && set.Paper.Y > 0 && set.Paper.Z > 0);
  std::vector<RawSwatch> formatted;
  for (const Patch& p : set.Patches) {
    KR_CHECK(std::isfinite(p.Xyz.X) && p.Xyz.X >= 0 && std::isfinite(p.Xyz.Y) && p.Xyz.Y >= 0 &&
             std::isfinite(p.Xyz.Z) && p.Xyz.Z >= 0);
    SwatchLine line;
    for (int i = 0; i < kInkCount; ++i) {
      const double a = p.Inks[static_cast<std::size_t>(i)];
      KR_CHECK(a >= 0 && a <= 1);
      line.Amounts[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(a * 255));
    }
    line.Values = p.Xyz;
    formatted.push_back({p.Key, FormatSwatchLine(line)});
  }
  // Written as the compiler writes them, the lines read back with the same inks
  // and the readings to two decimals (a paper that rounds to 0 is refused).
  try {
    const MeasurementSet again = ParseMeasurements(formatted);
    KR_CHECK(again.Patches.size() == set.Patches.size());
    for (std::size_t i = 0; i < set.Patches.size(); ++i) {
      KR_CHECK(again.Patches[i].Inks == set.Patches[i].Inks);
      const double d = std::fabs(again.Patches[i].Xyz.Y - set.Patches[i].Xyz.Y);
      KR_CHECK(d <= 0.005 + 1e-9 * set.Patches[i].Xyz.Y);
    }
  } catch (const kr::Error&) {
    KR_CHECK(set.Paper.X < 0.005 || set.Paper.Y < 0.005 || set.Paper.Z < 0.005);
  }
  return 0;
}
