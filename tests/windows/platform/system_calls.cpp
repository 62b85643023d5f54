/*
 * Calls Windows directly for the checks, so that what the platform layer did is judged by code
 * that does not pass through it. Paths come in as UTF-16 strings, are widened for the system call,
 * and results go back the same way. Listing also drives RemoveTree, which empties a folder from
 * the inside out. Nothing is remembered between calls here, but the current folder belongs to the
 * process.
 */
#include "tests/windows/platform/system_calls.h"

#include <io.h>
#include <windows.h>

namespace checks {
namespace {

// Copying unit by unit is enough because wchar_t has 16 bits on Windows, so surrogate pairs pass
// through unchanged.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

std::string ReadAll(const std::u16string& path) {
  // Any failure to open gives "<missing>", including a file that another handle holds open for
  // writing, since only reading is shared.
  HANDLE h = ::CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  // One read of at most 65536 bytes; a longer file would be cut there.
  std::string out(1 << 16, '\0');
  DWORD n = 0;
  ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
  ::CloseHandle(h);
  out.resize(n);
  return out;
}

void WriteAll(const std::u16string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(h);
}

std::vector<std::u16string> Listing(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data{};
  HANDLE h = ::FindFirstFileW((W(folder) + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(U(name));
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return names;
}

std::u16string MakeTempFolder() {
  wchar_t base[MAX_PATH];
  ::GetTempPathW(MAX_PATH, base);
  const std::wstring folder = std::wstring(base) + L"picodex-checks-" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return U(folder);
}

void RemoveTree(const std::u16string& folder) {
  for (const std::u16string& name : Listing(folder)) {
    const std::wstring path = W(folder) + L"\\" + W(name);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // DeleteFileW fails on a folder, and that failure is the sign to descend. The read-only
    // attribute is cleared first, or a protected file would be taken for a folder.
    if (!::DeleteFileW(path.c_str())) RemoveTree(U(path));
  }
  ::RemoveDirectoryW(W(folder).c_str());
}

void SetReadOnly(const std::u16string& path, bool read_only) {
  ::SetFileAttributesW(W(path).c_str(), read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

bool IsReadOnly(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(W(path).c_str());
  // The failure value has all its bits set, so without the first test a missing file would look
  // read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

std::u16string ProgramPath() {
  wchar_t program[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  return U(std::wstring(program, n));
}

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

void CloseDescriptor(int fd) { ::_close(fd); }

void SetCurrentFolder(const std::u16string& folder) { ::SetCurrentDirectoryW(W(folder).c_str()); }

std::optional<ShownDialog> CreateDialogFromResource(uint32_t id) {
  HWND dialog = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, IgnoreMessages, 0);
  if (!dialog) return std::nullopt;
  wchar_t text[256] = {};
  ::GetWindowTextW(dialog, text, 256);
  ShownDialog shown{U(text), ::GetDlgItem(dialog, IDOK) != nullptr};
  ::DestroyWindow(dialog);
  return shown;
}

}  // namespace checks
