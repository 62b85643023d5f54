// Reading files beside the plug-in: POSIX form.
#include "host/cli/file_access.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picodex::cli {

// Opens files by path, either mapping one whole or copying a range of it, and keeps an in-memory
// file that other code can open by name. A mapping outlives its descriptor, so the descriptor is
// closed at once and munmap in the destructor ends the mapping. A failed mapping leaves the span
// empty, which is also the sign for the destructor to do nothing.
MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      data_ = static_cast<const uint8_t*>(map);
      size_ = size_t(st.st_size);
    }
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

std::optional<size_t> ReadFileRange(const std::string& path, uint64_t from, size_t want,
                                    std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const size_t have = bytes.size();
  bytes.resize(have + want);
  ssize_t n = 0;
  size_t got = 0;
  // pread may deliver less than asked, so the loop runs until `want` is met, the file ends (0) or
  // a read fails (-1).
  while (got < want &&
         (n = ::pread(fd, bytes.data() + have + got, want - got, static_cast<off_t>(from + got))) > 0) {
    got += static_cast<size_t>(n);
  }
  // Cuts the unfilled tail: with 10 bytes held, 100 wanted and 30 left in the file, `bytes` ends
  // at 40 and 30 is returned.
  bytes.resize(have + got);
  ::close(fd);
  return got;
}

ScratchFile::ScratchFile() : fd_(::memfd_create("picodex-metadata", MFD_CLOEXEC)) {}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ScratchFile::Rewrite(std::span<const std::span<const uint8_t>> parts) {
  // Emptied first, or a shorter content would keep the tail of a longer one before it.
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return std::nullopt;
  off_t at = 0;
  for (std::span<const uint8_t> part : parts) {
    if (::pwrite(fd_, part.data(), part.size(), at) != static_cast<ssize_t>(part.size())) return std::nullopt;
    at += static_cast<off_t>(part.size());
  }
  // The path goes through this process's descriptor table, so it is good only while fd_ stays
  // open.
  return "/proc/self/fd/" + std::to_string(fd_);
}

}  // namespace picodex::cli
