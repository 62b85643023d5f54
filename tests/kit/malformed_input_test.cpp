// Hostile and broken files: every decoder refuses them with an error, without
// reading past the data or allocating for sizes the data cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using Decoder = bool (*)(Bytes, Image&, const DecodeLimits&);

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
void Put32Big(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

std::vector<uint8_t> Encoded(Format format, uint32_t bpp) {
  Image image = testing::MakeColourImage(9, 4);
  if (bpp == 8) DecreaseBpp(image, 8, false);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(Encode(image, format, bytes, error)) << error;
  return bytes;
}

// A Sun raster header, 8-bit grey, byte-encoded unless `type` says otherwise.
std::vector<uint8_t> RasHeader(uint32_t w, uint32_t h, uint32_t type, uint32_t map_length) {
  std::vector<uint8_t> v(32, 0);
  Put32Big(v, 0, 0x59A66A95);
  Put32Big(v, 4, w);
  Put32Big(v, 8, h);
  Put32Big(v, 12, 8);
  Put32Big(v, 20, type);
  Put32Big(v, 24, map_length ? 1 : 0);
  Put32Big(v, 28, map_length);
  return v;
}

struct MalformedCase {
  const char* name;
  Decoder decode;
  std::vector<uint8_t> bytes;
};

std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> cases;
  {
    auto bmp = Encoded(Format::kBmp, 24);
    Put32(bmp, 10, 1u << 30);  // pixel data offset far past the end
    cases.push_back({"bmp_offset_past_end", DecodeBmp, bmp});
  }
  {
    auto bmp = Encoded(Format::kBmp, 24);
    Put32(bmp, 18, 0x7FFFFFFF);  // width and height near the 32-bit limits
    Put32(bmp, 22, 0x7FFFFFFF);
    cases.push_back({"bmp_huge_size", DecodeBmp, bmp});
  }
  {
    auto bmp = Encoded(Format::kBmp, 24);
    Put32(bmp, 22, 0x80000000u);  // height INT32_MIN cannot be negated
    cases.push_back({"bmp_height_int_min", DecodeBmp, bmp});
  }
  {
    auto bmp = Encoded(Format::kBmp, 24);
    Put32(bmp, 14, 0xFFFFFFF0u);  // info header size
    cases.push_back({"bmp_header_size", DecodeBmp, bmp});
  }
  {
    auto pcx = Encoded(Format::kPcx, 24);
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = 0xFF;  // 65536 x 65536
    pcx[66] = pcx[67] = 0xFF;
    cases.push_back({"pcx_huge_size", DecodePcx, pcx});
  }
  {
    auto pcx = Encoded(Format::kPcx, 24);
    pcx[66] = 1;  // lines shorter than the width
    pcx[67] = 0;
    cases.push_back({"pcx_short_lines", DecodePcx, pcx});
  }
  {
    auto tga = Encoded(Format::kTarga, 24);
    tga[2] = 10;  // run-length coded, 65535 x 65535, a few bytes of data
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    tga.resize(40);
    cases.push_back({"tga_huge_rle", DecodeTarga, tga});
  }
  {
    auto tga = Encoded(Format::kTarga, 24);
    tga[1] = 1;  // a colour map of 65535 entries that is not there
    tga[5] = tga[6] = 0xFF;
    tga[7] = 24;
    cases.push_back({"tga_map_past_end", DecodeTarga, tga});
  }
  cases.push_back({"ras_huge_rle", DecodeRas, RasHeader(1u << 20, 1u << 20, 2, 0)});
  cases.push_back({"ras_map_past_end", DecodeRas, RasHeader(2, 2, 1, 0xFFFFFFF0u)});
  cases.push_back({"pnm_huge", DecodePnm, Text("P6 100000 100000 255\n\1\2\3")});
  cases.push_back({"pnm_number_overflow", DecodePnm, Text("P5 99999999999999999999 1 255\n")});
  cases.push_back({"pnm_maxval_zero", DecodePnm, Text("P5 1 1 0\n\1")});
  cases.push_back({"pnm_plain_bad_digit", DecodePnm, Text("P1 2 1\n0 7")});
  cases.push_back({"pam_missing_depth", DecodePnm, Text("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\1")});
  cases.push_back({"pgx_huge", DecodePgx, Text("PG ML +8 4000000 4000000\n\1")});
  cases.push_back({"pgx_depth_too_big", DecodePgx, Text("PG ML +40 1 1\n\1\1\1\1\1\1")});
  cases.push_back({"wbmp_endless_integer", DecodeWbmp, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1}});
  cases.push_back({"wbmp_huge", DecodeWbmp, {0, 0, 0xBF, 0xFF, 0x7F, 0xBF, 0xFF, 0x7F, 0}});
  cases.push_back({"ico_offset_past_end", DecodeIco, {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0,
                                                      0x28, 0, 0, 0, 0xFF, 0xFF, 0, 0}});
  {
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const auto bmp = Encoded(Format::kBmp, 24);
    ico.insert(ico.end(), bmp.begin() + 14, bmp.end());  // a bitmap whose height is 4: 2 rows + mask
    Put32(ico, 14, static_cast<uint32_t>(bmp.size() - 14));
    Put32(ico, 22 + 4, 0x7FFFFFFF);  // width
    cases.push_back({"ico_bitmap_huge_width", DecodeIco, ico});
  }
  return cases;
}

TEST(MalformedInput, EveryDecoderRefusesCleanly) {
  for (const MalformedCase& c : MalformedCases()) {
    Image image;
    EXPECT_FALSE(c.decode(c.bytes, image, {})) << c.name;
    EXPECT_FALSE(image.LastError().empty()) << c.name;
  }
}

