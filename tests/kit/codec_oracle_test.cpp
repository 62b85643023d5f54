// Files written by an independent tool decode to what that tool itself decodes: the
// tool converts each file to a portable arbitrary map, which our PNM decoder reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::ReadFileBytes;
using testing::SamePixels;

using testing::kConvert;

// Source pictures the tool draws itself, small and with odd sizes.
constexpr const char* kColour = "-size 37x23 -seed 4 plasma:";
// The second picture is a vertical white-to-black gradient whose brightness becomes the alpha of
// the first, so alpha falls from opaque at the top to transparent at the bottom. Turning alpha off
// first makes copy_opacity take brightness rather than an alpha channel. The doubled backslashes
// leave one in the command, which a shell needs to pass a plain parenthesis on.
constexpr const char* kAlpha =
    "-size 31x17 -seed 5 plasma: \\( -size 31x17 gradient:white-black \\) -alpha off "
    "-compose copy_opacity -composite";

// One command line in parts: the test joins source, depth, options and output in that order. The
// name also becomes the test's suffix and is passed on for its directory, so it must be unique and
// use only letters, digits and underscores.
struct OracleCase {
  const char* name;
  const char* source;   // drawing arguments
  const char* options;  // writer options
  const char* output;   // coder prefix and extension, e.g. "bmp3:file.bmp"
  bool alpha;           // compare alpha too
  // Rows that leave this out demand exact equality.
  int tolerance = 0;    // rounding of samples wider than 8 bits may differ by one
};

// The coder prefix chooses the writer where the extension cannot: bmp2, bmp3 and bmp all write
// x.bmp.
const OracleCase kOracleCases[] = {
    {"bmp_24", kColour, "", "bmp3:x.bmp", false},
    {"bmp_8_palette", kColour, "-colors 200 -type Palette", "bmp3:x.bmp", false},
    {"bmp_4_palette", kColour, "-colors 12 -type Palette", "bmp3:x.bmp", false},
    {"bmp_1_bilevel", kColour, "-type Bilevel", "bmp3:x.bmp", false},
    {"bmp_rle8", kColour, "-colors 60 -type Palette -compress RLE", "bmp3:x.bmp", false},
    {"bmp_os2", kColour, "-colors 100 -type Palette", "bmp2:x.bmp", false},
    {"bmp_v5_alpha", kAlpha, "", "bmp:x.bmp", true},
    {"bmp_rgb565", kColour, "-define bmp:subtype=RGB565", "bmp:x.bmp", false, 1},
    {"tga_24", kColour, "", "tga:x.tga", false},
    {"tga_rle", kColour, "-compress RLE", "tga:x.tga", false},
    {"tga_32_alpha", kAlpha, "", "tga:x.tga", true},
    {"tga_colour_mapped", kColour, "-colors 50 -type Palette", "tga:x.tga", false},
    {"tga_grey", kColour, "-colorspace Gray -type Grayscale", "tga:x.tga", false},
    {"pcx_24", kColour, "", "pcx:x.pcx", false},
    {"pcx_8_palette", kColour, "-colors 77 -type Palette", "pcx:x.pcx", false},
    {"pcx_1_bilevel", kColour, "-type Bilevel", "pcx:x.pcx", false},
    {"pcx_alpha_planes", kAlpha, "", "pcx:x.pcx", true},
    {"ras_24", kColour, "", "sun:x.ras", false},
    {"ras_8_map", kColour, "-colors 90 -type Palette", "sun:x.ras", false},
    {"ras_1_bilevel", kColour, "-type Bilevel", "sun:x.ras", false},
    {"ras_rle", kColour, "-compress RLE", "sun:x.ras", false},
    {"ras_32_alpha", kAlpha, "", "sun:x.ras", true},
    {"wbmp", kColour, "-type Bilevel", "wbmp:x.wbmp", false},
    {"ico_bmp_alpha", kAlpha, "", "ico:x.ico", true},
    {"ico_palette", kColour, "-colors 16 -type Palette", "ico:x.ico", false},
    {"pbm_raw", kColour, "-type Bilevel", "pbm:x.pbm", false},
    {"pbm_plain", kColour, "-type Bilevel -compress none", "pbm:x.pbm", false},
    {"pgm_raw", kColour, "-colorspace Gray", "pgm:x.pgm", false},
    {"pgm_plain", kColour, "-colorspace Gray -compress none", "pgm:x.pgm", false},
    {"ppm_plain", kColour, "-compress none", "ppm:x.ppm", false},
    {"ppm_16_bit", kColour, "-depth 16", "ppm:x.ppm", false, 1},
    {"pam_alpha", kAlpha, "", "pam:x.pam", true},
};

class ToolWrittenFile : public ::testing::TestWithParam<OracleCase> {};

