/*
 * Finds the Exif APP1 segment of a JPEG, from a file or from memory, and decodes its directories
 * into attributes with numbers in native byte order. ParseFrom checks the start marker, lets
 * FindExifSegment walk the leading segments, then has CExifSection read the whole segment. IFD0 is
 * decoded first, because the other directories are reached through it. Offsets count from the TIFF
 * header and are checked against the segment, so a value lying outside costs only its own entry.
 * CollectRecords then copies the records out.
 */
#include "exif/exif_parser.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "exif/display_entries.h"
#include "platform/win/files.h"

namespace picodex::exif {
namespace {

using kit::ByteReader;
using kit::Endian;

// Segment-level results, turned into Parse results by the caller.
constexpr int32_t kSegmentFailed = 0x10000000;
// Both failure codes lie above 0x0FFFFFFF, the limit ParseFrom uses to tell them from success.
constexpr int32_t kSegmentNotExif = 0x10000001;
constexpr int32_t kSegmentDecoded = 1;

constexpr size_t kTiffStartInSegment = 8;  // length field (2) + "Exif\0\0" (6)
constexpr size_t kTiffHeaderBytes = 8;
constexpr size_t kEntryBytes = 12;
constexpr uint16_t kTiffMagic = 42;

// Width in bytes of the numbers that make up one element, for the types whose
// elements are numbers; 0 for byte-oriented types, which keep the file's bytes.
uint32_t NumberWidth(uint32_t type) {
  switch (type) {
    case kTypeShort: return 2;
    // A rational is two 32-bit numbers, so it is converted 4 bytes at a time; reversing all 8
    // would also swap numerator and denominator.
    case kTypeLong: case kTypeSLong: case kTypeRational: case kTypeSRational: return 4;
    default: return 0;
  }
}

// Brings every number of the value from the file's order into native order.
// (Only the first element was once converted, so arrays from big-endian cameras
// came out scrambled from their second element on.)
void ToNativeOrder(std::vector<uint8_t>& value, uint32_t type, CEndianConverter::ByteOrder order) {
  const uint32_t width = NumberWidth(type);
  if (width == 0) return;
  const Endian file_order = order == CEndianConverter::kOrderBig ? Endian::kBig : Endian::kLittle;
  // Two big-endian SHORTs 00 01 00 02 become 01 00 02 00 on a little-endian machine. Bytes at the
  // end that do not fill a whole number stay as they are.
  for (size_t at = 0; at + width <= value.size(); at += width) {
    // The reader covers exactly one number, so the reads below cannot come back empty.
    ByteReader r(std::span<const uint8_t>(value).subspan(at, width));
    if (width == 2) {
      const uint16_t v = *r.Read<uint16_t>(file_order);
      std::memcpy(value.data() + at, &v, 2);
    } else {
      const uint32_t v = *r.Read<uint32_t>(file_order);
      std::memcpy(value.data() + at, &v, 4);
    }
  }
}

class FileSource : public ByteSource {
 public:
  // Opened in binary mode, because text mode on Windows would translate line ends and shift every
  // offset. A failed open leaves file_ null, which IsOpen reports.
  explicit FileSource(const std::u16string& path)
      : file_(win::OpenFileStream(win::NativePath(path), "rb")) {}
  bool IsOpen() const { return file_ != nullptr; }
  bool Read(uint8_t* out, size_t count) override {
    // A short read counts as failure, so out may be used only when this returns true.
    return file_ && std::fread(out, 1, count, file_.get()) == count;
  }
  uint64_t Tell() const override {
    const long at = file_ ? std::ftell(file_.get()) : -1;
    return at < 0 ? 0 : static_cast<uint64_t>(at);
  }
  bool Seek(uint64_t position) override {
    return file_ && std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) == 0;
  }

 private:
  struct Closer {
    // unique_ptr calls this for non-null pointers only, so a failed open never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : reader_(bytes) {}
  bool Read(uint8_t* out, size_t count) override {
    auto bytes = reader_.Bytes(count);
    // Fewer than count bytes left: nothing is copied, and the read fails as a whole, as it does
    // for a file.
    if (!bytes) return false;
    std::memcpy(out, bytes->data(), count);
    return true;
  }
  uint64_t Tell() const override { return reader_.Position(); }
  bool Seek(uint64_t position) override { return reader_.Seek(position); }

