// Reading the Exif block of a JPEG file: the first APP1 segment holding Exif among
// the application segments that open the file, its TIFF structure, and every
// attribute of the primary, Exif, GPS and thumbnail directories as records.
#ifndef PICODEX_EXIF_EXIF_PARSER_H_
#define PICODEX_EXIF_EXIF_PARSER_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exif/exif_record.h"
#include "exif/exif_tables.h"
#include "platform/kit/byte_reader.h"

namespace picodex::exif {

// Results of CExifParser::Parse.
inline constexpr int32_t kParseOk = 0;
inline constexpr int32_t kParseNoExif = 1;
inline constexpr int32_t kParseFailed = 0x10000000;  // lowest failure code
inline constexpr int32_t kParseNoFile = 0x10000001;
inline constexpr int32_t kParseFileError = 0x10000002;
inline constexpr int32_t kParseNotJpeg = 0x10000003;

// True for the results after which the records are worth collecting.
constexpr bool HasExif(int32_t result) { return result != kParseNoExif && result < kParseFailed; }

// Byte order of a TIFF structure and the reads in it.
class CEndianConverter {
 public:
  enum ByteOrder : uint8_t { kOrderUnknown = 0, kOrderLittle = 1, kOrderBig = 2 };

  explicit CEndianConverter(ByteOrder order = kOrderUnknown) : order_(order) {}
  virtual ~CEndianConverter() = default;

  ByteOrder order() const { return order_; }
  void set_order(ByteOrder order) { order_ = order; }

  // Reads a number in this order; nullopt past the end; 0 while the order is unknown.
  std::optional<uint16_t> Read16(kit::ByteReader& reader) const;
  std::optional<uint32_t> Read32(kit::ByteReader& reader) const;

 protected:
  ByteOrder order_;
};

// One directory entry with its record.
class CExifAttribute : public CEndianConverter {
 public:
  CExifAttribute(ByteOrder order, uint32_t kind, uint16_t tag, uint32_t type, uint32_t count);

  // From file bytes (count x type size of them): every element of the integer and
  // rational types is brought into native order; named values and the display
  // entry are attached.
  void SetValueFromFile(std::span<const uint8_t> bytes);
  // Already native bytes, copied unchanged (the writer's attributes).
  void SetValueNative(std::span<const uint8_t> bytes);

  uint16_t tag() const { return tag_; }
  uint32_t kind() const { return kind_; }
  uint32_t element_size() const { return element_size_; }
  uint32_t type() const { return record_.type; }
  uint32_t count() const { return record_.count; }
  // count x element size, in 64 bits: a file's count can be anything.
  uint64_t ValueSize() const { return uint64_t{record_.count} * element_size_; }
  const ExifRecord& record() const { return record_; }
  std::span<const uint8_t> value() const { return record_.value; }

  // The value read as a native 32-bit offset or length: only LONG and SLONG values
  // of at least 4 bytes are usable.
  std::optional<uint32_t> ValueAsOffset() const;
  // Overwrites the value with a single native LONG.
  void SetLong(uint32_t value);
  void ZeroValue();

 private:
  ExifRecord record_;
  uint16_t tag_;
  uint32_t kind_;
  uint32_t element_size_;
};

// A directory: attributes unique per tag, in ascending tag order.
class CExifIFD {
 public:
  explicit CExifIFD(uint32_t kind) : kind_(kind) {}
  virtual ~CExifIFD() = default;

  uint32_t kind() const { return kind_; }
  // Keeps the first attribute of a tag; false when the tag was already present.
  bool Add(CExifAttribute attribute);
  CExifAttribute* Find(uint16_t tag);
  const CExifAttribute* Find(uint16_t tag) const;
  void Clear() { attributes_.clear(); }
  void Remove(uint16_t tag) { attributes_.erase(tag); }
  const std::map<uint16_t, CExifAttribute>& attributes() const { return attributes_; }
  uint32_t next_ifd_offset() const { return next_ifd_offset_; }
  void set_next_ifd_offset(uint32_t offset) { next_ifd_offset_ = offset; }

