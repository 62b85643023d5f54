// Reading files beside the plug-in: Windows form. The scratch file lies in a private
// folder of ours and is closed between uses, so the plug-in can open it by name.
#include "host/cli/file_access.h"

#include "host/cli/standard_streams.h"
#include "host/windows/private_folder.h"

namespace picodex::cli {
namespace {

using host::w32::Wide;

// Sharing for reading and writing lets the open succeed while another program has the file open
// for writing. Deletion is not shared, so the file cannot be deleted or renamed while the handle
// is open.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// On any failure the constructor just returns without touching data_ and size_; they are set
// together, only once a view exists.
MappedFile::MappedFile(const std::string& path) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  // An empty file cannot be mapped, and pipes and devices have no size to map. The SIZE_MAX test
  // matters where size_t is 32 bits wide.
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
      static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX) {
    // The view keeps the mapping alive; both handles can go at once.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping) {
      const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      if (view) {
        data_ = static_cast<const uint8_t*>(view);
        size_ = static_cast<size_t>(size.QuadPart);
      }
      CloseHandle(mapping);
    }
  }
  CloseHandle(file);
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

// Appends to bytes, keeping what is there, and returns how many were added. Only a failed open
// gives nullopt: the end of the file or a read error ends the loop with a smaller count, possibly
// 0.
std::optional<size_t> ReadFileRange(const std::string& path, uint64_t from, size_t want,
                                    std::vector<uint8_t>& bytes) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const size_t have = bytes.size();
  bytes.resize(have + want);
  size_t got = 0;
  while (got < want) {
    // The position goes with each read, so no seek is needed. Offset 5 GB (0x140000000) splits
    // into Offset 0x40000000 and OffsetHigh 1.
    OVERLAPPED at{};
    const uint64_t offset = from + got;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(want - got < (1u << 30) ? want - got : (1u << 30));
    if (!ReadFile(file, bytes.data() + have + got, chunk, &n, &at) || n == 0) break;
    got += n;
  }
  // Cuts off the part that was reserved but not read.
  bytes.resize(have + got);
  CloseHandle(file);
  return got;
}

// If no folder can be made, dir_ stays empty; Rewrite then returns nullopt and the destructor has
// nothing to do.
ScratchFile::ScratchFile() {
  std::string dir, why;
  if (!host::w32::MakePrivateFolder(dir, why)) return;
  dir_ = dir;
  path_ = dir_ + "\\scratch.jpg";
  slots_ = RemoveOnSignal(dir_, {"scratch.jpg"});
}

ScratchFile::~ScratchFile() {
  if (dir_.empty()) return;
  ForgetOnSignal(slots_);
  host::w32::RemovePrivateFolder(dir_, path_);
}

// Writes the parts one after the other into the same file and returns the same path each time, so
// a new call replaces what an earlier result refers to. CREATE_ALWAYS empties the file first,
// leaving no tail of a longer one.
std::optional<std::string> ScratchFile::Rewrite(std::span<const std::span<const uint8_t>> parts) {
  if (dir_.empty()) return std::nullopt;
  const HANDLE file = CreateFileW(Wide(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  bool ok = true;
  for (std::span<const uint8_t> part : parts) {
    DWORD written = 0;
    // Comparing with the full size also catches a part of 4 GB or more, whose length the cast to
    // DWORD would cut.
    if (!WriteFile(file, part.data(), static_cast<DWORD>(part.size()), &written, nullptr) ||
        written != part.size()) {
      ok = false;
      break;
    }
  }
  // Closed before the path is returned: the handle shares nothing, so no one could open the file
  // by name until now.
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return path_;
}

}  // namespace picodex::cli
