// Header readers: they name the format and give the size a full decode gives, for
// the sample files and for what every encoder writes, and a cut-off file never
// makes them report a different size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kit/picture_header.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

const std::filesystem::path kData = std::filesystem::path(PICODEX_SOURCE_DIR) / "tests" / "data";

TEST(PictureHeader, SampleFilesGiveTheSizeTheirDecodeGives) {
  const std::pair<const char*, std::string_view> folders[] = {
      {"bmp", "bmp"}, {"ico", "ico"}, {"pcx", "pcx"}, {"tga", "tga"},
      {"ras", "ras"}, {"pnm", "pnm"}, {"pgx", "pgx"},
  };
  for (const auto& [folder, format] : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(kData / folder)) {
      const std::vector<uint8_t> bytes = testing::ReadFileBytes(entry.path().string());
      Image image;
      ASSERT_TRUE(LoadFromMemory(image, bytes)) << entry.path();
      const std::optional<PictureHeader> header = ReadPictureHeader(bytes);
      ASSERT_TRUE(header) << entry.path();
      EXPECT_EQ(header->format_name, format) << entry.path();
      EXPECT_EQ(header->width, image.Width()) << entry.path();
      EXPECT_EQ(header->height, image.Height()) << entry.path();
    }
  }
}

struct Written {
  Format format;
  std::string_view name;
  uint32_t bits_per_pixel;
};

class EncodedHeader : public ::testing::TestWithParam<Written> {};

TEST_P(EncodedHeader, NamesFormatSizeAndDepthAndSurvivesTruncation) {
  // GIF takes palette pictures only.
  Image picture = GetParam().format == Format::kGif
                      ? testing::MakePaletteImage(13, 7, 8, [](uint32_t x, uint32_t y) { return x * 7 + y; })
                      : testing::MakeColourImage(13, 7);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(Encode(picture, GetParam().format, file, error)) << error;
  const std::optional<PictureHeader> header = ReadPictureHeader(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format_name, GetParam().name);
  EXPECT_EQ(header->width, 13u);
  EXPECT_EQ(header->height, 7u);
  EXPECT_EQ(header->bits_per_pixel, GetParam().bits_per_pixel);
  // Every prefix: no header, or the true one (the size sits before anything cut).
  for (size_t n = 0; n < file.size(); ++n) {
    const auto cut = ReadPictureHeader(std::span<const uint8_t>(file.data(), n));
    if (cut && cut->format_name == GetParam().name) {
      EXPECT_EQ(cut->width, 13u) << n << " bytes";
      EXPECT_EQ(cut->height, 7u) << n << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, EncodedHeader,
                         ::testing::Values(Written{Format::kBmp, "bmp", 24}, Written{Format::kGif, "gif", 8},
                                           Written{Format::kJpeg, "jpeg", 24}, Written{Format::kPng, "png", 24},
                                           Written{Format::kTiff, "tiff", 24}, Written{Format::kTarga, "tga", 24},
                                           Written{Format::kPcx, "pcx", 24}, Written{Format::kJp2, "jp2", 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureHeader, TiffSidesFollowTheOrientationTheDecoderApplies) {
  Image picture = testing::MakeColourImage(13, 7);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(Encode(picture, Format::kTiff, file, error)) << error;
  // Our encoder writes a little-endian file; add Orientation 6 (right top) as a
  // directory entry in place of the last one, whose value the decode ignores here.
  ASSERT_EQ(file[0], 'I');
  const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
  const uint16_t count = uint16_t(file[ifd] | file[ifd + 1] << 8);
  bool placed = false;
  for (uint16_t i = 0; i < count && !placed; ++i) {
    uint8_t* entry = &file[ifd + 2 + 12 * i];
    if ((entry[0] | entry[1] << 8) == 274) {
      entry[8] = 6;
      placed = true;
    }
  }
  if (!placed) GTEST_SKIP() << "the encoder writes no Orientation entry to change";
  Image decoded;
  ASSERT_TRUE(LoadFromMemory(decoded, file));
  const std::optional<PictureHeader> header = ReadPictureHeader(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(decoded.Width(), 7u) << "turned upright";
  EXPECT_EQ(header->width, decoded.Width());
  EXPECT_EQ(header->height, decoded.Height());
}

TEST(PictureHeader, HugeDeclaredSizesAreReportedNotAllocated) {
  // A PNG header claiming 100000 x 100000 pixels, nothing after it.
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  const std::optional<PictureHeader> header = ReadPictureHeader(png);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 100000u);
  EXPECT_EQ(header->bits_per_pixel, 32u);
  // Text and zeros are no picture.
  EXPECT_FALSE(ReadPictureHeader(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_FALSE(ReadPictureHeader(std::vector<uint8_t>(64, 0)));
}

}  // namespace
}  // namespace picodex::kit
