// The Exif reader over crafted blocks: where the segment may sit, what a malformed
// block yields, byte order, names, thumbnails.
#include <gtest/gtest.h>

#include <cstring>

#include "exif/exif_parser.h"
#include "exif_test_support.h"

namespace picodex::exif {
namespace {

using test::App1;
using test::ByteWriter;
using test::Bytes;
using test::FindRecord;
using test::Jfif;
using test::Jpeg;
using test::Cat;
using test::Icc;
using test::Photoshop;
using test::Xmp;

struct Parsed {
  int32_t result;
  std::vector<ExifRecord> records;
  Bytes thumbnail;
};

Parsed ParseJpeg(const Bytes& jpeg) {
  CExifParser parser(u"");
  Parsed p{parser.ParseBytes(jpeg), {}, {}};
  if (HasExif(p.result)) parser.CollectRecords(p.records);
  auto t = parser.Section().Thumbnail();
  p.thumbnail.assign(t.begin(), t.end());
  return p;
}

// Little-endian TIFF: IFD0 at 8 with Orientation = 6 and Make "Cam" (inline, 4 bytes).
Bytes SmallTiff() {
  ByteWriter w;
  w.Text("II").U16(42).U32(8);
  w.U16(2);
  w.EntryShort(0x010F, 2, 4, 0);  // placeholder, patched below
  w.EntryShort(0x0112, 3, 1, 6);
  w.U32(0);
  Bytes b = w.bytes();
  // Make: ASCII "Cam\0" inline in the first entry's value field.
  std::memcpy(b.data() + 8 + 2 + 8, "Cam", 4);
  return b;
}

// Wherever the Exif segment sits among the application segments that open the
// file, it is found and decodes to the same records.
TEST(ExifReader, ExifFoundAmongOtherApplicationSegments) {
  ByteWriter comment(true);
  comment.Raw({0xFF, 0xFE}).U16(7).Text("hello");
  const Bytes fill_then_exif = Cat({Bytes{0xFF, 0xFF}, App1(SmallTiff())});
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"App1", Jpeg({App1(SmallTiff())})},
      {"App0App1", Jpeg({Jfif(), App1(SmallTiff())})},
      {"App0App2App1", Jpeg({Jfif(), Icc(), App1(SmallTiff())})},
      {"XmpApp1ExifApp1", Jpeg({Xmp(), App1(SmallTiff())})},
      {"App2App13App1", Jpeg({Icc(), Photoshop(), App1(SmallTiff())})},
      {"CommentThenExif", Jpeg({comment.bytes(), App1(SmallTiff())})},
      {"FillBytesBeforeMarker", Jpeg({Icc(), fill_then_exif})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = ParseJpeg(c.jpeg);
    ASSERT_EQ(p.result, kParseOk);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].value, (Bytes{'C', 'a', 'm', 0}));
    EXPECT_EQ(p.records[1].value, (Bytes{6, 0}));
  }
  // Only the first Exif segment counts.
  Bytes other_tiff = SmallTiff();
  other_tiff[8 + 2 + 12 + 8] = 3;  // Orientation 3
  Parsed p = ParseJpeg(Jpeg({Icc(), App1(SmallTiff()), App1(other_tiff)}));
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[1].value, (Bytes{6, 0}));
}

TEST(ExifReader, JfifBeforeExifDecodes) {
  Parsed p = ParseJpeg(Jpeg({Jfif(), App1(SmallTiff())}));
  ASSERT_EQ(p.result, kParseOk);
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].name, u"Primary Image\\Make");
  EXPECT_EQ(p.records[0].value, (Bytes{'C', 'a', 'm', 0}));
  EXPECT_EQ(p.records[1].name, u"Primary Image\\Orientation");
  EXPECT_EQ(p.records[1].value, (Bytes{6, 0}));
  EXPECT_EQ(p.records[1].flags, 1u);
  // Orientation has eight named values in both image directories.
  ASSERT_EQ(p.records[1].value_names.size(), 8u);
  EXPECT_EQ(p.records[1].value_names[5].first, 6u);
  EXPECT_EQ(p.records[1].value_names[5].second, u"VisualRightSideVisualTop");
}

