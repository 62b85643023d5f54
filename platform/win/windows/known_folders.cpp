// Known folders on Windows are the shell's own (SHGetKnownFolderPath), and folder
// creation is SHCreateDirectoryExW's.
#include "platform/win/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "platform/win/unicode.h"
#include "platform/win/windows/win32_support.h"

#undef SHGetFolderPath
#undef SHCreateDirectoryEx

namespace picodex::win {
namespace {

// Looks up the user's and the shared data folders, creates folders, and reports the running
// program's path. KnownFolder makes the shell call and frees its memory; the Xdg functions reach
// it with fixed ids, SHGetFolderPath by way of the kFolders table. The Xdg functions answer
// nullopt on failure, while the others return a system status code with 0 for success.
struct FolderRow {
  int csidl;
  const KNOWNFOLDERID* id;
};
// SHGetFolderPath accepts just these ids, compared whole, so a value combined with CSIDL flags is
// not found either.
const FolderRow kFolders[] = {
    {CSIDL_APPDATA, &FOLDERID_RoamingAppData},
    {CSIDL_LOCAL_APPDATA, &FOLDERID_LocalAppData},
    {CSIDL_COMMON_APPDATA, &FOLDERID_ProgramData},
};

// A null token means the current user. `result` may be null; otherwise it receives the shell's
// code on success too.
std::optional<std::wstring> KnownFolder(const KNOWNFOLDERID& id, HANDLE token, HRESULT* result) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, token, &path);
  if (result) *result = hr;
  if (FAILED(hr)) {
    ::CoTaskMemFree(path);
    return std::nullopt;
  }
  std::wstring out(path);
  ::CoTaskMemFree(path);
  return out;
}

std::optional<std::string> KnownFolderUtf8(const KNOWNFOLDERID& id) {
  auto wide = KnownFolder(id, nullptr, nullptr);
  if (!wide) return std::nullopt;
  return NarrowPath(*wide);
}

}  // namespace

std::optional<std::string> XdgConfigHome() { return KnownFolderUtf8(FOLDERID_RoamingAppData); }
std::optional<std::string> XdgDataHome() { return KnownFolderUtf8(FOLDERID_LocalAppData); }

HRESULT SHGetFolderPath(HWND, int csidl, void* token, uint32_t, std::u16string* path) {
  if (!path) return E_INVALIDARG;
  // Cleared before any lookup, so a failure leaves an empty path, not an old one.
  path->clear();
  const auto* row = std::ranges::find(kFolders, csidl, &FolderRow::csidl);
  if (row == std::end(kFolders)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  const auto folder = KnownFolder(*row->id, static_cast<HANDLE>(token), &hr);
  if (!folder) return FAILED(hr) ? hr : E_FAIL;
  path->assign(folder->begin(), folder->end());
  return S_OK;
}

int32_t SHCreateDirectoryEx(HWND, const std::u16string& path, const void*) {
  // The shell takes backslashes only; paths joined with "/" are turned round.
  std::wstring wide(path.begin(), path.end());
  // Trailing backslashes are dropped next, but only down to three characters, so "C:\" stays a
  // root and does not become "C:".
  std::ranges::replace(wide, L'/', L'\\');
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  if (wide.empty()) return ERROR_BAD_PATHNAME;
  // Missing parent folders are created as well. The path must be absolute, and a folder that is
  // already there gives ERROR_ALREADY_EXISTS, which callers must tell from real failures.
  return ::SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
}

int32_t GetProgramFileName(char* buffer, uint32_t buffer_size, uint32_t* length) {
  if (!buffer || !length || buffer_size == 0) return ERROR_INVALID_PARAMETER;
  *length = 0;
  buffer[0] = '\0';
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0) return static_cast<int32_t>(::GetLastError());
    // A count equal to the buffer size means the path was cut off, so the loop tries again with
    // twice the room.
    if (n < wide.size()) {
      wide.resize(n);
      break;
    }
    if (wide.size() >= 32768) return ERROR_INSUFFICIENT_BUFFER;
    wide.resize(wide.size() * 2);
  }
  const std::string utf8 = NarrowPath(wide);
  // The terminator needs a byte too: a path of 10 bytes fits only from a buffer size of 11.
  // Otherwise the buffer gets a terminated, shortened path and `length` is set to the buffer size;
  // on success `length` leaves the terminator out.
  if (utf8.size() >= buffer_size) {
    std::memcpy(buffer, utf8.data(), buffer_size - 1);
    buffer[buffer_size - 1] = '\0';
    *length = buffer_size;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
  *length = static_cast<uint32_t>(utf8.size());
  return 0;
}

}  // namespace picodex::win
