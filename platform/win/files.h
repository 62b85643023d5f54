// File services in the platform's terms: existence through a find-first search,
// wildcard search, unique temporary names with a prefix, renames that never replace
// an existing file, deletion, and the two things a safe in-place rewrite needs on
// Linux: copying a file's permissions and flushing it to disk.
#ifndef PICODEX_PLATFORM_WIN_FILES_H_
#define PICODEX_PLATFORM_WIN_FILES_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picodex::win {

// The longest folder path the platform's temporary-name call accepts.
inline constexpr size_t kMaxTempFolderChars = 500;

struct FindData {
  std::u16string name;  // the file name without its folder
  bool is_directory = false;
  uint64_t size = 0;
};

// How names are compared: with case, as the file system does, or without, as on
// the platform whose file names these searches were written for.
enum class NameCase { kExact, kIgnore };

// Files in the folder of `pattern` whose names match its last component, where
// `*` stands for any run of characters and `?` for one. A pattern without wildcards
// finds that one file (with kIgnore: every file whose name differs from it only in
// the case of ASCII letters). Results come in the order the folder lists them.
std::vector<FindData> FindFiles(const std::u16string& pattern, NameCase name_case = NameCase::kExact);

// True when the find-first search for `path` succeeds.
bool FileExists(const std::u16string& path);

// The system's folder for temporary files ($TMPDIR or /tmp), with a trailing slash.
std::u16string GetTempPath();

// Creates an empty, new file named `prefix` + hexadecimal number + ".tmp" in `folder`
// and returns its path. The number is `unique` when non-zero (the file is then not
// created, as on the platform), otherwise the first free one from a time-based
// start. Fails when the folder is longer than kMaxTempFolderChars, missing or not
// writable.
std::optional<std::u16string> GetTempFileName(const std::u16string& folder,
                                              const std::u16string& prefix, uint32_t unique = 0);

// Renames `from` to `to`; fails when `to` exists (the platform never replaces a file
// by renaming onto it) or either name is empty.
bool MoveFile(const std::u16string& from, const std::u16string& to);
bool DeleteFile(const std::u16string& path);

// Gives `to` the permission bits (and, where allowed, the owner and group) of
// `from`, so a rewritten file keeps the access its original had.
bool CopyFilePermissions(const std::u16string& from, const std::u16string& to);

// Flushes a file's data to the storage device.
bool SyncFile(const std::u16string& path);
// Flushes a folder's entries (the result of renames) to the storage device.
bool SyncFolderOf(const std::u16string& path);

// The folder part of a path including its trailing slash ("./" for a bare name).
std::u16string FolderOf(const std::u16string& path);

// UTF-16 path to the narrow path the kernel takes.
std::string NativePath(const std::u16string& path);

// Where the last folder separator of `path` is ("/", and on Windows also "\\"),
// or npos when it has none.
size_t LastPathSeparator(std::u16string_view path);

// True when `native_path` names the running program's own file, under any link.
bool IsProgramFile(const std::string& native_path);

// Descriptor-level access to files given by native (UTF-8) paths. Descriptors are
// the C runtime's, not inherited by child processes, and binary. Failures leave
// errno set.
//
// Opens with open(2)-style `flags` (O_RDONLY, O_WRONLY|O_CREAT|O_TRUNC, ...).
int OpenDescriptor(const std::string& native_path, int flags, int mode = 0);
// Opens a file for reading whole: never waits (a FIFO without a writer), never
// becomes a controlling terminal.
int OpenForReading(const std::string& native_path);
// Reads up to `count` bytes at `position` without moving the file position; the
// count read (0 at the end), or -1.
int64_t ReadAt(int fd, void* out, size_t count, uint64_t position);
// Writes all of `bytes` at `position`. The file position may move with it (on
// Windows it does), so whoever appends after it must seek first. False with errno
// set on failure.
bool WriteAt(int fd, const void* bytes, size_t count, uint64_t position);
// Flushes the file's data to the storage device.
bool SyncDescriptor(int fd);

struct DescriptorInfo {
  bool regular = false;
  bool directory = false;
  uint64_t size = 0;
};
std::optional<DescriptorInfo> DescribeDescriptor(int fd);

// A C stream on `native_path` with fopen's `mode`.
std::FILE* OpenFileStream(const std::string& native_path, const char* mode);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_FILES_H_
