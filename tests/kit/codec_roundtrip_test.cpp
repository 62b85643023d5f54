// Our encoders read back by our decoders, exactly, at every depth they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::MakeColourImage;
using testing::SamePixels;

Image MakePaletteImage(uint32_t w, uint32_t h, uint32_t bpp) {
  return testing::MakePaletteImage(w, h, bpp, [](uint32_t x, uint32_t y) { return x * 5 + y * 3; });
}

struct RoundTripCase {
  const char* name;
  Format format;
  uint32_t bpp;  // of the source picture
  bool alpha;
  uint32_t decoded_bpp;
};

const RoundTripCase kRoundTrips[] = {
    {"bmp_24", Format::kBmp, 24, false, 24},   {"bmp_32_alpha", Format::kBmp, 24, true, 24},
    {"bmp_8", Format::kBmp, 8, false, 8},      {"bmp_4", Format::kBmp, 4, false, 4},
    {"bmp_1", Format::kBmp, 1, false, 1},      {"pcx_24", Format::kPcx, 24, false, 24},
    {"pcx_from_8", Format::kPcx, 8, false, 24}, {"tga_24", Format::kTarga, 24, false, 24},
    {"tga_from_4", Format::kTarga, 4, false, 24},
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncoded) {
  const RoundTripCase& c = GetParam();
  // Odd widths exercise row padding; 130 exceeds a PCX run of 63.
  for (const uint32_t w : {1u, 7u, 130u}) {
    Image source = c.bpp == 24 ? MakeColourImage(w, 5, w) : MakePaletteImage(w, 5, c.bpp);
    if (c.alpha) {
      source.AlphaCreate();
      for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < w; ++x) source.AlphaRow(y)[x] = uint8_t(x * 11 + y + 1);
      }
    }
    source.SetXDpi(300);
    source.SetYDpi(150);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Encode(source, c.format, bytes, error)) << error;
    Image decoded;
    ASSERT_TRUE(LoadFromMemory(decoded, bytes, Format::kUnknown)) << decoded.LastError();
    EXPECT_EQ(decoded.Bpp(), c.decoded_bpp);
    EXPECT_EQ(decoded.HasAlpha(), c.alpha);
    EXPECT_TRUE(SamePixels(decoded, source, c.alpha)) << "width " << w;
    if (c.format != Format::kTarga) {  // Targa stores no resolution
      EXPECT_EQ(decoded.XDpi(), 300);
      EXPECT_EQ(decoded.YDpi(), 150);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpEncoder, WritesThirtyTwoBitsWithAlphaAndKeepsZeroAlphaBytes) {
  Image image = MakeColourImage(2, 1);
  image.AlphaCreate(0);
  image.SetXDpi(72);
  image.SetYDpi(72);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeBmp(image, bytes, error));
  ASSERT_EQ(bytes.size(), 14u + 40u + 8u);
  EXPECT_EQ(bytes[28], 32);                    // bits per pixel
  EXPECT_EQ(bytes[38] | (bytes[39] << 8), 2835);  // 72 dpi in pixels per metre
  EXPECT_EQ(bytes[54], image.Row(0)[0]);       // blue, green, red, alpha
  EXPECT_EQ(bytes[56], image.Row(0)[2]);
  EXPECT_EQ(bytes[57], 0);
  EXPECT_EQ(bytes[61], 0);
}

// The component count of a JPEG's frame header (0 when there is none).
int JpegComponents(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return jpeg[i + 9];
  }
  return 0;
}

TEST(JpegEncoder, WritesOneComponentForGreyPicturesOfAnyDepth) {
  const Image grey24 = testing::MakeUniformImage(40, 9, 77, 77, 77);
  Image tinted = grey24;
  tinted.Row(8)[39 * 3 + 2] = 78;  // one red sample off grey, in the last pixel
  Image palette;
  ASSERT_TRUE(palette.Create(40, 9, 8));  // grey ramp palette
  for (uint32_t y = 0; y < 9; ++y) std::fill_n(palette.Row(y), 40, uint8_t{77});
  struct Case {
    const char* name;
    const Image* image;
    int components;
  };
  for (const Case& c : {Case{"grey 24-bit", &grey24, 1}, Case{"one tinted pixel", &tinted, 3},
                        Case{"grey palette", &palette, 1}}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeJpeg(*c.image, bytes, error)) << c.name;
    EXPECT_EQ(JpegComponents(bytes), c.components) << c.name;
    Image back;
    ASSERT_TRUE(DecodeJpeg(bytes, back, {})) << c.name;
    const RgbQuad corner = back.GetPixelColor(0, 0);
    EXPECT_NEAR(corner.red, 77, 2) << c.name;
    EXPECT_NEAR(corner.blue, 77, 2) << c.name;
  }
}

// Baseline files carry the standard Huffman tables (the first is the luminance DC
// table of the JPEG standard), not tables counted from the picture; progressive
// files always get their own.
TEST(JpegEncoder, BaselineFilesCarryTheStandardTables) {
  const uint8_t standard_dc_counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  Image image = MakeColourImage(64, 48);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    image.SetCodecOption(progressive ? kJpegCodecProgressive : 0, Format::kJpeg);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeJpeg(image, bytes, error)) << error;
    const uint8_t marker[] = {0xFF, 0xC4};  // define Huffman table
    const auto dht = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_LT(dht + 21, bytes.end());
    // Marker, length, table class and number, then 16 counts.
    EXPECT_EQ(std::equal(dht + 5, dht + 21, standard_dc_counts), !progressive);
  }
}

TEST(PcxEncoder, WritesThreeRunLengthPlanesAndResolution) {
  Image image = testing::MakeUniformImage(100, 2, 1, 2, 3);
  image.SetXDpi(96);
  image.SetYDpi(96);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodePcx(image, bytes, error));
  EXPECT_EQ(bytes[3], 8);
  EXPECT_EQ(bytes[65], 3);
  EXPECT_EQ(bytes[12], 96);
  // Each plane line of 100 equal bytes is two runs (63 + 37): 4 bytes, 6 lines.
  EXPECT_EQ(bytes.size(), 128u + 6 * 4);
}

}  // namespace
}  // namespace picodex::kit
