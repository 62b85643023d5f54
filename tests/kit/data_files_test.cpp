// The checked-in sample files (also the fuzzers' seeds): the good ones are recognised
// by content, the broken ones refused; two hand-made run-length bitmaps decode to
// the indices their codes spell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

const std::filesystem::path kData = std::filesystem::path(PICODEX_SOURCE_DIR) / "tests" / "data";

TEST(DataFiles, SamplesOfOurFormatsAreRecognisedByContent) {
  size_t count = 0;
  for (const char* folder : {"bmp", "ico", "pcx", "tga", "ras", "pnm", "pgx", "wbmp"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kData / folder)) {
      Image image;
      EXPECT_TRUE(Load(image, testing::ToU16(entry.path().string()))) << entry.path() << ": " << image.LastError();
      ++count;
    }
  }
  EXPECT_GT(count, 20u);
}

TEST(DataFiles, BrokenSamplesAreRefused) {
  for (const auto& entry : std::filesystem::directory_iterator(kData / "malformed")) {
    Image image;
    EXPECT_FALSE(Load(image, testing::ToU16(entry.path().string()))) << entry.path();
    EXPECT_EQ(image.LastError(), "Decode: Unknown or wrong format") << entry.path();
  }
}

void ExpectIndices(const Image& image, const std::vector<std::vector<uint32_t>>& stored_rows) {
  for (uint32_t y = 0; y < stored_rows.size(); ++y) {
    for (uint32_t x = 0; x < stored_rows[y].size(); ++x) {
      EXPECT_EQ(image.GetPixelIndex(x, y), stored_rows[y][x]) << x << ", stored row " << y;
    }
  }
}

TEST(DataFiles, RunLengthCodesDecodeToTheirIndices) {
  Image rle4, rle8;
  ASSERT_TRUE(DecodeBmp(testing::ReadFileBytes((kData / "bmp/palette4-rle4-absolute.bmp").string()), rle4, {}));
  // Run of 4 alternating 1 and 2; end of line; 3 literal nibbles a b c; end.
  ExpectIndices(rle4, {{1, 2, 1, 2}, {10, 11, 12, 0}});
  ASSERT_TRUE(DecodeBmp(testing::ReadFileBytes((kData / "bmp/palette8-rle8-delta.bmp").string()), rle8, {}));
  // Run of two 5s; move right 1 and up 1; one 7; end of line; literal 9 8 7; end.
  ExpectIndices(rle8, {{5, 5, 0, 0}, {0, 0, 0, 7}, {9, 8, 7, 0}});
}

}  // namespace
}  // namespace picodex::kit
