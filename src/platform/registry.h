// The per-user configuration store that stands in for the registry: an INI file,
// one section per key, value names encoded so any name survives, binary values as
// hex. Every write is atomic and runs under an advisory lock, so two processes
// never lose each other's values. File mode 0600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kr {

// The product's key and the driver's subkey (presets).
inline constexpr const char* kRegistryKey = "software\\KestraneRip";
inline constexpr const char* kPresetKey = "software\\KestraneRip\\Roland_CJ70";

class RegistryStore {
 public:
  // The file: $KESTRANE_REGISTRY, else $XDG_CONFIG_HOME/KestraneRip/registry.ini,
  // else ~/.config/KestraneRip/registry.ini.
  static std::string DefaultPath();
  explicit RegistryStore(std::string path = DefaultPath());

  const std::string& Path() const { return Path_; }

  // Missing or unreadable values (bad encoding, bad hex) read as nothing.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  std::optional<std::vector<std::uint8_t>> ReadBinary(std::string_view key, std::string_view name) const;
  std::vector<std::string> ValueNames(std::string_view key) const;

  // Each write re-reads the file under the lock, changes one value, writes it back
  // atomically. Throws IoError naming the file when it cannot be written.
  void WriteString(std::string_view key, std::string_view name, std::string_view value);
  void WriteBinary(std::string_view key, std::string_view name, const std::uint8_t* data, std::size_t size);
  // Several string values (name, value) in one write under one lock: all or none.
  void WriteStrings(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values);
  // One binary value and one string value in one write under one lock: both or neither.
  void WriteBinaryAndString(std::string_view key, std::string_view binaryName, const std::uint8_t* data,
                            std::size_t size, std::string_view stringName, std::string_view value);
  void DeleteValue(std::string_view key, std::string_view name);
  void DeleteKey(std::string_view key);

 private:
  std::string Path_;
};

// The store's exclusive advisory lock, for a reader-writer of a file that goes
// with the store (the host's copy of the settings): held from construction to
// destruction, the same lock every store write takes. Throws IoError naming the
// store when the lock file cannot be opened.
class RegistryLock {
 public:
  explicit RegistryLock(const std::string& storePath = RegistryStore::DefaultPath());
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  int Fd_ = -1;
};

// The folder of the private profile file "KESTRANERIPLOG.INI" (beside the registry file).
std::string PrivateProfilePath(const std::string& fileName);

}  // namespace kr
