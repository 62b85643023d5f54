#include "exif/exif_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exif/exif_parser.h"
#include "platform/kit/byte_reader.h"
#include "platform/last_error.h"
#include "platform/win/files.h"
#include "platform/win/unicode.h"

namespace picodex::exif {
namespace {

constexpr size_t kCopyPieceBytes = 64 * 1024;

// Owns a descriptor opened through the file operations.
class Descriptor {
 public:
  Descriptor(WriterFileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  bool Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ops_.Close(fd);
  }

 private:
  WriterFileOps& ops_;
  int fd_;
};

bool ReadAt(int fd, uint64_t position, uint8_t* out, size_t count) {
  while (count > 0) {
    const int64_t n = win::ReadAt(fd, out, count, position);
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return true;
}

std::optional<uint64_t> FileSize(int fd) {
  const auto info = win::DescribeDescriptor(fd);
  if (!info) return std::nullopt;
  return info->size;
}

// The file read through the descriptor, for the segment walk.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(int fd, uint64_t size, uint64_t position) : fd_(fd), size_(size), at_(position) {}
  bool Read(uint8_t* out, size_t count) override {
    if (count > size_ || at_ > size_ - count || !ReadAt(fd_, at_, out, count)) return false;
    at_ += count;
    return true;
  }
  uint64_t Tell() const override { return at_; }
  bool Seek(uint64_t position) override {
    if (position > size_) return false;
    at_ = position;
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
  uint64_t at_;
};

bool SameRecord(const ExifRecord& a, const ExifRecord& b) {
  return a.name == b.name && a.type == b.type && a.count == b.count && a.value == b.value &&
         a.flags == b.flags;
}

}  // namespace

// --- WriterFileOps ----------------------------------------------------------------------------

bool WriterFileOps::Create(win::FileReplacement& file, const std::u16string& target,
                           const std::u16string& prefix) {
  return file.Begin(win::NativePath(target), win::NativePath(prefix));
}

// Failing operations leave errno's reason as the thread's last error, for the status.
int WriterFileOps::Open(const std::u16string& path, int flags, int mode) {
  const int fd = win::OpenDescriptor(win::NativePath(path), flags, mode);
  if (fd < 0) KeepErrno();
  return fd;
}

bool WriterFileOps::Write(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return KeepErrno(), false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

bool WriterFileOps::Sync(int fd) { return win::SyncDescriptor(fd) || (KeepErrno(), false); }
bool WriterFileOps::Close(int fd) { return close(fd) == 0 || (KeepErrno(), false); }

bool WriterFileOps::Replace(win::FileReplacement& file) { return file.Commit(); }

// --- CExifWriter ------------------------------------------------------------------------------

CExifWriter::CExifWriter(std::u16string target_path, const uint8_t* block, size_t block_size,
                         WriterFileOps* file_ops)
    : target_path_(std::move(target_path)),
      block_(block ? std::span<const uint8_t>(block, block_size) : std::span<const uint8_t>()),
      ops_(file_ops) {
  static WriterFileOps default_ops;
  if (!ops_) ops_ = &default_ops;
}

void CExifWriter::SetExpectedContent(std::vector<ExifRecord> records,
                                     std::vector<uint8_t> thumbnail) {
  expected_.emplace(std::move(records), std::move(thumbnail));
}

std::optional<uint64_t> CExifWriter::FindInsertionPosition(int fd, uint64_t file_size) {
  if (file_size < 4) return std::nullopt;
  // The start-of-image pair is looked for at even offsets, in large reads.
  std::vector<uint8_t> piece(kCopyPieceBytes);
  std::optional<uint64_t> soi;
  for (uint64_t at = 0; at + 2 <= file_size && !soi; at += piece.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), file_size - at)) & ~size_t{1};
    if (!ReadAt(fd, at, piece.data(), n)) return std::nullopt;
    for (size_t i = 0; i + 1 < n; i += 2) {
      if (piece[i] == 0xFF && piece[i + 1] == 0xD8) {
        soi = at + i;
        break;
      }
    }
  }
  if (!soi) return std::nullopt;
  soi_position_ = *soi;
  DescriptorSource in(fd, file_size, *soi + 2);
  const ExifSegmentSearch search = FindExifSegment(in);
  // A header that cannot be walked is not rewritten: where its Exif sits is unknown.
  if (search.result == kParseFileError) return std::nullopt;
  if (search.result == kParseOk) {
    // A file keeps one Exif segment: the old one is replaced where it sits, or the
    // file is refused.
    if (!replace_existing_) return std::nullopt;
    replaced_bytes_ = uint64_t{search.length} + 2;
    if (search.marker_position + replaced_bytes_ > file_size) return std::nullopt;
    return search.marker_position;
  }
  replaced_bytes_ = 0;
  if (search.insertion_position < 2 || search.insertion_position > file_size) return std::nullopt;
  return search.insertion_position;
}

bool CExifWriter::WriteTemporaryFile(int target_fd, int temp_fd, uint64_t file_size) {
  std::vector<uint8_t> piece(kCopyPieceBytes);
  auto copy = [&](uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), to - at));
      if (!ReadAt(target_fd, at, piece.data(), n)) return false;
      if (!ops_->Write(temp_fd, std::span(piece).first(n))) return false;
      at += n;
    }
    return true;
  };
  return copy(0, insertion_position_) && ops_->Write(temp_fd, block_) &&
         copy(insertion_position_ + replaced_bytes_, file_size);
}

