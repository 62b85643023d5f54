// The block builder: exact layout, host records, limits, and read-back.
#include <gtest/gtest.h>

#include <cstring>

#include "exif/exif_builder.h"
#include "exif/exif_parser.h"
#include "exif_test_support.h"

namespace picodex::exif {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::FindRecord;

// The software text of a program without a version resource (this test binary).
constexpr char kSoftware[] = "Vesk Lumivane ";
// The tables below hard-code a Software count of 15 and the offsets after it: 102 + 15 + 1 pad =
// 118 in IFD0, 314 + 16 = 330 in IFD1. A text of another length would shift them, so it stops the
// build here instead of failing as a byte mismatch.
static_assert(sizeof(kSoftware) == 15);

// The time is taken from the builder itself, so the layout tests don't depend on the clock, and
// they don't check that the time is right either. At most 19 characters are copied into 20 zero
// bytes, which keeps the closing NUL.
Bytes DateTimeBytes(const ExifBlockBuilder& b) {
  Bytes v(20, 0);
  std::memcpy(v.data(), b.DateTime().data(), std::min<size_t>(b.DateTime().size(), 19));
  return v;
}

// IFD0 at 8: six entries; data from 8 + 2 + 6 * 12 + 4 = 86; block 132 bytes.
void ExpectedIfd0(ByteWriter& w, const Bytes& date_time, uint32_t next_ifd) {
  // Offsets count from the "II" header, not from the start of the block. Values of up to four
  // bytes sit in the entry itself, longer ones in the data area: two rationals of 8 bytes take 86
  // and 94, then the text begins at 102.
  w.U16(6);
  w.Entry(0x011A, 5, 1, 86);   // XResolution -> 86
  w.Entry(0x011B, 5, 1, 94);   // YResolution -> 94
  w.Entry(0x0128, 3, 1, 2);    // ResolutionUnit inch
  w.Entry(0x0131, 2, 15, 102); // Software -> 102 (15 bytes + 1 pad)
  w.Entry(0x0132, 2, 20, 118); // DateTime -> 118
  w.Entry(0x8769, 4, 1, 140);  // Exif IFD at 8 + 132
  w.U32(next_ifd);
  // The directory takes 2 + 72 + 4 = 78 bytes and its data 8 + 8 + 16 + 20 = 52. The last two
  // zeros round these 130 bytes up to 132, which puts the Exif IFD at 140.
  w.U32(72).U32(1).U32(72).U32(1).Text(kSoftware).Raw({0, 0}).Raw(date_time).Raw({0, 0});
}

// Exif IFD at 140: four entries, no data; block 56 bytes.
void ExpectedExifIfd(ByteWriter& w, uint16_t width, uint16_t height) {
  // 2 + 4 * 12 + 4 = 54 bytes, rounded up to 56 by the two zeros at the end. A following IFD1
  // therefore starts at 140 + 56 = 196.
  w.U16(4);
  w.Entry(0x9000, 7, 4, 0x30323230);  // "0220"
  w.Entry(0xA001, 3, 1, 1);
  // Type 3 is a 16-bit value, so this helper only describes pictures up to 65535 pixels a side;
  // WideImageKeepsItsWholeWidth covers the wider form.
  w.Entry(0xA002, 3, 1, width);
  w.Entry(0xA003, 3, 1, height);
  w.U32(0).Raw({0, 0});
}

TEST(ExifBlockBuilder, NoMetadataByteForByte) {
  ExifBlockBuilder builder(640, 480);
  builder.SetMetaData({});
  ASSERT_TRUE(builder.WantsThumbnail());
  ASSERT_TRUE(builder.Build());
  ByteWriter w;
  // The segment length is big-endian, as JPEG has it, although the TIFF data after it is
  // little-endian. The extra 8 are the length field's own 2 bytes and the 6 of "Exif" with its two
  // zeros; the FF E1 marker isn't counted, hence 204 + 2 = 206 bytes in all.
  w.Raw({0xFF, 0xE1, 0x00, 0xCC}).Text("Exif").Raw({0, 0});  // length 196 + 8
  w.Text("II").U16(42).U32(8);
  ExpectedIfd0(w, DateTimeBytes(builder), 0);
  ExpectedExifIfd(w, 640, 480);
  ASSERT_EQ(w.size(), 206u);
  EXPECT_EQ(Bytes(builder.Block().begin(), builder.Block().end()), w.bytes());
}

TEST(ExifBlockBuilder, WithThumbnailByteForByte) {
  const Bytes thumbnail = {0xFF, 0xD8, 0xD9};
  ExifBlockBuilder builder(640, 480);
  builder.SetThumbnail(thumbnail);
  ASSERT_TRUE(builder.Build());
  ByteWriter w;
  w.Raw({0xFF, 0xE1, 0x01, 0x6B}).Text("Exif").Raw({0, 0});  // length 355 + 8
  w.Text("II").U16(42).U32(8);
  // One copy serves both directories: IFD0 and IFD1 must carry the same time.
  const Bytes date_time = DateTimeBytes(builder);
  ExpectedIfd0(w, date_time, 196);  // IFD1 at 8 + s0 + s1
  ExpectedExifIfd(w, 640, 480);
  // IFD1 at 196: eight entries; data from 196 + 2 + 96 + 4 = 298; thumbnail right
  // after the data at 350; 156 + 3 bytes.
  w.U16(8);
  w.Entry(0x0103, 3, 1, 6);
  w.Entry(0x011A, 5, 1, 298);
  w.Entry(0x011B, 5, 1, 306);
  w.Entry(0x0128, 3, 1, 2);
  w.Entry(0x0131, 2, 15, 314);
  w.Entry(0x0132, 2, 20, 330);
  // These two entries locate the thumbnail: its offset, 298 + 52 bytes of data = 350, and its
  // length of 3 bytes.
  w.Entry(0x0201, 4, 1, 350);
  w.Entry(0x0202, 4, 1, 3);
  w.U32(0);
  w.U32(72).U32(1).U32(72).U32(1).Text(kSoftware).Raw({0, 0}).Raw(date_time);
  // The padding comes after the thumbnail, yet is reckoned without it: 102 bytes of directory and
  // 52 of data round up from 154 to 156, and the 3 thumbnail bytes are added unrounded. The total
  // is 159, not 160, so 8 + 132 + 56 + 159 = 355.
  w.Raw(thumbnail).Raw({0, 0});
  ASSERT_EQ(w.size(), 10u + 355u);
  EXPECT_EQ(Bytes(builder.Block().begin(), builder.Block().end()), w.bytes());
}

// Puts a JPEG start marker before the built block and runs the parser over the result, so builder
// and parser are checked against each other. The thumbnail is copied out because the parser that
// holds it ends with this function. A failed parse is reported with EXPECT, as ASSERT can't be
// used in a function that returns a value.
std::vector<ExifRecord> ReadBack(const ExifBlockBuilder& builder, Bytes* thumbnail = nullptr) {
  Bytes jpeg = {0xFF, 0xD8};
  jpeg.insert(jpeg.end(), builder.Block().begin(), builder.Block().end());
  CExifParser parser(u"");
  EXPECT_EQ(parser.ParseBytes(jpeg), kParseOk);
  std::vector<ExifRecord> records;
  parser.CollectRecords(records);
  if (thumbnail) thumbnail->assign(parser.Section().Thumbnail().begin(), parser.Section().Thumbnail().end());
  return records;
}

// Nothing checks the count against the value's size, which lets tests hand the builder records
// that contradict themselves.
ExifRecord Record(const char16_t* name, uint32_t type, uint32_t count, Bytes value) {
  ExifRecord r;
  r.name = name;
  r.type = type;
  r.count = count;
  r.value = std::move(value);
  return r;
}

TEST(ExifBlockBuilder, HostRecordsWinOverDefaultsAndForeignOnesAreDropped) {
  ExifBlockBuilder builder(100, 50);
  // Three kinds of record are mixed here: ones that replace a default (Software), ones that add a
  // tag (Make, ISOSpeedRatings), and ones that must vanish because the group or tag is unknown,
  // the group is missing or empty, or the builder sets the pointer itself. In "Sharpness\\extra"
  // the part after the second backslash is ignored, so the value arrives as plain Sharpness.
  builder.SetMetaData({
      Record(u"Primary Image\\Software", kTypeAscii, 5, {'M', 'i', 'n', 'e', 0}),
      Record(u"Primary Image\\Make", kTypeAscii, 7, {'C', 'a', 'm', 'e', 'r', 'a', 0}),
      Record(u"Exif Specific\\ISOSpeedRatings", kTypeShort, 2, {100, 0, 200, 0}),
      Record(u"Exif Specific\\UserComment", kTypeUndefined, 3, {'o', 'd', 'd'}),
      Record(u"GPS\\Latitude", kTypeRational, 1, Bytes(8, 1)),
      Record(u"Exif Specific\\Exif IFD Pointer", kTypeLong, 1, Bytes(4, 9)),
      Record(u"Primary Image\\Nonsense", kTypeShort, 1, {1, 0}),
      Record(u"NoGroup", kTypeShort, 1, {1, 0}),
      Record(u"\\Orientation", kTypeShort, 1, {1, 0}),
      Record(u"Thumbnail\\Orientation", kTypeShort, 1, {3, 0}),  // no thumbnail: not written
      Record(u"Exif Specific\\Sharpness\\extra", kTypeShort, 1, {2, 0}),
  });
  ASSERT_TRUE(builder.Build());
  const auto records = ReadBack(builder);
  EXPECT_EQ(FindRecord(records, u"Primary Image\\Software")->value, (Bytes{'M', 'i', 'n', 'e', 0}));
  EXPECT_EQ(FindRecord(records, u"Exif Specific\\ISOSpeedRatings")->value, (Bytes{100, 0, 200, 0}));
  EXPECT_EQ(FindRecord(records, u"Exif Specific\\UserComment")->value, (Bytes{'o', 'd', 'd'}));
  EXPECT_EQ(FindRecord(records, u"Exif Specific\\Sharpness")->value, (Bytes{2, 0}));
  EXPECT_EQ(FindRecord(records, u"GPS\\Latitude"), nullptr);
  EXPECT_EQ(FindRecord(records, u"Thumbnail\\Orientation"), nullptr);
  // The pointer is computed, not taken from the host's 9s. Make raises IFD0 to seven entries: 2 +
  // 84 + 4 = 90 bytes, plus data of 8 + 8 + 6 + 8 + 20 = 50 with odd texts padded to even, so the
  // Exif IFD starts at 8 + 140 = 148.
  EXPECT_EQ(FindRecord(records, u"Primary Image\\Exif IFD Pointer")->value, (Bytes{148, 0, 0, 0}));
  // What the builder says it built is what reads back, value for value.
  const auto built = builder.BuiltRecords();
  // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
  ASSERT_EQ(built.size(), records.size());
  for (size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(built[i].name, records[i].name);
    EXPECT_EQ(built[i].value, records[i].value) << std::string(built[i].name.begin(), built[i].name.end());
  }
}

// IFD1 describes the thumbnail the builder wrote, whatever the host carried over
// from the picture's old one (here an uncompressed 96 x 72 strip thumbnail).
TEST(ExifBlockBuilder, ThumbnailDirectoryDescribesTheWrittenThumbnail) {
  Bytes thumbnail(1001);
  // Not a real JPEG: the bytes only have to come back unchanged. The factor 7 makes neighbouring
  // bytes differ, so a shift by one would show.
  for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = uint8_t(i * 7);
  ExifBlockBuilder builder(4000, 3000);
  builder.SetMetaData({Record(u"Thumbnail\\JPEGInterchangeFormat", kTypeShort, 3, Bytes(6, 0xEE)),
                       Record(u"Thumbnail\\Compression", kTypeShort, 1, {1, 0}),
                       Record(u"Thumbnail\\ImageWidth", kTypeShort, 1, {96, 0}),
                       Record(u"Thumbnail\\ImageLength", kTypeShort, 1, {72, 0}),
                       Record(u"Thumbnail\\BitsPerSample", kTypeShort, 3, {8, 0, 8, 0, 8, 0}),
                       Record(u"Thumbnail\\PhotometricInterpretation", kTypeShort, 1, {2, 0}),
                       Record(u"Thumbnail\\StripOffsets", kTypeLong, 1, {0, 1, 0, 0}),
                       Record(u"Thumbnail\\SamplesPerPixel", kTypeShort, 1, {3, 0}),
                       Record(u"Thumbnail\\RowsPerStrip", kTypeShort, 1, {72, 0}),
                       Record(u"Thumbnail\\StripByteCounts", kTypeLong, 1, {0, 0x51, 0, 0}),
                       Record(u"Thumbnail\\PlanarConfiguration", kTypeShort, 1, {1, 0}),
                       Record(u"Thumbnail\\Orientation", kTypeShort, 1, {6, 0})});
  builder.SetThumbnail(thumbnail);
  ASSERT_TRUE(builder.Build());
  Bytes read_thumbnail;
  const auto records = ReadBack(builder, &read_thumbnail);
  EXPECT_EQ(read_thumbnail, thumbnail);
  std::vector<std::u16string> ifd1;
  for (const ExifRecord& r : records) {
    // 10 is the length of the group name with its backslash.
    if (r.name.starts_with(u"Thumbnail\\")) ifd1.push_back(r.name.substr(10));
  }
  // The whole list is compared in order, so a leftover strip tag fails as surely as a missing one.
  // The order is that of rising tag numbers, 0x0103 to 0x0202.
  EXPECT_EQ(ifd1, (std::vector<std::u16string>{u"Compression", u"Orientation", u"XResolution",
                                               u"YResolution", u"ResolutionUnit", u"Software",
                                               u"DateTime", u"JPEGInterchangeFormat",
                                               u"JPEGInterchangeFormatLength"}));
  // The two sixes are unrelated: Orientation 6 is the host's value kept, Compression 6 replaces
  // the host's 1 because the thumbnail is written as JPEG.
  EXPECT_EQ(FindRecord(records, u"Thumbnail\\Orientation")->value, (Bytes{6, 0}));
  EXPECT_EQ(FindRecord(records, u"Thumbnail\\Compression")->value, (Bytes{6, 0}));
  const ExifRecord* length = FindRecord(records, u"Thumbnail\\JPEGInterchangeFormatLength");
  EXPECT_EQ(length->type, uint32_t{kTypeLong});
  EXPECT_EQ(length->value, (Bytes{0xE9, 0x03, 0, 0}));  // 1001
  EXPECT_EQ(builder.BuiltRecords().size(), records.size());

  // Without a thumbnail the host's IFD1 records go too: no IFD1 at all.
  ExifBlockBuilder without(4000, 3000);
  without.SetMetaData({Record(u"Thumbnail\\Compression", kTypeShort, 1, {1, 0}),
                       Record(u"Thumbnail\\StripOffsets", kTypeLong, 1, {0, 1, 0, 0})});
  ASSERT_TRUE(without.Build());
  for (const ExifRecord& r : ReadBack(without)) EXPECT_FALSE(r.name.starts_with(u"Thumbnail"));
}

// Types without a size reached the host without their value (and have no host code);
// an entry of such a type, or of type 0, is one readers reject: it is left out.
TEST(ExifBlockBuilder, RecordsOfUnwritableTypesAreLeftOut) {
  ExifBlockBuilder builder(10, 10);
  // Four of the rejected records bring 8 bytes of data, so it is their type and not a lack of data
  // that keeps them out. FNumber, 28/10, is the control that must survive among them.
  builder.SetMetaData({
      Record(u"Exif Specific\\ExposureBiasValue", kTypeNone, 1, {}),
      Record(u"Exif Specific\\BrightnessValue", kTypeSShort, 1, Bytes(8, 0)),
      Record(u"Exif Specific\\Contrast", kTypeSByte, 1, Bytes(8, 0)),
      Record(u"Exif Specific\\Saturation", kTypeFloat, 1, Bytes(8, 0)),
      Record(u"Exif Specific\\Sharpness", 12, 1, Bytes(8, 0)),
      Record(u"Exif Specific\\FNumber", kTypeRational, 1, {28, 0, 0, 0, 10, 0, 0, 0}),
  });
  ASSERT_TRUE(builder.Build());
  const auto records = ReadBack(builder);
  for (const ExifRecord& r : records) EXPECT_NE(ExifTypeSize(r.type), 0u) << r.type;
  EXPECT_NE(FindRecord(records, u"Exif Specific\\FNumber"), nullptr);
  for (auto name : {u"ExposureBiasValue", u"BrightnessValue", u"Contrast", u"Saturation", u"Sharpness"}) {
    EXPECT_EQ(FindRecord(records, u"Exif Specific\\" + std::u16string(name)), nullptr);
  }
}

TEST(ExifBlockBuilder, WideImageKeepsItsWholeWidth) {
  ExifBlockBuilder builder(70000, 480);
  ASSERT_TRUE(builder.Build());
  const auto records = ReadBack(builder);
  const ExifRecord* x = FindRecord(records, u"Exif Specific\\PixelXDimension");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->type, uint32_t{kTypeLong});
  // Kept in 16 bits, the width would read 70000 - 65536 = 4464. The height of 480 stays a short,
  // so the type is chosen for each side separately.
  EXPECT_EQ(x->value, (Bytes{0x70, 0x11, 0x01, 0x00}));  // 70000
  EXPECT_EQ(FindRecord(records, u"Exif Specific\\PixelYDimension")->type, uint32_t{kTypeShort});
}

