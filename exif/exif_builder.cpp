/*
 * Turns host metadata records and a JPEG thumbnail into one little-endian Exif APP1 segment held
 * in memory. Callers pass the records and the thumbnail first and call Build last, because an
 * attribute already present wins over the defaults Build adds. Build measures the directories,
 * then Assemble gives each its offset, encodes it and copies it behind the TIFF header in the
 * order IFD0, Exif, GPS, IFD1. Pointer and thumbnail entries are created as one LONG of zero
 * before measuring and only overwritten afterwards, so the measured sizes stay valid.
 */
#include "exif/exif_builder.h"

#include <cstring>

#include "exif/software_text.h"

namespace picodex::exif {
namespace {

constexpr uint32_t kIfd0Offset = 8;  // right after the TIFF header
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kCountAndNextBytes = 6;
// The two zero bytes after the marker are the segment length, which Assemble fills in once the
// size is known.
constexpr uint8_t kSegmentHead[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
// "II" announces little-endian numbers, so it has to agree with the byte order of Put16 and Put32.
constexpr uint8_t kTiffHeader[] = {'I', 'I', 42, 0, kIfd0Offset, 0, 0, 0};
constexpr size_t kLengthFieldAt = 2;

// Drops the bits above 16, which lets Put32 pass its whole value for the lower half. 0x0112 is
// stored as 12 01.
void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

// Tags of IFD1 that describe an uncompressed (strip) thumbnail or its layout. The
// builder's thumbnail is always JPEG, which carries all of that itself.
constexpr uint16_t kStripThumbnailTags[] = {
    0x0100,  // ImageWidth
    0x0101,  // ImageLength
    0x0102,  // BitsPerSample
    0x0106,  // PhotometricInterpretation
    0x0111,  // StripOffsets
    0x0115,  // SamplesPerPixel
    0x0116,  // RowsPerStrip
    0x0117,  // StripByteCounts
    0x011C,  // PlanarConfiguration
    0x0212,  // YCbCrSubSampling
};
constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kJpegCompression = 6;

// 5 becomes 6, and 6 stays 6.
uint64_t RoundUpEven(uint64_t n) { return n + (n & 1); }
// 45 becomes 48, and 48 stays 48.
uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The span points into the object itself, so the object must outlive it. The bytes are in the
// machine's own order.
template <typename T>
std::span<const uint8_t> BytesOf(const T& v) {
  return {reinterpret_cast<const uint8_t*>(&v), sizeof(T)};
}

// Includes the terminating zero, which an ASCII count covers as well. Without this overload the
// template would expose the string object's internals instead of its text.
std::span<const uint8_t> BytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1};
}

// A value normalised to what its entry stores: count x size bytes (the missing
// ones zero), or the 8 zero bytes of a size-0 type.
std::vector<uint8_t> StoredValue(const CExifAttribute& a) {
  if (a.element_size() == 0) return std::vector<uint8_t>(kEmptyValueBytes, 0);
  // A record's bytes need not match its count, so they are cut or padded to the size the entry
  // announces: three SHORTs with only 4 bytes of value get two zero bytes more. Encode checks the
  // block size before calling this, so a huge count causes no huge allocation there.
  std::vector<uint8_t> v(a.value().begin(), a.value().end());
  v.resize(static_cast<size_t>(a.ValueSize()), 0);
  return v;
}

}  // namespace

// --- CExifIfdEncoder -----------------------------------------------------------------------

void CExifIfdEncoder::AddAttribute(uint16_t tag, uint32_t type, uint32_t count,
                                   std::span<const uint8_t> value) {
  // To replace a value, Remove the tag first; adding it again changes nothing. AddDefaults relies
  // on this to leave the host's values alone.
  if (attributes_.count(tag)) return;
  CExifAttribute attribute(CEndianConverter::kOrderLittle, kind_, tag, type, count);
  attribute.SetValueNative(value);
  Add(std::move(attribute));
}

