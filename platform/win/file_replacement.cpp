#include "platform/win/file_replacement.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace picodex::win {
namespace {

// --- removal on interrupt ----------------------------------------------------------------

// Fixed storage: the handler may only read memory and call async-signal-safe functions.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct PendingSlot {
  std::atomic<int> state{kFree};
  // A replacement's temporary file whose owner closed it for another writer to
  // replace by name (FileReplacement::CloseTemp).
  std::atomic<bool> open_to_replacement{false};
  char path[PATH_MAX] = {};  // initialised, so the table needs no code at start-up
};
constexpr int kSlots = 32;
struct PendingTable {
  PendingSlot slots[kSlots];
  // Slots are filled, and their paths compared, one thread at a time (the handler
  // only reads them, and needs no lock).
  std::mutex mutex;
};
PendingTable g_own_table;

}  // namespace
}  // namespace picodex::win

// This module's table of paths to remove. A program exports it (cmake/host.dynamic) so
// that every module of the process shares the program's table: the plug-in, which
// carries its own copy of this layer, then sees the temporary files of the host, and
// the handlers of either remove the files of both.
extern "C" __attribute__((visibility("default"))) void* PicodexPendingFiles() {
  return &picodex::win::g_own_table;
}

namespace picodex::win {
namespace {

// Set before the first path is registered, read by the handler.
std::atomic<PendingTable*> g_table{nullptr};

PendingTable& Table() {
  if (PendingTable* table = g_table.load()) return *table;
  using TableFn = void* (*)();
  auto program = reinterpret_cast<TableFn>(dlsym(RTLD_DEFAULT, "PicodexPendingFiles"));
  auto* table = static_cast<PendingTable*>(program ? program() : PicodexPendingFiles());
  g_table.store(table);
  return *table;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];

// Async-signal-safe: only unlink(2) and rmdir(2) on fixed storage.
void RemovePendingPaths() {
  PendingTable* table = g_table.load();
  if (table == nullptr) return;  // nothing was ever registered
  // Files first; then the private folders among the paths, empty by now.
  bool folders = false;
  for (PendingSlot& slot : table->slots) {
    if (slot.state.load() == kLive && ::unlink(slot.path) != 0 && errno == EISDIR) folders = true;
  }
  for (PendingSlot& slot : table->slots) {
    if (folders && slot.state.load() == kLive) ::rmdir(slot.path);
  }
}

extern "C" void RemovePendingFiles(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  RemovePendingPaths();
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != signal_number) continue;
    const struct sigaction& previous = g_previous[i];
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) previous.sa_sigaction(signal_number, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      // Blocked while we run: delivered with the default action when we return.
      ::sigaction(signal_number, &previous, nullptr);
      ::raise(signal_number);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal_number);
    }
  }
  errno = saved_errno;
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
      // A signal the process ignores (started under nohup, say) does not end it.
      if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
      g_previous[i] = current;
      struct sigaction ours {};
      ours.sa_sigaction = RemovePendingFiles;
      ours.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&ours.sa_mask);
      for (int s : kSignals) sigaddset(&ours.sa_mask, s);
      ::sigaction(kSignals[i], &ours, nullptr);
    }
  });
}

// --- paths -------------------------------------------------------------------------------

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once its symbolic links are followed (the last one may point
// to a file that does not exist yet). Fails with ELOOP on a cycle.
bool ResolveLinks(std::string path, std::string& resolved, struct stat& st, bool& exists) {
  for (int hops = 0; hops <= 40; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      exists = false;
      resolved = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      resolved = path;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof buffer) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string link(buffer, static_cast<size_t>(n));
    path = link.starts_with('/') ? link : FolderPart(path) + link;
  }
  errno = ELOOP;
  return false;
}

// The mode open(2) would give a new file: 0666 less the process's umask, read
// without changing it (threads may be creating files meanwhile).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string RandomName(size_t count) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(count, '0');
  std::vector<uint8_t> bytes(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < count) {
    // No random source: the clock still varies; exclusive creation settles clashes.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
    for (size_t i = got; i < count; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      bytes[i] = static_cast<uint8_t>(x >> 56);
    }
  }
  for (size_t i = 0; i < count; ++i) out[i] = kAlphabet[bytes[i] % 36];
  return out;
}

