#include "job/plugin_instance.h"

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/tick_clock.h"
#include "colour/gamut_mapping.h"
#include "colour/gma_definitions.h"
#include "job/monitor_store.h"
#include "platform/folders.h"
#include "profiles/profile_info.h"
#include "records/setting_codes.h"
#include "separation/spot_colours.h"

namespace kr {

Plugin::Plugin() {
  // The members are built in start-up order: halftone state with the built-in
  // screen, the engine class, the colour state, the current GMA definition and
  // the source boundary; then the mapped source follows the definition.
  RegisterDeviceEngine(Engines);
  PrepareMappedSource(Gma, Gamut);
  // The monitor in use: "MON_0" of the user's list over the defaults.
  MonitorsIniPath = UserMonitorsIniPath();
  LastError = ReadStartupMonitor(MonitorsIniPath, Colour, CurrentMonitor);
  ApplyMonitorSettings();
  // A new preview picture applies the monitor settings before its palette is refreshed.
  Preview.ApplyMonitorSettings = [this] { ApplyMonitorSettings(); };
  // The profile-loading operation whose address initialisation logs.
  void (*loader)(ProfileTransform&, ColourContext&, const std::string&, bool, double) = &LoadProfileTransform;
  ProfileLoaderAddress = reinterpret_cast<const void*>(loader);
  TableProgressDisplay = std::make_unique<TerminalTableProgress>();
  const char* quiet = std::getenv("KESTRANE_QUIET");
  StatusDisplayImpl = MakeTerminalStatusDisplay(quiet && *quiet && *quiet != '0');
  Status.SetDisplay(StatusDisplayImpl.get());
}

Plugin::~Plugin() {
  // Unloaded with a job open: its rows are written and its threads stopped
  // before the engine and the buffers go.
  try {
    DrainRows();
  } catch (...) {
  }
  Pipeline_.reset();
}

void Plugin::ApplyMonitorSettings() {
  MonitorPaletteColours = kr::ApplyMonitorSettings(Colour, CurrentMonitor);
  Preview.PaletteColourCount = MonitorPaletteColours;  // for the next preview picture
}

ColourContext Plugin::Colours() {
  return ColourContext{Colour, Gamut, Gma, [this] {
                         ColourContext cc{Colour, Gamut, Gma};
                         RefreshPreviewPalette(Preview, cc);
                       }};
}

void Plugin::SetPluginPreview(const KRBitmap* bitmap) {
  DiscardPreview(Preview);
  CheckPicture(bitmap);
  ColourContext cc = Colours();
  SetPreviewPicture(Preview, cc, *bitmap);
}

OwnedBitmap Plugin::PreviewForHost(std::int32_t width, std::int32_t height) {
  if (!Preview.HasPreview()) return nullptr;
  ColourContext cc = Colours();
  ApplyJobGma(cc, Settings.GmaData);
  return RenderPreview(Preview, width, height);
}

void Plugin::FinalizePlugin() {
  DrainRows();
  FreeProfileTransform(Transform);
  RowInks_.reset();  // it refers to the curves just freed
  DiscardPreview(Preview);
}

void Plugin::LoadProfile() {
  DrainRows();  // rows in flight use the curves and tables being replaced
  ColourContext cc = Colours();
  LoadProfileTransform(Transform, cc, Settings.ProfileName.Str(), false, 0);
  ApplyJobGma(cc, Settings.GmaData);
  RowInks_.reset();
  // A table left from another compile would print the wrong colours silently.
  if (!Transform.ProfilePath.empty())
    CheckLutChecksum(Transform.ProfilePath, ProfileLutFile(Transform.ProfilePath));
}

void Plugin::InsertSpotColor(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t radius, std::int32_t l,
                             std::int32_t a, std::int32_t b) {
  RefuseWhilePreparing();
  DrainRows();
  ColourContext cc = Colours();
  kr::InsertSpotColor(Tables, Settings, WorkingGcr, cc, Transform, c1, c2, c3, radius, l, a, b);
  RowInks_.reset();
}

bool Plugin::ForceInkColor(std::int32_t request, std::int32_t ink, std::int32_t c1, std::int32_t c2, std::int32_t c3,
                           std::int32_t radius) {
  RefuseWhilePreparing();
  DrainRows();
  // The ink set of the job's profile, as applying the profile records it.
  const std::string profile = CompleteProfileName(Settings.ProfileName.Str());
  const int inkSetIndex = ProfileInkSetIndex(ReadProfileInfo(profile, WorkingGcr).InkSetName);
  return kr::ForceInkColor(Tables, WorkingGcr, Transform, inkSetIndex, request, ink, c1, c2, c3, radius);
}

void Plugin::FreeProfile() {
  DrainRows();
  FreeProfileTransform(Transform);
  RowInks_.reset();
}

bool Plugin::LoadSettingsBlock() {
  std::size_t read = 0;
  const auto value = Registry().ReadBinary(kRegistryKey, kSettingsValueName);
  // A value larger than the block does not fit the buffer and reads as nothing.
  if (value && value->size() <= static_cast<std::size_t>(kSettingsBlockSize)) {
    Settings.CopyFrom(value->data(), value->size());
    read = value->size();
  }
  const std::string profile = Settings.ProfileName.Str();
  if (!profile.empty()) Settings.ProfileName.Assign(CompleteProfileName(profile));
  return read == static_cast<std::size_t>(kSettingsBlockSize);
}

void Plugin::SaveSettingsBlock() {
  std::uint8_t bytes[kSettingsBlockSize];
  Settings.CopyTo(bytes);
  Registry().WriteBinary(kRegistryKey, kSettingsValueName, bytes, sizeof bytes);
}

void Plugin::LogLoaderAddress(const void* address) {
  const std::string path = PrivateProfilePath(kLogFileName);
  ForceDirectories(path.substr(0, path.rfind('/')));
  IniFile log(path);
  log.WriteString("ADDRESS", "@GMA_LOAD_PROFILE",
                  FormatC("%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address))));
  log.Save();
}

void Plugin::InitializePlugin() {
  // The log is for information only: failing to write it stops nothing.
  if (ProfileLoaderAddress) {
    try {
      LogLoaderAddress(ProfileLoaderAddress);
    } catch (const std::exception&) {
    }
  }
  if (!LoadSettingsBlock()) {
    ResetSettings();
    SaveSettingsBlock();
  }
}

void Plugin::ResetSettings() {
  kr::ResetSettings(Settings, WorkingGcr, [this](GmaRecord& r, int intent) { SelectGmaByIntent(r, intent); });
}

void Plugin::SelectGmaByIntent(GmaRecord& record, int intent) {
  const std::string& profile = Gamut.CurrentProfilePath;
  const std::string section = SelectGmaSection(profile, intent);
  ReadGma(record, section, profile, Gma.LcMapEnabled);
  PrepareMappedSource(Gma, Gamut);
  ColourContext cc = Colours();
  cc.RefreshPreviewPalette();
}

void Plugin::SetPluginData(const std::uint8_t* data, std::int32_t size) {
  if (size > kSettingsBlockSize) return;
  if (size <= 0) return;
  if (!data) return;  // nothing to read from
  const SettingsBlock kept = Settings;
  Settings.CopyFrom(data, static_cast<std::size_t>(size));
  if (!HasDriverName(Settings)) Settings = kept;
}

bool Plugin::SetPluginDatatype(std::int32_t code, std::string_view value) {
  auto integer = [&](std::int32_t& field) {
    const auto v = ParseInt(value);
    if (!v) return false;
    field = *v;
    return true;
  };
  auto pageSize = [&](float& field) {
    const auto v = ParseFloat(value);
    if (!v) return false;
    field = static_cast<float>(RoundHalfEven(*v));
    return true;
  };
  switch (code) {
    case setting_code::ProfileName: Settings.ProfileName.Assign(value); return true;
    case setting_code::OutputFileName: Settings.OutputFileName.Assign(value); return true;
    case setting_code::PrinterIndex: return integer(Settings.PrinterIndex);
    case setting_code::XResolution: return integer(Settings.XResolution);
    case setting_code::YResolution: return integer(Settings.YResolution);
    case setting_code::PageWidth: return pageSize(Settings.PageWidth);
    case setting_code::PageHeight: return pageSize(Settings.PageHeight);
    case setting_code::RenderingIntent: {
      const auto v = ParseInt(value);
      if (!v) return false;
      SelectGmaByIntent(Settings.GmaData, *v);
      return true;
    }
    case setting_code::HostWindow: {
      const auto v = ParseInt(value);
      if (!v) return false;
      Host.HostCommand(100, *v, 0);
      return true;
    }
    default: return true;  // accepted and ignored
  }
}

std::string Plugin::GetPluginDatatype(std::int32_t code) const {
  switch (code) {
    case setting_code::ProfileName: return Settings.ProfileName.Str();
    case setting_code::OutputFileName: return Settings.OutputFileName.Str();
    case setting_code::PrinterIndex: return std::to_string(Settings.PrinterIndex);
    case setting_code::XResolution: return std::to_string(Settings.XResolution);
    case setting_code::YResolution: return std::to_string(Settings.YResolution);
    case setting_code::PageWidth: return FormatGeneral(Settings.PageWidth);
    case setting_code::PageHeight: return FormatGeneral(Settings.PageHeight);
    default: return {};
  }
}

void Plugin::GetPluginSettings(std::uint8_t* out) {
  ResetJobStatus(Job, Settings, TickCount());
  Job.CopyTo(out);
}

}  // namespace kr
