// The print queue a settings block's PrinterIndex stood for, kept by name
// beside the block: queues added or removed move the index, never the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr {

// Value name, beside the block, of the queue PrinterIndex stood for when saved.
inline constexpr const char* kQueueNameValue = "Roland_CJ70 Queue";

struct QueueResolution {
  std::int32_t Index = -1;
  std::string Warning;  // empty when the index still names the saved queue
  bool Gone = false;    // the saved queue is no longer in the list
};
// The index of queue `savedName` in `queues`: the saved index when it still
// names it (or nothing was saved), else the queue of that name (ignoring
// case) with a warning that it moved, else the index unchanged with a warning
// that the queue is gone.
QueueResolution ResolveQueue(std::int32_t index, const std::string& savedName, const std::vector<std::string>& queues);
// The queue name saved beside the block ("" when none).
std::string SavedQueueName();
// The PrinterIndex of the block saved in the registry, -1 when none is saved.
std::int32_t SavedPrinterIndex();

}  // namespace kr
