// The platform's well-known folders, mapped onto the XDG base directories, and the
// running program's own file.
//
//   CSIDL_APPDATA (26, roaming, per user)   $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA (28, per user)      $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA (35, all users)    $PICODEX_COMMON_APPDATA_DIR, else /var/lib
// As the XDG rules ask, a relative path in one of these variables is ignored.
#ifndef PICODEX_PLATFORM_WIN_KNOWN_FOLDERS_H_
#define PICODEX_PLATFORM_WIN_KNOWN_FOLDERS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "picodex/types.h"

namespace picodex::win {

inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_COMMON_APPDATA = 35;

// HRESULTs of the folder service (the platform's error numbers in facility 7).
inline constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

// The folder `csidl` for the current user (`token` null). Another user's token is
// not supported (E_INVALIDARG), nor is an unknown folder id.
HRESULT SHGetFolderPath(HWND owner, int csidl, void* token, uint32_t flags, std::u16string* path);

// Creates `path` and every missing parent. Returns 0, ERROR_ALREADY_EXISTS (183)
// when the directory is already there, ERROR_DIRECTORY (267) when something that
// is not a directory is in the way, or the error of the step that failed.
int32_t SHCreateDirectoryEx(HWND owner, const std::u16string& path, const void* security);

// The running program's file (the kernel's view, symbolic links resolved) copied
// into `buffer` with a terminating zero. Returns 0 and the length; 122
// (ERROR_INSUFFICIENT_BUFFER) when it does not fit; the platform error otherwise.
int32_t GetProgramFileName(char* buffer, uint32_t buffer_size, uint32_t* length);

// XDG base directories, absolute, without a trailing slash; nullopt without a home.
std::optional<std::string> XdgConfigHome();
std::optional<std::string> XdgDataHome();

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_KNOWN_FOLDERS_H_
