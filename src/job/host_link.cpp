/*
 * Takes numbered commands from the host into the link's fields; a false result does not mean that
 * nothing was stored.
 */
#include "job/host_link.h"

namespace kr {

bool HostLink::HostCommand(std::int32_t command, std::intptr_t value1, std::intptr_t value2) {
  switch (command) {
    case 1:
      PageWidth = static_cast<std::int32_t>(value1);
      PageHeight = static_cast<std::int32_t>(value2);
      return true;
    case 100:
      ParentWindow = value1;
      return false;
    default:
      return false;
  }
}

}  // namespace kr
