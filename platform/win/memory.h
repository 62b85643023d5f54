// Memory of this process made present before it is first written.
#ifndef PICODEX_PLATFORM_WIN_MEMORY_H_
#define PICODEX_PLATFORM_WIN_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace picodex::win {

// The size of a page of memory.
size_t PageSize();

// Has the system provide now the pages that lie wholly inside [begin, begin + bytes),
// as a first write to each would, without changing what they hold. False where it
// cannot do that; the pages then come at their first touch, as usual.
bool PopulatePages(uint8_t* begin, size_t bytes);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_MEMORY_H_