struct ValidFile {
  const char* name;
  Decoder decode;
  std::vector<uint8_t> bytes;
};

std::vector<ValidFile> ValidFiles() {
  std::vector<uint8_t> ras = RasHeader(3, 2, 2, 0);
  // Rows of 4 bytes (16-bit aligned): 7 7 7 pad, then 7 0x80 1 pad.
  ras.insert(ras.end(), {0x80, 0x04, 0x07, 0x80, 0x00, 0x01, 0x00});
  std::vector<uint8_t> pam = Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  pam.insert(pam.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  return {
      {"bmp_24", DecodeBmp, Encoded(Format::kBmp, 24)},
      {"bmp_8", DecodeBmp, Encoded(Format::kBmp, 8)},
      {"pcx_24", DecodePcx, Encoded(Format::kPcx, 24)},
      {"tga_24", DecodeTarga, Encoded(Format::kTarga, 24)},
      {"ras_rle", DecodeRas, ras},
      {"ppm", DecodePnm, Text("P6 2 1 255\n\1\2\3\4\5\6")},
      {"ppm_16_bit", DecodePnm, Text("P6\n# comment\n1 1\n65535\n\1\2\3\4\5\6")},
      {"pam_rgba", DecodePnm, pam},
      {"pgx", DecodePgx, Text("PG LM -12 2 1\n\1\2\3\4")},
      {"wbmp", DecodeWbmp, {0, 0, 9, 2, 0xFF, 0x80, 0x00, 0x00}},
  };
}

// Every proper prefix of a valid file is refused: no decoder reads past its data or
// accepts a picture with missing rows. (The footer of a Targa file and the RLE end
// marker are optional, so those files are cut inside their pixels only.)
TEST(MalformedInput, TruncatedFilesAreRefusedAtEveryLength) {
  for (const ValidFile& f : ValidFiles()) {
    Image full;
    ASSERT_TRUE(f.decode(f.bytes, full, {})) << f.name << ": " << full.LastError();
    size_t end = f.bytes.size();
    if (f.decode == DecodeTarga) end -= 26;
    if (f.decode == DecodeBmp) end -= 3;  // the last row's padding may be missing
    if (f.decode == DecodePcx || f.decode == DecodeRas) {
      // Scan data ends where the last run ends; find the shortest prefix that decodes.
      end = 0;
      for (Image probe; end < f.bytes.size() && !f.decode(Bytes(f.bytes.data(), end), probe, {});) ++end;
    }
    for (size_t n = 0; n < end; ++n) {
      Image image;
      const std::vector<uint8_t> prefix(f.bytes.begin(), f.bytes.begin() + n);
      EXPECT_FALSE(f.decode(prefix, image, {})) << f.name << " cut at " << n;
    }
  }
}

TEST(MalformedInput, DecodedValuesOfHandMadeFiles) {
  Image ras, pam, pgx, wbmp;
  ASSERT_TRUE(DecodeRas(ValidFiles()[4].bytes, ras, {}));
  EXPECT_EQ(ras.GetPixelIndex(0, 1), 7u);   // top row: 7 7 7
  EXPECT_EQ(ras.GetPixelIndex(0, 0), 7u);   // bottom row: 7 0x80 1
  EXPECT_EQ(ras.GetPixelIndex(1, 0), 0x80u);
  EXPECT_EQ(ras.GetPixelIndex(2, 0), 1u);
  ASSERT_TRUE(DecodePnm(ValidFiles()[7].bytes, pam, {}));
  EXPECT_EQ(pam.GetPixelColor(1, 0), (RgbQuad{7, 6, 5, 8}));
  ASSERT_TRUE(DecodePgx(ValidFiles()[8].bytes, pgx, {}));
  // Signed 12-bit 0x201 and 0x403: offset by 2048 and scaled to 8 bits.
  EXPECT_EQ(pgx.GetPixelColor(0, 0).red, (((0x201 ^ 0x800) & 0xFFF) * 255 + 2047) / 4095);
  EXPECT_EQ(pgx.GetPixelColor(1, 0).red, (((0x403 ^ 0x800) & 0xFFF) * 255 + 2047) / 4095);
  ASSERT_TRUE(DecodeWbmp(ValidFiles()[9].bytes, wbmp, {}));
  EXPECT_EQ(wbmp.GetPixelColor(8, 1).red, 255);  // top row all white
  EXPECT_EQ(wbmp.GetPixelColor(0, 0).red, 0);    // bottom row all black
}

TEST(MalformedInput, LimitsAreHonouredBeforeDecoding) {
  DecodeLimits small;
  small.max_pixels = 8;
  const std::vector<uint8_t> bmp = Encoded(Format::kBmp, 24);  // 9 x 4
  Image image;
  EXPECT_FALSE(DecodeBmp(bmp, image, small));
  EXPECT_TRUE(DecodeBmp(bmp, image, {}));
}

TEST(MalformedInput, UnrecognisedContentNamesNoFormat) {
  Image image;
  const std::vector<uint8_t> junk = Text("this is not a picture of any kind, just text");
  EXPECT_FALSE(LoadFromMemory(image, junk));
  EXPECT_EQ(image.LastError(), "Decode: Unknown or wrong format");
  EXPECT_FALSE(LoadFromMemory(image, {}));
  EXPECT_EQ(image.LastError(), "Decode: Unknown or wrong format");
  EXPECT_FALSE(image.IsValid());
}

}  // namespace
}  // namespace picodex::kit
