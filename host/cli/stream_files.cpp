// Standard input and output as files for the plug-in: POSIX form (an anonymous file
// for the input, a private folder for the output).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/cli/standard_streams.h"

namespace picodex::cli {
namespace {

// Larger input is refused: the readers take no file beyond this either.
constexpr uint64_t kMaxSpoolBytes = 1ull << 30;

// TMPDIR set to an empty string counts as unset; otherwise the names built from it would start at
// the root folder.
std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::string Errno(int error) { return std::strerror(error); }

// Loops because a pipe may take part of the data: if 4096 of 65536 bytes go out, data moves on by
// 4096 and 61440 remain. On a failed write errno is left for the caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// Closing the descriptor ends the life of Path(), which names this very descriptor; the file has
// no name to remove.
StdinSpool::~StdinSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool StdinSpool::Fill(std::string& error) {
  if (::isatty(STDIN_FILENO)) {
    error = "cannot read standard input: it is a terminal (pipe a picture in, or give a file name)";
    return false;
  }
  const std::string dir = TempDirectory();
  // O_TMPFILE needs a folder, not a file name, and write access; O_CLOEXEC keeps the descriptor
  // out of programs started by exec.
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // No anonymous files on this file system: a private name, gone at once.
    std::string name = dir + "/.picodex-stdin-XXXXXX";
    // Replaces the X's in name itself, so the unlink below gets the name really made.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot read standard input: " + Errno(errno) + " (making a temporary file in " + dir + ")";
      return false;
    }
    ::unlink(name.c_str());
  }
  char buffer[1 << 16];
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read standard input: " + Errno(errno);
      return false;
    }
    if (n == 0) break;
    total += uint64_t(n);
    // Checked before the write, so the spool never grows past the limit: exactly 1073741824 bytes
    // pass, one more is refused.
    if (total > kMaxSpoolBytes) {
      error = "cannot read standard input: more than 1 GB";
      return false;
    }
    if (!WriteAll(fd_, buffer, size_t(n))) {
      error = "cannot read standard input: " + Errno(errno) + " (copying it to " + dir + ")";
      return false;
    }
  }
  if (total == 0) {
    error = "cannot read standard input: it is empty";
    return false;
  }
  // Set only once the copy is complete, so an empty Path() means no usable input. Opening this
  // path on Linux gives a fresh file position at 0, which is why fd_ is not rewound after the
  // writes.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return true;
}

StdoutSink::~StdoutSink() {
  if (dir_.empty()) return;
  // The slots are given up while the names are still ours; then the file goes before the folder,
  // as rmdir takes only an empty one.
  ForgetOnSignal(slots_);
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

bool StdoutSink::Open(const std::string& extension, std::string& error) {
  if (::isatty(STDOUT_FILENO)) {
    error = "will not write picture data to a terminal (redirect standard output, or give a file name)";
    return false;
  }
  std::string dir = TempDirectory() + "/picodex-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    error = "cannot write standard output: " + Errno(errno) + " (making a private folder in " + TempDirectory() + ")";
    return false;
  }
  dir_ = dir;
  // The extension comes without its dot: "jp2" gives picture.jp2, an empty one gives picture. The
  // same name is registered for removal on a signal and unlinked by the destructor.
  const std::string name = "picture" + (extension.empty() ? "" : "." + extension);
  path_ = dir_ + "/" + name;
  slots_ = RemoveOnSignal(dir_, {name});
  return true;
}

bool StdoutSink::Flush(std::string& error) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write standard output: " + Errno(errno);
    return false;
  }
  // A reader that went away is an error to report, not a reason to die with the
  // folder left behind.
  const auto previous_pipe = ::signal(SIGPIPE, SIG_IGN);
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and a success; a negative count is a read error.
      ok = n == 0;
      break;
    }
    if (!WriteAll(STDOUT_FILENO, buffer, size_t(n))) {
      ok = false;
      break;
    }
  }
  // Kept at once, since the signal and close calls below may change errno. With SIGPIPE ignored, a
  // reader that left shows up here as EPIPE.
  const int saved = errno;
  ::signal(SIGPIPE, previous_pipe);
  ::close(fd);
  if (!ok) error = "cannot write standard output: " + Errno(saved);
  return ok;
}

}  // namespace picodex::cli
