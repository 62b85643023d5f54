/*
 * Turns raw Exif values into text for display. MakeDisplayEntry finds the tag in a sorted rule
 * table and builds the object its kind calls for, or returns null for a tag without a rule.
 * Component lists and user comments decode the value while being constructed; the other kinds
 * format it in GetText, from the value and host type passed there. GetText can return pointers
 * into strings the object holds, so callers must not use them after releasing it. A separate table
 * pairs numbered values with names and is handed out as a whole.
 */
#include "exif/display_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

#include "exif/exif_tables.h"
#include "picodex/guids.h"
#include "platform/win/unicode.h"

namespace picodex::exif {
namespace {

std::u16string Widen(const std::string& narrow) { return win::Utf8ToUtf16(narrow); }

std::string Narrow(const std::u16string& wide) { return win::Utf16ToUtf8(wide); }

// Copies the bytes because the value may lie at any alignment. They are taken in the machine's own
// order, so the value must already have been converted to it.
uint32_t LoadU32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Output is cut to 255 characters and always terminated. Some format strings are built at run
// time, where the compiler cannot check them, so the argument types must be matched by hand.
std::string Format(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

// --- which tags get which entry --------------------------------------------

enum class EntryKind { kRational, kBrightness, kInteger, kUndefinedAsAscii, kComponents, kComment };

// What to build for one tag. The fraction and decimals are used for rational and brightness
// entries, the unit for these and for integers; the remaining kinds ignore all three.
struct DisplayRule {
  uint16_t tag;
  EntryKind kind;
  std::u16string_view unit;
  Fraction fraction;
  int32_t decimals;
};

// Keep the rows in ascending tag order, because FindDisplayRule searches by halves. A unit of one
// blank still prints, so such texts end in or contain an extra blank.
constexpr DisplayRule kDisplayRules[] = {
    {0x011A, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // XResolution
    {0x011B, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // YResolution
    {0x829A, EntryKind::kRational, u"sec", Fraction::kShowFraction, 3},        // ExposureTime
    {0x829D, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // FNumber
    {0x9000, EntryKind::kUndefinedAsAscii, u"", Fraction::kDecimal, 0},        // ExifVersion
    {0x9101, EntryKind::kComponents, u"", Fraction::kDecimal, 0},              // Components...
    {0x9102, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // CompressedBits...
    {0x9201, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // ShutterSpeed
    {0x9202, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // Aperture
    {0x9203, EntryKind::kBrightness, u" ", Fraction::kShowFraction, 3},        // Brightness
    {0x9204, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // ExposureBias
    {0x920A, EntryKind::kRational, u"mm", Fraction::kDecimal, 2},              // FocalLength
    {0x9286, EntryKind::kComment, u"", Fraction::kDecimal, 0},                 // UserComment
    {0xA000, EntryKind::kUndefinedAsAscii, u"", Fraction::kDecimal, 0},        // FlashpixVersion
    {0xA20E, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // FocalPlaneX...
    {0xA20F, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // FocalPlaneY...
    {0xA404, EntryKind::kRational, u" ", Fraction::kShowFraction, 3},          // DigitalZoom
    {0xA405, EntryKind::kInteger, u"mm", Fraction::kDecimal, 0},               // FocalLength35
};
// A row in the wrong place stops the build here instead of making lookups miss tags.
static_assert(std::ranges::is_sorted(kDisplayRules, {}, &DisplayRule::tag));

const DisplayRule* FindDisplayRule(uint16_t tag) {
  // lower_bound gives the first rule whose tag is not smaller, which need not be the one wanted:
  // 0x9205 lands on 0x920A. Hence the test for the end and for equality.
  auto it = std::ranges::lower_bound(kDisplayRules, tag, {}, &DisplayRule::tag);
  return it != std::end(kDisplayRules) && it->tag == tag ? &*it : nullptr;
}

// --- value names ---------------------------------------------------------------

constexpr uint32_t kExif = kIfdExif;
// A mask of two directories, so one row serves both the main image and the thumbnail.
constexpr uint32_t kImage = kIfdPrimary | kIfdThumbnail;

// Each row holds the tag, the directories it applies to, the value and its name. The tags are
// grouped but not ascending (0xA001 comes before 0x8822), so a binary search would fail. Values
// may have gaps: 0x9208 has no row for 5.
constexpr ValueName kValueNames[] = {
    {0xA001, kExif, 1, u"sRGB"}, {0xA001, kExif, 65535, u"Uncalibrated"},
    {0x8822, kExif, 0, u"NotDef"}, {0x8822, kExif, 1, u"Manual"},
    {0x8822, kExif, 2, u"NormalProg"}, {0x8822, kExif, 3, u"AperturePrio"},
    {0x8822, kExif, 4, u"ShutterPrio"}, {0x8822, kExif, 5, u"CreativeProg"},
    {0x8822, kExif, 6, u"ActionProg"}, {0x8822, kExif, 7, u"PortraitMode"},
    {0x8822, kExif, 8, u"LandscapeMode"},
    {0x9207, kExif, 0, u"unknown"}, {0x9207, kExif, 1, u"Average"},
    {0x9207, kExif, 2, u"CenterWeightedAverage"}, {0x9207, kExif, 3, u"Spot"},
    {0x9207, kExif, 4, u"MultiSpot"}, {0x9207, kExif, 5, u"Pattern"},
    {0x9207, kExif, 6, u"Partial"}, {0x9207, kExif, 255, u"other"},
    {0x9208, kExif, 0, u"Unknown"}, {0x9208, kExif, 1, u"Text"},
    {0x9208, kExif, 2, u"Daylight"}, {0x9208, kExif, 3, u"Fluorescent"},
    {0x9208, kExif, 4, u"Tungsten"}, {0x9208, kExif, 9, u"Flash"},
    {0x9208, kExif, 10, u"FineWeather"}, {0x9208, kExif, 11, u"CloudyWeather"},
    {0x9208, kExif, 12, u"Shade"}, {0x9208, kExif, 13, u"DaylightFluore"},
    {0x9208, kExif, 14, u"DayWhiteFluore"}, {0x9208, kExif, 15, u"CoolWhiteFluore"},
    {0x9208, kExif, 17, u"WhiteFluore"}, {0x9208, kExif, 18, u"StandardA"},
    {0x9208, kExif, 19, u"StandardB"}, {0x9208, kExif, 20, u"StandardC"},
    {0x9208, kExif, 21, u"D55"}, {0x9208, kExif, 22, u"D65"},
    {0x9208, kExif, 23, u"D75"}, {0x9208, kExif, 24, u"D50"},
    {0x9208, kExif, 25, u"ISOStudioTung"}, {0x9208, kExif, 26, u"OtherLight"},
    {0x9209, kExif, 0, u"FlashNotFire"}, {0x9209, kExif, 1, u"FlashFire"},
    {0x9209, kExif, 5, u"StrobeNotDetect"}, {0x9209, kExif, 7, u"StrobeDetect"},
    {0x9209, kExif, 9, u"FlashFiredCompulsory"},
    {0x9209, kExif, 13, u"FlashFiredCompulsoryNotDetect"},
    {0x9209, kExif, 15, u"FlashFiredCompulsoryDetected"},
    {0x9209, kExif, 16, u"FlashNotFireCompulsory"}, {0x9209, kExif, 24, u"FlashNotFireAuto"},
    {0x9209, kExif, 25, u"FlashFiredAuto"}, {0x9209, kExif, 29, u"FlashFiredAutoNotDetect"},
    {0x9209, kExif, 31, u"FlashFiredAutoDetect"}, {0x9209, kExif, 32, u"NoFlashFunc"},
    {0x9209, kExif, 65, u"FlashFiredRedEye"}, {0x9209, kExif, 69, u"FlashFiredRedEyeNotDetect"},
    {0x9209, kExif, 71, u"FlashFiredRedEyeDetect"},
    {0x9209, kExif, 73, u"FlashFiredCompulsoryRedEye"},
    {0x9209, kExif, 77, u"FlashFiredCompulsoryRedEyeNotDetect"},
    {0x9209, kExif, 79, u"FlashFiredCompulsoryRedEyeDetect"},
    {0x9209, kExif, 89, u"FlashFiredAutoRedEye"},
    {0x9209, kExif, 93, u"FlashFiredAutoNotDetectRedEye"},
    {0x9209, kExif, 95, u"FlashFiredAutoDetectedRedEye"},
    {0xA217, kExif, 1, u"Not defined"}, {0xA217, kExif, 2, u"One-chip color area sensor"},
    {0xA217, kExif, 3, u"Two-chip color area sensor"},
    {0xA217, kExif, 4, u"Three-chip color area sensor"},
    {0xA217, kExif, 5, u"Color sequential area sensor"}, {0xA217, kExif, 7, u"Trilinear sensor"},
    {0xA217, kExif, 8, u"Color sequential linear sensor"},
    {0xA300, kExif, 3, u"DSC"},
    {0xA301, kExif, 1, u"DirectlyPhotographed"},
    {0xA401, kExif, 0, u"NormalProc"}, {0xA401, kExif, 1, u"CustomProc"},
    {0xA402, kExif, 0, u"AutoExpos"}, {0xA402, kExif, 1, u"ManualExpos"},
    {0xA402, kExif, 2, u"AutoBracket"},
    {0xA403, kExif, 0, u"AWhiteBalance"}, {0xA403, kExif, 1, u"MWhiteBalance"},
    {0xA406, kExif, 0, u"Standard"}, {0xA406, kExif, 1, u"Landscape"},
    {0xA406, kExif, 2, u"Portrait"}, {0xA406, kExif, 3, u"NightScene"},
    {0xA407, kExif, 0, u"None"}, {0xA407, kExif, 1, u"LGainUp"}, {0xA407, kExif, 2, u"HGainUp"},
    {0xA407, kExif, 3, u"LGainDown"}, {0xA407, kExif, 4, u"HGainDown"},
    {0xA408, kExif, 0, u"NContrast"}, {0xA408, kExif, 1, u"SContrast"},
    {0xA408, kExif, 2, u"HContrast"},
    {0xA409, kExif, 0, u"NSaturation"}, {0xA409, kExif, 1, u"LSaturation"},
    {0xA409, kExif, 2, u"HSaturation"},
    {0xA40A, kExif, 0, u"NSharpness"}, {0xA40A, kExif, 1, u"SSharpness"},
    {0xA40A, kExif, 2, u"HSharpness"},
    {0xA40C, kExif, 0, u"Unknown"}, {0xA40C, kExif, 1, u"Macro"},
    {0xA40C, kExif, 2, u"CloseView"}, {0xA40C, kExif, 3, u"DistView"},
    {0x0103, kImage, 1, u"Uncompr"}, {0x0103, kImage, 6, u"JPEGCompress"},
    {0x0106, kImage, 2, u"RGB"}, {0x0106, kImage, 6, u"YCbCr"},
    {0x0112, kImage, 1, u"VisualTopVisualLeftSide"},
    {0x0112, kImage, 2, u"VisualTopVisualRightSide"},
    {0x0112, kImage, 3, u"VisualBottomVisualRightSide"},
    {0x0112, kImage, 4, u"VisualBottomVisualLeftSide"},
    {0x0112, kImage, 5, u"VisualLeftSideVisualTop"},
    {0x0112, kImage, 6, u"VisualRightSideVisualTop"},
    {0x0112, kImage, 7, u"VisualRightSideVisualBottom"},
    {0x0112, kImage, 8, u"VisualLeftSideVisualBottom"},
    {0x011C, kImage, 1, u"ChunkyFormat"}, {0x011C, kImage, 2, u"PlanarFormat"},
    {0x0213, kImage, 1, u"Center"}, {0x0213, kImage, 2, u"CoSite"},
    {0x0128, kImage, 2, u"Inch"}, {0x0128, kImage, 3, u"CMeter"},
};
// Pins the number of rows; adding or removing one means changing this count as well.
static_assert(std::size(kValueNames) == 119);

// --- components -----------------------------------------------------------------

constexpr std::u16string_view kComponentNames[] = {u" ", u"Y", u"Cb", u"Cr", u"R", u"G", u"B"};

constexpr std::u16string_view kUnsupportedComment = u"Comment stored in an unsupported type.";

// Folds ASCII letters only, independent of the locale, so "UNICODE" equals "Unicode". Strings of
// different length are never equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// Reads the bytes as UTF-8 up to the first zero or the end of the span, so the value needs no
// terminator. The bytes 30 32 33 30 give "0230"; an empty span gives an empty string.
std::u16string NarrowToWide(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return Widen(std::string(reinterpret_cast<const char*>(bytes.data()), n));
}

std::span<const ValueName> ExifValueNameTable() { return kValueNames; }

// --- base -----------------------------------------------------------------------

HRESULT CCustomMetaDataEntryBase::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  // Both identifiers lead to the same pointer, and the caller owns the reference added for it.
  if (iid == IID_IUnknown || iid == IID_ICustomMetaDataObject) {
    *object = static_cast<ICustomMetaDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t CCustomMetaDataEntryBase::AddRef() { return ++refs_; }

uint32_t CCustomMetaDataEntryBase::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// --- undefined as text ----------------------------------------------------------------

const char16_t* CCustomMDExif_UndefinedAsASCII::GetText(int32_t line, uint32_t type,
                                                        const void* value, int32_t count,
                                                        uint32_t reserved) {
  // Rebuilt on each call, so the text follows the value passed in, and a pointer from an earlier
  // call must not be kept.
  text_.clear();
  // The value holds count x element size bytes: a type without a size (or an
  // unknown one) carries no text bytes at all, whatever its count says.
  const uint64_t bytes = uint64_t(count > 0 ? count : 0) * ExifTypeSize(ExifTypeFromHost(type));
  if (value && bytes > 0) {
    // The count also caps the length: four elements of a two-byte type hold 8 bytes, but only the
    // first 4 are read as text.
    text_ = NarrowToWide({static_cast<const uint8_t*>(value),
                          static_cast<size_t>(std::min<uint64_t>(bytes, uint32_t(count)))});
  }
  return text_.c_str();
}

// --- rational ---------------------------------------------------------------------------

CCustomMDExif_Rational::CCustomMDExif_Rational(std::u16string unit, Fraction fraction,
                                               bool decimal_suffix, int32_t decimals)
    : unit_(std::move(unit)),
      fraction_(fraction == Fraction::kShowFraction),
      decimal_(decimal_suffix),
      value_format_(Format("%%.%df %%s", decimals)),
      suffix_format_(Format(" [%%.%df]", decimals)) {}

const char16_t* CCustomMDExif_Rational::GetText(int32_t line, uint32_t type, const void* value,
                                                int32_t count, uint32_t reserved) {
  // The text is made once and returned again whatever value comes later, so an entry must serve a
  // single value. Until then, a line other than 0, a count below 1 or a null value gives an empty
  // string and leaves the text to be made by a later call.
  if (!text_.empty() || line != 0 || count <= 0 || !value) return text_.c_str();
  MakeText(type, value);
  return text_.c_str();
}

// Shared with the brightness entry. Callers must have checked that the value is not null and holds
// at least one element; the type is checked here.
void CCustomMDExif_Rational::MakeText(uint32_t host_type, const void* value) {
  const std::string unit = Narrow(unit_);
  const uint32_t exif_type = ExifTypeFromHost(host_type);
  // Only a rational holds the 8 bytes read below; a file that gives such a tag
  // another type gets no text rather than a read past its value.
  if (exif_type != kTypeRational && exif_type != kTypeSRational) {
    text_.clear();
    return;
  }
  const uint32_t raw_n = LoadU32(value);
  const uint32_t raw_d = LoadU32(static_cast<const uint8_t*>(value) + 4);
  // A zero denominator is shown as 0 too, so 5/0 and 0/5 read the same. Past this point both parts
  // are nonzero and the divisions below are defined.
  if (raw_n == 0 || raw_d == 0) {
    text_ = Widen(Format("0 %s", unit.c_str()));
    return;
  }
  // Reduced numerator and denominator as 64-bit signed values, so that the signed
  // case can take absolute values of INT32_MIN safely.
  int64_t n = 0, d = 0;
  if (exif_type == kTypeRational) {
    // Reduces the fraction before it is shown: 10/600 has the divisor 10 and becomes 1/60.
    uint32_t g = std::gcd(raw_n, raw_d);
    if (g == 0) g = 1;
    n = raw_n / g;
    d = raw_d / g;
  } else {
    // The cast to 32 bits comes first so that the sign survives the widening: 0xFFFFFFFE becomes
    // -2, not 4294967294.
    n = static_cast<int32_t>(raw_n);
    d = static_cast<int32_t>(raw_d);
    // The divisor is taken from absolute values, so dividing by it leaves the signs where they
    // were: -2/6 becomes -1/3.
    int64_t g = std::gcd(n < 0 ? -n : n, d < 0 ? -d : d);
    if (g == 0) g = 1;
    n /= g;
    d /= g;
  }
  const float v = static_cast<float>(n) / static_cast<float>(d);
  // Used by the fraction form alone. With three decimals the format is " [%.3f]", so 1/60 gives "
  // [0.017]".
  const std::string suffix = (v != 0 && decimal_) ? Format(suffix_format_.c_str(), double{v}) : "";
  // Numbers print as signed 32-bit decimals, as the host has always shown them.
  auto as_int = [](int64_t x) { return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(x))); };
  std::string text;
  // A reduced denominator of 1 means a whole number, printed without fraction or suffix: 50/10
  // gives 5. A signed one can also be -1, and n / d then moves the sign to the front: 3/-1 gives
  // -3.
  if (d == 1 || (exif_type == kTypeSRational && d == -1)) {
    text = Format("%d %s", as_int(n / d), unit.c_str());
  } else if (fraction_) {
    // The suffix brings its own leading blank, so 10/600 with the unit "sec" gives "1/60 sec
    // [0.017]" with two blanks.
    text = Format("%d/%d %s %s", as_int(n), as_int(d), unit.c_str(), suffix.c_str());
  } else {
    // With two decimals the format is "%.2f %s": a focal length of 355/10, reduced to 71/2, prints
    // as "35.50 mm".
    text = Format(value_format_.c_str(), double{v}, unit.c_str());
  }
  text_ = Widen(text);
}

const char16_t* CCustomMDExif_BrightnessValue::GetText(int32_t line, uint32_t type,
                                                       const void* value, int32_t count,
                                                       uint32_t reserved) {
  if (text_.empty() && line == 0 && count > 0 && value) {
    // 0xFFFFFFFF is Exif's "brightness unknown".
    const uint32_t exif_type = ExifTypeFromHost(type);
    // The marker is looked for in rationals only, since a value of another type may be shorter
    // than the four bytes read.
    const bool rational = exif_type == kTypeRational || exif_type == kTypeSRational;
    // Tested before MakeText, which would format a signed numerator with these bits as -1. The
    // caller gets null here, not an empty string, and nothing is cached.
    if (rational && LoadU32(value) == 0xFFFFFFFFu) return nullptr;
    MakeText(type, value);
  }
  return text_.c_str();
}

// --- integer ---------------------------------------------------------------------------------

const char16_t* CCustomMDExif_Integer::GetText(int32_t line, uint32_t type, const void* value,
                                               int32_t count, uint32_t reserved) {
  if (text_.empty() && line == 0 && count > 0 && value) {
    const uint32_t exif_type = ExifTypeFromHost(type);
    // Other types give null, unlike the rational entry, which answers a wrong type with an empty
    // string.
    if (exif_type != kTypeShort && exif_type != kTypeLong && exif_type != kTypeSLong) return nullptr;
    // Starts at zero because a short fills just two of the four bytes. In little-endian order
    // these are the low ones, so the bytes 23 00 give 35.
    uint32_t number = 0;
    std::memcpy(&number, value, std::min<uint32_t>(ExifTypeSize(exif_type), 4));
    const std::string unit = Narrow(unit_);
    // A signed value carries its sign even when positive: 35 prints as "+35 mm" from a signed long
    // and as "35 mm" from the unsigned types. The casts make the arguments match the length of %ld
    // and %lu.
    text_ = Widen(exif_type == kTypeSLong
                      ? Format("%+ld %s", static_cast<long>(static_cast<int32_t>(number)), unit.c_str())
                      : Format("%lu %s", static_cast<unsigned long>(number), unit.c_str()));
  }
  return text_.c_str();
}

// --- components --------------------------------------------------------------------------------

CCustomMDExif_0x9101::CCustomMDExif_0x9101(std::span<const uint8_t> value) {
  // Takes at most four bytes, one name each. Codes above 6 become a blank, the same as code 0: the
  // bytes 1 2 3 0 give "YCbCr" and a blank.
  for (uint8_t b : value.first(std::min<size_t>(value.size(), 4))) {
    text_ += b < std::size(kComponentNames) ? kComponentNames[b] : kComponentNames[0];
  }
}

// --- user comment --------------------------------------------------------------------------------

CCustomMDExif_0x9286::CCustomMDExif_0x9286(std::span<const uint8_t> value) {
  constexpr size_t kCodeBytes = 8;
  // Eight bytes or fewer hold the character code but no comment. No line is stored then, and
  // GetText answers with an empty string.
  if (value.size() <= kCodeBytes) return;
  // Three zero bytes after the comment end any narrow or UTF-16 text the file left open.
  std::vector<uint8_t> buffer(value.begin(), value.end());
  buffer.resize(value.size() + 3, 0);
  // The conversion stops at the zero padding, so "ASCII" followed by three zero bytes compares as
  // plain "ASCII".
  const std::u16string code = NarrowToWide(std::span(buffer).first(kCodeBytes));
  const std::string narrow_code(code.begin(), code.end());
  const auto comment = std::span<const uint8_t>(buffer).subspan(kCodeBytes);
  // A code that begins with a zero byte comes out empty and is read as narrow text, just like
  // ASCII.
  if (narrow_code.empty() || EqualNoCase(narrow_code, "ASCII")) {
    lines_.push_back(NarrowToWide(comment));
  } else if (EqualNoCase(narrow_code, "Unicode")) {
    std::u16string line;
    // Counted from the value's own size, so the added zero bytes are not taken for text. An odd
    // last byte is dropped: 7 bytes of comment give 3 units.
    const size_t units = (value.size() - kCodeBytes) / 2;
    for (size_t i = 0; i < units; ++i) {
      char16_t c;
      // Units are taken in the machine's byte order, and copied because the comment may not be
      // aligned for them.
      std::memcpy(&c, comment.data() + 2 * i, 2);
      if (c == 0) break;
      line += c;
    }
    lines_.push_back(std::move(line));
  } else {
    // Any other code, such as "JIS", yields this fixed notice instead of a wrong decoding of the
    // bytes.
    lines_.emplace_back(kUnsupportedComment);
  }
}

const char16_t* CCustomMDExif_0x9286::GetText(int32_t line, uint32_t type, const void* value,
                                              int32_t count, uint32_t reserved) {
  // The value passed in is ignored, as the lines were fixed at construction. A line out of range
  // gives an empty string, not null.
  if (line < 0 || static_cast<size_t>(line) >= lines_.size()) return u"";
  return lines_[static_cast<size_t>(line)].c_str();
}

// --- factory ---------------------------------------------------------------------------------------

ComPtr<ICustomMetaDataObject> MakeDisplayEntry(uint16_t tag, std::span<const uint8_t> value) {
  const DisplayRule* rule = FindDisplayRule(tag);
  if (!rule) return nullptr;
  // Stays null when an allocation fails, so callers cannot tell that from a tag without a rule and
  // must accept null in both cases.
  ICustomMetaDataObject* entry = nullptr;
  const std::u16string unit(rule->unit);
  switch (rule->kind) {
    case EntryKind::kRational:
      // The flag asks for the bracketed decimal after a fraction; a rule with kDecimal prints the
      // decimal alone, whatever the flag says.
      entry = new (std::nothrow) CCustomMDExif_Rational(unit, rule->fraction, true, rule->decimals);
      break;
    case EntryKind::kBrightness:
      entry = new (std::nothrow)
          CCustomMDExif_BrightnessValue(unit, rule->fraction, true, rule->decimals);
      break;
    case EntryKind::kInteger:
      entry = new (std::nothrow) CCustomMDExif_Integer(unit);
      break;
    case EntryKind::kUndefinedAsAscii:
      entry = new (std::nothrow) CCustomMDExif_UndefinedAsASCII;
      break;
    case EntryKind::kComponents:
      // This kind and the comment below decode the value now, so its bytes need not outlive the
      // call.
      entry = new (std::nothrow) CCustomMDExif_0x9101(value);
      break;
    case EntryKind::kComment:
      entry = new (std::nothrow) CCustomMDExif_0x9286(value);
      break;
  }
  return ComPtr<ICustomMetaDataObject>(entry);  // takes the first reference
}

}  // namespace picodex::exif