TEST(ExifBlockBuilder, RefusesBlocksBeyondTheSegmentLength) {
  // Returns the size rather than the block, because the builder ends with the lambda.
  auto build_with_note = [](uint32_t note_bytes) {
    ExifBlockBuilder builder(10, 10);
    builder.SetMetaData(
        {Record(u"Exif Specific\\MakerNote", kTypeUndefined, note_bytes, Bytes(note_bytes, 1))});
    const bool ok = builder.Build();
    return std::pair{ok, builder.Block().size()};
  };
  // TIFF data = 8 + IFD0 (132) + Exif IFD (round4(2 + 5 * 12 + 4 + note)): a note of
  // 65318 bytes makes 65524, the largest such layout within the 65527 a segment can
  // carry; 65320 bytes would make 65528.
  const auto [fits, fitting_size] = build_with_note(65318);
  EXPECT_TRUE(fits);
  // The 10 bytes are the marker, the length field and the "Exif" header. The length field itself
  // then holds 65524 + 8 = 65532, just under its limit of 65535.
  EXPECT_EQ(fitting_size, 65524u + 10u);
  const auto [too_big, empty_size] = build_with_note(65320);
  EXPECT_FALSE(too_big);
  // A refused build leaves an empty block, not a partial one.
  EXPECT_EQ(empty_size, 0u);
  // A count that claims gigabytes never turns into an allocation.
  ExifBlockBuilder claim(10, 10);
  // 0x40000000 rationals of 8 bytes are 8 GiB. In 32 bits that product wraps to 0 and would agree
  // with the empty value given here, so the size has to be reckoned in a wider type.
  claim.SetMetaData({Record(u"Exif Specific\\MakerNote", kTypeRational, 0x40000000, {})});
  EXPECT_FALSE(claim.Build());
}

}  // namespace
}  // namespace picodex::exif
