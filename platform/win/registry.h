// The registry: hierarchical keys holding typed values, in Win32 terms so that
// code written against the platform's registry reads the same here.
//
// Storage. Each hive is one SQLite database:
//   current user   $PICODEX_REGISTRY_DIR/user.registry.db, else
//                  $XDG_CONFIG_HOME/picodex/user.registry.db (~/.config/picodex/...)
//   local machine  $PICODEX_MACHINE_REGISTRY_DIR/machine.registry.db, else the
//                  PICODEX_REGISTRY_DIR directory when that is set (a test moves
//                  both hives with one variable), else /var/lib/picodex when it
//                  can be written, else the current user's directory above
//   classes root   the local machine's key SOFTWARE\Classes, as on the platform
// Key and value names compare without regard to ASCII case and keep the case they
// were created with. Every change is one IMMEDIATE transaction; each process has
// its own connection per hive, opened lazily and never carried across fork().
//
// A database that is not ours or fails its integrity check is renamed to
// "<file>.corrupt-<UTC time>" and a fresh one is started; it is never deleted.
// A store that cannot be opened at all makes every call fail with an error code.
#ifndef PICODEX_PLATFORM_WIN_REGISTRY_H_
#define PICODEX_PLATFORM_WIN_REGISTRY_H_

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace picodex::win {

using DWORD = uint32_t;
using LSTATUS = int32_t;
using REGSAM = uint32_t;

#if defined(_WIN32)
}  // namespace picodex::win
// The platform's own key handle type (<windows.h> declares the same struct), so that
// handles pass to the real registry unchanged; the roots are its fixed values.
struct HKEY__;
namespace picodex::win {
using HKEY = ::HKEY__*;
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 1));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 2));
#else
// Handles: the three predefined roots are fixed addresses; opened keys are
// allocated by RegOpenKeyEx/RegCreateKeyEx and freed by RegCloseKey.
struct RegistryKeyHandle {
  uint32_t predefined_root;  // 0 for an opened key
};
using HKEY = RegistryKeyHandle*;

namespace registry_detail {
inline RegistryKeyHandle predefined_roots[3] = {{1}, {2}, {3}};
}  // namespace registry_detail

inline constexpr HKEY HKEY_CLASSES_ROOT = &registry_detail::predefined_roots[0];
inline constexpr HKEY HKEY_CURRENT_USER = &registry_detail::predefined_roots[1];
inline constexpr HKEY HKEY_LOCAL_MACHINE = &registry_detail::predefined_roots[2];
#endif

// Result codes (the platform's error numbers).
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_PATH_NOT_FOUND = 3;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_DISK_FULL = 112;
inline constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
inline constexpr LSTATUS ERROR_BUSY = 170;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTOPEN = 1011;
inline constexpr LSTATUS ERROR_CANTREAD = 1012;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;
inline constexpr LSTATUS ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;

// RegCreateKeyEx dispositions and options.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Limits. Names follow the platform's; a value's data is capped so that one value
// can never make a reader allocate without bound.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr DWORD kMaxValueDataBytes = 1u << 20;

// The current user's root, opened with `access`.
LSTATUS RegOpenCurrentUser(REGSAM access, HKEY* result);

// Opens or creates `sub_key` (backslash-separated, relative to `key`). Creating a
// missing key needs KEY_CREATE_SUB_KEY on `key`. `reserved`, `key_class`,
// `security` are accepted for the platform's shape and ignored.
LSTATUS RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD reserved, char16_t* key_class,
                       DWORD options, REGSAM access, const void* security, HKEY* result,
                       DWORD* disposition);
LSTATUS RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD options, REGSAM access,
                     HKEY* result);
LSTATUS RegCloseKey(HKEY key);

// Needs KEY_QUERY_VALUE. A null or empty name is the key's default value. With
// `data` null only the type and size are returned; a buffer too small gives
// ERROR_MORE_DATA and the needed size.
LSTATUS RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type,
                        uint8_t* data, DWORD* data_bytes);
// Needs KEY_SET_VALUE.
LSTATUS RegSetValueEx(HKEY key, const char16_t* value_name, DWORD reserved, DWORD type,
                      const uint8_t* data, DWORD data_bytes);
LSTATUS RegDeleteValue(HKEY key, const char16_t* value_name);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise), with its
// values. As on the platform, the rights of `key` do not matter here.
LSTATUS RegDeleteKey(HKEY key, const char16_t* sub_key);

// Enumeration in name order. Sizes are in characters and include the terminator
// on input, exclude it on output. Needs KEY_ENUMERATE_SUB_KEYS / KEY_QUERY_VALUE.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD* reserved,
                     char16_t* key_class, DWORD* class_chars, void* last_write_time);
LSTATUS RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD* reserved,
                     DWORD* type, uint8_t* data, DWORD* data_bytes);

// Where things are kept, for people and tools rather than for the registry calls.
enum class RegistryHive { kCurrentUser, kLocalMachine };
// The database file of a hive; nullopt when no location can be determined.
std::optional<std::string> RegistryStorePath(RegistryHive hive);
// The file this process last renamed aside because it was corrupt.
std::optional<std::string> LastMovedAsideStore();
// Every "<store>.corrupt-*" file beside the hive's store, oldest first: earlier
// processes may have moved a store aside too.
std::vector<std::string> MovedAsideStores(RegistryHive hive);
// Keeps other processes' update locks on the hive waiting while held, so that a
// sequence of reads and writes (load values, change some, store them all) is one
// step to every other process that takes the lock too. Held only if the store's
// folder can be found and created; callers go on without it otherwise.
class RegistryUpdateLock {
 public:
  explicit RegistryUpdateLock(RegistryHive hive);
  ~RegistryUpdateLock();
  RegistryUpdateLock(const RegistryUpdateLock&) = delete;
  RegistryUpdateLock& operator=(const RegistryUpdateLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// Closes this process's connections (open key handles stay valid and reconnect on
// next use). Also run automatically before fork().
void CloseRegistryStores();

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_REGISTRY_H_
