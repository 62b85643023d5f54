// Display texts of the entries the reader attaches.
#include <gtest/gtest.h>

#include <cstring>

#include "exif/display_entries.h"
#include "exif/exif_tables.h"
#include "exif_test_support.h"

namespace picodex::exif {
namespace {

using test::Bytes;

// Copies both numbers in the machine's own byte order, numerator first, which makes the eight
// bytes that GetText reads as one rational.
Bytes Rational(uint32_t n, uint32_t d) {
  Bytes b(8);
  std::memcpy(b.data(), &n, 4);
  std::memcpy(b.data() + 4, &d, 4);
  return b;
}

struct TextCase {
  const char* name;
  uint16_t tag;
  // Exif type number; the test converts it with HostTypeFromExif before GetText sees it, and also
  // derives the value count from it.
  uint32_t exif_type;
  Bytes value;
  const char16_t* expected;  // null: the entry gives no text
};

std::vector<TextCase> TextCases() {
  // Two's complement bits of -2, so that the unsigned helper can build the signed fraction -2/6.
  const uint32_t minus2 = static_cast<uint32_t>(-2);
  // Trailing and doubled spaces belong to the expected texts. 28/10 is divided by 2 to give 14/5,
  // with the quotient 2.800 in brackets, and -2/6 becomes -1/3 with -0.333. A whole number such as
  // 72/1 drops the fraction and the brackets. A zero denominator reads as 0 whatever the numerator
  // is.
  return {
      {"ExposureTime", 0x829A, kTypeRational, Rational(1, 250), u"1/250 sec  [0.004]"},
      {"FNumberReduces", 0x829D, kTypeRational, Rational(28, 10), u"14/5    [2.800]"},
      {"XResolutionWhole", 0x011A, kTypeRational, Rational(72, 1), u"72  "},
      {"FocalLengthDecimal", 0x920A, kTypeRational, Rational(58, 10), u"5.80 mm"},
      {"ExposureBiasSigned", 0x9204, kTypeSRational, Rational(minus2, 6), u"-1/3    [-0.333]"},
      {"ZeroOverZero", 0x829D, kTypeRational, Rational(0, 0), u"0  "},
      {"FiveOverZero", 0x829A, kTypeRational, Rational(5, 0), u"0 sec"},
      {"BrightnessUnknown", 0x9203, kTypeSRational, Rational(0xFFFFFFFF, 1), nullptr},
      {"Brightness", 0x9203, kTypeSRational, Rational(5, 2), u"5/2    [2.500]"},
      {"RationalOfWrongType", 0x829A, kTypeLong, Rational(1, 2), u""},
      // Two value bytes only: the entry must not read the eight of a rational.
      {"RationalTagAsShort", 0x829D, kTypeShort, {5, 0}, u""},
      {"FocalLength35Short", 0xA405, kTypeShort, {28, 0}, u"28 mm"},
      {"FocalLength35Long", 0xA405, kTypeLong, {35, 0, 0, 0}, u"35 mm"},
      {"FocalLength35Rational", 0xA405, kTypeRational, Rational(35, 1), nullptr},
      {"ExifVersion", 0x9000, kTypeUndefined, {'0', '2', '2', '0'}, u"0220"},
      {"FlashpixVersion", 0xA000, kTypeUndefined, {'0', '1', '0', '0'}, u"0100"},
      {"ComponentsYCbCr", 0x9101, kTypeUndefined, {1, 2, 3, 0}, u"YCbCr "},
      {"ComponentsRgb", 0x9101, kTypeUndefined, {4, 5, 6, 0}, u"RGB "},
  };
}

class DisplayText : public testing::TestWithParam<TextCase> {};

// Builds a new entry for each case, because a rational entry keeps the first text it makes and
// would repeat it for the next value.
TEST_P(DisplayText, Text) {
  const TextCase& c = GetParam();
  auto entry = MakeDisplayEntry(c.tag, c.value);
  ASSERT_TRUE(entry);
  // An undefined value counts its bytes, so the version "0220" has count 4. The other cases hold
  // one value however wide it is: the four bytes of FocalLength35Long are count 1.
  const uint32_t count = c.exif_type == kTypeUndefined ? uint32_t(c.value.size()) : 1;
  const char16_t* text =
      entry->GetText(0, HostTypeFromExif(c.exif_type), c.value.data(), int32_t(count), 0);
  // Null and an empty string are different results here: a rational tag with the wrong type gives
  // empty text, while an unknown brightness gives null.
  if (!c.expected) {
    EXPECT_EQ(text, nullptr);
  } else {
    // Has to stop the test on null, since building a u16string from a null pointer is undefined.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), std::u16string(c.expected));
  }
}

// The case name becomes the last part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Examples, DisplayText, testing::ValuesIn(TextCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A version tag of a size-0 type holds 8 zero bytes whatever its count claims.
TEST(DisplayEntries, TextNeverReadsPastTheValue) {
  auto entry = MakeDisplayEntry(0x9000, Bytes(8, 0));
  const Bytes value(8, '7');
  // The claimed count of 100000 would run far past the eight bytes. The type converts to host type
  // 0, and the text comes out empty even though the buffer is full of '7'.
  EXPECT_EQ(std::u16string(entry->GetText(0, HostTypeFromExif(kTypeSShort), value.data(), 100000, 0)), u"");
  // With an undefined type the count limits the text: count 2 takes two of the eight characters.
  EXPECT_EQ(std::u16string(entry->GetText(0, HostTypeFromExif(kTypeUndefined), value.data(), 2, 0)), u"77");
}

TEST(DisplayEntries, RationalTextIsMadeOnceForLineZero) {
  auto entry = MakeDisplayEntry(0x829A, Rational(1, 250));
  const uint32_t type = HostTypeFromExif(kTypeRational);
  const Bytes first = Rational(1, 250), second = Rational(1, 60);
  EXPECT_EQ(std::u16string(entry->GetText(1, type, first.data(), 1, 0)), u"");
  EXPECT_EQ(std::u16string(entry->GetText(0, type, first.data(), 1, 0)), u"1/250 sec  [0.004]");
  EXPECT_EQ(std::u16string(entry->GetText(0, type, second.data(), 1, 0)), u"1/250 sec  [0.004]");
  EXPECT_EQ(std::u16string(entry->GetText(3, type, second.data(), 1, 0)), u"1/250 sec  [0.004]");
  EXPECT_EQ(entry->GetLineCount(), 1);
}

struct CommentCase {
  const char* name;
  Bytes value;
  std::vector<std::u16string> lines;
};

// The code fills the front of an eight-byte field whose remainder stays zero, and the text starts
// at byte 8. The code may have at most eight characters; "UNICODE" has seven and leaves one zero.
Bytes Comment(const char* code, const Bytes& text) {
  Bytes b(8 + text.size(), 0);
  std::memcpy(b.data(), code, std::strlen(code));
  std::copy(text.begin(), text.end(), b.begin() + 8);
  return b;
}

// A comment with no text after its code has no lines at all. A zero byte ends ASCII text, so a, 0,
// b gives "a". Unicode text takes two bytes per character, low byte first. The JIS case yields one
// line with a fixed notice instead of its text.
std::vector<CommentCase> CommentCases() {
  return {
      {"CodeOnly", Comment("ASCII", {}), {}},
      {"Ascii", Comment("ASCII", {'h', 'e', 'l', 'l', 'o'}), {u"hello"}},
      {"AsciiLowerCase", Comment("ascii", {'h', 'i'}), {u"hi"}},
      {"EmptyCode", Comment("", {'o', 'k'}), {u"ok"}},
      {"EmbeddedZero", Comment("ASCII", {'a', 0, 'b'}), {u"a"}},
      {"Unicode", Comment("UNICODE", {'h', 0, 'i', 0}), {u"hi"}},
      {"Jis", Comment("JIS", {'x'}), {u"Comment stored in an unsupported type."}},
  };
}

class UserComment : public testing::TestWithParam<CommentCase> {};

TEST_P(UserComment, Lines) {
  auto entry = MakeDisplayEntry(0x9286, GetParam().value);
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->GetLineCount(), int32_t(GetParam().lines.size()));
  for (size_t i = 0; i < GetParam().lines.size(); ++i) {
    // The text comes from the bytes given to MakeDisplayEntry, so the type, value and count can be
    // zero or null here.
    EXPECT_EQ(std::u16string(entry->GetText(int32_t(i), 0, nullptr, 0, 0)), GetParam().lines[i]);
  }
  // The index just past the last line gives an empty string, not null.
  EXPECT_EQ(std::u16string(entry->GetText(int32_t(GetParam().lines.size()), 0, nullptr, 0, 0)), u"");
}

INSTANTIATE_TEST_SUITE_P(Codes, UserComment, testing::ValuesIn(CommentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayEntries, OnlyListedTagsGetEntriesAndCountReferences) {
  EXPECT_FALSE(MakeDisplayEntry(0x0112, Bytes{1, 0}));
  auto entry = MakeDisplayEntry(0x9000, Bytes{'0', '2', '2', '0'});
  ASSERT_TRUE(entry);
  ICustomMetaDataObject* again = nullptr;
  ASSERT_EQ(entry->QueryInterface(IID_ICustomMetaDataObject, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again->Release(), 1u);  // the ComPtr still holds the first reference
  // Starts as a non-null pointer so that the check below proves the failed query cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(entry->QueryInterface(IID_IImageWriter, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST(ExifTables, SizesTypesAndNames) {
  EXPECT_EQ(ExifTagTable().size(), 153u);
  EXPECT_EQ(ExifValueNameTable().size(), 119u);
  for (uint32_t t : {6u, 8u, 11u, 12u, 0xFFFFu}) EXPECT_EQ(ExifTypeSize(t), 0u);
  EXPECT_EQ(HostTypeFromExif(kTypeSShort), 0u);
  EXPECT_EQ(ExifTypeFromHost(0x03050002), uint32_t{kTypeShort});
  EXPECT_EQ(EntryName(kIfdThumbnail, 274), u"Thumbnail\\Orientation");
  // When both directory bits are set, the primary image's name wins.
  EXPECT_EQ(EntryName(kIfdPrimary | kIfdThumbnail, 274), u"Primary Image\\Orientation");
  // The same tag has different flags in different directories, so a lookup needs the directory as
  // well as the tag.
  EXPECT_EQ(NameAttribute(0x0111, kIfdThumbnail).flags, 1u);
  EXPECT_EQ(NameAttribute(0x0111, kIfdPrimary).flags, 0u);
  EXPECT_EQ(NameAttribute(0x0001, kIfdInterop).name, u"Interoperability\\InteroperabilityIndex");
}

}  // namespace
}  // namespace picodex::exif
