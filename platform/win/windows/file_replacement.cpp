// Replacing a user's file on Windows: the new content goes to a file created with
// CREATE_NEW under a random name in the target's folder, reaches the disk with
// FlushFileBuffers, and takes the target's place with ReplaceFileW, which keeps the
// replaced file's attributes, access list and creation time (MoveFileExW with
// REPLACE_EXISTING|WRITE_THROUGH when there was no file yet). A read-only target is
// replaced too and stays read-only. The temporary file is removed on every failure,
// when the object goes without committing, and on Ctrl+C, Ctrl+Break or the console
// closing.
#include "platform/win/file_replacement.h"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/unicode.h"
#include "platform/win/windows/win32_support.h"

namespace picodex::win {
namespace {

// --- removal on interrupt ----------------------------------------------------------------

// The console's control handler runs on a thread of its own while the others go
// on: fixed storage, published with an atomic state.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
constexpr size_t kMaxPendingPathChars = 4096;
struct PendingSlot {
  std::atomic<int> state{kFree};
  wchar_t path[kMaxPendingPathChars];
};
constexpr int kSlots = 32;
PendingSlot g_slots[kSlots];

void RemovePendingPaths() {
  // Files first; then the private folders among the paths, empty by now.
  for (PendingSlot& slot : g_slots) {
    if (slot.state.load() == kLive) ::DeleteFileW(slot.path);
  }
  for (PendingSlot& slot : g_slots) {
    if (slot.state.load() == kLive) ::RemoveDirectoryW(slot.path);
  }
}

// Runs before the system's own handler ends the process; FALSE passes the event on.
BOOL WINAPI RemoveOnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RemovePendingPaths();
      break;
    default:
      break;
  }
  return FALSE;
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(RemoveOnConsoleEvent, TRUE); });
}

// --- paths -------------------------------------------------------------------------------

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string FolderPart(const std::string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link (or junction) leads to, by the system's own resolution.
bool ResolveLink(const std::wstring& path, std::wstring& resolved) {
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::wstring buffer(1024, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return false;
  buffer.resize(n);
  // "\\?\C:\..." names a drive path; "\\?\UNC\server\..." a share.
  if (buffer.starts_with(L"\\\\?\\UNC\\")) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.starts_with(L"\\\\?\\") && buffer.size() > 6 && buffer[5] == L':') {
    buffer.erase(0, 4);
  }
  resolved = buffer;
  return true;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  return full;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool WriteAll(HANDLE h, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(h, bytes.data(), ask, &done, nullptr)) {
      ErrnoFromLastError();
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(done);
  }
  return true;
}

}  // namespace

std::string RandomName(size_t count) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::vector<uint8_t> bytes(count);
  if (count && !SystemRandom(bytes.data(), count)) {
    // No random source: the clock still varies; exclusive creation settles clashes.
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{::GetCurrentProcessId()} << 32);
    for (uint8_t& b : bytes) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(x >> 56);
    }
  }
  std::string out(count, '0');
  for (size_t i = 0; i < count; ++i) out[i] = kAlphabet[bytes[i] % 36];
  return out;
}

int RemoveOnInterrupt(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.size() >= kMaxPendingPathChars) return -1;
  InstallHandler();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    g_slots[i].state.store(kLive);
    return i;
  }
  return -1;
}

void ForgetOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