// The tool writes the file and then converts that same file to the reference, so whatever the
// format loses, such as colours cut by a palette, is missing from both sides of the comparison.
TEST_P(ToolWrittenFile, DecodesLikeTheToolReadsIt) {
  if (!testing::ToolAvailable(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const OracleCase& c = GetParam();
  const std::string dir = testing::FreshTempDir(c.name);
  const std::string output(c.output);
  // For "bmp3:x.bmp" the colon is at 4, so the file is "x.bmp" and the coder "bmp3:", colon kept
  // for the command. Without a colon, npos + 1 wraps to 0, giving the whole string as file and an
  // empty coder.
  const std::string file = dir + "/" + output.substr(output.find(':') + 1);
  const std::string coder = output.substr(0, output.find(':') + 1);
  // Samples are held to 8 bits unless the case sets its own depth, as ppm_16_bit does; a second
  // -depth here would compete with it.
  const std::string depth = std::string(c.options).find("-depth") == std::string::npos ? " -depth 8" : "";
  // A failed write skips the case, since it says nothing about our decoder; a failed conversion of
  // the written file below is a test failure.
  if (!testing::RunQuietly(std::string(kConvert) + " " + c.source + depth + " " + c.options + " " + coder + file)) {
    GTEST_SKIP() << "this ImageMagick cannot write " << c.name;
  }
  // PAM can hold alpha, so one reference format serves the cases with and without it.
  const std::string reference = dir + "/reference.pam";
  // The tool keeps a Targa file's rows in file order and only notes the origin;
  // -auto-orient applies it, as the file format defines.
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " " + file + "[0] -auto-orient -depth 8 pam:" + reference));

  Image decoded, expected;
  // Load gets only the path, so recognising the format is tested along with decoding it.
  ASSERT_TRUE(Load(decoded, testing::ToU16(file))) << decoded.LastError();
  ASSERT_TRUE(DecodePnm(ReadFileBytes(reference), expected, {})) << expected.LastError();
  EXPECT_TRUE(SamePixels(decoded, expected, c.alpha, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, ToolWrittenFile, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Large icons carry a PNG instead of a bitmap; the icon decoder hands it on.
TEST(ToolWrittenIcon, WithPngInsideDecodesThroughThePngDecoder) {
  if (!testing::ToolAvailable(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = testing::FreshTempDir("ico_png");
  const std::string file = dir + "/x.ico", png = dir + "/x.png", reference = dir + "/reference.pam";
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " -size 256x256 -seed 2 plasma: -depth 8 ico:" + file));
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " -size 4x4 xc:red png:" + png));
  // Decoding a tiny PNG first separates a build without a PNG decoder, which skips, from a failure
  // inside the icon path.
  Image probe;
  if (!DecodePng(ReadFileBytes(png), probe, {})) GTEST_SKIP() << "the PNG decoder is not available";
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  // The icon header takes 6 bytes and its first directory entry 16, so the reads up to byte 21 are
  // in range.
  ASSERT_GT(bytes.size(), 30u);
  // The image offset is the last field of the first entry, at 6 + 12 = 18, little-endian. The top
  // byte is widened to unsigned before the shift so that it cannot reach a sign bit.
  const uint32_t offset = bytes[18] | (bytes[19] << 8) | (bytes[20] << 16) | (uint32_t(bytes[21]) << 24);
  ASSERT_LT(offset + 4, bytes.size());
  // A PNG starts with a non-letter byte followed by these three letters, hence the comparison from
  // offset + 1.
  if (bytes[offset + 1] != 'P' || bytes[offset + 2] != 'N' || bytes[offset + 3] != 'G') {
    GTEST_SKIP() << "this ImageMagick writes large icons as bitmaps";
  }
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " " + file + "[0] -depth 8 pam:" + reference));
  Image decoded, expected;
  ASSERT_TRUE(DecodeIco(bytes, decoded, {})) << decoded.LastError();
  ASSERT_TRUE(DecodePnm(ReadFileBytes(reference), expected, {}));
  EXPECT_TRUE(SamePixels(decoded, expected, true));
}

// Our encoders' files read by the tool: the other direction of the same check.
struct EncoderCase {
  const char* name;
  Format format;
  // The tool is given no coder prefix when it reads our file, so the extension matters, above all
  // for Targa, which has no signature at its start.
  const char* extension;
};

const EncoderCase kEncoderCases[] = {
    {"bmp", Format::kBmp, "bmp"}, {"pcx", Format::kPcx, "pcx"}, {"tga", Format::kTarga, "tga"}};

class OurFileReadByTool : public ::testing::TestWithParam<EncoderCase> {};

// The tool's reading is compared with the picture in memory, not with our own decoding, so a
// mistake shared by encoder and decoder cannot cancel out.
TEST_P(OurFileReadByTool, MatchesThePicture) {
  if (!testing::ToolAvailable(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const EncoderCase& c = GetParam();
  const std::string dir = testing::FreshTempDir(std::string("ours_") + c.name);
  const std::string file = dir + "/ours." + c.extension, reference = dir + "/reference.pam";
  // A width of 27 gives 81 bytes of colour per row, which BMP must pad to 84.
  Image source = testing::MakeColourImage(27, 13, 9);
  ASSERT_TRUE(Save(source, testing::ToU16(file), c.format));
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " " + file + " -auto-orient -depth 8 pam:" + reference));
  Image expected;
  ASSERT_TRUE(DecodePnm(ReadFileBytes(reference), expected, {})) << expected.LastError();
  EXPECT_TRUE(SamePixels(expected, source));
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, OurFileReadByTool, ::testing::ValuesIn(kEncoderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit
