/*
 * Chooses the threshold matrix a HalftoneContext works with and copies it in, whether it comes
 * from a built-in table, a screen file or a computed pattern. SelectScreen drives the rest: it
 * resets the context for types 0 to 5, obtains a ScreenRecord by name or from the file the naming
 * functions pick, and hands it on. Matrices keep a row stride of 256 whatever part of them is
 * used, so S1 and S2 must travel with the bytes. A file that cannot be used leads to a built-in
 * screen instead of an error.
 */
#include "engine/screens.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/le_io.h"
#include "base/short_string.h"
#include "engine/screen_data.h"
#include "platform/folders.h"

namespace kr {

namespace {

constexpr std::uint8_t kClusteredDot[8][8] = {
    {252, 236, 204, 172, 156, 188, 220, 240}, {216, 136, 112, 80, 84, 116, 140, 224},
    {200, 108, 52, 24, 28, 56, 120, 192},     {168, 76, 20, 0, 4, 32, 88, 144},
    {152, 72, 16, 12, 8, 36, 92, 160},        {184, 104, 48, 44, 40, 60, 124, 176},
    {232, 132, 100, 68, 64, 96, 128, 208},    {248, 212, 180, 164, 148, 196, 228, 244},
};

// Spreads tightly packed rows out to the record's stride of 256, so row 1 of an 8 x 8 table moves
// from offset 8 to offset 256. Bytes outside s1 x s2 keep the 0 the record starts with.
ScreenRecord MakeRecord(const char* name, int s1, int s2, const std::uint8_t* rows, int stride) {
  ScreenRecord r;
  r.Name = name;
  r.S1 = s1;
  r.S2 = s2;
  for (int y = 0; y < s1; ++y) std::copy_n(rows + y * stride, s2, r.Matrix.begin() + y * 256);
  return r;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<ScreenRecord> ParseScreenRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kScreenHeaderSize) return std::nullopt;
  ScreenRecord r;
  r.Name = ReadShortString(bytes.data(), kScreenNameCapacity);
  r.S1 = le::GetI32(bytes.data() + 52);
  r.S2 = le::GetI32(bytes.data() + 56);
  // Larger sizes would run past a 256-byte row or past the last row, so such a record is refused
  // before it can be loaded.
  if (r.S1 < 1 || r.S1 > 256 || r.S2 < 1 || r.S2 > 256) return std::nullopt;
  const std::size_t n = std::min(bytes.size() - kScreenHeaderSize, std::size_t{kScreenMatrixSize});
  std::copy_n(bytes.data() + kScreenHeaderSize, n, r.Matrix.begin());
  return r;
}

std::vector<std::uint8_t> EncodeScreenRecord(const ScreenRecord& record) {
  std::vector<std::uint8_t> out(kScreenRecordSize, 0);
  WriteShortString(out.data(), record.Name, kScreenNameCapacity);
  le::PutI32(out.data() + 52, record.S1);
  le::PutI32(out.data() + 56, record.S2);
  std::copy_n(record.Matrix.begin(), std::min<std::size_t>(record.Matrix.size(), kScreenMatrixSize),
              out.begin() + kScreenHeaderSize);
  return out;
}

std::optional<ScreenRecord> ReadScreenFile(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(kScreenRecordSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than a record sets eofbit and failbit but not badbit, so it passes here, and
  // the resize to gcount() lets ParseScreenRecord see its true length.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return ParseScreenRecord(bytes);
}

// Builds the pattern by doubling: each step scales the smaller table by 4 and adds a quadrant
// offset of 0 to 3, so 0..15 becomes 0..63 and then 0..255, each value used once. For example
// b4[0][0] = 15 gives b8[0][0] = 4 * 15 + 3 = 63 and b16[0][0] = 4 * 63 + 3 = 255. Bytes of matrix
// outside the 16 x 16 corner stay untouched.
void WriteRuleScreen(std::uint8_t* matrix) {
  static constexpr int b4[4][4] = {{15, 7, 13, 5}, {3, 11, 1, 9}, {12, 4, 14, 6}, {0, 8, 2, 10}};
  static constexpr int offset[2][2] = {{3, 1}, {0, 2}};  // by row half t, column half u
  int b8[8][8], b16[16][16];
  for (int t = 0; t < 2; ++t)
    for (int u = 0; u < 2; ++u)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b8[4 * t + r][4 * u + c] = 4 * b4[r][c] + offset[t][u];
  for (int t = 0; t < 2; ++t)
    for (int u = 0; u < 2; ++u)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) b16[8 * t + r][8 * u + c] = 4 * b8[r][c] + offset[t][u];
  // The screen is the transpose.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) matrix[r * 256 + c] = static_cast<std::uint8_t>(b16[c][r]);
}

std::optional<ScreenRecord> BuiltInScreen(std::string_view name) {
  if (name == "FINEDITHER")
    return MakeRecord("Custom Screen", screendata::kFineDitherSize, screendata::kFineDitherSize,
                      screendata::kFineDither, screendata::kFineDitherSize);
  if (name == "FINEDITHER1")
    return MakeRecord("Clustered Stoch. Dot", screendata::kFineDither1Size, screendata::kFineDither1Size,
                      screendata::kFineDither1, screendata::kFineDither1Size);
  if (name == "FINEDITHER2") return MakeRecord("Clustered Dot", 8, 8, &kClusteredDot[0][0], 8);
  return std::nullopt;
}

std::string ScreenDataFolder(RegistryStore& reg) { return SystemFolder(reg, "DataDir"); }

// The resolution follows the prefix without a separator. The last name is returned unchecked; if
// that file is absent, ReadScreenFile answers nullopt and SelectScreen uses its fallback.
std::string CustomScreenFile(const ScreenFiles& f) {
  const std::string specific =
      f.DataDir + "ROLAND_CJ70" + std::to_string(f.XResolution) + "x" + std::to_string(f.YResolution) + ".dmx";
  if (FileExists(specific)) return specific;
  const std::string general = f.DataDir + "ROLAND_CJ70.dmx";
  if (FileExists(general)) return general;
  return f.DataDir + "CustomScreen.dmx";
}

std::string MultiScreenFile(const ScreenFiles& f, int i) {
  const std::string n = std::to_string(i);
  const std::string specific = f.DataDir + "ROLAND_CJ70" + std::to_string(f.XResolution) + "x" +
                               std::to_string(f.YResolution) + "_" + n + ".dmx";
  if (FileExists(specific)) return specific;
  const std::string general = f.DataDir + "ROLAND_CJ70_" + n + ".dmx";
  if (FileExists(general)) return general;
  return f.DataDir + "MultiScreen_" + n + ".dmx";
}

void ResetScreens(HalftoneContext& ctx) {
  for (auto& slot : ctx.Slots) {
    slot.Matrix.reset();
    slot.S1 = slot.S2 = 255;
  }
  WriteRuleScreen(ctx.BuiltIn.data());
  ctx.Screen = ctx.BuiltIn.data();
  ctx.S1 = ctx.S2 = 16;
  ctx.X0 = ctx.Y0 = 0;
}

// Leaves the slots and the origin X0, Y0 alone. The record's matrix must hold kScreenMatrixSize
// bytes, since that many are copied without a check.
void LoadScreenRecord(HalftoneContext& ctx, const ScreenRecord& record) {
  std::copy_n(record.Matrix.begin(), kScreenMatrixSize, ctx.BuiltIn.begin());
  ctx.S1 = record.S1;
  ctx.S2 = record.S2;
  ctx.Screen = ctx.BuiltIn.data();
}

void SelectScreen(HalftoneContext& ctx, std::int32_t type, const ScreenFiles& files) {
  // Types 0 and 1 match no branch below and so keep the rule screen set here. Types 6 to 9 and
  // above 11 skip the reset, so slots and origin stay as they were.
  if (type >= 0 && type <= 5) ResetScreens(ctx);
  if (type == 2 || (type >= 6 && type <= 9) || type > 11) {
    LoadScreenRecord(ctx, *BuiltInScreen("FINEDITHER"));
  } else if (type == 3) {
    LoadScreenRecord(ctx, *BuiltInScreen("FINEDITHER2"));
  } else if (type == 4) {
    auto custom = ReadScreenFile(CustomScreenFile(files));
    LoadScreenRecord(ctx, custom ? *custom : *BuiltInScreen("FINEDITHER1"));
  } else if (type == 5) {
    const ScreenRecord fallback = *BuiltInScreen("FINEDITHER1");
    for (int i = 0; i < 8; ++i) {
      auto file = ReadScreenFile(MultiScreenFile(files, i));
      const ScreenRecord& r = file ? *file : fallback;
      auto& slot = ctx.Slots[i];
      slot.Matrix = std::make_unique<std::array<std::uint8_t, kScreenMatrixSize>>();
      std::copy_n(r.Matrix.begin(), kScreenMatrixSize, slot.Matrix->begin());
      slot.S1 = r.S1;
      slot.S2 = r.S2;
    }
    // Slot 0 doubles as the current screen, together with its own sizes.
    std::copy(ctx.Slots[0].Matrix->begin(), ctx.Slots[0].Matrix->end(), ctx.BuiltIn.begin());
    ctx.S1 = ctx.Slots[0].S1;
    ctx.S2 = ctx.Slots[0].S2;
    ctx.Screen = ctx.BuiltIn.data();
  }
}

}  // namespace kr
