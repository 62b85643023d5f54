// Opening a file or an address with the shell's own association (ShellExecuteW).
#include "platform/win/shell.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#undef ShellExecute

namespace picodex::win {

intptr_t ShellExecute(HWND parent, std::u16string_view verb, std::u16string_view file, int show) {
  // An empty name gets the shell's own not-found code, so callers test a single range of results.
  if (file.empty()) return SE_ERR_FNF;
  const std::wstring wide_verb(verb.begin(), verb.end()), wide_file(file.begin(), file.end());
  // ShellExecuteW stops at the first NUL, so a longer name would be silently cut short.
  if (wide_file.find(L'\0') != std::wstring::npos) return SE_ERR_FNF;
  const HINSTANCE result = ::ShellExecuteW(static_cast<::HWND>(parent), wide_verb.empty() ? nullptr : wide_verb.c_str(),
                                           wide_file.c_str(), nullptr, nullptr, show);
  // Not a real handle: above 32 means success, otherwise an error code.
  return reinterpret_cast<intptr_t>(result);
}

}  // namespace picodex::win
