// The metadata flows through the reference host's objects: the hand-off after a
// read, the JPEG reader's adjustment, and the JPEG saver's metadata step.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/status.h"
#include "exif/exif.h"
#include "exif/exif_parser.h"
#include "exif/jpeg_metadata_step.h"
#include "exif/software_text.h"
#include "exif_test_support.h"
#include "host_support.h"

namespace picodex::exif {
namespace {

namespace fs = std::filesystem;
using test::ByteWriter;
using test::Bytes;

// A camera-like block: IFD0 (Orientation 6, XResolution 300/1, YCbCrPositioning,
// Exif pointer), Exif IFD (ColorSpace, PixelX/Y, SubjectArea, FNumber), IFD1
// (Orientation 6, YCbCrPositioning, XResolution 72/1).
Bytes CameraTiff() {
  ByteWriter w;
  // The writer's default little-endian order has to agree with the "II" mark. The header takes 8
  // bytes, and every offset below counts from its first byte.
  w.Text("II").U16(42).U32(8);
  // IFD0 at 8: 4 entries -> ends at 8 + 2 + 48 + 4 = 62; XResolution value at 62.
  w.U16(4).EntryShort(0x0112, 3, 1, 6).Entry(0x011A, 5, 1, 62).EntryShort(0x0213, 3, 1, 2)
      .Entry(0x8769, 4, 1, 70).U32(144);
  // Fills bytes 62 to 69, so the Exif directory starts at 70, as the pointer entry says.
  w.U32(300).U32(1);
  // Exif IFD at 70: 5 entries -> ends at 70 + 2 + 60 + 4 = 136; FNumber at 136.
  w.U16(5).Entry(0x829D, 5, 1, 136).EntryShort(0x9214, 3, 2, 7).EntryShort(0xA001, 3, 1, 1)
      .EntryShort(0xA002, 3, 1, 640).EntryShort(0xA003, 3, 1, 480).U32(0);
  // Fills bytes 136 to 143, which puts the next directory at 144. Adding an entry to a directory
  // shifts everything after it, and the offsets must be worked out again.
  w.U32(28).U32(10);
  // IFD1 at 144: 3 entries.
  w.U16(3).EntryShort(0x0112, 3, 1, 6).Entry(0x011A, 5, 1, 186).EntryShort(0x0213, 3, 1, 2).U32(0);
  // The third directory takes 2 + 36 + 4 = 42 bytes from 144, so this value lies at 186.
  w.U32(72).U32(1);
  return w.bytes();
}

// Gives each test a plugin manager and a folder of its own, and the way from raw JPEG bytes to an
// image that carries their metadata.
struct HostFixture : testing::Test {
  ComPtr<host::HostPluginManager> manager = host::HostPluginManager::Create(0x0409);
  // Named after the running test, so tests in one process do not share files.
  fs::path dir = test::FreshDir(testing::UnitTest::GetInstance()->current_test_info()->name());