struct ResultCase {
  const char* name;
  Bytes jpeg;
  int32_t expected;
};

std::vector<ResultCase> ResultCases() {
  ByteWriter bad_magic;
  bad_magic.Text("II").U16(43).U32(8).U16(0).U32(0);
  ByteWriter low_offset;
  low_offset.Text("II").U16(42).U32(4).U16(0).U32(0);
  ByteWriter unknown_order;  // the magic number reads as 0 without a byte order
  unknown_order.Text("XX").U16(42).U32(8).U16(0).U32(0);
  ByteWriter dqt(true);
  dqt.Raw({0xFF, 0xDB}).U16(4).Raw({0, 0});
  ByteWriter zero_length(true);
  zero_length.Raw({0xFF, 0xE1}).U16(0).Text("Exif");
  ByteWriter tiny(true);  // 8 segment bytes: not even one TIFF byte
  tiny.Raw({0xFF, 0xE1}).U16(8).Text("Exif").Raw({0, 0});
  ByteWriter short_header(true);  // TIFF header cut after 4 bytes: read, nothing decoded
  short_header.Raw({0xFF, 0xE1}).U16(12).Text("Exif").Raw({0, 0}).Text("II").U16(0x2A00);
  return {
      {"JfifThenExif", Jpeg({Jfif(), App1(SmallTiff())}), kParseOk},
      {"ExifFirst", Jpeg({App1(SmallTiff())}), kParseOk},
      {"DqtFirst", Jpeg({dqt.bytes()}), kParseNoExif},
      {"JfifThenDqt", Jpeg({Jfif(), dqt.bytes()}), kParseNoExif},
      {"ExifAfterTables", Jpeg({dqt.bytes(), App1(SmallTiff())}), kParseNoExif},
      {"XmpOnly", Jpeg({Xmp()}), kParseNoExif},
      {"IccOnly", Jpeg({Jfif(), Icc()}), kParseNoExif},
      {"NoMarkerAfterApp0", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0x12, 0x34}, kParseNoExif},
      {"SkippedSegmentPastEnd", Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0x7F, 0xFF, 'I', 'C', 'C'}, kParseFileError},
      {"SkippedSegmentLengthOne", Bytes{0xFF, 0xD8, 0xFF, 0xED, 0x00, 0x01, 0xFF, 0xD9}, kParseFileError},
      {"EndsAfterSkippedSegment", Cat({Bytes{0xFF, 0xD8}, Icc()}), kParseFileError},
      {"NotJpeg", Bytes{0x89, 'P', 'N', 'G', 0, 0}, kParseNotJpeg},
      {"BadMagic", Jpeg({App1(bad_magic.bytes())}), kParseFileError},
      {"UnknownByteOrder", Jpeg({App1(unknown_order.bytes())}), kParseFileError},
      {"Ifd0OffsetBelow8", Jpeg({App1(low_offset.bytes())}), kParseFileError},
      {"ZeroLength", Jpeg({zero_length.bytes()}), kParseFileError},
      {"NoTiffByte", Jpeg({tiny.bytes()}), kParseFileError},
      {"ShortTiffHeader", Jpeg({short_header.bytes()}), kParseOk},
      {"SegmentPastEnd", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0}, kParseFileError},
      {"OneByte", Bytes{0xFF}, kParseFileError},
  };
}

class ExifReaderResult : public testing::TestWithParam<ResultCase> {};

