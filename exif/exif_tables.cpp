/*
 * Answers questions about Exif vocabulary from four constant tables: the size of a value type, its
 * host code, the name of a directory kind, and the name and flag of a tag. Lookups walk their
 * table from the top and stop at the first match, so row order decides the answer when several
 * rows qualify. Record names are built by finding a tag row, turning its kind into a group name
 * and joining the two with a backslash. The tables are compile-time constants and the functions
 * keep no state, so calls may come in any order.
 */
#include "exif/exif_tables.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace picodex::exif {
namespace {

// Index = type number.
constexpr std::array<uint32_t, 12> kTypeSizes = {0, 1, 1, 2, 4, 8, 0, 1, 0, 4, 8, 0};

// One row serves both directions of the type conversion, so each value should appear once per
// column; a duplicate lower down would never be reached.
struct HostTypePair {
  uint32_t host_code;
  uint32_t exif_type;
};
// SBYTE, SSHORT and FLOAT have no row, so converting them gives 0, the same answer that kTypeNone
// gets from the first row.
constexpr HostTypePair kMetaDataTypes[] = {
    {0x00000000, kTypeNone},     {0x01010001, kTypeByte},  {0x00070001, kTypeAscii},
    {0x03050002, kTypeShort},    {0x03060004, kTypeLong},  {0x000C0008, kTypeRational},
    {0x00090001, kTypeUndefined}, {0x01030004, kTypeSLong}, {0x000B0008, kTypeSRational},
};

// The kind here is a single directory bit or zero, compared for equality and not as a mask.
struct GroupInfo {
  uint32_t kind;
  std::u16string_view name;
};
// The "Undefined" row has to stay first, because GroupName falls back to element 0 for a kind it
// cannot find.
constexpr GroupInfo kGroups[] = {
    {kIfdNone, u"Undefined"},     {kIfdPrimary, u"Primary Image"}, {kIfdExif, u"Exif Specific"},
    {kIfdGps, u"GPS"},            {kIfdInterop, u"Interoperability"},
    {kIfdThumbnail, u"Thumbnail"},
};

// The primary image's rows, repeated for the thumbnail directory.
#define PICODEX_IMAGE_ROWS(KIND, STRIP_OFFSETS_FLAG)                                   \
  {0x0100, u"ImageWidth", KIND, 1}, {0x0101, u"ImageLength", KIND, 1},                 \
      {0x0102, u"BitsPerSample", KIND, 1}, {0x0103, u"Compression", KIND, 1},          \
      {0x0106, u"PhotometricInterpretation", KIND, 1},                                 \
      {0x010E, u"ImageDescription", KIND, 1}, {0x010F, u"Make", KIND, 1},              \
      {0x0110, u"Model", KIND, 1}, {0x0111, u"StripOffsets", KIND, STRIP_OFFSETS_FLAG}, \
      {0x0112, u"Orientation", KIND, 1}, {0x0115, u"SamplesPerPixel", KIND, 1},        \
      {0x0116, u"RowsPerStrip", KIND, 1}, {0x0117, u"StripByteCounts", KIND, 1},       \
      {0x011A, u"XResolution", KIND, 1}, {0x011B, u"YResolution", KIND, 1},            \
      {0x011C, u"PlanarConfiguration", KIND, 1}, {0x0128, u"ResolutionUnit", KIND, 1}, \
      {0x012D, u"TransferFunction", KIND, 1}, {0x0131, u"Software", KIND, 1},          \
      {0x0132, u"DateTime", KIND, 1}, {0x013B, u"Artist", KIND, 1},                    \
      {0x013E, u"WhitePoint", KIND, 1}, {0x013F, u"PrimaryChromaticities", KIND, 1},   \
      {0x0201, u"JPEGInterchangeFormat", KIND, 0},                                     \
      {0x0202, u"JPEGInterchangeFormatLength", KIND, 0},                               \
      {0x0211, u"YCbCrCoefficients", KIND, 1}, {0x0212, u"YCbCrSubSampling", KIND, 1}, \
      {0x0213, u"YCbCrPositioning", KIND, 1}, {0x0214, u"ReferenceBlackWhite", KIND, 1}, \
      {0x8298, u"Copyright", KIND, 1}, {0x8769, u"Exif IFD Pointer", KIND, 0},         \
      {0x8825, u"GPSInfo IFD Pointer", KIND, 0}

// A tag number may occur under several kinds: 0x0001 is LatitudeRef for GPS and
// InteroperabilityIndex for interoperability, and a mask holding both bits yields the GPS row
// because it stands earlier. The last column becomes the flag word of a known attribute's record.
// It is 0 for the directory pointers, the thumbnail offset and length, the primary StripOffsets
// and InteroperabilityIndex.
constexpr ExifTagInfo kTagTable[] = {
    PICODEX_IMAGE_ROWS(kIfdPrimary, 0),
    {0x829A, u"ExposureTime", kIfdExif, 1},
    {0x829D, u"FNumber", kIfdExif, 1},
    {0x8822, u"ExposureProgram", kIfdExif, 1},
    {0x8824, u"SpectralSensitivity", kIfdExif, 1},
    {0x8827, u"ISOSpeedRatings", kIfdExif, 1},
    {0x8828, u"OECF", kIfdExif, 1},
    {0x9000, u"ExifVersion", kIfdExif, 1},
    {0x9003, u"DateTimeOriginal", kIfdExif, 1},
    {0x9004, u"DateTimeDigitized", kIfdExif, 1},
    {0x9101, u"ComponentsConfiguration", kIfdExif, 1},
    {0x9102, u"CompressedBitsPerPixel", kIfdExif, 1},
    {0x9201, u"ShutterSpeedValue", kIfdExif, 1},
    {0x9202, u"ApertureValue", kIfdExif, 1},
    {0x9203, u"BrightnessValue", kIfdExif, 1},
    {0x9204, u"ExposureBiasValue", kIfdExif, 1},
    {0x9205, u"MaxApertureValue", kIfdExif, 1},
    {0x9206, u"SubjectDistance", kIfdExif, 1},
    {0x9207, u"MeteringMode", kIfdExif, 1},
    {0x9208, u"LightSource", kIfdExif, 1},
    {0x9209, u"Flash", kIfdExif, 1},
    {0x920A, u"FocalLength", kIfdExif, 1},
    {0x9214, u"SubjectArea", kIfdExif, 1},
    {0x927C, u"MakerNote", kIfdExif, 1},
    {0x9286, u"UserComment", kIfdExif, 1},
    {0x9290, u"SubSecTime", kIfdExif, 1},
    {0x9291, u"SubSecTimeOriginal", kIfdExif, 1},
    {0x9292, u"SubSecTimeDigitized", kIfdExif, 1},
    {0xA000, u"FlashpixVersion", kIfdExif, 1},
    {0xA001, u"ColorSpace", kIfdExif, 1},
    {0xA002, u"PixelXDimension", kIfdExif, 1},
    {0xA003, u"PixelYDimension", kIfdExif, 1},
    {0xA004, u"RelatedSoundFile", kIfdExif, 1},
    {0xA005, u"Interoperability IFD Pointer", kIfdExif, 0},
    {0xA20B, u"FlashEnergy", kIfdExif, 1},
    {0xA20C, u"SpatialFrequencyResponse", kIfdExif, 1},
    {0xA20E, u"FocalPlaneXResolution", kIfdExif, 1},
    {0xA20F, u"FocalPlaneYResolution", kIfdExif, 1},
    {0xA210, u"FocalPlaneResolutionUnit", kIfdExif, 1},
    {0xA214, u"SubjectLocation", kIfdExif, 1},
    {0xA215, u"ExposureIndex", kIfdExif, 1},
    {0xA217, u"SensingMethod", kIfdExif, 1},
    {0xA300, u"FileSource", kIfdExif, 1},
    {0xA301, u"SceneType", kIfdExif, 1},
    {0xA302, u"CFAPattern", kIfdExif, 1},
    {0xA401, u"CustomRendered", kIfdExif, 1},
    {0xA402, u"ExposureMode", kIfdExif, 1},
    {0xA403, u"WhiteBalance", kIfdExif, 1},
    {0xA404, u"DigitalZoomRatio", kIfdExif, 1},
    {0xA405, u"FocalLengthIn35mmFilm", kIfdExif, 1},
    {0xA406, u"SceneCaptureType", kIfdExif, 1},
    {0xA407, u"GainControl", kIfdExif, 1},
    {0xA408, u"Contrast", kIfdExif, 1},
    {0xA409, u"Saturation", kIfdExif, 1},
    {0xA40A, u"Sharpness", kIfdExif, 1},
    {0xA40B, u"DeviceSettingDescription", kIfdExif, 1},
    {0xA40C, u"SubjectDistanceRange", kIfdExif, 1},
    {0xA420, u"ImageUniqueID", kIfdExif, 1},
    // The thumbnail's strips are its own data, so its StripOffsets row is flagged 1.
    PICODEX_IMAGE_ROWS(kIfdThumbnail, 1),
    {0x0000, u"VersionID", kIfdGps, 1},
    {0x0001, u"LatitudeRef", kIfdGps, 1},
    {0x0002, u"Latitude", kIfdGps, 1},
    {0x0003, u"LongitudeRef", kIfdGps, 1},
    {0x0004, u"Longitude", kIfdGps, 1},
    {0x0005, u"AltitudeRef", kIfdGps, 1},
    {0x0006, u"Altitude", kIfdGps, 1},
    {0x0007, u"TimeStamp", kIfdGps, 1},
    {0x0008, u"Satellites", kIfdGps, 1},
    {0x0009, u"Status", kIfdGps, 1},
    {0x000A, u"MeasureMode", kIfdGps, 1},
    {0x000B, u"DOP", kIfdGps, 1},
    {0x000C, u"SpeedRef", kIfdGps, 1},
    {0x000D, u"Speed", kIfdGps, 1},
    {0x000E, u"TrackRef", kIfdGps, 1},
    {0x000F, u"Track", kIfdGps, 1},
    {0x0010, u"ImgDirectionRef", kIfdGps, 1},
    {0x0011, u"ImgDirection", kIfdGps, 1},
    {0x0012, u"MapDatum", kIfdGps, 1},
    {0x0013, u"DestLatitudeRef", kIfdGps, 1},
    {0x0014, u"DestLatitude", kIfdGps, 1},
    {0x0015, u"DestLongitudeRef", kIfdGps, 1},
    {0x0016, u"DestLongitude", kIfdGps, 1},
    {0x0017, u"DestBearingRef", kIfdGps, 1},
    {0x0018, u"DestBearing", kIfdGps, 1},
    {0x0019, u"DestDistanceRef", kIfdGps, 1},
    {0x001A, u"DestDistance", kIfdGps, 1},
    {0x001B, u"ProcessingMethod", kIfdGps, 1},
    {0x001C, u"AreaInformation", kIfdGps, 1},
    {0x001D, u"DateStamp", kIfdGps, 1},
    {0x001E, u"Differential", kIfdGps, 1},
    {0x0001, u"InteroperabilityIndex", kIfdInterop, 0},
};
#undef PICODEX_IMAGE_ROWS

// The image rows are expanded twice, so one row added to the macro raises this total by two, to
// 155.
static_assert(std::size(kTagTable) == 153);
// Pins the first row of each block after the primary one, which catches a misplaced row that
// leaves the total unchanged. One more macro row would move these starts from 32, 89, 121 and 152
// to 33, 90, 123 and 154.
static_assert(kTagTable[32].tag == 0x829A && kTagTable[89].kind == kIfdThumbnail &&
              kTagTable[121].kind == kIfdGps && kTagTable[152].kind == kIfdInterop);

}  // namespace

