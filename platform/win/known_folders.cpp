/*
 * Answers where per-user and shared data belong, creates such folders and reports the running
 * program's path. A folder id is looked up in a table whose functions read an environment variable
 * first and then fall back to the home directory or a fixed path. Paths stay UTF-8 inside and
 * become UTF-16 at the folder calls, while system failures pass through one errno table. Looking a
 * folder up does not create it, so a caller that needs it on disk must also ask for its creation.
 */
#include "platform/win/known_folders.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

// Windows error numbers. SHGetFolderPath wraps them in an HRESULT (3 becomes 0x80070003), while
// the other calls return them as they are.
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorInsufficientBuffer = 122;
constexpr int32_t kErrorBadPathname = 161;
constexpr int32_t kErrorAlreadyExists = 183;
constexpr int32_t kErrorFilenameTooLong = 206;
constexpr int32_t kErrorDirectory = 267;
constexpr int32_t kErrorDiskFull = 112;
constexpr int32_t kErrorNoUnicodeTranslation = 1113;

// errno -> platform error.
struct ErrnoRow {
  int err;
  int32_t error;
};
constexpr ErrnoRow kErrnoErrors[] = {
    {EPERM, kErrorAccessDenied},        {ENOENT, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},       {EEXIST, kErrorAlreadyExists},
    {ENOTDIR, kErrorPathNotFound},      {EROFS, kErrorAccessDenied},
    {ENOSPC, kErrorDiskFull},           {ENAMETOOLONG, kErrorFilenameTooLong},
};

int32_t ErrorFromErrno(int err) {
  for (const ErrnoRow& row : kErrnoErrors) {
    if (row.err == err) return row.error;
  }
  // An errno without a row is reported as access denied, so a failure can't come out as 0, which
  // means success.
  return kErrorAccessDenied;
}

// XDG: "If an implementation encounters a relative path in any of these variables
// it should consider the path invalid and ignore it."
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = getenv(name);
  // Unset, empty and relative values all give nullopt, which sends the caller to its fallback. An
  // empty value is caught here because its first character is the terminator.
  if (!value || value[0] != '/') return std::nullopt;
  // Trailing slashes go so that callers can append "/name": "/home/x//" becomes "/home/x". The
  // size test keeps a plain "/" from becoming empty.
  std::string dir = value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::optional<std::string> HomeDirectory() {
  if (auto home = AbsoluteEnv("HOME")) return home;
  // Without a usable HOME, the user database entry of the real user id decides. The result is
  // copied because getpwuid returns storage that a later call may overwrite.
  const passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::string> CommonAppData() {
  if (auto dir = AbsoluteEnv("PICODEX_COMMON_APPDATA_DIR")) return dir;
  return std::string("/var/lib");
}

struct FolderRow {
  int csidl;
  std::optional<std::string> (*locate)();
};
constexpr FolderRow kFolders[] = {
    {CSIDL_APPDATA, XdgConfigHome},
    {CSIDL_LOCAL_APPDATA, XdgDataHome},
    {CSIDL_COMMON_APPDATA, CommonAppData},
};
static_assert(std::ranges::is_sorted(kFolders, {}, &FolderRow::csidl));

}  // namespace

std::optional<std::string> XdgConfigHome() {
  if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME")) return dir;
  if (auto home = HomeDirectory()) return *home + "/.config";
  return std::nullopt;
}

std::optional<std::string> XdgDataHome() {
  if (auto dir = AbsoluteEnv("XDG_DATA_HOME")) return dir;
  if (auto home = HomeDirectory()) return *home + "/.local/share";
  return std::nullopt;
}

HRESULT SHGetFolderPath(HWND, int csidl, void* token, uint32_t, std::u16string* path) {
  if (!path || token) return E_INVALIDARG;
  // Cleared before the lookup, so each failure after this point leaves the caller with an empty
  // path and not an old one.
  path->clear();
  const auto* row = std::ranges::find(kFolders, csidl, &FolderRow::csidl);
  if (row == std::end(kFolders)) return E_INVALIDARG;
  const std::optional<std::string> dir = row->locate();
  if (!dir) return HRESULT_FROM_WIN32(kErrorPathNotFound);
  std::u16string wide = Utf8ToUtf16(*dir);
  // A folder whose name is not valid UTF-8 cannot be named in UTF-16 faithfully.
  if (Utf16ToUtf8(wide) != *dir) return HRESULT_FROM_WIN32(kErrorNoUnicodeTranslation);
  *path = std::move(wide);
  return S_OK;
}

int32_t SHCreateDirectoryEx(HWND, const std::u16string& wide_path, const void*) {
  const std::string path = Utf16ToUtf8(wide_path);
  if (path.empty() || path[0] != '/') return kErrorBadPathname;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kErrorAlreadyExists : kErrorDirectory;
  // Create each missing level in turn; a racing creator of a level is fine.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // For "/a/b/c" the levels are "/a", "/a/b" and, once find returns npos, the whole path. The
    // search starts at 1 to skip the root slash. Parents must come first because mkdir makes one
    // level only.
    const std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
    if (slash == std::string::npos) break;
  }
  // EEXIST was accepted above without looking at what exists, so the final path is checked to be a
  // directory before success is reported.
  if (stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  return S_ISDIR(st.st_mode) ? 0 : kErrorDirectory;
}

int32_t GetProgramFileName(char* buffer, uint32_t buffer_size, uint32_t* length) {
  if (!buffer || !length || buffer_size == 0) return kErrorInvalidParameter;
  *length = 0;
  buffer[0] = '\0';
  const ssize_t n = readlink("/proc/self/exe", buffer, buffer_size);
  if (n < 0) return ErrorFromErrno(errno);
  // readlink does not terminate, and a full buffer may mean a truncated name.
  if (static_cast<uint32_t>(n) >= buffer_size) {
    buffer[buffer_size - 1] = '\0';
    *length = buffer_size;
    return kErrorInsufficientBuffer;
  }
  buffer[n] = '\0';
  *length = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace picodex::win
