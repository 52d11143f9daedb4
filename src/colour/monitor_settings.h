// The operator's display for the soft proof: the settings that set up the
// monitor model (ColourSpaceState::SetMonitorModel) and the preview palette's
// colour count, their INI form in "Monitors.ini" (sections "MON_" + n, "MON_0"
// the monitor in use) and the arithmetic of the calibration dialog's sliders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour/colour_spaces.h"

namespace kr {

class IniFile;

inline constexpr const char* kMonitorsIniName = "Monitors.ini";
inline constexpr std::size_t kMonitorDescMax = 20;
// Sections "MON_0" .. "MON_20" are the list the dialog adds to.
inline constexpr int kMonitorSections = 21;
// The palette colour count is used limited to this range.
inline constexpr std::int32_t kMinPaletteLevel = 500;
inline constexpr std::int32_t kMaxPaletteLevel = 2000;

struct MonitorSettings {
  std::string Desc = "Default Monitor";  // at most 20 characters
  Vec3 Red{0.4124, 0.2126, 0.0193};      // XYZ of the primaries at full drive
  double RedGamma = 2.2;
  Vec3 Green{0.3576, 0.7152, 0.1192};
  double GreenGamma = 2.2;
  Vec3 Blue{0.1805, 0.0722, 0.9505};
  double BlueGamma = 2.2;
  Vec3 White{0.95, 1.0, 1.089};       // adopted white ("Reference White")
  Vec3 FlareWhite{0.95, 1.0, 1.089};  // colour of the flare
  double FieldBrightness = 80.0;      // adapting luminance La, cd/m²
  double FlareRatio = 0.01;
  std::int32_t PaletteLevel = 1500;  // colours of the preview palette

  bool operator==(const MonitorSettings& o) const;
};

void SetDefaultMonitorSettings(MonitorSettings& record);

// Reads one section over the record's current content: a missing key or a
// value that is no number leaves its field as it was; DESC is cut to 20.
void ReadMonitorSettings(const IniFile& ini, std::string_view section, MonitorSettings& record);
void ReadMonitorSettings(const std::string& fileName, std::string_view section, MonitorSettings& record);
// Writes every key of one section (DESC, RX .. FR in general notation, PALETTELEVEL).
void WriteMonitorSettings(IniFile& ini, std::string_view section, const MonitorSettings& record);

std::int32_t LimitPaletteLevel(std::int32_t level);
MonitorModel ToMonitorModel(const MonitorSettings& record);
// Sets the monitor model from `record` and returns the palette colour count
// to use (PaletteLevel limited to 500..2000). Throws Error, changing nothing,
// when a gamma or the field brightness is not a positive number.
std::int32_t ApplyMonitorSettings(ColourSpaceState& colour, const MonitorSettings& record);

// One monitor of the list: its section number and its name.
struct MonitorEntry {
  int Section = 0;
  std::string Desc;
};
// Every "MON_" + n section (n written without leading zeros) whose DESC is not
// empty, by section number. Sections beyond the 21 the dialog adds are listed
// too, so a monitor stored there is not lost from sight.
std::vector<MonitorEntry> ListMonitors(const IniFile& ini);
// The lowest of the 21 section numbers that holds no listed monitor, or -1.
int FirstFreeMonitorSection(const std::vector<MonitorEntry>& list);
std::string MonitorSection(int n);

// --- The calibration dialog's sliders --------------------------------------
// Gamma slider (1..254): round(255 × 0.5 ^ (1 / gamma)) within its range.
int GammaSliderPosition(double gamma);
// The gamma whose half drive shows as slider level v: ln 0.5 / ln(v / 255).
double GammaOfSliderLevel(int v);
// "Field Brightness" slider (1..100): round(min(99, 10 × ln La)); 1 when La is not positive.
int FieldBrightnessSliderPosition(double fieldBrightness);
double FieldBrightnessOfSlider(int position);  // e ^ (position / 10)
// "Flare Ratio" slider (0..50): round(1000 × ratio) within its range; 0 when it cannot be formed.
int FlareRatioSliderPosition(double flareRatio);

}  // namespace kr
