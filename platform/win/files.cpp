/*
 * Carries out Windows-style file operations with POSIX calls. UTF-16 paths are turned into UTF-8
 * by NativePath before they reach the system, and names found or made go back as UTF-16. Searches
 * meet in FindFiles, on which FileExists rests, while the later functions take UTF-8 paths or bare
 * descriptors for positioned reads and writes. No state is kept between calls, and failures come
 * back as false, nullopt, a negative number, a null stream or an empty list.
 */
#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

struct DirCloser {
  void operator()(DIR* d) const {
    if (d) closedir(d);
  }
};

// Owns a descriptor. A negative one is accepted, so the result of open() can go straight in and be
// tested through get(); a copy would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Folds A to Z only: "A.TXT" equals "a.txt", but accented letters must match byte for byte.
bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the slash so a name can be appended directly: "a/b.txt" gives "a/", "/x" gives "/", and
// "b.txt" gives "./".
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Follows symbolic links, so a link whose target is missing counts as not found.
std::optional<FindData> Stat(const std::string& path, const std::string& name) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FindData{Utf8ToUtf16(name), S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

}  // namespace

std::string NativePath(const std::u16string& path) { return Utf16ToUtf8(path); }

std::u16string FolderOf(const std::u16string& path) {
  return Utf8ToUtf16(FolderPart(NativePath(path)));
}

std::vector<FindData> FindFiles(const std::u16string& pattern, NameCase name_case) {
  std::vector<FindData> found;
  const std::string native = NativePath(pattern);
  if (native.empty()) return found;
  const std::string name_pattern = FileNamePart(native);
  const bool wildcard = HasWildcard(name_pattern);
  // An exact plain name needs one stat and no folder scan, so it works even in a folder that may
  // be entered but not listed.
  if (!wildcard && name_case == NameCase::kExact) {
    if (auto one = Stat(native, name_pattern)) found.push_back(*one);
    return found;
  }
  // A plain name is compared as it is, so brackets in it are not a character class.
  const int flags = FNM_PERIOD | (name_case == NameCase::kIgnore ? FNM_CASEFOLD : 0);
  auto matches = [&](const std::string& name) {
    // FNM_PERIOD makes a leading dot match only a dot in the pattern: "*.txt" skips ".a.txt".
    if (wildcard) return fnmatch(name_pattern.c_str(), name.c_str(), flags) == 0;
    return EqualAsciiNoCase(name, name_pattern);
  };
  const std::string folder = FolderPart(native);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return found;
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!matches(name)) continue;
    // An entry that vanished since readdir returned it is left out. Results keep the folder's own
    // order, unsorted.
    if (auto one = Stat(folder + name, name)) found.push_back(*one);
  }
  return found;
}

// Folders count too, and a wildcard in the last part makes this true when anything matches.
bool FileExists(const std::u16string& path) { return !FindFiles(path).empty(); }

std::u16string GetTempPath() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() valid below.
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return Utf8ToUtf16(dir);
}

