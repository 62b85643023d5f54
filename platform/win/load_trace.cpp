#include "platform/win/load_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace picodex::win {

void NoteStaticObject(std::string_view name, bool built) {
  const char* path = std::getenv("PICODEX_LOAD_TRACE");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string line(built ? "+" : "-");
  line.append(name);
  line.push_back('\n');
  // One write per line: with O_APPEND the lines of two processes never interleave.
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace picodex::win
