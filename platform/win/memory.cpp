#include "platform/win/memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace picodex::win {

size_t PageSize() {
  static const size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

bool PopulatePages(uint8_t* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Only whole pages of the range: the pages at its ends may hold other data, or not
  // be mapped at all.
  const uintptr_t page = PageSize();
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(page - 1);
  if (end <= first) return true;
  // Write-faults every page as a store would (a read would map the shared zero page and
  // leave the fault to the store), but stores nothing: a concurrent writer's bytes stay.
  return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)begin;
  (void)bytes;
  return false;
#endif
}

}  // namespace picodex::win