std::optional<std::u16string> GetTempFileName(const std::u16string& folder,
                                              const std::u16string& prefix, uint32_t unique) {
  if (folder.size() > kMaxTempFolderChars) return std::nullopt;
  std::string dir = NativePath(folder.empty() ? u"./" : folder);
  if (dir.back() != '/') dir += '/';
  const std::string narrow_prefix = NativePath(prefix);
  auto name_for = [&](uint32_t n) {
    char hex[16];
    snprintf(hex, sizeof(hex), "%X", n);
    return dir + narrow_prefix + hex + ".tmp";
  };
  // A caller's own number only builds the name and creates nothing: "/tmp", "ab" and 0x1A2B give
  // "/tmp/ab1A2B.tmp".
  if (unique != 0) return Utf8ToUtf16(name_for(unique));

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Start from the clock and the process id so concurrent writers rarely collide;
  // O_EXCL settles any collision that remains.
  uint32_t n = static_cast<uint32_t>(now.tv_nsec ^ (getpid() << 12)) & 0xFFFF;
  // Visits each 16-bit value once, wrapping from FFFF to 0, and skips 0, which leaves 65535 names
  // to try.
  for (int attempt = 0; attempt < 0x10000; ++attempt, n = (n + 1) & 0xFFFF) {
    if (n == 0) continue;
    const std::string path = name_for(n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The empty file stays behind to hold the name for the caller.
      close(fd);
      return Utf8ToUtf16(path);
    }
    // Only a taken name is worth another try; a missing folder would fail for every number.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool MoveFile(const std::u16string& from, const std::u16string& to) {
  if (from.empty() || to.empty()) return false;
  const std::string a = NativePath(from), b = NativePath(to);
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean the flag is unsupported; others, such as EEXIST, are the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name,
  // so link-then-unlink gives the same never-replace outcome.
  if (link(a.c_str(), b.c_str()) != 0) return false;
  if (unlink(a.c_str()) == 0) return true;
  // The old name could not be removed, so the new one is withdrawn rather than leaving the file
  // under both.
  unlink(b.c_str());
  return false;
}

bool DeleteFile(const std::u16string& path) {
  if (path.empty()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

bool CopyFilePermissions(const std::u16string& from, const std::u16string& to) {
  struct stat st {};
  if (stat(NativePath(from).c_str(), &st) != 0) return false;
  const std::string target = NativePath(to);
  // Owner and group can only be given by a privileged process or to one's own
  // groups; failing that is normal and leaves the new file ours.
  if (chown(target.c_str(), st.st_uid, st.st_gid) != 0) {
    [[maybe_unused]] int ignored = chown(target.c_str(), static_cast<uid_t>(-1), st.st_gid);
  }
  // Comes after chown, which may clear the set-id bits. The mask drops the file type: 0100644
  // becomes 0644.
  return chmod(target.c_str(), st.st_mode & 07777) == 0;
}

bool SyncFile(const std::u16string& path) {
  Fd fd(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

// A new or renamed entry is stored in the folder, so syncing the file alone may not preserve its
// name.
bool SyncFolderOf(const std::u16string& path) {
  Fd fd(open(FolderPart(NativePath(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

size_t LastPathSeparator(std::u16string_view path) { return path.rfind(u'/'); }

bool IsProgramFile(const std::string& native_path) {
  struct stat self {}, other {};
  if (stat("/proc/self/exe", &self) != 0 || stat(native_path.c_str(), &other) != 0) return false;
  // Device and inode identify the file itself, so a hard link or another spelling of the path is
  // recognised.
  return self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

int OpenDescriptor(const std::string& native_path, int flags, int mode) {
  return open(native_path.c_str(), flags | O_CLOEXEC, mode);
}

int OpenForReading(const std::string& native_path) {
  // O_NONBLOCK keeps a pipe without a writer from blocking the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  return open(native_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// May return fewer bytes than asked, 0 at the end of the file and -1 on error. The descriptor's
// own offset does not move.
int64_t ReadAt(int fd, void* out, size_t count, uint64_t position) {
  for (;;) {
    const ssize_t n = pread(fd, out, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool WriteAt(int fd, const void* bytes, size_t count, uint64_t position) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(fd, at, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write sets no errno and would loop forever if retried. Bytes written earlier
      // stay in the file.
      if (n == 0) errno = EIO;
      return false;
    }
    // After 6 of 10 bytes at position 100, the next round writes 4 at 106.
    at += n, count -= size_t(n), position += uint64_t(n);
  }
  return true;
}

bool SyncDescriptor(int fd) { return fsync(fd) == 0; }

std::optional<DescriptorInfo> DescribeDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return DescriptorInfo{S_ISREG(st.st_mode), S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

std::FILE* OpenFileStream(const std::string& native_path, const char* mode) {
  return std::fopen(native_path.c_str(), mode);
}

}  // namespace picodex::win
