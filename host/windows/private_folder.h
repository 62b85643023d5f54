// A folder of our own among the temporary files, for the Windows forms of the host:
// an unpredictable name, made exclusively (CreateDirectoryW fails on a name that
// exists, so a folder someone prepared is never taken over).
#ifndef PICODEX_HOST_WINDOWS_PRIVATE_FOLDER_H_
#define PICODEX_HOST_WINDOWS_PRIVATE_FOLDER_H_

#include <string>

#include "host/windows/win32_text.h"
#include "platform/win/file_replacement.h"

namespace picodex::host::w32 {

inline std::string TempDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring dir = n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : L".";
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return Narrow(dir);
}

// Makes the folder; false with the system's reason in `why` (and where).
inline bool MakePrivateFolder(std::string& dir, std::string& why) {
  const std::string base = TempDirectory();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = base + "\\picodex-" + win::RandomName(12);
    if (CreateDirectoryW(Wide(candidate).c_str(), nullptr)) {
      dir = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  why = LastErrorMessage() + " (making a private folder in " + base + ")";
  return false;
}

// Removes `file` (if any) and the folder.
inline void RemovePrivateFolder(const std::string& dir, const std::string& file) {
  if (!file.empty()) DeleteFileW(Wide(file).c_str());
  RemoveDirectoryW(Wide(dir).c_str());
}

}  // namespace picodex::host::w32

#endif  // PICODEX_HOST_WINDOWS_PRIVATE_FOLDER_H_
