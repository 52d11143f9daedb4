// Printer presets: whole settings blocks stored by name in the driver's subkey of
// the registry store, and the list of them the settings dialog offers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "records/settings_block.h"

namespace kr {

class Prompts;

// True when `bytes` is a settings block of this driver: exactly 2240 bytes, a
// RecordSize of 2240 and the driver's name.
bool IsOwnSettingsBlock(std::span<const std::uint8_t> bytes);

// The presets in the store's subkey "Roland_CJ70". Names are compared without
// regard to case.
class PresetStore {
 public:
  explicit PresetStore(RegistryStore store = RegistryStore()) : Store_(std::move(store)) {}

  // The preset names in the store's order.
  std::vector<std::string> Names() const;
  // Writes the block under `name`, over a preset of that name in any case (which
  // keeps its spelling); returns the name written. Throws IoError when the store
  // cannot be written.
  std::string Store(std::string_view name, const SettingsBlock& block);
  // Deletes the preset (nothing when missing). Throws IoError when the store
  // cannot be written.
  void Remove(std::string_view name);
  // Reads the preset into `block`; a missing, damaged or foreign value leaves
  // `block` as it was and gives false.
  bool Recall(std::string_view name, SettingsBlock& block) const;

 private:
  RegistryStore Store_;
};

// The "Preset Settings" list of the settings dialog and its three operations.
class PresetList {
 public:
  explicit PresetList(PresetStore store = PresetStore()) : Store_(std::move(store)) { Load(); }

  // Refills the names from the store; nothing selected.
  void Load();
  const std::vector<std::string>& Names() const { return Names_; }
  int Selected() const { return Selected_; }
  void Select(int index) { Selected_ = index >= 0 && index < int(Names_.size()) ? index : -1; }
  std::string SelectedName() const { return Selected_ >= 0 ? Names_[Selected_] : std::string(); }

  // Asks for a name ("Remember Printer Settings"), adds and selects it when new,
  // reads the dialog's controls into `block` and stores it. False when cancelled
  // or given an empty name. Throws IoError when the store cannot be written.
  bool StoreCurrent(Prompts& prompts, SettingsBlock& block, const std::function<void(SettingsBlock&)>& readControls);
  // Asks "Delete Preset setting for NAME"; on Yes removes the entry and the value.
  bool RemoveSelected(Prompts& prompts);
  // Reads the selected preset into `block`; false (block untouched) when nothing is
  // selected or the value is missing, damaged or another driver's.
  bool RecallSelected(SettingsBlock& block) const;

 private:
  PresetStore Store_;
  std::vector<std::string> Names_;
  int Selected_ = -1;
};

}  // namespace kr
