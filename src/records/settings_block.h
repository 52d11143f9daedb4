// The driver settings block (2240 bytes): every persistent choice of the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/short_string.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"

namespace kr {

constexpr std::int32_t kSettingsBlockSize = 2240;
constexpr const char* kDriverName = "Roland_CJ70";

// Laid out exactly as the exchanged format; every byte is a named field, so a
// block copied in and out through Bytes()/Assign() stays byte-identical.
struct SettingsBlock {
  std::int32_t RecordSize = 0;
  ShortString<20> DriverName;
  std::uint8_t RollMedia = 0;
  std::uint8_t Model42Inch = 0;
  ShortString<255> ProfileName;
  std::uint8_t Unused[5] = {};
  GcrRecord GcrSettings;
  GmaRecord GmaData;
  std::int32_t DitherType = 0;   // 0 error diffusion, 1..5 screens
  std::int32_t NoiseLevel = 0;   // 0..128
  double ScreenAngles[8] = {};   // degrees per plane
  std::int32_t XResolution = 0;
  std::int32_t YResolution = 0;
  std::int32_t InkSet = 0;
  std::int32_t DotStyle = 0;
  std::int32_t Passes = 0;
  std::int32_t PrinterIndex = 0;  // -1 = none
  ShortString<255> OutputFileName;
  float PageWidth = 0;   // mm
  float PageHeight = 0;  // mm, 0 = unlimited

  // The 2240 bytes as exchanged and stored.
  void CopyTo(std::uint8_t* out, std::size_t size = kSettingsBlockSize) const;
  // Copies `size` bytes over the start of the block (size <= 2240).
  void CopyFrom(const std::uint8_t* data, std::size_t size);
};
static_assert(sizeof(SettingsBlock) == 2240);
static_assert(offsetof(SettingsBlock, DriverName) == 4 && offsetof(SettingsBlock, RollMedia) == 25 &&
              offsetof(SettingsBlock, Model42Inch) == 26 && offsetof(SettingsBlock, ProfileName) == 27 &&
              offsetof(SettingsBlock, Unused) == 283 && offsetof(SettingsBlock, GcrSettings) == 288 &&
              offsetof(SettingsBlock, GmaData) == 328 && offsetof(SettingsBlock, DitherType) == 1880 &&
              offsetof(SettingsBlock, NoiseLevel) == 1884 && offsetof(SettingsBlock, ScreenAngles) == 1888 &&
              offsetof(SettingsBlock, XResolution) == 1952 && offsetof(SettingsBlock, YResolution) == 1956 &&
              offsetof(SettingsBlock, InkSet) == 1960 && offsetof(SettingsBlock, DotStyle) == 1964 &&
              offsetof(SettingsBlock, Passes) == 1968 && offsetof(SettingsBlock, PrinterIndex) == 1972 &&
              offsetof(SettingsBlock, OutputFileName) == 1976 && offsetof(SettingsBlock, PageWidth) == 2232 &&
              offsetof(SettingsBlock, PageHeight) == 2236);
static_assert(offsetof(SettingsBlock, GmaData) + offsetof(GmaRecord, Disabled) == 1872);

// The 13 ink-set names, indexed by InkSet; "?" for unused entries and out of range.
const char* InkSetName(int inkSet);
constexpr int kInkSetCount = 13;
// Dot style names "N", "K4", "K5", "V1", "V2", "V3"; "?" out of range.
const char* DotStyleName(int dotStyle);

// True when DriverName is exactly "Roland_CJ70".
bool HasDriverName(const SettingsBlock& s);

// Device defaults of the block (Part of the reset also used by the device pages).
void ResetDeviceSettings(SettingsBlock& s);
// Every default except ScreenAngles: ProfileName empty; ResetGcr on `workingGcr` and
// copy it into GcrSettings; selectGmaByIntent(GmaData, 0); DitherType 0, NoiseLevel 5;
// then ResetDeviceSettings. The unused bytes are left as they are.
void ResetSettings(SettingsBlock& s, GcrRecord& workingGcr,
                   const std::function<void(GmaRecord&, int)>& selectGmaByIntent);

}  // namespace kr
