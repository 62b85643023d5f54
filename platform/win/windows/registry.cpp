// The registry on Windows is the system's own: every call goes to the Win32
// registry API with the same handles, types and error numbers, so what a user or
// an administrator sees in the registry editor is what the plug-in reads.
#include "platform/win/registry.h"

#include <windows.h>
#include <shlobj.h>
#include <io.h>
#include <fcntl.h>

#include <string>

#undef RegCreateKeyEx
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef RegDeleteValue
#undef RegDeleteKey
#undef RegEnumKeyEx
#undef RegEnumValue

namespace picodex::win {
namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

bool IsPredefined(HKEY key) {
  return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

// Our DWORD is 32 bits everywhere; the platform's is an unsigned long. Sizes pass
// through a platform-typed copy and back.
class DwordArg {
 public:
  explicit DwordArg(DWORD* ours) : ours_(ours), theirs_(ours ? *ours : 0) {}
  ~DwordArg() {
    if (ours_) *ours_ = static_cast<DWORD>(theirs_);
  }
  DwordArg(const DwordArg&) = delete;
  DwordArg& operator=(const DwordArg&) = delete;
  ::DWORD* get() { return ours_ ? &theirs_ : nullptr; }

 private:
  DWORD* ours_;
  ::DWORD theirs_;
};

}  // namespace

LSTATUS RegOpenCurrentUser(REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return ::RegOpenCurrentUser(access, result);
}

LSTATUS RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD, char16_t* key_class, DWORD options,
                       REGSAM access, const void* security, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  DwordArg disposition_arg(disposition);
  return ::RegCreateKeyExW(key, Wide(sub_key ? sub_key : u""), 0, Wide(key_class), options, access,
                           static_cast<SECURITY_ATTRIBUTES*>(const_cast<void*>(security)), result,
                           disposition_arg.get());
}

LSTATUS RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD options, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return ::RegOpenKeyExW(key, Wide(sub_key), options, access, result);
}

LSTATUS RegCloseKey(HKEY key) {
  // Closing a predefined root would close the process's shared handle to it.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  return ::RegCloseKey(key);
}

LSTATUS RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD*, DWORD* type, uint8_t* data,
                        DWORD* data_bytes) {
  if (data && !data_bytes) return ERROR_INVALID_PARAMETER;
  DwordArg type_arg(type), size_arg(data_bytes);
  return ::RegQueryValueExW(key, Wide(value_name), nullptr, type_arg.get(), data, size_arg.get());
}

LSTATUS RegSetValueEx(HKEY key, const char16_t* value_name, DWORD, DWORD type, const uint8_t* data,
                      DWORD data_bytes) {
  if (!data && data_bytes) return ERROR_INVALID_PARAMETER;
  // The same cap as everywhere: no value of ours makes a reader allocate without bound.
  if (data_bytes > kMaxValueDataBytes) return ERROR_INVALID_PARAMETER;
  return ::RegSetValueExW(key, Wide(value_name), 0, type, data, data_bytes);
}

LSTATUS RegDeleteValue(HKEY key, const char16_t* value_name) {
  return ::RegDeleteValueW(key, Wide(value_name));
}

LSTATUS RegDeleteKey(HKEY key, const char16_t* sub_key) {
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  // The predefined roots themselves are never deleted.
  if (!*sub_key && IsPredefined(key)) return ERROR_ACCESS_DENIED;
  return ::RegDeleteKeyW(key, Wide(sub_key));
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD*,
                     char16_t* key_class, DWORD* class_chars, void* last_write_time) {
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  DwordArg name_arg(name_chars), class_arg(class_chars);
  return ::RegEnumKeyExW(key, index, Wide(name), name_arg.get(), nullptr, Wide(key_class),
                         class_arg.get(), static_cast<FILETIME*>(last_write_time));
}

LSTATUS RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD*, DWORD* type,
                     uint8_t* data, DWORD* data_bytes) {
  if (!name || !name_chars || (data && !data_bytes)) return ERROR_INVALID_PARAMETER;
  DwordArg name_arg(name_chars), type_arg(type), size_arg(data_bytes);
  return ::RegEnumValueW(key, index, Wide(name), name_arg.get(), nullptr, type_arg.get(), data,
                         size_arg.get());
}

// The system keeps the hives; there is no store file of ours to name or move aside.
std::optional<std::string> RegistryStorePath(RegistryHive) { return std::nullopt; }
std::optional<std::string> LastMovedAsideStore() { return std::nullopt; }
std::vector<std::string> MovedAsideStores(RegistryHive) { return {}; }
void CloseRegistryStores() {}

// A lock file in the user's local application data, held with LockFileEx: other
// processes of ours wait on it as they do on Linux. The hive does not matter here:
// one lock covers both.
RegistryUpdateLock::RegistryUpdateLock(RegistryHive) {
  PWSTR base = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) return;
  std::wstring folder = std::wstring(base) + L"\\picodex";
  ::CoTaskMemFree(base);
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return;
  const std::wstring path = folder + L"\\registry.update-lock";
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    ::CloseHandle(file);
    return;
  }
  // Kept as a descriptor like on every platform; closing it releases the lock.
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
  if (fd_ < 0) ::CloseHandle(file);
}

RegistryUpdateLock::~RegistryUpdateLock() {
  if (fd_ >= 0) ::_close(fd_);
}

}  // namespace picodex::win