uint64_t CExifIfdEncoder::DataAreaSize() const {
  uint64_t size = 0;
  for (const auto& [tag, a] : attributes_) {
    // Values of up to 4 bytes sit inside the entry and need no room here. A value of 5 bytes takes
    // 6, one of 8 takes 8.
    if (a.ValueSize() > 4) size += RoundUpEven(a.ValueSize());
  }
  return size;
}

uint64_t CExifIfdEncoder::BlockSize() const {
  if (attributes_.empty()) return 0;
  // Two entries, one of them a rational of 8 bytes: 2 x 12 + 6 + 8 = 38, rounded up to 40.
  return RoundUp4(kEntryBytes * attributes_.size() + kCountAndNextBytes + DataAreaSize());
}

// The place of the first value stored outside its entry, counted from the TIFF header: past the
// 2-byte count, the entries and the 4-byte next offset. Three entries at offset 8 give 8 + 2 + 36
// + 4 = 50.
uint32_t CExifIfdEncoder::DataAreaStart(uint32_t offset) const {
  return offset + 2 + kEntryBytes * static_cast<uint32_t>(attributes_.size()) + 4;
}

bool CExifIfdEncoder::Encode(uint32_t offset) {
  is_encoded_ = false;
  encoded_.clear();
  const uint64_t block_size = BlockSize();
  if (attributes_.empty() || block_size > kMaxTiffDataBytes) return false;
  // The zero fill supplies the unused bytes of short values, the pad after odd ones and the final
  // rounding, so none of them is written below.
  encoded_.assign(static_cast<size_t>(block_size), 0);
  uint8_t* entry = encoded_.data();
  Put16(entry, static_cast<uint32_t>(attributes_.size()));
  entry += 2;
  const uint32_t data_start = DataAreaStart(offset);
  uint32_t data_at = data_start;  // offsets are relative to the TIFF data
  for (const auto& [tag, a] : attributes_) {
    Put16(entry, tag);
    Put16(entry + 2, a.type());
    Put32(entry + 4, a.count());
    const std::vector<uint8_t> value = StoredValue(a);
    const uint32_t size = static_cast<uint32_t>(a.ValueSize());
    if (size <= 4) {
      if (size > 0) std::memcpy(entry + 8, value.data(), size);
    } else {
      Put32(entry + 8, data_at);
      // data_at counts from the TIFF header but encoded_ begins at the directory, hence the
      // subtraction. With one entry at offset 100, the first value has offset 118 and index 18.
      std::memcpy(encoded_.data() + (data_at - offset), value.data(), size);
      data_at += static_cast<uint32_t>(RoundUpEven(size));  // odd values get one zero byte
    }
    entry += kEntryBytes;
  }
  // After the loop, entry stands just behind the last entry, where the next-IFD offset belongs; 0
  // ends the chain.
  Put32(entry, next_ifd_offset_);
  is_encoded_ = true;
  return true;
}

uint32_t CExifIfdEncoder::EncodedSize() const {
  return is_encoded_ ? static_cast<uint32_t>(encoded_.size()) : 0;
}

bool CExifIfdEncoder::SetEncodedNextIfdOffset(uint32_t offset) {
  // Computed from the current number of attributes, so none may be added or removed between Encode
  // and this call.
  const size_t at = 2 + kEntryBytes * attributes_.size();
  if (!is_encoded_ || at + 4 > encoded_.size()) return false;
  Put32(encoded_.data() + at, offset);
  return true;
}

// --- CExifIfdThumbEncoder ----------------------------------------------------------------------

uint64_t CExifIfdThumbEncoder::TotalSize() const {
  if (thumbnail_.empty()) return 0;
  return BlockSize() + thumbnail_.size();
}

// Both attributes have to be set before the base class encodes, since it copies their values into
// the bytes. The thumbnail starts right behind the data area, not behind the rounded block.
bool CExifIfdThumbEncoder::Encode(uint32_t offset) {
  if (TotalSize() > kMaxTiffDataBytes) return false;
  const uint32_t thumbnail_at = DataAreaStart(offset) + static_cast<uint32_t>(DataAreaSize());
  if (CExifAttribute* a = Find(kTagThumbnailOffset)) a->SetLong(thumbnail_at);
  if (CExifAttribute* a = Find(kTagThumbnailLength)) a->SetLong(static_cast<uint32_t>(thumbnail_.size()));
  if (!CExifIfdEncoder::Encode(offset)) return false;
  // Rounding adds 0 or 2 bytes to the directory's block, so the thumbnail fits, and any such bytes
  // end up as zeros after it.
  encoded_.resize(static_cast<size_t>(TotalSize()), 0);
  std::memcpy(encoded_.data() + (thumbnail_at - offset), thumbnail_.data(), thumbnail_.size());
  return true;
}