  // The image size comes from the caller, not from the file, which holds no decodable picture. A
  // test can thus pretend that the picture was turned or resized after reading. The file stays on
  // disk as in.jpg.
  ComPtr<host::HostImage> ReadInto(const Bytes& file, int32_t width, int32_t height) {
    test::WriteFileBytes(dir / "in.jpg", file);
    auto image = host::HostImage::Create();
    image->CreateImage(width, height, 32, nullptr);
    HandOffMetadata(test::U16(dir / "in.jpg").c_str(), manager.Get(), image.Get());
    return image;
  }
  // Returns null when the image has no metadata or no entry of that name. The local reference to
  // the set ends on return, so the pointer relies on the image still holding the set, and a change
  // to the entries can invalidate it.
  static const host::MetaDataEntry* Entry(host::HostImage& image, std::u16string_view name) {
    ComPtr<IMetaDataSet> set;
    if (!image.GetMetaData(set.Put())) return nullptr;
    for (const auto& e : static_cast<host::MetaDataContainer*>(set.Get())->Entries()) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
  // Starting from zero and copying at most four bytes lets a two-byte short and a four-byte long
  // be read alike on a little-endian machine. The entry must not be null.
  static uint32_t U32(const host::MetaDataEntry* e) {
    uint32_t v = 0;
    std::memcpy(&v, e->value.data(), std::min<size_t>(4, e->value.size()));
    return v;
  }
};

TEST_F(HostFixture, HandOffCopiesRecordsNamesAndDisplayEntries) {
  auto image = ReadInto(test::Jpeg({test::Jfif(), test::App1(CameraTiff())}), 640, 480);
  const auto* orientation = Entry(*image.Get(), u"Primary Image\\Orientation");
  ASSERT_NE(orientation, nullptr);
  EXPECT_EQ(orientation->type, 0x03050002u);
  EXPECT_EQ(orientation->value_names.size(), 8u);
  const auto* fnumber = Entry(*image.Get(), u"Exif Specific\\FNumber");
  ASSERT_NE(fnumber, nullptr);
  EXPECT_TRUE(fnumber->value_names.empty());  // rationals carry no value names
  ASSERT_TRUE(fnumber->display);
  // The display entry gets the type and bytes stored beside it, and shows 28/10 reduced to 14/5.
  EXPECT_EQ(std::u16string(fnumber->display->GetText(0, fnumber->type, fnumber->value.data(), 1, 0)),
            u"14/5    [2.800]");
  EXPECT_EQ(Entry(*image.Get(), u"Exif Specific\\ColorSpace")->value_names.size(), 2u);
}

TEST_F(HostFixture, NoExifMeansNoMetadata) {
  auto image = ReadInto(test::Jpeg({test::Jfif()}), 4, 4);
  ComPtr<IMetaDataSet> set;
  EXPECT_FALSE(image->GetMetaData(set.Put()));
  // A path that cannot be read is passed over quietly: the image still has no metadata afterwards.
  HandOffMetadata(u"/nonexistent/x.jpg", manager.Get(), image.Get());
  EXPECT_FALSE(image->GetMetaData(set.Put()));
}

TEST_F(HostFixture, AdjustAfterTurningThePicture) {
  // The block says 640x480 but the image is 480x640, as after a quarter turn.
  auto image = ReadInto(test::Jpeg({test::App1(CameraTiff())}), 480, 640);
  image->SetResolution(96, 200);
  // False does not mean that nothing was done: the checks below find the entries changed. The call
  // with a null image returns false too.
  EXPECT_FALSE(AdjustJpegMetaData(image.Get()));
  EXPECT_EQ(U32(Entry(*image.Get(), u"Primary Image\\Orientation")), 1u);
  EXPECT_EQ(U32(Entry(*image.Get(), u"Thumbnail\\Orientation")), 1u);
  EXPECT_EQ(U32(Entry(*image.Get(), u"Exif Specific\\PixelXDimension")), 480u);
  EXPECT_EQ(U32(Entry(*image.Get(), u"Exif Specific\\PixelYDimension")), 640u);
  const auto* x_res = Entry(*image.Get(), u"Thumbnail\\XResolution");
  // 0x2C + 1 * 256 is 300. The thumbnail had 72/1 and takes over the primary's value, not the 96
  // set on the image.
  EXPECT_EQ(x_res->value, (Bytes{0x2C, 1, 0, 0, 1, 0, 0, 0}));  // the primary's 300/1
  for (const char16_t* gone : {u"Primary Image\\YCbCrPositioning", u"Thumbnail\\YCbCrPositioning",
                               u"Exif Specific\\SubjectArea"}) {
    EXPECT_EQ(Entry(*image.Get(), gone), nullptr) << std::string(gone, gone + 5);
  }
  // Entries that did not exist are not created.
  EXPECT_EQ(Entry(*image.Get(), u"Primary Image\\Software"), nullptr);
  EXPECT_EQ(Entry(*image.Get(), u"Thumbnail\\YResolution"), nullptr);
  EXPECT_FALSE(AdjustJpegMetaData(nullptr));
}

TEST_F(HostFixture, AdjustStampsSoftwareTimeAndDefaultResolution) {
  ByteWriter w;
  w.Text("II").U16(42).U32(8);
  // IFD0 at 8: Software "x" (2 bytes), DateTime (20 bytes at 38); IFD1 at 58.
  w.U16(2).Entry(0x0131, 2, 2, 'x').Entry(0x0132, 2, 20, 38).U32(58);
  // 19 characters and a zero make the 20 bytes at 38 to 57, so the second directory starts at 58.
  // It takes 30 bytes, which puts its resolution at 88 and its time at 96.
  w.Text("2001:01:01 00:00:00").U8(0);
  w.U16(2).Entry(0x011B, 5, 1, 88).Entry(0x0132, 2, 20, 96).U32(0);
  w.U32(1).U32(1).Text("2001:01:01 00:00:00").U8(0);
  auto image = ReadInto(test::Jpeg({test::App1(w.bytes())}), 8, 8);
  image->SetResolution(300, 200);
  AdjustJpegMetaData(image.Get());
  const auto* software = Entry(*image.Get(), u"Primary Image\\Software");
  // Leaves out the terminating zero, which the stored count includes.
  EXPECT_EQ(std::string(software->value.begin(), software->value.end() - 1), SoftwareText());
  EXPECT_EQ(software->count, int32_t(SoftwareText().size() + 1));
  const auto* date_time = Entry(*image.Get(), u"Thumbnail\\DateTime");
  EXPECT_EQ(date_time->count, 20);
  EXPECT_NE(std::string(date_time->value.begin(), date_time->value.end()), "2001:01:01 00:00:00");
  // The primary directory has no YResolution to copy, so the thumbnail gets the image's vertical
  // resolution, 200, as 200/1.
  EXPECT_EQ(Entry(*image.Get(), u"Thumbnail\\YResolution")->value, (Bytes{200, 0, 0, 0, 1, 0, 0, 0}));
}

struct SizeCase {
  int32_t w, h, tw, th;
};

TEST(Thumbnail, SizesFitTheBox) {
  // The sides are cut down to whole numbers: 3000 * 130 / 4000 is 97.5 and gives 97. A small
  // picture is enlarged, 100x50 to 130x65. The long side can end one short of 130, as 4105x3000
  // shows, and the short side of a very flat picture can reach 0.
  for (const SizeCase& c : {SizeCase{4000, 3000, 130, 97}, SizeCase{100, 50, 130, 65},
                            SizeCase{3000, 4000, 97, 130}, SizeCase{4105, 3000, 129, 95},
                            SizeCase{10000, 50, 130, 0}}) {
    auto size = ThumbnailSizeFor(c.w, c.h, kThumbnailBox);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(size->height, c.th) << c.w << "x" << c.h;
  }
  // A picture with no width gives no size at all, unlike the flat one above.
  EXPECT_FALSE(ThumbnailSizeFor(0, 10, kThumbnailBox));
}

// Tries a real encode of a tiny picture, so the save test can be skipped where the kit lacks an
// encoder.
bool CanEncodeJpeg() {
  kit::Image tiny;
  tiny.Create(2, 2, 24);
  Bytes out;
  std::string error;
  return kit::Encode(tiny, kit::Format::kJpeg, out, error);
}

TEST_F(HostFixture, SaveCarriesMetadataAndAMatchingThumbnail) {
  if (!CanEncodeJpeg()) GTEST_SKIP() << "the kit has no JPEG encoder";
  kit::Image picture = test::Gradient(400, 300);
  const fs::path out = dir / "out.jpg";
  // The step works on a finished file, so a real JPEG has to be on disk first.
  ASSERT_TRUE(kit::Save(picture, test::U16(out), kit::Format::kJpeg));
  auto image = ReadInto(test::Jpeg({test::App1(CameraTiff())}), 1, 1);
  auto pixels = test::HostImageFrom(picture);
  ComPtr<IMetaDataSet> set;
  ASSERT_TRUE(image->GetMetaData(set.Put()));
  // The metadata comes from one image and the pixels from another. The step is given the second,
  // so the set has to be attached to it.
  pixels->AttachMetaData(set.Get());
  IStatus* status = nullptr;
  ASSERT_TRUE(RunJpegMetadataStep(test::U16(out).c_str(), pixels.Get(), manager.Get(), 90, 0, &status));
  EXPECT_EQ(status, nullptr);

  // Reads the file back from disk, so the checks cover what was written and not the set in memory.
  CExifParser parser(test::U16(out));
  ASSERT_EQ(parser.Parse(), kParseOk);
  std::vector<ExifRecord> records;
  parser.CollectRecords(records);
  EXPECT_EQ(test::FindRecord(records, u"Exif Specific\\FNumber")->value, (Bytes{28, 0, 0, 0, 10, 0, 0, 0}));
  // 0x80 + 2 * 256 is 640, the block's own value, although the picture is 400 wide. The step does
  // not adapt the dimensions; that belongs to AdjustJpegMetaData.
  EXPECT_EQ(test::FindRecord(records, u"Exif Specific\\PixelXDimension")->value, (Bytes{0x80, 2}));
  kit::Image thumbnail;
  const auto bytes = parser.Section().Thumbnail();
  ASSERT_TRUE(kit::LoadFromMemory(thumbnail, bytes));
  EXPECT_EQ(thumbnail.Width(), 130u);
  EXPECT_EQ(thumbnail.Height(), 97u);
  // The thumbnail is the picture scaled down: compare with a direct reduction.
  kit::Image expected = test::Gradient(130, 97);
  auto thumb_host = test::HostImageFrom(thumbnail);
  // Scaling and lossy compression rule out an exact match, so an average error below 6 of 255
  // levels is accepted.
  EXPECT_LT(test::MeanDifference(*thumb_host.Get(), expected), 6.0);
  kit::Image decoded;
  EXPECT_TRUE(kit::Load(decoded, test::U16(out)));
}

TEST_F(HostFixture, SaveWithoutMetadataOrArguments) {
  auto pixels = test::HostImageFrom(test::Gradient(8, 8));
  test::WriteFileBytes(dir / "plain.jpg", test::Jpeg({test::Jfif()}));
  const Bytes before = test::ReadFileBytes(dir / "plain.jpg");
  // Without metadata the step succeeds and leaves the file byte for byte as it was. A null status
  // pointer is accepted here.
  EXPECT_TRUE(RunJpegMetadataStep(test::U16(dir / "plain.jpg").c_str(), pixels.Get(), manager.Get(), 80, 0, nullptr));
  EXPECT_EQ(test::ReadFileBytes(dir / "plain.jpg"), before);

  IStatus* status = nullptr;
  EXPECT_FALSE(RunJpegMetadataStep(nullptr, pixels.Get(), manager.Get(), 80, 0, &status));
  ASSERT_NE(status, nullptr);
  // The temporary ComPtr is gone at the end of this line, so ex is what keeps the status alive for
  // the checks.
  auto ex = ComPtr<IStatus>::Adopt(status).As<IStatusEx>(IID_IStatusEx);
  EXPECT_EQ(ex->GetPluginError(), 5);
  // Line and source name are compared as exact values, so moving code in the step must not change
  // what it reports.
  EXPECT_EQ(ex->GetSourceLine(), 237);
  EXPECT_EQ(std::u16string(ex->GetSourceFile()), u"JpegTargetItem");
}

TEST_F(HostFixture, InsertionFailureReportsError11) {
  auto image = ReadInto(test::Jpeg({test::App1(CameraTiff())}), 8, 8);
  auto pixels = test::HostImageFrom(test::Gradient(8, 8));
  ComPtr<IMetaDataSet> set;
  ASSERT_TRUE(image->GetMetaData(set.Put()));
  pixels->AttachMetaData(set.Get());
  // A file that already carries an APP1 cannot take another.
  const fs::path target = dir / "in.jpg";
  IStatus* status = nullptr;
  EXPECT_FALSE(RunJpegMetadataStep(test::U16(target).c_str(), pixels.Get(), manager.Get(), 80, 0, &status));
  ASSERT_NE(status, nullptr);
  auto ex = ComPtr<IStatus>::Adopt(status).As<IStatusEx>(IID_IStatusEx);
  EXPECT_EQ(ex->GetPluginError(), 11);
  EXPECT_EQ(ex->GetSourceLine(), 301);
  // The failed insertion must not cost the user the saved picture.
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace picodex::exif
