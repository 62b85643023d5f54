// Building an Exif APP1 segment from host records: the directory encoders and the
// block builder that lays out IFD0, the Exif IFD and the thumbnail's IFD1.
#ifndef PICODEX_EXIF_EXIF_BUILDER_H_
#define PICODEX_EXIF_EXIF_BUILDER_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "exif/exif_parser.h"
#include "exif/exif_record.h"

namespace picodex::exif {

// The APP1 length field is 16 bits and counts itself and "Exif\0\0" too.
inline constexpr uint32_t kMaxTiffDataBytes = 65535 - 8;

class CExifIfdEncoder : public CExifIFD {
 public:
  explicit CExifIfdEncoder(uint32_t kind) : CExifIFD(kind) {}
  ~CExifIfdEncoder() override = default;

  // Encodes the directory for `offset` (its place in the TIFF data); false when it
  // has no attributes or does not fit the block.
  virtual bool Encode(uint32_t offset);
  // Bytes encoded; 0 unless encoded.
  virtual uint32_t EncodedSize() const;
  // Writes a next-IFD offset into the encoded bytes.
  virtual bool SetEncodedNextIfdOffset(uint32_t offset);

  // Adds an attribute whose value bytes are native (little-endian) already. A tag
  // that is present keeps its first attribute.
  void AddAttribute(uint16_t tag, uint32_t type, uint32_t count, std::span<const uint8_t> value);
  // Entries, next offset, the values longer than 4 bytes (each padded to even
  // length), rounded up to a multiple of 4; 0 without attributes. 64 bits: a host
  // count can claim any size.
  uint64_t BlockSize() const;
  const std::vector<uint8_t>& encoded() const { return encoded_; }

 protected:
  uint64_t DataAreaSize() const;
  uint32_t DataAreaStart(uint32_t offset) const;

  std::vector<uint8_t> encoded_;
  bool is_encoded_ = false;
};

class CExifIfdThumbEncoder : public CExifIfdEncoder {
 public:
  CExifIfdThumbEncoder() : CExifIfdEncoder(kIfdThumbnail) {}

  bool Encode(uint32_t offset) override;
  // 0 without a thumbnail, otherwise the directory's block size plus the thumbnail.
  virtual uint64_t TotalSize() const;

  void SetThumbnailBytes(std::span<const uint8_t> bytes) { thumbnail_.assign(bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& thumbnail() const { return thumbnail_; }

 private:
  std::vector<uint8_t> thumbnail_;
};

class ExifBlockBuilder {
 public:
  // The GPS directory is written only when `keep_gps` is set: the JPEG writer keeps
  // none, a lossless turn of the same photo keeps it.
  ExifBlockBuilder(int32_t width, int32_t height, bool keep_gps = false);

  void SetMetaData(const std::vector<ExifRecord>& records);
  bool WantsThumbnail() const { return thumbnail_switch_; }
  void SetThumbnail(std::span<const uint8_t> bytes);
  bool Build();

  // The complete APP1 segment from its marker on; empty unless the build succeeded.
  std::span<const uint8_t> Block() const { return block_; }
  // The records and thumbnail a reader will find in the built block.
  std::vector<ExifRecord> BuiltRecords() const;
  std::span<const uint8_t> Thumbnail() const { return ifd1_.thumbnail(); }

  // The date and time stamped at construction.
  const std::string& DateTime() const { return date_time_; }

 private:
  CExifIfdEncoder* EncoderForKind(uint32_t kind);
  void AddDefaults();
  void DescribeThumbnail();
  bool Assemble(uint64_t s0, uint64_t s1, uint64_t s_gps, uint64_t s_thumb);

  bool built_ = false;
  CExifIfdEncoder ifd0_{kIfdPrimary};
  CExifIfdEncoder exif_ifd_{kIfdExif};
  CExifIfdEncoder gps_ifd_{kIfdGps};
  CExifIfdThumbEncoder ifd1_;
  CExifIfdEncoder interop_ifd_{kIfdInterop};
  std::vector<uint8_t> block_;
  const bool thumbnail_switch_ = true;
  const bool exif_switch_ = true;
  const bool gps_switch_;
  const bool interop_switch_ = false;
  int32_t width_;
  int32_t height_;
  std::string date_time_;
};

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_BUILDER_H_
