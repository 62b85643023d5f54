#include "platform/win/load_trace.h"

#include <windows.h>

#include <string>

namespace picodex::win {

void NoteStaticObject(std::string_view name, bool built) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetEnvironmentVariableW(L"PICODEX_LOAD_TRACE", path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return;
  // Append-only access: each write lands at the end, so the lines of two processes
  // never interleave.
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line(built ? "+" : "-");
  line.append(name);
  line.push_back('\n');
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace picodex::win
