// Inserting an Exif block into a JPEG file in place: the new file is written beside
// the old one under a fresh name, checked, and renamed over it in one step, so that a
// failure at any step (or an interrupt) leaves the picture as it was and nothing
// beside it.
#ifndef PICODEX_EXIF_EXIF_WRITER_H_
#define PICODEX_EXIF_EXIF_WRITER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exif/exif_record.h"
#include "platform/win/file_replacement.h"

namespace picodex::exif {

// The file operations of an insertion; a test replaces one to fail a chosen step.
class WriterFileOps {
 public:
  virtual ~WriterFileOps() = default;
  // Creates the temporary file for replacing `target` (see win::FileReplacement).
  virtual bool Create(win::FileReplacement& file, const std::u16string& target,
                      const std::u16string& prefix);
  // A file descriptor, or -1.
  virtual int Open(const std::u16string& path, int flags, int mode);
  // Writes all of `bytes`; false on any shortfall (a full disk).
  virtual bool Write(int fd, std::span<const uint8_t> bytes);
  virtual bool Sync(int fd);
  virtual bool Close(int fd);
  // Puts the complete temporary file in the target's place.
  virtual bool Replace(win::FileReplacement& file);
};

class CExifWriter {
 public:
  static constexpr char16_t kTempPrefix[] = u"~VLM";

  // The block belongs to the caller and must outlive the writer.
  CExifWriter(std::u16string target_path, const uint8_t* block, size_t block_size,
              WriterFileOps* file_ops = nullptr);

  // What the new file must read back as. Without it, the records and thumbnail that
  // the block itself reads as.
  void SetExpectedContent(std::vector<ExifRecord> records, std::vector<uint8_t> thumbnail);

  // A file that has an Exif segment already is refused unless this is set; then
  // that segment is replaced where it sits and every other byte is kept.
  void SetReplaceExisting(bool replace) { replace_existing_ = replace; }

  bool Write();

  uint64_t insertion_position() const { return insertion_position_; }
  const std::u16string& temp_path() const { return temp_path_; }

 private:
  std::optional<uint64_t> FindInsertionPosition(int fd, uint64_t file_size);
  bool WriteTemporaryFile(int target_fd, int temp_fd, uint64_t file_size);
  bool VerifyTemporaryFile(uint64_t original_size);
  bool VerifyBytes(uint64_t original_size);
  bool VerifySegments();
  bool VerifyRecords();

  std::u16string target_path_;
  std::u16string temp_path_;
  std::span<const uint8_t> block_;
  uint64_t insertion_position_ = 0;
  uint64_t soi_position_ = 0;
  uint64_t replaced_bytes_ = 0;  // the old Exif segment's size when replacing
  bool replace_existing_ = false;
  WriterFileOps* ops_;
  std::optional<std::pair<std::vector<ExifRecord>, std::vector<uint8_t>>> expected_;
};

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_WRITER_H_