// --- ExifBlockBuilder -----------------------------------------------------------------------------

ExifBlockBuilder::ExifBlockBuilder(int32_t width, int32_t height, bool keep_gps)
    : gps_switch_(keep_gps), width_(width), height_(height), date_time_(LocalDateTimeText()) {}

// Null makes SetMetaData drop the record. Interop records end here because their switch is off,
// and GPS records do unless keep_gps was set.
CExifIfdEncoder* ExifBlockBuilder::EncoderForKind(uint32_t kind) {
  if (kind == kIfdPrimary) return &ifd0_;
  if (kind == kIfdExif && exif_switch_) return &exif_ifd_;
  if (kind == kIfdThumbnail && thumbnail_switch_) return &ifd1_;
  if (kind == kIfdGps && gps_switch_) return &gps_ifd_;
  if (kind == kIfdInterop && interop_switch_) return &interop_ifd_;
  return nullptr;
}

void ExifBlockBuilder::SetMetaData(const std::vector<ExifRecord>& records) {
  for (const ExifRecord& record : records) {
    const std::u16string_view name = record.name;
    // The expected form is a group, a backslash and a tag name. A name without a group is skipped,
    // as no directory can be chosen for it, and text after a second backslash is ignored.
    const size_t slash = name.find(u'\\');
    if (slash == std::u16string_view::npos || slash == 0) continue;
    const uint32_t kind = KindFromGroupName(name.substr(0, slash));
    std::u16string_view tag_name = name.substr(slash + 1);
    tag_name = tag_name.substr(0, tag_name.find(u'\\'));
    const ExifTagInfo* row = FindTagByName(tag_name, kind);
    // The tag is looked up within the record's directory; a name without a row becomes kTagUnknown
    // and is dropped below.
    const uint16_t tag = row ? row->tag : kTagUnknown;
    // The directory pointers are the builder's own to write.
    if (tag == kTagExifIfdPointer || tag == kTagGpsIfdPointer || tag == kTagInteropIfdPointer ||
        tag == kTagUnknown) {
      continue;
    }
    // A type without a size (none, SBYTE, SSHORT, FLOAT or unknown) reached the host
    // without its value; readers reject such an entry, so it is left out.
    if (!IsWritableType(record.type)) continue;
    if (CExifIfdEncoder* encoder = EncoderForKind(kind)) {
      encoder->AddAttribute(tag, record.type, record.count, record.value);
    }
  }
}

void ExifBlockBuilder::SetThumbnail(std::span<const uint8_t> bytes) {
  if (!thumbnail_switch_) return;
  if (bytes.empty()) {
    // Without a thumbnail there is no IFD1, so records the host supplied for it go as well.
    ifd1_.Clear();
    ifd1_.SetThumbnailBytes({});
    return;
  }
  ifd1_.SetThumbnailBytes(bytes);
  const uint32_t zero = 0, size = static_cast<uint32_t>(bytes.size());
  // If the host's records brought these two tags already, theirs stay for now; DescribeThumbnail
  // replaces them.
  ifd1_.AddAttribute(kTagThumbnailOffset, kTypeLong, 1, BytesOf(zero));
  ifd1_.AddAttribute(kTagThumbnailLength, kTypeLong, 1, BytesOf(size));
}

