// Helpers shared by the Windows forms of the platform services: UTF-8 and UTF-16
// paths as the W functions take them, and the system's error numbers as the errno
// values the rest of the program reports (with the C library's texts).
#ifndef PICODEX_PLATFORM_WIN_WINDOWS_WIN32_SUPPORT_H_
#define PICODEX_PLATFORM_WIN_WINDOWS_WIN32_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace picodex::win {

// UTF-8 (our narrow paths) to the UTF-16 of the W functions, and back.
std::wstring WidePath(std::string_view utf8);
std::string NarrowPath(std::wstring_view wide);

inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const char16_t* AsUtf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The errno value nearest to a system error number (EIO for anything unknown).
int ErrnoFromSystemError(uint32_t error);
// Sets errno from GetLastError() and returns it.
int ErrnoFromLastError();

// Random bytes from the system's generator; false if it failed.
bool SystemRandom(void* out, size_t count);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_WINDOWS_WIN32_SUPPORT_H_
