// The Exif block's vocabulary: value types and their sizes, the host's type codes,
// directory kinds and their group names, and the tag table that names attributes.
#ifndef PICODEX_EXIF_EXIF_TABLES_H_
#define PICODEX_EXIF_EXIF_TABLES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace picodex::exif {

// Exif value types (TIFF 6.0 field types).
enum ExifType : uint32_t {
  kTypeNone = 0,
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeSByte = 6,
  kTypeUndefined = 7,
  kTypeSShort = 8,
  kTypeSLong = 9,
  kTypeSRational = 10,
  kTypeFloat = 11,
};

// Bytes per element. SBYTE, SSHORT and FLOAT (and unknown types) count as 0 bytes:
// their values are carried as 8 zero bytes, never as data.
uint32_t ExifTypeSize(uint32_t type);
// True for the types an entry can be written with: those with a size.
inline bool IsWritableType(uint32_t type) { return ExifTypeSize(type) != 0; }
// A value of size 0 is stored as this many zero bytes.
inline constexpr uint32_t kEmptyValueBytes = 8;

// The host's 32-bit type codes (`MetaDataType`). Bit 24 marks the integer types
// whose records carry value names.
inline constexpr uint32_t kHostIntegerBit = 0x01000000;
// Host code for an Exif type; 0 when the type has no partner.
uint32_t HostTypeFromExif(uint32_t exif_type);
// Exif type for a host code; 0 when the code has no partner.
uint32_t ExifTypeFromHost(uint32_t host_code);

// Directory kinds (bit values) and the group names that record names begin with.
enum IfdKind : uint32_t {
  kIfdNone = 0,
  kIfdPrimary = 1,
  kIfdExif = 2,
  kIfdGps = 4,
  kIfdInterop = 8,
  kIfdThumbnail = 16,
};
std::u16string_view GroupName(uint32_t kind);
// The kind of a group name (compared with case); kIfdNone when unknown.
uint32_t KindFromGroupName(std::u16string_view group);

// Tags with a role in the block's structure.
inline constexpr uint16_t kTagExifIfdPointer = 0x8769;
inline constexpr uint16_t kTagGpsIfdPointer = 0x8825;
inline constexpr uint16_t kTagInteropIfdPointer = 0xA005;
inline constexpr uint16_t kTagThumbnailOffset = 0x0201;
inline constexpr uint16_t kTagThumbnailLength = 0x0202;
inline constexpr uint16_t kTagUnknown = 0xFFFF;

struct ExifTagInfo {
  uint16_t tag;
  std::u16string_view name;
  uint32_t kind;
  uint32_t flag;
};

// The 153 rows in search order: Primary Image, Exif Specific, Thumbnail, GPS,
// Interoperability. The order is part of the meaning (the first row that matches a
// kind mask wins), so lookups scan rather than binary-search.
std::span<const ExifTagInfo> ExifTagTable();

// The first row with `tag` whose kind shares a bit with `kind_mask`.
const ExifTagInfo* FindTag(uint16_t tag, uint32_t kind_mask);
// The first row named `name` whose kind shares a bit with `kind_mask`.
const ExifTagInfo* FindTagByName(std::u16string_view name, uint32_t kind_mask);

// Flag word of an attribute the table does not know: every bit but bit 0.
inline constexpr uint32_t kUnknownTagFlags = 0xFFFFFFFE;

// The record name of a tag in a directory ("Exif Specific\ExposureTime", or
// "Primary Image\Unknown tag: 0xC4A5") and its flag word.
struct TagNaming {
  std::u16string name;
  uint32_t flags;
};
TagNaming NameAttribute(uint16_t tag, uint32_t kind);

// "Group\TagName" for the first row with `tag` in `kind_mask`, or empty.
std::u16string EntryName(uint32_t kind_mask, uint16_t tag);

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_TABLES_H_