TEST_P(ExifReaderResult, Parse) { EXPECT_EQ(ParseJpeg(GetParam().jpeg).result, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Blocks, ExifReaderResult, testing::ValuesIn(ResultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExifReader, MissingFileAndFileOnDisk) {
  CExifParser missing(u"/nonexistent/picodex/none.jpg");
  EXPECT_EQ(missing.Parse(), kParseNoFile);
  const auto dir = test::FreshDir("reader");
  test::WriteFileBytes(dir / "a.jpg", Jpeg({Jfif(), App1(SmallTiff())}));
  CExifParser on_disk(test::U16(dir / "a.jpg"));
  EXPECT_EQ(on_disk.Parse(), kParseOk);
  std::vector<ExifRecord> records;
  on_disk.CollectRecords(records);
  EXPECT_EQ(records.size(), 2u);
}

// Every element of a big-endian array comes out in native order, not just the first.
TEST(ExifReader, BigEndianArraysConvertEveryElement) {
  ByteWriter w(true);
  w.Text("MM").U16(42).U32(8);
  w.U16(3);
  w.Entry(0x0102, 3, 3, 8 + 2 + 36 + 4);       // BitsPerSample SHORT[3] out of line
  w.Entry(0x0111, 4, 2, 8 + 2 + 36 + 4 + 6);   // StripOffsets LONG[2]
  w.Entry(0x011A, 5, 2, 8 + 2 + 36 + 4 + 14);  // XResolution RATIONAL[2] (odd, but legal)
  w.U32(0);
  w.U16(8).U16(0x0102).U16(0x0304);
  w.U32(0x11223344).U32(0x55667788);
  w.U32(72).U32(1).U32(300).U32(2);
  Parsed p = ParseJpeg(Jpeg({App1(w.bytes())}));
  ASSERT_EQ(p.result, kParseOk);
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.records[0].value, (Bytes{8, 0, 0x02, 0x01, 0x04, 0x03}));
  EXPECT_EQ(p.records[1].value, (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  EXPECT_EQ(p.records[2].value,
            (Bytes{72, 0, 0, 0, 1, 0, 0, 0, 0x2C, 1, 0, 0, 2, 0, 0, 0}));
}

TEST(ExifReader, OutOfSegmentValueIsLeftOutRestIsRead) {
  ByteWriter w;
  w.Text("II").U16(42).U32(8);
  w.U16(3);
  w.EntryShort(0x0100, 3, 1, 640);
  w.Entry(0x010E, 2, 100, 4000);  // ImageDescription far past the segment
  w.EntryShort(0x0101, 3, 1, 480);
  w.U32(0);
  Parsed p = ParseJpeg(Jpeg({App1(w.bytes())}));
  ASSERT_EQ(p.result, kParseOk);
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].name, u"Primary Image\\ImageWidth");
  EXPECT_EQ(p.records[1].name, u"Primary Image\\ImageLength");
}

// A count of 40 entries in a segment that ends after 10 of them.
TEST(ExifReader, TruncatedIfdKeepsWholeEntries) {
  for (bool room_for_next_offset : {false, true}) {
    ByteWriter w;
    w.Text("II").U16(42).U32(8).U16(40);
    for (uint16_t i = 0; i < 10; ++i) w.EntryShort(uint16_t(0xC000 + i), 3, 1, i);
    if (room_for_next_offset) w.U32(0x1234);
    w.Raw({0xAA, 0xBB});  // part of an eleventh entry
    CExifParser parser(u"");
    ASSERT_EQ(parser.ParseBytes(Jpeg({App1(w.bytes())})), kParseOk);
    const CExifIFD& ifd0 = parser.Section().Decoder(kIfdPrimary);
    EXPECT_EQ(ifd0.attributes().size(), 10u);
    EXPECT_EQ(ifd0.next_ifd_offset(), room_for_next_offset ? 0x1234u : 0u);
  }
}

TEST(ExifReader, UnknownTagAndSShortEntry) {
  ByteWriter w;
  w.Text("II").U16(42).U32(8).U16(2);
  w.EntryShort(0x0200, 8, 1, 0x7FFF);  // SSHORT: counted as 0 bytes
  w.Entry(0xC4A5, 7, 4, 0x04030201);
  w.U32(0);
  Parsed p = ParseJpeg(Jpeg({App1(w.bytes())}));
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].name, u"Primary Image\\Unknown tag: 0x0200");
  EXPECT_EQ(p.records[0].value, Bytes(8, 0));
  EXPECT_EQ(p.records[1].name, u"Primary Image\\Unknown tag: 0xC4A5");
  EXPECT_EQ(p.records[1].flags, 0xFFFFFFFEu);
  EXPECT_EQ(p.records[1].value, (Bytes{1, 2, 3, 4}));
}