 protected:
  uint32_t kind_;
  std::map<uint16_t, CExifAttribute> attributes_;
  uint32_t next_ifd_offset_ = 0;
};

class CExifIfdDecoder : public CExifIFD {
 public:
  using CExifIFD::CExifIFD;
  // Decodes the directory at `position` of the TIFF data. What does not fit in the
  // data is left out; nothing here fails.
  void Decode(std::span<const uint8_t> tiff, uint64_t position, CEndianConverter::ByteOrder order);
};

// Where segment bytes come from: a file, or a JPEG held in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(uint8_t* out, size_t count) = 0;
  virtual uint64_t Tell() const = 0;
  virtual bool Seek(uint64_t position) = 0;
};

// Where a JPEG's Exif segment sits. Colour-managed editors and phones put an ICC
// profile (APP2), XMP (another APP1) or vendor segments before it, so every
// application and comment segment between the start-of-image marker and the first
// other marker (tables, frame, scan) is looked at, each skipped by its length.
struct ExifSegmentSearch {
  // kParseOk: found; kParseNoExif: none before the first other marker (or a byte
  // that is no marker); kParseFileError: a segment runs past the file, has a
  // length below 2, or the file ends first.
  int32_t result = kParseNoExif;
  uint64_t marker_position = 0;  // of the Exif segment's FF E1
  uint16_t length = 0;           // its length field (the segment is length + 2 bytes)
  // After the start-of-image marker, its APP0 segment if one follows directly:
  // where a new Exif segment belongs.
  uint64_t insertion_position = 0;
};
// `in` stands just after the start-of-image marker.
ExifSegmentSearch FindExifSegment(ByteSource& in);
// The same over a whole JPEG file held in memory; kParseNotJpeg when it does not
// start with the start-of-image marker.
ExifSegmentSearch FindExifSegment(std::span<const uint8_t> jpeg);

class CExifSection : public CEndianConverter {
 public:
  static constexpr uint8_t kApp0 = 224;
  static constexpr uint8_t kApp1 = 225;
  static constexpr uint8_t kComment = 0xFE;

  CExifSection();

  // Reads the segment whose two marker bytes were just read.
  int32_t ReadSegment(ByteSource& in, uint8_t marker_code);
  // Appends one record per attribute: IFD0, Exif IFD, GPS IFD, IFD1, interoperability.
  void CollectRecords(std::vector<ExifRecord>& records) const;
  std::span<const uint8_t> Thumbnail() const { return thumbnail_; }
  const CExifIfdDecoder& Decoder(uint32_t kind) const;

 private:
  int32_t DecodeTiff();
  CExifIfdDecoder& MutableDecoder(uint32_t kind);
  void ExtractThumbnail(std::span<const uint8_t> tiff);

  uint64_t position_after_marker_ = 0;
  uint64_t marker_position_ = 0;
  uint16_t length_ = 0;
  std::array<CExifIfdDecoder, 5> decoders_;
  std::vector<uint8_t> bytes_;  // from the length field to the segment's end
  std::vector<uint8_t> thumbnail_;
  uint8_t marker_ = 0;
  bool decode_exif_ifd_ = true;
  bool decode_interop_ifd_ = false;
  bool decode_gps_ifd_ = true;
  bool decode_ifd1_ = true;
};

class CExifParser {
 public:
  explicit CExifParser(std::u16string file_name) : file_name_(std::move(file_name)) {}

  int32_t Parse();
  // The same steps over a whole JPEG file held in memory.
  int32_t ParseBytes(std::span<const uint8_t> jpeg);

  CExifSection& Section() { return section_; }
  void CollectRecords(std::vector<ExifRecord>& records) const { section_.CollectRecords(records); }

 private:
  int32_t ParseFrom(ByteSource& in);

  std::u16string file_name_;
  CExifSection section_;
};

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_PARSER_H_
