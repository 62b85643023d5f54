// Facts about the machine the process runs on.
#ifndef PICODEX_PLATFORM_WIN_SYSTEM_INFO_H_
#define PICODEX_PLATFORM_WIN_SYSTEM_INFO_H_

namespace picodex::win {

// The processors this process may run on (its affinity), at least 1.
unsigned ProcessorsAvailable();

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_SYSTEM_INFO_H_