int RemoveOnInterrupt(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  PendingTable& table = Table();
  InstallHandlers();
  std::lock_guard lock(table.mutex);
  for (int i = 0; i < kSlots; ++i) {
    PendingSlot& slot = table.slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.open_to_replacement.store(false);
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kLive);
    return i;
  }
  return -1;
}

namespace {

// Whether `path` is, as spelt, the temporary file of a replacement in this process
// whose owner closed it to be replaced by name and will still commit or remove it.
bool IsTempOpenToReplacement(const std::string& path) {
  PendingTable& table = Table();
  std::lock_guard lock(table.mutex);
  for (const PendingSlot& slot : table.slots) {
    if (slot.state.load() == kLive && slot.open_to_replacement.load() && path == slot.path) return true;
  }
  return false;
}

}  // namespace

void ForgetOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) Table().slots[slot].state.store(kFree);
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
  sync_left_to_owner_ = false;
  if (target.empty()) return Fail(ENOENT);
  struct stat st {};
  bool exists = false;
  if (!ResolveLinks(target, target_, st, exists)) return Fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  // A device, pipe or socket cannot be replaced by a file of ours.
  if (exists && !S_ISREG(st.st_mode)) return Fail(ENOTSUP);
  target_existed_ = exists;
  sync_left_to_owner_ = exists && IsTempOpenToReplacement(target_);
  target_mode_ = st.st_mode & 07777;
  target_uid_ = st.st_uid;
  target_gid_ = st.st_gid;

  const std::string folder = FolderPart(target_);
  std::string stem = prefix;
  if (stem.empty()) {
    // Hidden, and short enough for the file system's name limit whatever the target's.
    stem = "." + NamePart(target_).substr(0, NAME_MAX - 40) + ".";
  }
  const char* suffix = prefix.empty() ? ".picodex-tmp" : ".tmp";
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = folder + stem + RandomName(12) + suffix;
    // Registered before it exists, so no moment passes where an interrupt leaves it.
    slot_ = RemoveOnInterrupt(temp_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    const int e = errno;
    ForgetOnInterrupt(slot_);
    slot_ = -1;
    if (e != EEXIST) {
      temp_.clear();
      return Fail(e);
    }
  }
  temp_.clear();
  return Fail(EEXIST);
}

bool FileReplacement::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return Fail(EBADF);
  if (!WriteAll(fd_, bytes)) return Fail(errno);
  return true;
}

bool FileReplacement::CloseTemp() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  // From now on a save into the name may leave the syncing to our Commit().
  if (slot_ >= 0) Table().slots[slot_].open_to_replacement.store(true);
  return true;
}

bool FileReplacement::Commit() {
  if (temp_.empty()) return Fail(EBADF);
  if (fd_ < 0) {
    // Someone replaced the file by its name since CloseTemp(): take what is there now,
    // but only a regular file (never a link planted in its place).
    fd_ = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return Fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(errno);
    if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
  }
  if (target_existed_) {
    // Owner and group first (a change of owner clears set-id bits); only a privileged
    // process may give a file away, and only to its own groups otherwise: failing that
    // is normal, and the new file stays ours.
    if (::fchown(fd_, target_uid_, target_gid_) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), target_gid_);
    }
  }
  if (::fchmod(fd_, target_existed_ ? target_mode_ : NewFileMode()) != 0) return Fail(errno);
  // Our target is another replacement's temporary file (and still is: that one has not
  // ended meanwhile): its Commit() syncs the file that then carries the name, and the
  // folder after its rename, before the user's file is touched. Syncing here as well
  // would only write the same data twice, and wait for it.
  const bool owner_syncs = sync_left_to_owner_ && IsTempOpenToReplacement(target_);
  if (!owner_syncs && ::fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  ForgetOnInterrupt(slot_);
  slot_ = -1;
  temp_.clear();
  if (owner_syncs) return true;
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderPart(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void FileReplacement::Abandon() {
  const int saved_errno = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  ForgetOnInterrupt(slot_);
  slot_ = -1;
  errno = saved_errno;
}

}  // namespace picodex::win