// The bound check matters because a type number read from a file can be anything: 5 gives 8 bytes,
// while 12 and above give 0 without touching the array.
uint32_t ExifTypeSize(uint32_t type) { return type < kTypeSizes.size() ? kTypeSizes[type] : 0; }

// A result of 0 does not tell kTypeNone from a type without a row. SHORT (3), for example, gives
// 0x03050002.
uint32_t HostTypeFromExif(uint32_t exif_type) {
  for (const HostTypePair& p : kMetaDataTypes) {
    if (p.exif_type == exif_type) return p.host_code;
  }
  return 0;
}

// The whole 32-bit code must match; no bits are masked off first, so a code differing in one bit
// gives 0.
uint32_t ExifTypeFromHost(uint32_t host_code) {
  for (const HostTypePair& p : kMetaDataTypes) {
    if (p.host_code == host_code) return p.exif_type;
  }
  return 0;
}

// Expects a single kind: a combined mask such as 3 (primary and Exif) equals no row and comes back
// as "Undefined".
std::u16string_view GroupName(uint32_t kind) {
  for (const GroupInfo& g : kGroups) {
    if (g.kind == kind) return g.name;
  }
  return kGroups[0].name;
}

// The text must be the group alone, without the backslash and tag name that follow it in a record
// name. "Undefined" and an unknown group both give kIfdNone.
uint32_t KindFromGroupName(std::u16string_view group) {
  for (const GroupInfo& g : kGroups) {
    if (g.name == group) return g.kind;
  }
  return kIfdNone;
}

