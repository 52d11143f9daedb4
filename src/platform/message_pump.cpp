#include "platform/message_pump.h"

#include <atomic>

namespace kr {

namespace {
std::atomic<MessagePumpFn> g_pump{nullptr};  // the UI layer's hook; a service, not job state
}

void PumpMessages() {
  if (const MessagePumpFn fn = g_pump.load()) fn();
}

MessagePumpFn SetMessagePump(MessagePumpFn fn) { return g_pump.exchange(fn); }

}  // namespace kr
