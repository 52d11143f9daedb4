/*
 * Copies the settings block to and from raw bytes, names its ink sets and dot styles, and restores
 * defaults. ResetSettings covers the profile, black generation, gamut mapping and dither values,
 * then calls ResetDeviceSettings for the rest; that one can also run alone and leaves those values
 * untouched.
 */
#include "records/settings_block.h"

#include <cstring>

namespace kr {

void SettingsBlock::CopyTo(std::uint8_t* out, std::size_t size) const {
  std::memcpy(out, this, size < sizeof(*this) ? size : sizeof(*this));
}

void SettingsBlock::CopyFrom(const std::uint8_t* data, std::size_t size) {
  // A shorter input replaces only the leading bytes, and the fields after them keep their values.
  std::memcpy(this, data, size < sizeof(*this) ? size : sizeof(*this));
}

const char* InkSetName(int inkSet) {
  static const char* const kNames[kInkSetCount] = {
      "CMYK", "CMYK_OrGr", "CMYK_LCLM", "CMYK_OrGr_LCLM", "CMYK_LCLM_MCMM", "CMYK_OrGrRB", "?", "?", "?", "?",
      "MONO", "RGB",  "?"};
  return inkSet >= 0 && inkSet < kInkSetCount ? kNames[inkSet] : "?";
}

const char* DotStyleName(int dotStyle) {
  static const char* const kNames[] = {"N", "K4", "K5", "V1", "V2", "V3"};
  return dotStyle >= 0 && dotStyle <= 5 ? kNames[dotStyle] : "?";
}

bool HasDriverName(const SettingsBlock& s) {
  // Byte 0 is the length, so leftover bytes after the 11 characters do not affect the match.
  return s.DriverName.Bytes[0] == 11 && std::memcmp(s.DriverName.Bytes.data() + 1, kDriverName, 11) == 0;
}

void ResetDeviceSettings(SettingsBlock& s) {
  s.RecordSize = kSettingsBlockSize;
  s.DriverName.Assign(kDriverName);
  s.RollMedia = 1;
  s.Model42Inch = 0;
  s.XResolution = 360;
  s.YResolution = 360;
  s.InkSet = 0;
  s.DotStyle = 0;
  s.Passes = 4;
  s.PrinterIndex = -1;
  s.OutputFileName.Clear();
  s.PageWidth = 1257.0f;
  s.PageHeight = 0.0f;
}

void ResetSettings(SettingsBlock& s, GcrRecord& workingGcr,
                   const std::function<void(GmaRecord&, int)>& selectGmaByIntent) {
  s.ProfileName.Clear();
  ResetGcr(workingGcr);
  // Copied after the reset, so the block also takes over the ink limit that ResetGcr keeps in the
  // working record.
  s.GcrSettings = workingGcr;
  // With an empty callback GmaData stays as it was.
  if (selectGmaByIntent) selectGmaByIntent(s.GmaData, 0);
  s.DitherType = 0;
  s.NoiseLevel = 5;
  ResetDeviceSettings(s);
}

}  // namespace kr