// Fills gaps only. IFD1 gets defaults even without a thumbnail, and DescribeThumbnail, which runs
// next, clears it again in that case.
void ExifBlockBuilder::AddDefaults() {
  struct Rational {
    uint32_t numerator, denominator;
  };
  const Rational dpi72{72, 1};
  const uint16_t inch = 2, srgb = 1;
  const std::string& software = SoftwareText();
  char date_time[20] = {};  // 19 characters and the terminating zero
  // At most 19 characters are copied, so the last byte stays zero and the count of 20 holds for a
  // shorter text too.
  std::memcpy(date_time, date_time_.data(), std::min(date_time_.size(), sizeof(date_time) - 1));
  auto add_image_defaults = [&](CExifIfdEncoder& ifd) {
    ifd.AddAttribute(0x011A, kTypeRational, 1, BytesOf(dpi72));
    ifd.AddAttribute(0x011B, kTypeRational, 1, BytesOf(dpi72));
    ifd.AddAttribute(0x0128, kTypeShort, 1, BytesOf(inch));
    ifd.AddAttribute(0x0131, kTypeAscii, static_cast<uint32_t>(software.size() + 1), BytesOf(software));
    ifd.AddAttribute(0x0132, kTypeAscii, sizeof(date_time), BytesOf(date_time));
  };
  add_image_defaults(ifd0_);
  // The literal has five bytes with its zero, but the version is exactly four characters without a
  // terminator.
  exif_ifd_.AddAttribute(0x9000, kTypeUndefined, 4, BytesOf("0220").first(4));
  exif_ifd_.AddAttribute(0xA001, kTypeShort, 1, BytesOf(srgb));
  // A dimension above 65535 is written as LONG, which Exif allows for these two tags;
  // a SHORT would keep only the low 16 bits (70000 would read as 4464).
  for (auto [tag, size] : {std::pair{uint16_t{0xA002}, width_}, std::pair{uint16_t{0xA003}, height_}}) {
    const uint32_t value = static_cast<uint32_t>(size);
    if (value <= 0xFFFF) {
      const uint16_t short_value = static_cast<uint16_t>(value);
      exif_ifd_.AddAttribute(tag, kTypeShort, 1, BytesOf(short_value));
    } else {
      exif_ifd_.AddAttribute(tag, kTypeLong, 1, BytesOf(value));
    }
  }
  ifd1_.AddAttribute(kTagCompression, kTypeShort, 1, BytesOf(kJpegCompression));
  add_image_defaults(ifd1_);
}

void ExifBlockBuilder::DescribeThumbnail() {
  // IFD1 describes the thumbnail written here, whatever the host's records said of
  // the one the picture had before.
  if (ifd1_.thumbnail().empty()) {
    ifd1_.Clear();
    return;
  }
  // Removed first because AddAttribute would keep the host's value.
  ifd1_.Remove(kTagCompression);
  ifd1_.AddAttribute(kTagCompression, kTypeShort, 1, BytesOf(kJpegCompression));
  for (uint16_t tag : kStripThumbnailTags) ifd1_.Remove(tag);
  // Their values are set when the thumbnail is placed; one LONG each from the start,
  // so the layout cannot shift then.
  for (uint16_t tag : {kTagThumbnailOffset, kTagThumbnailLength}) {
    ifd1_.Remove(tag);
    ifd1_.AddAttribute(tag, kTypeLong, 1, BytesOf(uint32_t{0}));
  }
}

bool ExifBlockBuilder::Build() {
  built_ = false;
  block_.clear();
  if (exif_switch_) AddDefaults();
  DescribeThumbnail();
  // Sizes are taken only now, after the defaults and the thumbnail clean-up. A later change in the
  // size of these directories would make the offsets wrong.
  const uint64_t s1 = exif_ifd_.BlockSize();
  const uint64_t s_gps = gps_switch_ ? gps_ifd_.BlockSize() : 0;
  const uint64_t s_thumb = ifd1_.TotalSize();
  const uint32_t placeholder = 0;
  // Added before IFD0 is measured: each pointer lengthens it by 12 bytes and moves everything
  // behind it.
  if (s1 > 0) ifd0_.AddAttribute(kTagExifIfdPointer, kTypeLong, 1, BytesOf(placeholder));
  if (s_gps > 0) ifd0_.AddAttribute(kTagGpsIfdPointer, kTypeLong, 1, BytesOf(placeholder));
  const uint64_t s0 = ifd0_.BlockSize();
  // A block the 16-bit segment length cannot describe is refused, never truncated.
  if (s0 + s1 + s_gps + s_thumb + kIfd0Offset > kMaxTiffDataBytes) return false;
  built_ = Assemble(s0, s1, s_gps, s_thumb);
  if (!built_) block_.clear();
  return built_;
}

