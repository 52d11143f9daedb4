/*
 * Turns the settings dialog's block into what it shows or stores: a comparison with a profile, a
 * newly applied or best-matching profile, a halftoned sample, and a registry entry. The profile
 * functions work from the name held in ProfileName, so a profile has to be applied before its GMA
 * can be read or written. FindClosest ends in SelectProfile, which itself goes through
 * ApplyProfile, so both routes leave the settings in the same state. The dither preview and the
 * registry write only read the settings they are given.
 */
#include "ui/tfsettings_model.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "base/errors.h"
#include "base/numeric.h"
#include "base/short_string.h"
#include "engine/print_engine.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "profiles/apply_profile.h"

namespace kr {

namespace {

// An empty path, a failed stat and a directory all give false.
bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ProfileCheckResult CheckProfile(const SettingsBlock& s, const ProfileInfo& info) {
  ProfileCheckResult r;
  r.Text = info.GenericProfile ? "Generic Profile" : "Custom Profile";
  // Widened to 64 bits before subtracting, so extreme values cannot overflow. A gap of exactly 10
  // passes: 360 against 370 is accepted, 360 against 371 is a problem.
  if (std::llabs(static_cast<long long>(s.XResolution) - info.XResolution) > 10 ||
      std::llabs(static_cast<long long>(s.YResolution) - info.YResolution) > 10) {
    r.Problem = true;
    r.Text = FormatC("Profile Resolution (%dx%d) does not match current: %dx%d.", info.XResolution,
                     info.YResolution, s.XResolution, s.YResolution);
  }
  if (s.InkSet != info.InkSetNumber) {
    r.Problem = true;
    r.Text = FormatC("Profile is designed for a different Ink Set (%s), not %s", info.InkSetName.c_str(),
                     InkSetName(s.InkSet));
  }
  // Tested last, so its text replaces both earlier ones; Problem stays set whichever test raised
  // it.
  if (info.ProfileCategory != "CLR") {
    r.Problem = true;
    r.Text = "Incorrect/Missing Profile";
  }
  r.ProfileLine =
      FormatC("Profile %s (%d x %d dpi.)", info.OutputCategory.c_str(), info.XResolution, info.YResolution);
  r.CurrentLine = FormatC("Current %d x %d dpi.", s.XResolution, s.YResolution);
  r.InksetLine = FormatC("Inkset P: %d  C: %d", info.InkSetNumber, s.InkSet);
  r.OutputCategory = info.OutputCategory;
  return r;
}

ProfileCheckResult CheckSettingsProfile(const SettingsBlock& s, const GcrRecord& workingGcr) {
  return CheckProfile(s, ReadProfileInfo(CompleteProfileName(s.ProfileName.Str()), workingGcr));
}

void ApplyProfile(Plugin& p, const std::string& name) { ApplyProfile(p.Settings, p.WorkingGcr, name); }

void SelectProfile(Plugin& p, const std::string& name) {
  ApplyProfile(p, name);
  // Into a copy: a definition that fails part-way leaves the record whole.
  GmaRecord gma = p.Settings.GmaData;
  // Reads by the name ApplyProfile has just stored, so this must follow it.
  ReadProfileGma(p.Settings.ProfileName.Str(), gma, p.Gma.LcMapEnabled);
  p.Settings.GmaData = gma;
}

bool FindClosest(Plugin& p) {
  SettingsBlock& s = p.Settings;
  // Starts from the current profile's information, so fields not overwritten below, such as its
  // print mode, still take part in the match.
  ProfileInfo wanted = ReadProfileInfo(CompleteProfileName(s.ProfileName.Str()), p.WorkingGcr);
  wanted.ProfileCategory = "CLR";
  wanted.PrinterCategory = "ROLAND_CJ70";
  wanted.InkSetName = std::string(InkSetName(s.InkSet)).substr(0, kProfileInfoTextLength);
  wanted.InkSetNumber = s.InkSet;
  wanted.XResolution = s.XResolution;
  wanted.YResolution = s.YResolution;
  RegistryStore reg;
  const std::string found = FindClosestProfile(wanted, SystemFolder(reg, "ProfileDir"), p.WorkingGcr);
  if (found.empty()) {
    // Only the name is cleared; the other settings keep their values.
    s.ProfileName.Assign("");
    return false;
  }
  SelectProfile(p, found);
  return true;
}

void WriteGmaToProfile(const SettingsBlock& s) {
  const std::string file = CompleteProfileName(s.ProfileName.Str());
  if (!RegularFileExists(file)) throw Error("No Profile Selected!");
  WriteProfileGma(file, s.GmaData);
}

void RenderDitherPreview(const SettingsBlock& s, const std::string& dataDir, bool singleChannel,
                         std::uint8_t* rgb, int width, int height) {
  // A halftone state of its own: the preview never moves the job's screens,
  // generator or level tables.
  auto halftone = std::make_unique<HalftoneContext>();
  // The engine works on this halftone state, which is declared first so that it outlives the
  // engine.
  TPrintEngine_Generic engine(*halftone);
  EngineJobSettings js;
  // Zero or negative resolutions fall back to 360 dpi.
  js.XResolution = s.XResolution > 0 ? s.XResolution : 360;
  js.YResolution = s.YResolution > 0 ? s.YResolution : 360;
  js.DotStyle = 0;
  js.InkSet = 0;  // four channels
  js.DitherType = s.DitherType;
  js.NoiseLevel = s.NoiseLevel < 0 ? 0 : (s.NoiseLevel > kMaxNoiseLevel ? kMaxNoiseLevel : s.NoiseLevel);
  for (int i = 0; i < kMaxPlanes; ++i) js.ScreenAngles[i] = s.ScreenAngles[i];
  js.OutputWidth = width;
  js.OutputHeight = height;
  js.DataDir = dataDir;
  PrepareEngine(engine, js);

  // The engine's own row serves both ways: ink levels go in before PrintRow, and the dots are read
  // back from the same planes after it.
  RasterRow& row = *engine.Row();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* px = rgb + static_cast<std::size_t>(y) * width * 3;
    engine.ClearRow();
    for (int x = 0; x < width; ++x) {
      const std::uint8_t r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
      if (singleChannel) {
        row.Planes[0][x] = b;
        // 255 means no ink here, so the planes not in use stay empty.
        row.Planes[1][x] = row.Planes[2][x] = row.Planes[3][x] = 255;
      } else {
        row.Planes[0][x] = 255;
        row.Planes[1][x] = r;
        row.Planes[2][x] = g;
        row.Planes[3][x] = b;
      }
    }
    row.Direction = -row.Direction;
    row.RowNumber = y;
    engine.PrintRow(row);
    for (int x = 0; x < width; ++x) {
      // Any level above 0 counts as a dot, so levels 1 and 3 both turn black.
      auto shade = [](std::uint8_t level) -> std::uint8_t { return level > 0 ? 0 : 255; };
      if (singleChannel) {
        px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = shade(row.Planes[0][x]);
      } else {
        px[3 * x] = shade(row.Planes[1][x]);
        px[3 * x + 1] = shade(row.Planes[2][x]);
        px[3 * x + 2] = shade(row.Planes[3][x]);
      }
    }
  }
}

void SaveSettingsWithQueue(const SettingsBlock& s, const std::vector<std::string>& queues) {
  std::uint8_t bytes[kSettingsBlockSize];
  s.CopyTo(bytes);
  // With three queues, indexes 0 to 2 store a name; -1 or 3 stores an empty one.
  const bool listed = s.PrinterIndex >= 0 && s.PrinterIndex < static_cast<std::int32_t>(queues.size());
  RegistryStore().WriteBinaryAndString(kRegistryKey, kSettingsValueName, bytes, sizeof bytes, kQueueNameValue,
                                       listed ? queues[s.PrinterIndex] : std::string());
}

}  // namespace kr
