// The user's settings store moved aside for one run: Windows form. HKEY_CURRENT_USER
// is overridden, for this process only, by a new key of ours below the user's own
// hive; the plug-in and this program write and read the run's settings there. The
// key is deleted when the object goes, and on Ctrl+C or when the console closes.
#include "host/cli/scoped_store.h"

#include <cwchar>

#include "platform/win/file_replacement.h"
#include "platform/win/registry.h"
// <windows.h> after our headers: its macros would rename their names.
#include "host/windows/win32_text.h"

namespace picodex::cli {
namespace {

using host::w32::SystemMessage;
using host::w32::Wide;

constexpr wchar_t kGrandParent[] = L"Software\\Picodex";
constexpr wchar_t kParent[] = L"Software\\Picodex\\RunSettings";

// The key to delete should the process be ended; a fixed buffer, as the handler
// runs on a thread of its own while the program may be anywhere.
wchar_t g_pending[128];

void DeleteRunKey(const wchar_t* sub_key) {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, sub_key);
  RegDeleteKeyW(HKEY_CURRENT_USER, sub_key);
  // The parents go when nothing else is below them (a key with subkeys stays).
  RegDeleteKeyW(HKEY_CURRENT_USER, kParent);
  RegDeleteKeyW(HKEY_CURRENT_USER, kGrandParent);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (g_pending[0] != L'\0') DeleteRunKey(g_pending);
  return FALSE;  // the process ends as it would have
}

}  // namespace

ScopedUserStore::~ScopedUserStore() {
  if (dir_.empty()) return;
  const std::wstring sub_key = Wide(dir_);
  win::CloseRegistryStores();  // keys opened below the run's key
  DeleteRunKey(sub_key.c_str());
  g_pending[0] = L'\0';
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool ScopedUserStore::Open(std::string& error) {
  const std::string what = "cannot set the writer options for this run: ";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring sub_key = std::wstring(kParent) + L"\\" + Wide(win::RandomName(12));
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
      error = what + SystemMessage(static_cast<DWORD>(result));
      return false;
    }
    if (disposition != REG_CREATED_NEW_KEY) {  // someone else's: try another name
      RegCloseKey(key);
      continue;
    }
    std::wcsncpy(g_pending, sub_key.c_str(), std::size(g_pending) - 1);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    dir_ = host::w32::Narrow(sub_key);
    // Keys the registry layer holds open were opened below the user's own hive.
    win::CloseRegistryStores();
    const LONG overridden = RegOverridePredefKey(HKEY_CURRENT_USER, key);
    RegCloseKey(key);
    if (overridden != ERROR_SUCCESS) {
      error = what + SystemMessage(static_cast<DWORD>(overridden));
      return false;  // the destructor deletes the key
    }
    return true;
  }
  error = what + "no free name for a private settings key";
  return false;
}

void ScopedUserStore::Written() { win::CloseRegistryStores(); }

}  // namespace picodex::cli