void RemoveInterruptedFiles() {
  const int saved_errno = errno;
  RemovePendingPaths();
  errno = saved_errno;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Fail(int error) {
  error_ = error;
  Abandon();
  errno = error;
  return false;
}

bool FileReplacement::Begin(const std::string& target, const std::string& prefix) {
  Abandon();
  error_ = 0;
  if (target.empty()) return Fail(ENOENT);
  target_ = target;
  const DWORD attributes = ::GetFileAttributesW(WidePath(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Fail(ErrnoFromSystemError(error));
    target_existed_ = false;
  } else {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The file behind the link is the one rewritten, in its own folder.
      std::wstring resolved;
      if (!ResolveLink(WidePath(target), resolved)) return Fail(ErrnoFromLastError());
      target_ = NarrowPath(resolved);
    }
    const DWORD final_attributes = ::GetFileAttributesW(WidePath(target_).c_str());
    if (final_attributes == INVALID_FILE_ATTRIBUTES) return Fail(ErrnoFromLastError());
    if (final_attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(EISDIR);
    if (final_attributes & FILE_ATTRIBUTE_DEVICE) return Fail(ENOTSUP);
    target_existed_ = true;
    target_mode_ = final_attributes;
  }

  const std::string folder = FolderPart(target_);
  std::string stem = prefix;
  if (stem.empty()) stem = "." + NamePart(target_).substr(0, 200) + ".";
  const char* suffix = prefix.empty() ? ".picodex-tmp" : ".tmp";
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = folder + stem + RandomName(12) + suffix;
    // Registered before it exists, so no moment passes where an interrupt leaves it.
    slot_ = RemoveOnInterrupt(temp_);
    // Shared for reading (a check reads it back by name) and deleting (an interrupt
    // removes it while it is open). No delete access of its own: a reader sharing
    // only reading and writing could not open it beside such a handle.
    HANDLE h = ::CreateFileW(WidePath(temp_).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY);
      if (fd_ >= 0) return true;
      ::CloseHandle(h);
      ::DeleteFileW(WidePath(temp_).c_str());
      ForgetOnInterrupt(slot_);
      slot_ = -1;
      temp_.clear();
      return Fail(EMFILE);
    }
    const DWORD error = ::GetLastError();
    ForgetOnInterrupt(slot_);
    slot_ = -1;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      temp_.clear();
      return Fail(ErrnoFromSystemError(error));
    }
  }
  temp_.clear();
  return Fail(EEXIST);
}

bool FileReplacement::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return Fail(EBADF);
  if (!WriteAll(HandleOf(fd_), bytes)) return Fail(errno);
  return true;
}

bool FileReplacement::CloseTemp() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return Fail(errno);
  return true;
}

bool FileReplacement::Commit() {
  if (temp_.empty()) return Fail(EBADF);
  // Full paths with backslashes: the replace call refuses relative names and "/".
  const std::wstring temp = FullPath(WidePath(temp_)), target = FullPath(WidePath(target_));
  if (fd_ < 0) {
    // Someone replaced the file by its name since CloseTemp(): take what is there now,
    // but only a plain file (never a link planted in its place).
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(ErrnoFromLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      ::CloseHandle(h);
      return Fail(EINVAL);
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
    if (fd_ < 0) {
      ::CloseHandle(h);
      return Fail(EMFILE);
    }
  }
  if (!::FlushFileBuffers(HandleOf(fd_))) return Fail(ErrnoFromLastError());
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return Fail(errno);

  bool replaced = false;
  if (target_existed_) {
    // A read-only file cannot be replaced as it is; it becomes read-only again after.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only) ::SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    replaced = ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                              nullptr) != 0;
    DWORD error = replaced ? ERROR_SUCCESS : ::GetLastError();
    if (!replaced && (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_NOT_SUPPORTED ||
                      error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED)) {
      // File systems that cannot merge the two files: the attributes and access list
      // are given by hand, then the new file is renamed over the old one.
      CopyFilePermissions(Utf8ToUtf16(target_), Utf8ToUtf16(temp_));
      replaced = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      error = replaced ? ERROR_SUCCESS : ::GetLastError();
    }
    if (read_only) {
      const DWORD now = ::GetFileAttributesW(target.c_str());
      if (now != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    if (!replaced) return Fail(ErrnoFromSystemError(error));
  } else {
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Fail(ErrnoFromLastError());
    }
  }
  ForgetOnInterrupt(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

void FileReplacement::Abandon() {
  const int saved_errno = errno;
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::DeleteFileW(WidePath(temp_).c_str());
  temp_.clear();
  ForgetOnInterrupt(slot_);
  slot_ = -1;
  errno = saved_errno;
}

}  // namespace picodex::win
