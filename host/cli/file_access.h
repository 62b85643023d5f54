// Reading files as the commands need it, beside the plug-in's own reading: a whole
// file mapped read-only, a file's first bytes, and a scratch file the plug-in opens
// by name. One form per platform.
#ifndef PICODEX_HOST_CLI_FILE_ACCESS_H_
#define PICODEX_HOST_CLI_FILE_ACCESS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picodex::cli {

// A regular, non-empty file mapped read-only: only the pages read are loaded.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Empty when the file could not be opened or mapped, or is not a regular file.
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Up to `want` bytes of `path` from offset `from`, appended to `bytes`; how many
// were read (fewer at the end of the file), nullopt when it cannot be opened.
std::optional<size_t> ReadFileRange(const std::string& path, uint64_t from, size_t want,
                                    std::vector<uint8_t>& bytes);

// A file of ours, rewritten whole for each use, named by a path the plug-in can
// open: an anonymous in-memory file where the system has them.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the content with `parts`, one after the other; the path to hand on, or
  // nullopt when it cannot be written.
  std::optional<std::string> Rewrite(std::span<const std::span<const uint8_t>> parts);

 private:
  int fd_ = -1;
  std::string dir_, path_;  // where the file lies in a folder of ours
  std::vector<int> slots_;  // that folder's removal on an interrupt
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_FILE_ACCESS_H_
