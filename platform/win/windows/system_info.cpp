/*
 * Counts the processors this process may run on, from its affinity mask or else the C++ library's
 * figure.
 */
#include "platform/win/system_info.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace picodex::win {

unsigned ProcessorsAvailable() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) {
    // Each set bit is one processor: 0x0F gives 4.
    const int n = std::popcount(static_cast<uintptr_t>(process_mask));
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace picodex::win
