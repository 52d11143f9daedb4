/*
 * Finds a saved print queue again in the current list by its name when its index no longer fits;
 * the saved name and index are read separately from the registry.
 */
#include "job/queue_names.h"

#include <cctype>

#include "job/plugin_instance.h"
#include "platform/registry.h"
#include "records/settings_block.h"

namespace kr {
namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for negative char values other than EOF.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

QueueResolution ResolveQueue(std::int32_t index, const std::string& savedName, const std::vector<std::string>& queues) {
  QueueResolution r;
  r.Index = index;
  if (savedName.empty()) return r;
  // The range is tested before the element is read: index 2 with two queues fails here and goes on
  // to the search by name.
  if (index >= 0 && index < static_cast<std::int32_t>(queues.size()) && queues[index] == savedName) return r;
  for (std::size_t i = 0; i < queues.size(); ++i)
    if (SameTextIgnoringCase(queues[i], savedName)) {
      r.Index = static_cast<std::int32_t>(i);
      r.Warning = "The print queue \"" + savedName + "\" has moved in the list of print queues; it is selected again.";
      return r;
    }
  // Index still holds the saved value, which may lie outside the list.
  r.Gone = true;
  r.Warning = "The print queue \"" + savedName +
              "\" of the saved settings is no longer installed. Please select the print queue to use.";
  return r;
}

std::string SavedQueueName() {
  return RegistryStore().ReadString(kRegistryKey, kQueueNameValue).value_or("");
}

std::int32_t SavedPrinterIndex() {
  const auto value = RegistryStore().ReadBinary(kRegistryKey, kSettingsValueName);
  // A value of any other size counts as none saved.
  if (!value || value->size() != static_cast<std::size_t>(kSettingsBlockSize)) return -1;
  SettingsBlock s;
  s.CopyFrom(value->data(), value->size());
  return s.PrinterIndex;
}

}  // namespace kr
