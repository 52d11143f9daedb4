// The one plug-in instance: every piece of process-wide state, created when the
// library loads (in dependency order) and destroyed when it unloads. The exports
// reach everything through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/host_link.h"
#include "platform/registry.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"
#include "records/job_status.h"
#include "records/settings_block.h"

namespace kr {

// Value name of the settings block in the registry key.
inline constexpr const char* kSettingsValueName = "Roland_CJ70";
// The private profile file written at initialisation.
inline constexpr const char* kLogFileName = "KESTRANERIPLOG.INI";

class Plugin {
 public:
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // --- State -------------------------------------------------------------
  SettingsBlock Settings{};              // all zero until Initialize_Plugin
  JobStatus Job{};
  GcrRecord WorkingGcr = StartupWorkingGcr();
  GmaRecord CurrentGma{};
  bool LcMapEnabled = false;
  std::string CurrentProfilePath;        // the profile whose gamut is loaded
  HostLink Host;
  // Address of the profile-loading operation, logged at initialisation; set by
  // the profile transform when it is part of the build.
  const void* ProfileLoaderAddress = nullptr;

  // --- Registry and settings store ------------------------------------------
  // The store is opened afresh for every access, so changes by others are seen.
  RegistryStore Registry() const { return RegistryStore(); }
  // Reads the stored block (at most 2240 bytes); completes a bare profile name;
  // true when exactly 2240 bytes were read.
  bool LoadSettingsBlock();
  // Writes the whole block; throws IoError naming the file on failure.
  void SaveSettingsBlock();

  // --- Settings -------------------------------------------------------------
  void InitializePlugin();
  void ResetSettings();
  // Fills `record` from the current profile's section for `intent`, then refreshes.
  void SelectGmaByIntent(GmaRecord& record, int intent);
  // Copies `size` bytes over the block unless the result is not this driver's.
  void SetPluginData(const std::uint8_t* data, std::int32_t size);
  // One setting as text; false when the text does not convert (nothing changes).
  bool SetPluginDatatype(std::int32_t code, std::string_view value);
  std::string GetPluginDatatype(std::int32_t code) const;
  // ResetJobStatus, then the 944 exchanged bytes.
  void GetPluginSettings(std::uint8_t* out);

  // Writes "@GMA_LOAD_PROFILE" in section "ADDRESS" of the log file: the address
  // in 16 upper-case hexadecimal digits.
  static void LogLoaderAddress(const void* address);

  // --- Last failure for Plugin_LastError ----------------------------------
  std::string LastError;
};

}  // namespace kr
