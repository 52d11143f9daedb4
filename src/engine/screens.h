// Threshold screens: the screen record (built-in resources and ".dmx" files),
// the 16 x 16 rule screen, file naming and the choice of screen by DitherType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/halftone.h"

namespace kr {

class RegistryStore;

// Record layout, little-endian: name (short string, capacity 51) at 0, s1 (rows
// used) at 52, s2 (columns used) at 56, 256 x 256 threshold bytes at 60.
inline constexpr std::size_t kScreenRecordSize = 65596;
inline constexpr std::size_t kScreenHeaderSize = 60;
inline constexpr std::size_t kScreenNameCapacity = 51;

struct ScreenRecord {
  std::string Name;
  std::int32_t S1 = 0;
  std::int32_t S2 = 0;
  std::vector<std::uint8_t> Matrix = std::vector<std::uint8_t>(kScreenMatrixSize, 0);  // row stride 256
};

// A record from its bytes. Input shorter than the record fills the rest of the
// matrix with 0; input shorter than the header, or sizes outside 1..256, is not
// a usable screen (nullopt).
std::optional<ScreenRecord> ParseScreenRecord(std::span<const std::uint8_t> bytes);
// The 65596 bytes of a record.
std::vector<std::uint8_t> EncodeScreenRecord(const ScreenRecord& record);
// A screen file: nullopt when it is not a regular file, cannot be read, or is not
// a usable screen. Reads at most one record's bytes.
std::optional<ScreenRecord> ReadScreenFile(const std::string& path);

// The built-in screens "FINEDITHER" (128 x 128, 1..255), "FINEDITHER1"
// (120 x 120, 100 levels in 0..252) and "FINEDITHER2" (8 x 8); nullopt for
// any other name.
std::optional<ScreenRecord> BuiltInScreen(std::string_view name);
// Writes the 16 x 16 rule screen into the top-left of a 256-stride matrix.
void WriteRuleScreen(std::uint8_t* matrix);

// Where screen files are looked for: the data folder (ending with '/') and
// the job's resolution, which names resolution-specific files.
struct ScreenFiles {
  std::string DataDir;
  std::int32_t XResolution = 360;
  std::int32_t YResolution = 360;
};
// The data folder of the installation (SystemFolder "DataDir").
std::string ScreenDataFolder(RegistryStore& reg);

// D + "ROLAND_CJ70" + X + "x" + Y + ".dmx", else D + "ROLAND_CJ70.dmx" when it
// exists, else D + "CustomScreen.dmx".
std::string CustomScreenFile(const ScreenFiles& files);
// The same with "_" + i before ".dmx"; the last resort is "MultiScreen_" + i.
std::string MultiScreenFile(const ScreenFiles& files, int i);

// Empties the per-plane slots, puts the rule screen in the built-in buffer,
// makes it current with sizes 16 x 16 and the origin 0.
void ResetScreens(HalftoneContext& ctx);
// Copies the record's matrix and sizes into the built-in buffer and makes it
// current. The record must be usable (sizes 1..256).
void LoadScreenRecord(HalftoneContext& ctx, const ScreenRecord& record);
// The screen of a DitherType: 0, 1 rule; 2, 6..9, > 11 "FINEDITHER"; 3
// "FINEDITHER2"; 4 the custom file or "FINEDITHER1"; 5 one screen per plane
// slot (file or "FINEDITHER1"); 10, 11 and negative types change nothing.
void SelectScreen(HalftoneContext& ctx, std::int32_t type, const ScreenFiles& files);

}  // namespace kr
