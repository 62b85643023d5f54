// Loaded into `picodex` with LD_PRELOAD by the output-safety tests: makes a chosen
// moment of a save fail as a full disk would, or interrupts the process there.
//   PICODEX_FAULT_FILE   part of the path of the file whose writes are watched
//   PICODEX_FAULT        "enospc" (the write fails) or "sigterm" (SIGTERM is raised)
//   PICODEX_FAULT_AFTER  bytes that still go through before the fault (default 0)
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

bool Watched(int fd, const char* part) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return strstr(path, part) != nullptr;
}

size_t g_passed = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
  static const WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  const char* part = getenv("PICODEX_FAULT_FILE");
  const char* fault = getenv("PICODEX_FAULT");
  if (part && *part && fault && Watched(fd, part)) {
    const char* after_text = getenv("PICODEX_FAULT_AFTER");
    const size_t after = after_text ? strtoul(after_text, nullptr, 10) : 0;
    if (g_passed >= after) {
      if (strcmp(fault, "sigterm") == 0) {
        raise(SIGTERM);
      } else {
        errno = ENOSPC;
        return -1;
      }
    } else if (size > after - g_passed) {
      size = after - g_passed;  // a short write up to the fault
    }
    g_passed += size;
  }
  return real(fd, data, size);
}