bool CExifWriter::Write() {
  if (block_.empty()) return false;
  // Only read: a read-only picture is still rewritten (it is replaced, not modified).
  Descriptor target(*ops_, ops_->Open(target_path_, O_RDONLY, 0));
  if (!target) return false;
  // Beside the target, never in the system's temporary folder: a rename cannot cross
  // file systems. The temporary file goes away on every failure below.
  win::FileReplacement temp;
  if (!ops_->Create(temp, target_path_, kTempPrefix)) return false;
  temp_path_ = win::Utf8ToUtf16(temp.temp_path());
  const auto file_size = FileSize(target.get());
  if (!file_size) return false;
  const auto position = FindInsertionPosition(target.get(), *file_size);
  if (!position) return false;  // not a JPEG, or it has its APP1 already
  insertion_position_ = *position;
  if (!WriteTemporaryFile(target.get(), temp.fd(), *file_size)) return false;
  // A picture that is itself still being written beside the user's file (the saver's
  // temporary file) reaches the disk once, when that file is committed.
  if ((!temp.sync_left_to_owner() && !ops_->Sync(temp.fd())) || !target.Close()) return false;
  if (!VerifyTemporaryFile(*file_size)) return false;
  // Takes the picture's mode and owner, reaches the disk, and replaces it atomically.
  return ops_->Replace(temp);
}

// --- verification -----------------------------------------------------------------------------

bool CExifWriter::VerifyTemporaryFile(uint64_t original_size) {
  return VerifyBytes(original_size) && VerifySegments() && VerifyRecords();
}

// Every byte outside the new segment equals the original (less a replaced segment),
// and the segment is the block.
bool CExifWriter::VerifyBytes(uint64_t original_size) {
  const int original = win::OpenDescriptor(win::NativePath(target_path_), O_RDONLY);
  const int written = win::OpenDescriptor(win::NativePath(temp_path_), O_RDONLY);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } close_original{original}, close_written{written};
  if (original < 0 || written < 0) return false;
  const auto written_size = FileSize(written);
  if (!written_size || *written_size != original_size - replaced_bytes_ + block_.size()) return false;
  std::vector<uint8_t> a(kCopyPieceBytes), b(kCopyPieceBytes);
  auto same = [&](uint64_t original_at, uint64_t written_at, uint64_t count) {
    for (uint64_t done = 0; done < count;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(a.size(), count - done));
      if (!ReadAt(original, original_at + done, a.data(), n) ||
          !ReadAt(written, written_at + done, b.data(), n) ||
          std::memcmp(a.data(), b.data(), n) != 0) {
        return false;
      }
      done += n;
    }
    return true;
  };
  std::vector<uint8_t> segment(block_.size());
  return same(0, 0, insertion_position_) &&
         ReadAt(written, insertion_position_, segment.data(), segment.size()) &&
         std::equal(segment.begin(), segment.end(), block_.begin()) &&
         same(insertion_position_ + replaced_bytes_, insertion_position_ + block_.size(),
              original_size - insertion_position_ - replaced_bytes_);
}

// Exactly one Exif segment before the image data, and it is ours.
bool CExifWriter::VerifySegments() {
  const int fd = win::OpenDescriptor(win::NativePath(temp_path_), O_RDONLY);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  const auto size = FileSize(fd);
  if (!size) return false;
  int exif_segments = 0;
  bool ours_found = false;
  uint64_t at = soi_position_ + 2;
  while (at + 4 <= *size) {
    uint8_t head[8] = {};
    if (!ReadAt(fd, at, head, static_cast<size_t>(std::min<uint64_t>(8, *size - at)))) return false;
    if (head[0] != 0xFF) break;  // not a marker: stop where the structure ends
    if (head[1] == 0xFF) {       // fill byte
      ++at;
      continue;
    }
    if (head[1] == 0xDA || head[1] == 0xD9) break;  // image data or end of image
    if ((head[1] >= 0xD0 && head[1] <= 0xD7) || head[1] == 0x01) {
      at += 2;
      continue;
    }
    const uint32_t length = uint32_t{head[2]} << 8 | head[3];
    if (length < 2) break;
    if (head[1] == 0xE1 && length >= 6 && std::memcmp(head + 4, "Exif", 4) == 0) {
      ++exif_segments;
      ours_found = ours_found || at == insertion_position_;
    }
    at += 2 + length;
  }
  return exif_segments == 1 && ours_found;
}

// The file reads back, through our own reader, as exactly what was built.
bool CExifWriter::VerifyRecords() {
  std::vector<ExifRecord> expected_records;
  std::vector<uint8_t> expected_thumbnail;
  if (expected_) {
    expected_records = expected_->first;
    expected_thumbnail = expected_->second;
  } else {
    std::vector<uint8_t> alone = {0xFF, 0xD8};
    alone.insert(alone.end(), block_.begin(), block_.end());
    CExifParser block_parser(u"");
    if (block_parser.ParseBytes(alone) != kParseOk) return false;
    block_parser.CollectRecords(expected_records);
    const auto thumbnail = block_parser.Section().Thumbnail();
    expected_thumbnail.assign(thumbnail.begin(), thumbnail.end());
  }
  CExifParser parser(temp_path_);
  if (parser.Parse() != kParseOk) return false;
  std::vector<ExifRecord> records;
  parser.CollectRecords(records);
  const auto thumbnail = parser.Section().Thumbnail();
  return std::equal(records.begin(), records.end(), expected_records.begin(),
                    expected_records.end(), SameRecord) &&
         std::equal(thumbnail.begin(), thumbnail.end(), expected_thumbnail.begin(),
                    expected_thumbnail.end());
}

}  // namespace picodex::exif
