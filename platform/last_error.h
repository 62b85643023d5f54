// The platform's error number of the last failed call on this thread, kept the way
// the platform's own last-error value is: a failing call records why it failed, so
// that the caller can pass the cause on after cleanup calls have changed errno.
//
// On Linux the numbers are errno values (ENOENT, EACCES, ENOSPC, ENOMEM...). A caller
// that wants to know why one call failed clears the value first and reads it right
// after that call returned failure; success leaves the value as it was.
#ifndef PICODEX_PLATFORM_LAST_ERROR_H_
#define PICODEX_PLATFORM_LAST_ERROR_H_

#include <cerrno>

namespace picodex {

inline thread_local int t_last_system_error = 0;

inline int LastSystemError() { return t_last_system_error; }
inline void SetLastSystemError(int error_number) { t_last_system_error = error_number; }
// Records errno as it stands (call it before anything else can change errno). A
// call that failed without setting errno (a write that wrote nothing) counts as EIO.
inline void KeepErrno() { t_last_system_error = errno != 0 ? errno : EIO; }

}  // namespace picodex

#endif  // PICODEX_PLATFORM_LAST_ERROR_H_
