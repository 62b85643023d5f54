// File services on Windows: the system's own search, temporary names, renames and
// deletion through the W functions, so every path is UTF-16 end to end; both "/"
// and "\" separate folders.
#include "platform/win/files.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <memory>

#include "platform/win/unicode.h"
#include "platform/win/windows/win32_support.h"

#undef MoveFile
#undef DeleteFile
#undef GetTempPath
#undef GetTempFileName

namespace picodex::win {
namespace {

// Puts a small set of path and descriptor calls over Win32. Path calls take UTF-16 text, or UTF-8
// native paths that are widened first. The descriptor calls for reading, writing, flushing and
// describing turn a C runtime descriptor into its system handle and set errno when they fail.
// FileExists is answered by the search in FindFiles, and IsProgramFile compares file identities
// rather than names. Handles used for a single job are closed before the call returns, while
// OpenDescriptor and OpenFileStream hand theirs to the caller.
struct FindCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
  }
};

// Folds A to Z only, by adding 32 (65 becomes 97); letters outside ASCII pass unchanged and so
// compare exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// `*` any run, `?` one character. The system's own matching also tries the short
// 8.3 aliases ("*.hlp" finds "a.hlpx"); results are matched again by their real
// names so that only what the pattern says is found.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name, bool ignore_case) {
  auto same = [&](char16_t a, char16_t b) { return ignore_case ? FoldAscii(a) == FoldAscii(b) : a == b; };
  // `star` is the place of the latest `*` and `resume` the name position where its run currently
  // ends. With "*.txt" and "a.b.txt", the first "." matches, "b" fails against "t", and the run
  // grows until it covers "a.b".
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    // A `*` in the pattern is kept out of the literal comparison so that it reaches the branch
    // that records it.
    if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && same(pattern[p], name[n])))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // Only the latest `*` is ever widened: whatever an earlier one could skip, this one can skip
      // too, so no recursion is needed.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so the pattern may have had only `*` left, each standing for nothing:
  // "a*" matches "a", but "a?" does not.
  return p == pattern.size();
}

size_t LastSeparator(std::u16string_view path) { return path.find_last_of(u"/\\"); }

// wchar_t is 16 bits on Windows, so units are copied one for one and even unpaired surrogates
// survive.
std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

