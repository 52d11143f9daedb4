// "Let pending window messages run" during long work. The UI layer installs the
// real pump (QCoreApplication::processEvents); without one it does nothing.
#pragma once

namespace kr {

using MessagePumpFn = void (*)();
void PumpMessages();
MessagePumpFn SetMessagePump(MessagePumpFn fn);

}  // namespace kr
