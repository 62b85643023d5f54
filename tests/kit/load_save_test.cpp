// Loading from and saving to files: UTF-16 names, recognition by content, and files
// that are never left damaged by a failed save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kit/kit.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

TEST(LoadSave, RoundTripsThroughANonAsciiFileName) {
  const std::string dir = testing::FreshTempDir("load_save_unicode");
  Image source = testing::MakeColourImage(5, 3);
  // U+1F600 lies outside the 16-bit range, so this literal stores it as a surrogate pair, and the
  // conversion has to join the two units into one character. ToU16 widens byte by byte, which
  // suits only an ASCII directory name, so the accented part is spelled as a UTF-16 literal.
  std::u16string path = testing::ToU16(dir) + u"/\u00e9t\u00e9-\U0001F600.tga";
  ASSERT_TRUE(Save(source, path, Format::kTarga));
  EXPECT_TRUE(std::filesystem::exists(dir + "/\xC3\xA9t\xC3\xA9-\xF0\x9F\x98\x80.tga"));
  Image loaded;
  ASSERT_TRUE(Load(loaded, path)) << loaded.LastError();
  EXPECT_TRUE(testing::SamePixels(loaded, source));
}

TEST(LoadSave, ContentDecidesTheFormatNotTheName) {
  const std::string dir = testing::FreshTempDir("load_save_content");
  Image source = testing::MakeColourImage(4, 4);
  // PCX data under a .jpg name; Load is given no format, so trusting the extension would fail
  // here.
  ASSERT_TRUE(Save(source, testing::ToU16(dir + "/picture.jpg"), Format::kPcx));
  Image loaded;
  ASSERT_TRUE(Load(loaded, testing::ToU16(dir + "/picture.jpg"))) << loaded.LastError();
  EXPECT_TRUE(testing::SamePixels(loaded, source));
}

TEST(LoadSave, MissingEmptyAndUnnamedFilesFail) {
  const std::string dir = testing::FreshTempDir("load_save_missing");
  Image image;
  EXPECT_FALSE(Load(image, testing::ToU16(dir + "/absent.bmp")));
  // Unlike the absent file, this one exists but holds no bytes, and it must give the same message
  // as unrecognised content.
  WriteFileBytes(dir + "/empty.bmp", {});
  EXPECT_FALSE(Load(image, testing::ToU16(dir + "/empty.bmp")));
  EXPECT_EQ(image.LastError(), "Decode: Unknown or wrong format");
  EXPECT_FALSE(Load(image, u""));
  EXPECT_FALSE(Load(image, testing::ToU16(dir)));  // a folder
  // A high surrogate followed by a plain letter is not valid UTF-16 and has no UTF-8 form.
  EXPECT_FALSE(Load(image, std::u16string(u"bad\xD800name")));
}

TEST(LoadSave, SaveIntoAMissingFolderFailsAndCreatesNothing) {
  const std::string dir = testing::FreshTempDir("load_save_folder");
  Image source = testing::MakeColourImage(2, 2);
  EXPECT_FALSE(Save(source, testing::ToU16(dir + "/no/such/folder/x.bmp"), Format::kBmp));
  // Checks the topmost missing folder, so even a partly created path would show.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
}

TEST(LoadSave, SaveReplacesAnExistingFile) {
  const std::string dir = testing::FreshTempDir("load_save_replace");
  const std::string path = dir + "/x.bmp";
  // Far longer than the new bitmap, whose two rows take 8 bytes each with padding, so a save that
  // overwrote without truncating would leave old bytes at the end.
  WriteFileBytes(path, std::vector<uint8_t>(100000, 0xAB));
  Image source = testing::MakeColourImage(2, 2);
  ASSERT_TRUE(Save(source, testing::ToU16(path), Format::kBmp));
  std::vector<uint8_t> expected;
  std::string error;
  ASSERT_TRUE(Encode(source, Format::kBmp, expected, error));
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(LoadSave, AFailedEncodingLeavesTheExistingFileAlone) {
  const std::string dir = testing::FreshTempDir("load_save_failed");
  const std::string path = dir + "/x.tga";
  const std::vector<uint8_t> original(1000, 0x5A);
  WriteFileBytes(path, original);
  Image too_wide;
  // The width field has 16 bits, so 65535 is the most it holds; Create accepts 70000, which leaves
  // the refusal to Save.
  ASSERT_TRUE(too_wide.Create(70000, 1, 24));  // wider than a Targa header can say
  EXPECT_FALSE(Save(too_wide, testing::ToU16(path), Format::kTarga));
  EXPECT_FALSE(too_wide.LastError().empty());
  Image empty;
  EXPECT_FALSE(Save(empty, testing::ToU16(path), Format::kBmp));
  // One comparison after both failed saves covers the unencodable picture and the one that was
  // never created.
  EXPECT_EQ(ReadFileBytes(path), original);
}

TEST(LoadSave, NamedFormatUsesOnlyThatDecoder) {
  Image source = testing::MakeColourImage(3, 3);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(Encode(source, Format::kBmp, bytes, error));
  Image image;
  // This load must come first: it puts in place the picture that the failed load below has to
  // keep.
  EXPECT_TRUE(LoadFromMemory(image, bytes, Format::kBmp));
  EXPECT_FALSE(LoadFromMemory(image, bytes, Format::kPcx));
  EXPECT_TRUE(image.IsValid());  // the failed load kept the earlier picture
  EXPECT_FALSE(image.LastError().empty());
}

}  // namespace
}  // namespace picodex::kit