// Shares everything, so holding this handle does not stop others from reading, writing, renaming
// or deleting the file. Backup semantics are what let a folder be opened. The caller closes the
// handle.
HANDLE OpenExisting(const std::wstring& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Identity of a file: its volume and its index there.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 asks for metadata only, which can succeed where reading the file would be refused.
  HANDLE h = OpenExisting(path, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(h, info) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

std::string NativePath(const std::u16string& path) { return Utf16ToUtf8(path); }

size_t LastPathSeparator(std::u16string_view path) { return LastSeparator(path); }

// Keeps the separator, so a name can be appended directly: "a\b.txt" gives "a\", and a bare
// "b.txt" gives "./".
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::u16string::npos ? std::u16string(u"./") : path.substr(0, slash + 1);
}

std::vector<FindData> FindFiles(const std::u16string& pattern, NameCase) {
  std::vector<FindData> found;
  if (pattern.empty()) return found;
  const size_t slash = LastSeparator(pattern);
  const std::u16string name_pattern = slash == std::u16string::npos ? pattern : pattern.substr(slash + 1);
  // A pattern that ends in a separator names no entry and finds nothing.
  if (name_pattern.empty()) return found;
  WIN32_FIND_DATAW data{};
  std::unique_ptr<void, FindCloser> search(
      ::FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  // A failed search is INVALID_HANDLE_VALUE, not null, so unique_ptr would count it as owned. No
  // match and an unreadable folder both end here with an empty list.
  if (search.get() == INVALID_HANDLE_VALUE) {
    search.release();
    return found;
  }
  // The file system decides about case; kExact and kIgnore differ only in how the
  // names it returns are checked against the pattern.
  do {
    const std::u16string name(AsUtf16(data.cFileName));
    if (name == u"." || name == u"..") continue;
    if (!WildcardMatch(name_pattern, name, true)) continue;
    FindData entry;
    entry.name = name;
    entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening must come
    // before the shift, or the high half would be lost.
    entry.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    found.push_back(std::move(entry));
  } while (::FindNextFileW(search.get(), &data));
  return found;
}

// Folders count too, and wildcards are honoured: "logs\*.txt" is true as soon as one name matches.
bool FileExists(const std::u16string& path) { return !FindFiles(path).empty(); }

std::u16string GetTempPath() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // Zero means failure, and a value above the buffer size is the size needed, with no usable text
  // written; both fall back to the current folder.
  if (n == 0 || n > MAX_PATH + 1) return u".\\";
  return std::u16string(AsUtf16(buffer), n);
}

// A nonzero `unique` only builds a name and touches no disk. Zero searches for a free name and
// leaves an empty file there to hold it, which the caller must use or delete.
std::optional<std::u16string> GetTempFileName(const std::u16string& folder, const std::u16string& prefix,
                                              uint32_t unique) {
  if (folder.size() > kMaxTempFolderChars) return std::nullopt;
  std::u16string dir = folder.empty() ? u".\\" : folder;
  if (dir.back() != u'/' && dir.back() != u'\\') dir += u'\\';
  // The number is written in upper-case hex without padding: 26 with prefix "abc" gives
  // "abc1A.tmp".
  auto name_for = [&](uint32_t n) {
    wchar_t hex[16];
    std::swprintf(hex, 16, L"%X", n);
    return dir + prefix + AsUtf16(hex) + u".tmp";
  };
  if (unique != 0) return name_for(unique);
  // The full prefix is kept (the system's own call keeps only three characters);
  // the start is random and CREATE_NEW settles any collision that remains.
  uint16_t start = 0;
  if (!SystemRandom(&start, sizeof start)) start = static_cast<uint16_t>(::GetTickCount() ^ ::GetCurrentProcessId());
  uint32_t n = start;
  // Steps through all 65536 values once, wrapping from 0xFFFF to 0. Zero is skipped because to
  // callers it means "choose one", which leaves 65535 names to try.
  for (int attempt = 0; attempt < 0x10000; ++attempt, n = (n + 1) & 0xFFFF) {
    if (n == 0) continue;
    const std::u16string path = name_for(n);
    HANDLE h = ::CreateFileW(AsWide(path.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return path;
    }
    const DWORD error = ::GetLastError();
    // Any other error, such as a missing folder, would not go away with another number, so the
    // search stops at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool MoveFile(const std::u16string& from, const std::u16string& to) {
  // MOVEFILE_COPY_ALLOWED is not given either, so a move to another volume fails instead of
  // turning into a copy.
  if (from.empty() || to.empty()) return false;
  // No MOVEFILE_REPLACE_EXISTING: an existing `to` makes the rename fail.
  return ::MoveFileExW(AsWide(from.c_str()), AsWide(to.c_str()), MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFile(const std::u16string& path) {
  if (path.empty()) return false;
  return ::DeleteFileW(AsWide(path.c_str())) != 0;
}

// The attributes a user set (read-only, hidden, archive...) and the access list.
// An inherited access list stays inherited: the new file takes its folder's, as
// the old one did.
bool CopyFilePermissions(const std::u16string& from, const std::u16string& to) {
  const DWORD attributes = ::GetFileAttributesW(AsWide(from.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // `dacl` points inside `descriptor`: only the descriptor is freed, and only after the list has
  // been applied.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring from_path = Wide(from), to_path = Wide(to);
  // Trouble with the access list does not change the result; the attribute calls alone decide it.
  if (::GetNamedSecurityInfoW(from_path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
    // Refused for a file that is not ours to change: it keeps the folder's list.
    ::SetNamedSecurityInfoW(to_path.data(), SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
  }
  // Bits such as directory or compressed cannot be set through SetFileAttributesW, so they are
  // masked out. FILE_ATTRIBUTE_NORMAL is valid only alone and is used when no copied bit is set.
  constexpr DWORD kCopied = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  return ::SetFileAttributesW(AsWide(to.c_str()), (attributes & kCopied) ? (attributes & kCopied)
                                                                          : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool SyncFile(const std::u16string& path) {
  // FlushFileBuffers needs a handle with write access, so a file that cannot be opened for writing
  // gives false.
  HANDLE h = OpenExisting(Wide(path), GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::FlushFileBuffers(h) != 0;
  ::CloseHandle(h);
  return ok;
}

// Folder entries cannot be flushed on their own here; renames are made with
// MOVEFILE_WRITE_THROUGH instead, which returns only once they are on disk.
bool SyncFolderOf(const std::u16string&) { return true; }

bool IsProgramFile(const std::string& native_path) {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0) return false;
    // A cut-off path returns the full buffer size, so only a smaller count is a complete one. The
    // buffer doubles from 260 until it has reached 32768 characters, the limit for long paths.
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    if (program.size() >= 32768) return false;
    program.resize(program.size() * 2);
  }
  BY_HANDLE_FILE_INFORMATION self{}, other{};
  // Identity, not spelling, is compared, so a hard link or a path in other letter case still
  // counts as the program.
  if (!FileIdentity(program, &self) || !FileIdentity(WidePath(native_path), &other)) return false;
  return self.dwVolumeSerialNumber == other.dwVolumeSerialNumber && self.nFileIndexHigh == other.nFileIndexHigh &&
         self.nFileIndexLow == other.nFileIndexLow;
}

int OpenDescriptor(const std::string& native_path, int flags, int mode) {
  int fd = -1;
  const int share_mode = _SH_DENYNO;
  // Only the owner's write bit matters here: 0644 creates a writable file, 0444 a read-only one.
  const int permission = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // _O_BINARY stops newline translation, which would upset byte offsets; _O_NOINHERIT keeps the
  // descriptor out of child processes.
  if (::_wsopen_s(&fd, WidePath(native_path).c_str(), flags | _O_BINARY | _O_NOINHERIT, share_mode,
                  (flags & _O_CREAT) ? permission : 0) != 0) {
    return -1;
  }
  return fd;
}

// A FIFO or terminal does not come up on Windows: opening is the same for reading.
int OpenForReading(const std::string& native_path) { return OpenDescriptor(native_path, _O_RDONLY); }

int64_t ReadAt(int fd, void* out, size_t count, uint64_t position) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // The offset travels with the call, so the current file position is not used; on a synchronous
  // handle the system still moves it afterwards.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD done = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. Callers must accept a short
  // count.
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
  if (!::ReadFile(h, out, ask, &done, &at)) {
    // With an explicit offset, reading at or past the end is reported as an error; it becomes the
    // usual 0.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    ErrnoFromLastError();
    return -1;
  }
  return done;
}

bool WriteAt(int fd, const void* bytes, size_t count, uint64_t position) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  const auto* at = static_cast<const uint8_t*>(bytes);
  // Writes until everything is out: 2.5 GiB takes at least three rounds. After a failure, the
  // bytes of earlier rounds stay in the file.
  while (count > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(position);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD done = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    if (!::WriteFile(h, at, ask, &done, &where)) {
      ErrnoFromLastError();
      return false;
    }
    // A write that succeeds without progress would repeat forever, so it is made an I/O error.
    if (done == 0) {
      errno = EIO;
      return false;
    }
    at += done, count -= done, position += done;
  }
  return true;
}

bool SyncDescriptor(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  if (::FlushFileBuffers(h)) return true;
  ErrnoFromLastError();
  return false;
}

std::optional<DescriptorInfo> DescribeDescriptor(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // A pipe or console has no file information to ask for; it gets a default description, not an
  // error.
  if (::GetFileType(h) != FILE_TYPE_DISK) return DescriptorInfo{};
  if (!::GetFileInformationByHandle(h, &info)) {
    ErrnoFromLastError();
    return std::nullopt;
  }
  DescriptorInfo out;
  out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.regular = !out.directory;
  out.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return out;
}

std::FILE* OpenFileStream(const std::string& native_path, const char* mode) {
  // _wfopen takes both arguments wide, so the mode is converted as well. The caller closes the
  // stream; null means the open failed.
  const std::wstring wide_mode = WidePath(mode);
  return ::_wfopen(WidePath(native_path).c_str(), wide_mode.c_str());
}

}  // namespace picodex::win
