// The file checks the commands make before the plug-in is asked: POSIX form.
#include "host/cli/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace picodex::cli {

// Asks the file system about paths and turns a refusal into text, with nullopt meaning no
// objection. Checks run from the general to the particular: existence, then kind, then size or
// permission, so the first answer is the most telling one. stat follows symbolic links, so a link
// is judged by its target.
std::optional<std::string> InputProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)  ? "a FIFO"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                         : "not a plain file";
    return std::string("not a regular file (") + kind + ")";
  }
  if (info.st_size == 0) return std::string("empty file");
  // Opening is the real test of read permission. O_NONBLOCK keeps it from hanging should the path
  // have become a FIFO since the stat, and O_NOCTTY keeps a terminal from becoming the controlling
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

// Creating a file takes both write and search permission on the folder, hence W_OK and X_OK
// together.
std::optional<std::string> FolderProblem(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  // Effective ids, as the kernel checks them when the file is created.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::strerror(errno);
  }
  return std::nullopt;
}

std::optional<std::string> OutputProblem(const std::string& output) {
  struct stat info {};
  // A failed stat is no objection here, since an output need not exist yet.
  if (::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // Inode numbers are unique only within one device, so both must match. Hard links and different
  // spellings of one path compare equal; a path that cannot be examined gives false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace picodex::cli
