// The link back to the host: its callback for printing bitmaps, the printable
// page size for the print wizard and the window that owns the library's forms.
#pragma once

#include <cstdint>

#include "roland_cj70.h"

namespace kr {

struct HostLink {
  KRHostCallback Callback = nullptr;
  std::int32_t PageWidth = 200000;   // thousandths of a millimetre
  std::int32_t PageHeight = 290000;
  std::intptr_t ParentWindow = 0;
  // Set by the library's own callbacks when the print they were handed failed
  // (the callback returns nothing); callers clear it before calling.
  bool CallbackFailed = false;

  void RegisterHostCallback(KRHostCallback cb) { Callback = cb; }
  // 1: store (value1, value2) as the printable page size, true; 100: value1 becomes
  // the parent window, false; others false.
  bool HostCommand(std::int32_t command, std::intptr_t value1, std::intptr_t value2);
};

}  // namespace kr