bool ExifBlockBuilder::Assemble(uint64_t s0, uint64_t s1, uint64_t s_gps, uint64_t s_thumb) {
  // With s0 = 120, s1 = 80 and no GPS directory, the offsets are 128, 208 and 208. An absent
  // directory takes no room and is never placed.
  const uint32_t exif_offset = kIfd0Offset + static_cast<uint32_t>(s0);
  const uint32_t gps_offset = exif_offset + static_cast<uint32_t>(s1);
  const uint32_t ifd1_offset = gps_offset + static_cast<uint32_t>(s_gps);
  if (CExifAttribute* pointer = ifd0_.Find(kTagExifIfdPointer)) pointer->SetLong(exif_offset);
  if (CExifAttribute* pointer = ifd0_.Find(kTagGpsIfdPointer)) pointer->SetLong(gps_offset);
  if (s_thumb > 0) ifd0_.set_next_ifd_offset(ifd1_offset);
  // Follows the pointer and next-offset updates, since Encode copies the values they hold at that
  // moment.
  if (!ifd0_.Encode(kIfd0Offset)) return false;
  if (s1 > 0 && !exif_ifd_.Encode(exif_offset)) return false;
  if (s_gps > 0 && !gps_ifd_.Encode(gps_offset)) return false;
  if (s_thumb > 0 && !ifd1_.Encode(ifd1_offset)) return false;

  const uint32_t tiff_size = static_cast<uint32_t>(s0 + s1 + s_gps + s_thumb + kIfd0Offset);
  block_.assign(sizeof(kSegmentHead) + tiff_size, 0);
  std::memcpy(block_.data(), kSegmentHead, sizeof(kSegmentHead));
  // Counts the length field (2) and the signature (6) but not the marker. At the limit of 65527
  // TIFF bytes this gives 65535, the largest value 16 bits can hold.
  const uint32_t length = tiff_size + 8;
  block_[kLengthFieldAt] = static_cast<uint8_t>(length >> 8);  // JPEG lengths are big-endian
  block_[kLengthFieldAt + 1] = static_cast<uint8_t>(length);
  uint8_t* tiff = block_.data() + sizeof(kSegmentHead);
  std::memcpy(tiff, kTiffHeader, sizeof(kTiffHeader));
  auto place = [&](const CExifIfdEncoder& ifd, uint32_t offset) {
    std::memcpy(tiff + offset, ifd.encoded().data(), ifd.encoded().size());
  };
  place(ifd0_, kIfd0Offset);
  if (s1 > 0) place(exif_ifd_, exif_offset);
  if (s_gps > 0) place(gps_ifd_, gps_offset);
  if (s_thumb > 0) place(ifd1_, ifd1_offset);
  return true;
}

// Follows the directory order of CExifSection::CollectRecords, so the two need changing together.
// Values are padded or cut as Encode stores them.
std::vector<ExifRecord> ExifBlockBuilder::BuiltRecords() const {
  std::vector<ExifRecord> records;
  if (!built_) return records;
  // In the order a reader collects them.
  for (const CExifIfdEncoder* ifd : {&ifd0_, &exif_ifd_, &gps_ifd_, static_cast<const CExifIfdEncoder*>(&ifd1_)}) {
    if (ifd == &ifd1_ && ifd1_.TotalSize() == 0) continue;
    if (ifd == &gps_ifd_ && !gps_switch_) continue;
    for (const auto& [tag, a] : ifd->attributes()) {
      ExifRecord r;
      r.name = a.record().name;
      r.type = a.type();
      r.count = a.count();
      r.flags = a.record().flags;
      r.value = StoredValue(a);
      records.push_back(std::move(r));
    }
  }
  return records;
}

}  // namespace picodex::exif
