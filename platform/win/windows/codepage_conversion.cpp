// Code-page conversions through the system's own tables, strict both ways: a byte
// sequence the code page leaves undefined, or a character it cannot hold, fails.
#include "platform/win/codepage.h"

#include <windows.h>

#include <climits>

namespace picodex::win {
namespace {

UINT Resolve(uint32_t code_page) { return code_page == CP_ACP ? ::GetACP() : code_page; }

// These code pages take no flags but 0 (or, for UTF-8, the invalid-character check).
bool TakesNoFlags(UINT code_page) {
  return code_page == 50220 || code_page == 50221 || code_page == 50222 || code_page == 50225 ||
         code_page == 50227 || code_page == 50229 || (code_page >= 57002 && code_page <= 57011) ||
         code_page == 65000 || code_page == 42;
}

}  // namespace

uint32_t GetACP() { return ::GetACP(); }

std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  if (bytes.empty()) return std::u16string();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const UINT cp = Resolve(code_page);
  const DWORD flags = TakesNoFlags(cp) ? 0 : MB_ERR_INVALID_CHARS;
  const int n = ::MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n) != n) {
    return std::nullopt;
  }
  return std::u16string(out.begin(), out.end());
}

std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const UINT cp = Resolve(code_page);
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  DWORD flags = 0;
  BOOL used_default = FALSE;
  BOOL* check_default = nullptr;
  if (cp == CP_UTF8) {
    flags = WC_ERR_INVALID_CHARS;
  } else if (!TakesNoFlags(cp)) {
    // No "best fit" look-alikes: an unmappable character must fail, not change.
    flags = WC_NO_BEST_FIT_CHARS;
    check_default = &used_default;
  }
  const int n = ::WideCharToMultiByte(cp, flags, wide, length, nullptr, 0, nullptr, check_default);
  if (n <= 0 || used_default) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(cp, flags, wide, length, out.data(), n, nullptr, check_default) != n || used_default) {
    return std::nullopt;
  }
  return out;
}

}  // namespace picodex::win
