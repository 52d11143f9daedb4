/*
 * Validates, stores, recalls and deletes named settings blocks in a registry subkey, and keeps a
 * dialog's list in step. PresetList holds a copy of the names and a selected index, and passes
 * reads and writes on to PresetStore. The index is -1 or a valid place in that copy, so code that
 * changes the list must set it again.
 */
#include "job/presets.h"

#include <cstring>

#include "base/numeric.h"
#include "platform/prompts.h"

namespace kr {

bool IsOwnSettingsBlock(std::span<const std::uint8_t> bytes) {
  // The size is checked first, so the copy below takes exactly one block.
  if (bytes.size() != static_cast<std::size_t>(kSettingsBlockSize)) return false;
  SettingsBlock block;
  block.CopyFrom(bytes.data(), bytes.size());
  return block.RecordSize == kSettingsBlockSize && HasDriverName(block);
}

std::vector<std::string> PresetStore::Names() const { return Store_.ValueNames(kPresetKey); }

std::string PresetStore::Store(std::string_view name, const SettingsBlock& block) {
  std::string written(name);
  for (const std::string& existing : Names())
    if (SameText(existing, name)) written = existing;
  std::uint8_t bytes[kSettingsBlockSize];
  block.CopyTo(bytes);
  Store_.WriteBinary(kPresetKey, written, bytes, sizeof bytes);
  return written;
}

void PresetStore::Remove(std::string_view name) { Store_.DeleteValue(kPresetKey, name); }

bool PresetStore::Recall(std::string_view name, SettingsBlock& block) const {
  const auto bytes = Store_.ReadBinary(kPresetKey, name);
  if (!bytes || !IsOwnSettingsBlock(*bytes)) return false;
  block.CopyFrom(bytes->data(), bytes->size());
  return true;
}

void PresetList::Load() {
  Names_ = Store_.Names();
  Selected_ = -1;
}

bool PresetList::StoreCurrent(Prompts& prompts, SettingsBlock& block,
                              const std::function<void(SettingsBlock&)>& readControls) {
  const auto answer =
      prompts.Input("Remember Printer Settings", "Select a name to describe the current printer settings",
                    SelectedName());
  if (!answer || answer->empty()) return false;
  int found = -1;
  for (std::size_t i = 0; i < Names_.size(); ++i)
    if (SameText(Names_[i], *answer)) found = static_cast<int>(i);
  if (found < 0) {
    // A new name goes to the end of the copy; the store's own order returns with the next Load.
    Names_.push_back(*answer);
    found = static_cast<int>(Names_.size()) - 1;
  }
  Selected_ = found;
  // The controls are read only once a name is given, so cancelling leaves the block unchanged.
  if (readControls) readControls(block);
  Store_.Store(Names_[found], block);
  return true;
}

bool PresetList::RemoveSelected(Prompts& prompts) {
  if (Selected_ < 0) return false;
  // Copied because the erase below destroys the entry, while the store still needs the name.
  const std::string name = Names_[Selected_];
  if (prompts.Message("Delete Preset setting for " + name, MessageKind::Confirmation, Buttons::YesNo,
                      Answer::No) != Answer::Yes)
    return false;
  Names_.erase(Names_.begin() + Selected_);
  Selected_ = -1;
  Store_.Remove(name);
  return true;
}

bool PresetList::RecallSelected(SettingsBlock& block) const {
  if (Selected_ < 0) return false;
  return Store_.Recall(Names_[Selected_], block);
}

}  // namespace kr