// IFD0 -> Exif IFD (with an interoperability pointer) and GPS IFD, then IFD1 with a
// thumbnail; records come out IFD0, Exif, GPS, IFD1.
Bytes FullTiff(uint32_t thumbnail_offset, uint32_t thumbnail_length) {
  ByteWriter w;
  w.Text("II").U16(42).U32(8);
  // IFD0 at 8: 3 entries -> 2 + 36 + 4 = 42 bytes, ends at 50.
  w.U16(3).EntryShort(0x0112, 3, 1, 1).Entry(0x8769, 4, 1, 50).Entry(0x8825, 4, 1, 86).U32(110);
  // Exif IFD at 50: 2 entries, ends at 80; 6 bytes of padding to 86.
  w.U16(2).Entry(0x829A, 5, 1, 140).Entry(0xA005, 4, 1, 148).U32(0).Raw({0, 0, 0, 0, 0, 0});
  // GPS IFD at 86: 1 entry + count + next = 18 bytes, ends at 104; pad to 110.
  w.U16(1).Entry(0x0001, 2, 2, 'N').U32(0).Raw({0, 0, 0, 0, 0, 0});
  // IFD1 at 110: 2 entries, ends at 140.
  w.U16(2).Entry(0x0201, 4, 1, thumbnail_offset).Entry(0x0202, 4, 1, thumbnail_length).U32(0);
  w.U32(1).U32(250);              // ExposureTime at 140
  w.U16(1).Entry(0x0001, 2, 4, 0).U32(0);  // an interoperability IFD at 148, never read
  w.Raw({0xFF, 0xD8, 0xFF, 0xD9});  // thumbnail at 166
  return w.bytes();
}

TEST(ExifReader, DirectoriesThumbnailAndOrder) {
  Parsed p = ParseJpeg(Jpeg({App1(FullTiff(166, 4))}));
  ASSERT_EQ(p.result, kParseOk);
  std::vector<std::u16string> names;
  for (const auto& r : p.records) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{
                       u"Primary Image\\Orientation", u"Primary Image\\Exif IFD Pointer",
                       u"Primary Image\\GPSInfo IFD Pointer", u"Exif Specific\\ExposureTime",
                       u"Exif Specific\\Interoperability IFD Pointer", u"GPS\\LatitudeRef",
                       u"Thumbnail\\JPEGInterchangeFormat",
                       u"Thumbnail\\JPEGInterchangeFormatLength"}));
  EXPECT_EQ(p.thumbnail, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(FindRecord(p.records, u"Primary Image\\Exif IFD Pointer")->flags, 0u);
  EXPECT_NE(FindRecord(p.records, u"Exif Specific\\ExposureTime")->display.Get(), nullptr);
}

TEST(ExifReader, ThumbnailPastSegmentZeroesItsLength) {
  for (auto [offset, length] : {std::pair{166u, 5u}, std::pair{4000u, 4u}, std::pair{0xFFFFFFF0u, 0x20u}}) {
    Parsed p = ParseJpeg(Jpeg({App1(FullTiff(offset, length))}));
    ASSERT_EQ(p.result, kParseOk);
    EXPECT_TRUE(p.thumbnail.empty());
    EXPECT_EQ(FindRecord(p.records, u"Thumbnail\\JPEGInterchangeFormatLength")->value, Bytes(4, 0));
  }
}

}  // namespace
}  // namespace picodex::exif
