#include "platform/win/memory.h"

#include <windows.h>

namespace picodex::win {

size_t PageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

// Committed memory is provided at first touch, and nothing provides it sooner without
// writing to it.
bool PopulatePages(uint8_t*, size_t) { return false; }

}  // namespace picodex::win