 private:
  ByteReader reader_;
};

struct Marker {
  uint8_t first = 0, second = 0;
};

std::optional<Marker> ReadMarker(ByteSource& in) {
  uint8_t b[2];
  if (!in.Read(b, 2)) return std::nullopt;
  return Marker{b[0], b[1]};
}

}  // namespace

// --- CEndianConverter ----------------------------------------------------------------

std::optional<uint16_t> CEndianConverter::Read16(ByteReader& reader) const {
  auto v = reader.Read<uint16_t>(order_ == kOrderBig ? Endian::kBig : Endian::kLittle);
  // With an unknown byte order the bytes are consumed but the number reads as 0. DecodeTiff relies
  // on this: the magic number then cannot be 42, and the segment is rejected.
  if (v && order_ == kOrderUnknown) return uint16_t{0};
  return v;
}

std::optional<uint32_t> CEndianConverter::Read32(ByteReader& reader) const {
  auto v = reader.Read<uint32_t>(order_ == kOrderBig ? Endian::kBig : Endian::kLittle);
  if (v && order_ == kOrderUnknown) return uint32_t{0};
  return v;
}

// --- CExifAttribute ---------------------------------------------------------------------

CExifAttribute::CExifAttribute(ByteOrder order, uint32_t kind, uint16_t tag, uint32_t type,
                               uint32_t count)
    : CEndianConverter(order), tag_(tag), kind_(kind), element_size_(ExifTypeSize(type)) {
  TagNaming naming = NameAttribute(tag, kind);
  record_.name = std::move(naming.name);
  record_.flags = naming.flags;
  record_.type = type;
  record_.count = count;
}

void CExifAttribute::SetValueNative(std::span<const uint8_t> bytes) {
  // A type without a size gives no way to tell how long its value is, so the bytes passed in are
  // ignored and zeros stored.
  if (element_size_ == 0) {
    record_.value.assign(kEmptyValueBytes, 0);
  } else {
    record_.value.assign(bytes.begin(), bytes.end());
  }
}

void CExifAttribute::SetValueFromFile(std::span<const uint8_t> bytes) {
  SetValueNative(bytes);
  // Conversion comes before MakeDisplayEntry, which is handed the value in native order.
  if (element_size_ != 0) ToNativeOrder(record_.value, record_.type, order_);
  for (const ValueName& row : ExifValueNameTable()) {
    // kind_mask holds one bit for each directory a row applies to. The matching rows are appended,
    // so a second call on the same attribute would list the names twice.
    if (row.tag == tag_ && (row.kind_mask & kind_) != 0) {
      record_.value_names.emplace_back(row.value, std::u16string(row.name));
    }
  }
  record_.display = MakeDisplayEntry(tag_, record_.value);
}

std::optional<uint32_t> CExifAttribute::ValueAsOffset() const {
  // Only 32-bit integers serve as offsets; a SHORT gives no value, even if its number would be
  // usable. Further elements of an array are ignored.
  if ((record_.type != kTypeLong && record_.type != kTypeSLong) || record_.value.size() < 4) {
    return std::nullopt;
  }
  uint32_t v;
  std::memcpy(&v, record_.value.data(), 4);
  return v;
}

// Changes type, count and element size along with the value, so that they keep agreeing. The
// display entry and the value names stay as they were.
void CExifAttribute::SetLong(uint32_t value) {
  record_.type = kTypeLong;
  record_.count = 1;
  element_size_ = ExifTypeSize(kTypeLong);
  record_.value.resize(4);
  std::memcpy(record_.value.data(), &value, 4);
}

// The value keeps its size, so a LONG afterwards reads as 0 and still passes ValueAsOffset.
void CExifAttribute::ZeroValue() { std::fill(record_.value.begin(), record_.value.end(), 0); }

// --- CExifIFD ---------------------------------------------------------------------------

bool CExifIFD::Add(CExifAttribute attribute) {
  const uint16_t tag = attribute.tag();
  // The first attribute of a tag wins; a duplicate is discarded and reported with false.
  return attributes_.try_emplace(tag, std::move(attribute)).second;
}

CExifAttribute* CExifIFD::Find(uint16_t tag) {
  auto it = attributes_.find(tag);
  return it == attributes_.end() ? nullptr : &it->second;
}

const CExifAttribute* CExifIFD::Find(uint16_t tag) const {
  auto it = attributes_.find(tag);
  return it == attributes_.end() ? nullptr : &it->second;
}

void CExifIfdDecoder::Decode(std::span<const uint8_t> tiff, uint64_t position,
                             CEndianConverter::ByteOrder order) {
  const CEndianConverter in_order(order);
  ByteReader reader(tiff);
  // Checked at 64 bits before the cast, which could otherwise shorten a large position to a valid
  // one. A directory that starts outside the segment adds no attributes.
  if (position > tiff.size() || !reader.Seek(static_cast<size_t>(position))) return;
  auto count = in_order.Read16(reader);
  if (!count) return;
  for (uint32_t i = 0; i < *count; ++i) {
    auto entry_bytes = reader.SubReader(reader.Position(), kEntryBytes);
    if (!entry_bytes) break;  // the rest of the directory lies outside the segment
    // Moves on before the entry is examined, so each "continue" below leads to the next entry.
    reader.Skip(kEntryBytes);
    ByteReader entry = *entry_bytes;
    // These reads cannot fail, because entry spans a full 12 bytes.
    const uint16_t tag = *in_order.Read16(entry);
    const uint16_t type = *in_order.Read16(entry);
    const uint32_t value_count = *in_order.Read32(entry);
    CExifAttribute attribute(order, kind_, tag, type, value_count);
    const uint64_t size = attribute.ValueSize();
    if (size <= 4) {
      // After 8 bytes of tag, type and count, the rest is the 4-byte field that holds short values
      // directly. One SHORT uses its first two bytes, in either byte order.
      attribute.SetValueFromFile(entry.Rest().first(static_cast<size_t>(size)));
    } else {
      const uint32_t offset = *in_order.Read32(entry);
      // Comes before the cast to size_t: a LONG with a count of 0x40000000 claims 2^32 bytes,
      // which 32 bits would cut to 0.
      if (size > tiff.size()) continue;  // cannot lie within the segment: entry left out
      auto value = ByteReader(tiff).SubReader(offset, static_cast<size_t>(size));
      if (!value) continue;
      attribute.SetValueFromFile(value->Data());
    }
    Add(std::move(attribute));
  }
  auto next = in_order.Read32(reader);
  // If the segment ends before these four bytes, 0 stands for "no further directory".
  next_ifd_offset_ = next.value_or(0);
}

// --- CExifSection -----------------------------------------------------------------------

CExifSection::CExifSection()
    : decoders_{CExifIfdDecoder(kIfdPrimary), CExifIfdDecoder(kIfdExif),
                CExifIfdDecoder(kIfdInterop), CExifIfdDecoder(kIfdGps),
                CExifIfdDecoder(kIfdThumbnail)} {}

CExifIfdDecoder& CExifSection::MutableDecoder(uint32_t kind) {
  for (CExifIfdDecoder& d : decoders_) {
    if (d.kind() == kind) return d;
  }
  // An unknown kind falls back to IFD0, so the reference is always valid.
  return decoders_[0];
}

const CExifIfdDecoder& CExifSection::Decoder(uint32_t kind) const {
  for (const CExifIfdDecoder& d : decoders_) {
    if (d.kind() == kind) return d;
  }
  return decoders_[0];
}

// Expects the source to stand right behind the two marker bytes. Everything is read again from the
// length field on, so bytes_ begins with that field and the TIFF header lies at index 8.
int32_t CExifSection::ReadSegment(ByteSource& in, uint8_t marker_code) {
  bytes_.clear();
  thumbnail_.clear();
  marker_ = marker_code;
  position_after_marker_ = in.Tell();
  // Steps back over the marker; the test keeps the unsigned subtraction from wrapping.
  marker_position_ = position_after_marker_ >= 2 ? position_after_marker_ - 2 : 0;
  uint8_t length_bytes[2];
  if (!in.Read(length_bytes, 2)) return kSegmentFailed;
  length_ = static_cast<uint16_t>(length_bytes[0] << 8 | length_bytes[1]);
  if (length_ == 0) return kSegmentFailed;
  if (marker_code == kApp1) {
    // Only the four letters are compared: some writers put other bytes after them.
    uint8_t signature[4];
    if (!in.Read(signature, 4)) return kSegmentFailed;
    if (std::memcmp(signature, "Exif", 4) != 0) return kSegmentNotExif;
  }
  bytes_.resize(length_);  // at most 65535 bytes
  // Goes back to the length field, since the signature check has moved the source on.
  if (!in.Seek(position_after_marker_) || !in.Read(bytes_.data(), length_)) return kSegmentFailed;
  return marker_code == kApp1 ? DecodeTiff() : kSegmentDecoded;
}

int32_t CExifSection::DecodeTiff() {
  if (bytes_.size() < kTiffStartInSegment + 1) return kSegmentFailed;
  // With 9 to 15 bytes there is no room for a TIFF header. The segment counts as decoded but adds
  // no attributes.
  if (bytes_.size() < kTiffStartInSegment + kTiffHeaderBytes) return kSegmentDecoded;
  const std::span<const uint8_t> tiff = std::span<const uint8_t>(bytes_).subspan(kTiffStartInSegment);
  ByteReader header(tiff);
  const auto mark = *header.Bytes(2);
  order_ = (mark[0] == 'I' && mark[1] == 'I')   ? kOrderLittle
           : (mark[0] == 'M' && mark[1] == 'M') ? kOrderBig
                                                : kOrderUnknown;
  // The size check above guarantees all 8 header bytes, so neither this read nor the next can come
  // back empty.
  if (*Read16(header) != kTiffMagic) return kSegmentFailed;
  const uint32_t ifd0_offset = *Read32(header);
  if (ifd0_offset < kTiffHeaderBytes) return kParseFileError;

  CExifIfdDecoder& ifd0 = MutableDecoder(kIfdPrimary);
  ifd0.Decode(tiff, ifd0_offset, order_);
  auto decode_pointed = [&](const CExifIFD& from, uint16_t pointer_tag, uint32_t kind) {
    const CExifAttribute* pointer = from.Find(pointer_tag);
    if (!pointer) return;
    // A pointer that is not a 32-bit integer is ignored, and its directory stays without
    // attributes from this segment.
    if (auto offset = pointer->ValueAsOffset()) MutableDecoder(kind).Decode(tiff, *offset, order_);
  };
  if (decode_exif_ifd_) decode_pointed(ifd0, kTagExifIfdPointer, kIfdExif);
  if (decode_gps_ifd_) decode_pointed(ifd0, kTagGpsIfdPointer, kIfdGps);
  // Has to follow the Exif IFD, because the interop pointer is stored there and not in IFD0.
  if (decode_interop_ifd_) decode_pointed(Decoder(kIfdExif), kTagInteropIfdPointer, kIfdInterop);
  // IFD1 has no pointer tag; it is the directory chained behind IFD0, and 0 means there is none.
  if (decode_ifd1_ && ifd0.next_ifd_offset() != 0) {
    MutableDecoder(kIfdThumbnail).Decode(tiff, ifd0.next_ifd_offset(), order_);
    ExtractThumbnail(tiff);
  }
  return kSegmentDecoded;
}

void CExifSection::ExtractThumbnail(std::span<const uint8_t> tiff) {
  CExifIfdDecoder& ifd1 = MutableDecoder(kIfdThumbnail);
  const CExifAttribute* offset_attribute = ifd1.Find(kTagThumbnailOffset);
  CExifAttribute* length_attribute = ifd1.Find(kTagThumbnailLength);
  if (!offset_attribute || !length_attribute) return;
  const auto offset = offset_attribute->ValueAsOffset();
  const auto length = length_attribute->ValueAsOffset();
  if (offset && length) {
    // The whole range has to lie in the segment. An offset of 500 with a length of 4000 in 3000
    // bytes of TIFF data yields no thumbnail, and the length is zeroed below.
    if (auto bytes = ByteReader(tiff).SubReader(*offset, *length)) {
      thumbnail_.assign(bytes->Data().begin(), bytes->Data().end());
      return;
    }
  }
  // A length that points past the segment must not be trusted by anyone later.
  length_attribute->ZeroValue();
}

void CExifSection::CollectRecords(std::vector<ExifRecord>& records) const {
  // This order differs from that of decoders_, and ExifBlockBuilder::BuiltRecords follows it.
  // Records are appended, so those already in the vector stay.
  for (uint32_t kind : {kIfdPrimary, kIfdExif, kIfdGps, kIfdThumbnail, kIfdInterop}) {
    for (const auto& [tag, attribute] : Decoder(kind).attributes()) records.push_back(attribute.record());
  }
}

// --- CExifParser --------------------------------------------------------------------------

int32_t CExifParser::Parse() {
  if (!win::FileExists(file_name_)) return kParseNoFile;
  FileSource in(file_name_);
  if (!in.IsOpen()) return kParseFileError;
  return ParseFrom(in);
}

int32_t CExifParser::ParseBytes(std::span<const uint8_t> jpeg) {
  MemorySource in(jpeg);
  return ParseFrom(in);
}

int32_t CExifParser::ParseFrom(ByteSource& in) {
  auto soi = ReadMarker(in);
  if (!soi) return kParseFileError;
  if (soi->first != 0xFF || soi->second != 0xD8) return kParseNotJpeg;
  const ExifSegmentSearch found = FindExifSegment(in);
  if (found.result != kParseOk) return found.result;
  // The search has read past the marker, so the source is put back to where ReadSegment expects
  // it.
  if (!in.Seek(found.marker_position + 2)) return kParseFileError;
  const int32_t read = section_.ReadSegment(in, CExifSection::kApp1);
  if (read > 0x0FFFFFFF) return read == kSegmentNotExif ? kParseNotJpeg : kParseFileError;
  return kParseOk;
}

ExifSegmentSearch FindExifSegment(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {kParseNotJpeg};
  MemorySource in(jpeg);
  // Skips the start marker. The positions in the result still count from the start of the buffer.
  in.Seek(2);
  return FindExifSegment(in);
}

ExifSegmentSearch FindExifSegment(ByteSource& in) {
  ExifSegmentSearch search;
  // Starts as the place right behind the start marker, where a new segment can go if no leading
  // APP0 segment moves it.
  search.insertion_position = in.Tell();
  // Every step moves forward by at least two bytes, so a file of any content ends
  // the walk.
  for (bool first = true;; first = false) {
    uint8_t code = 0;
    if (!in.Read(&code, 1)) return {kParseFileError};
    if (code != 0xFF) return search;  // not a marker: the structure ends here
    do {
      if (!in.Read(&code, 1)) return {kParseFileError};
    } while (code == 0xFF);  // fill bytes
    const bool application = code >= CExifSection::kApp0 && code <= CExifSection::kApp0 + 15;
    // Only application and comment segments are walked. The first other marker, such as a
    // quantisation table, ends the search, so an Exif segment behind it is not found.
    if (!application && code != CExifSection::kComment) return search;
    uint8_t head[6];  // length field and the first four bytes of the contents
    const uint64_t after_marker = in.Tell();
    if (!in.Read(head, 2)) return {kParseFileError};
    const uint16_t length = static_cast<uint16_t>(head[0] << 8 | head[1]);
    // A length of 6 is the least that holds the length field and the four letters. An APP1 segment
    // with other contents is stepped over like the rest.
    if (code == CExifSection::kApp1 && length >= 6 && in.Read(head + 2, 4) &&
        std::memcmp(head + 2, "Exif", 4) == 0) {
      search.result = kParseOk;
      search.marker_position = after_marker - 2;
      search.length = length;
      return search;
    }
    // The length counts its own two bytes, so a smaller one is invalid and would stop the walk
    // from moving past the field.
    if (length < 2) return {kParseFileError};
    // Measured from after_marker, so it makes no difference whether the four letters were read.
    if (!in.Seek(after_marker + length)) return {kParseFileError};
    // Only an APP0 segment directly behind the start marker moves the place. With a length of 16
    // it begins at 2 and its length field at 4, so the new place is 20.
    if (first && code == CExifSection::kApp0) search.insertion_position = in.Tell();
  }
}

}  // namespace picodex::exif
