// What the Windows forms of the host share: <windows.h> with its macros tamed, and
// conversions between our UTF-8 strings and the W functions' UTF-16.
#ifndef PICODEX_HOST_WINDOWS_WIN32_TEXT_H_
#define PICODEX_HOST_WINDOWS_WIN32_TEXT_H_

#include <string>

#include "platform/win/unicode.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Names of ours that <windows.h> would turn into its A/W variants.
#undef GetMessage

namespace picodex::host::w32 {

inline std::wstring Wide(const std::string& utf8) {
  const std::u16string u16 = win::Utf8ToUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

inline std::string Narrow(const std::wstring& wide) {
  return win::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The system's sentence for an error code ("The system cannot find the file
// specified"), without the final full stop and line break.
inline std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
                              message.back() == L' ')) {
    message.pop_back();
  }
  return Narrow(message);
}

inline std::string LastErrorMessage() { return SystemMessage(GetLastError()); }

}  // namespace picodex::host::w32

#endif  // PICODEX_HOST_WINDOWS_WIN32_TEXT_H_
