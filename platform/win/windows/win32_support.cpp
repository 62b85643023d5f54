/*
 * Converts paths between UTF-8 and UTF-16, turns system error numbers into errno values through
 * one table, and draws random bytes from the system generator. The path conversions and the table
 * lookup keep no state. ErrnoFromLastError reads the thread's last error, so it must run right
 * after the failed call, before another system call replaces that value.
 */
#include "platform/win/windows/win32_support.h"

#include <windows.h>
#include <bcrypt.h>

#include <cerrno>

#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

struct ErrorRow {
  uint32_t error;
  int errno_value;
};
// Several system errors share one errno, so the mapping cannot be reversed: file not found and
// path not found both give ENOENT.
constexpr ErrorRow kErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},       {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},         {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_CURRENT_DIRECTORY, EACCES},   {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_WRITE_PROTECT, EROFS},        {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},       {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_SUPPORTED, ENOTSUP},      {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES}, {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_BROKEN_PIPE, EPIPE},          {ERROR_DISK_FULL, ENOSPC},
    {ERROR_INVALID_NAME, ENOENT},        {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BUSY, EBUSY},                 {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP}, {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};

}  // namespace

std::wstring WidePath(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  // wchar_t is 16 bits here, so copying unit by unit keeps surrogate pairs intact.
  return std::wstring(wide.begin(), wide.end());
}

std::string NarrowPath(std::wstring_view wide) {
  // The length travels with the pointer, so the input needs no terminator.
  return Utf16ToUtf8(std::u16string_view(AsUtf16(wide.data()), wide.size()));
}

int ErrnoFromSystemError(uint32_t error) {
  for (const ErrorRow& row : kErrors) {
    if (row.error == error) return row.errno_value;
  }
  return EIO;
}

int ErrnoFromLastError() {
  errno = ErrnoFromSystemError(::GetLastError());
  return errno;
}

bool SystemRandom(void* out, size_t count) {
  // The null algorithm handle is valid only together with the system-preferred flag.
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace picodex::win