// The span views static storage, so it stays valid for the life of the program.
std::span<const ExifTagInfo> ExifTagTable() { return kTagTable; }

// A mask of 0 matches no row, whatever the tag. The pointer refers into the static table and must
// not be freed.
const ExifTagInfo* FindTag(uint16_t tag, uint32_t kind_mask) {
  for (const ExifTagInfo& row : kTagTable) {
    if (row.tag == tag && (row.kind & kind_mask) != 0) return &row;
  }
  return nullptr;
}

// Takes the bare tag name, compared with case. "ImageWidth" exists twice: mask 16 finds the
// thumbnail row, mask 17 the primary one.
const ExifTagInfo* FindTagByName(std::u16string_view name, uint32_t kind_mask) {
  for (const ExifTagInfo& row : kTagTable) {
    if ((row.kind & kind_mask) != 0 && row.name == name) return &row;
  }
  return nullptr;
}

// Always yields a name, even for a tag the table lacks in that directory: 0x0100 under kIfdExif
// becomes "Exif Specific\Unknown tag: 0x0100" with kUnknownTagFlags.
TagNaming NameAttribute(uint16_t tag, uint32_t kind) {
  if (const ExifTagInfo* row = FindTag(tag, kind)) {
    std::u16string name(GroupName(row->kind));
    name += u'\\';
    name += row->name;
    return {std::move(name), row->flag};
  }
  // The longest text is 19 characters plus the terminator, since a 16-bit tag never needs more
  // than four hex digits.
  char unknown[32];
  std::snprintf(unknown, sizeof(unknown), "Unknown tag: 0x%04X", tag);
  // With no row to take the kind from, the caller's own value picks the group, so it should be one
  // directory bit.
  std::u16string name(GroupName(kind));
  name += u'\\';
  // The text is plain ASCII, so widening each char gives the right UTF-16 unit.
  for (const char* p = unknown; *p; ++p) name += static_cast<char16_t>(*p);
  return {std::move(name), kUnknownTagFlags};
}

// Unlike NameAttribute, an unknown tag gives an empty string and no made-up name. The mask comes
// before the tag here, the reverse of FindTag, and swapped arguments would still convert
// implicitly.
std::u16string EntryName(uint32_t kind_mask, uint16_t tag) {
  const ExifTagInfo* row = FindTag(tag, kind_mask);
  if (!row) return {};
  std::u16string name(GroupName(row->kind));
  name += u'\\';
  name += row->name;
  return name;
}

}  // namespace picodex::exif
