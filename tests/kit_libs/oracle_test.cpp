// Independent tools as oracles: our files read by ImageMagick, libtiff's tiffinfo
// and OpenJPEG's opj_decompress; files written by ImageMagick, cjpeg, tiffcp and
// opj_compress read by our decoders and compared with the tool's own decoding.
// Each test skips when its tool is not installed.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/codecs.h"
#include "tests/kit_libs/test_images.h"

namespace picodex::kit::test {
namespace {

// These paths serve both as the installation check and as the start of the command line, so the
// program that was checked is the one that runs.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kTiffInfo = "/usr/bin/tiffinfo";
constexpr const char* kOpjDecompress = "/usr/bin/opj_decompress";

using EncodeFn = bool (*)(const Image&, std::vector<uint8_t>&, std::string&);
using DecodeFn = bool (*)(Bytes, Image&, const DecodeLimits&);

// --- our files, their decoders ------------------------------------------------------

struct OurFileCase {
  // The name becomes part of the test name, so it must be unique and limited to letters, digits
  // and underscores.
  const char* name;
  const char* extension;
  EncodeFn encode;
  Format format;
  // Handed to SetCodecOption together with the format, so the same number means different things
  // in different rows. For TIFF, 1 is uncompressed, 5 is LZW and 7 is JPEG.
  uint32_t option;
  uint8_t quality;    // JPEG quality or JPEG 2000 quality
  bool palette;       // a palette picture (GIF needs one)
  bool with_alpha;
  // Used only when min_psnr is 0. The lossy rows carry 255 here, but their comparison never reads
  // it.
  int tolerance;      // per sample; JPEG decoders may round their IDCT differently
  double min_psnr;    // lossy cases: against the source picture
};

// Rows with a min_psnr of 0 demand the exact source pixels back, since their tolerance is 0 too.
// JPEG 2000 appears both ways: exact at quality 100, and at least 30 dB at quality 20.
const OurFileCase kOurFiles[] = {
    {"png_rgb", "png", EncodePng, Format::kPng, 0, 0, false, false, 0, 0},
    {"png_rgba", "png", EncodePng, Format::kPng, 0, 0, false, true, 0, 0},
    {"png_palette", "png", EncodePng, Format::kPng, 0, 0, true, false, 0, 0},
    {"tiff_none", "tif", EncodeTiff, Format::kTiff, 1, 0, false, false, 0, 0},
    {"tiff_lzw", "tif", EncodeTiff, Format::kTiff, 5, 0, false, false, 0, 0},
    {"tiff_lzw_palette", "tif", EncodeTiff, Format::kTiff, 5, 0, true, false, 0, 0},
    {"tiff_jpeg", "tif", EncodeTiff, Format::kTiff, 7, 80, false, false, 255, 28},
    {"gif_lzw", "gif", EncodeGif, Format::kGif, 0, 0, true, false, 0, 0},
    {"gif_rle", "gif", EncodeGif, Format::kGif, kGifCodecRle, 0, true, false, 0, 0},
    {"gif_transparent", "gif", EncodeGif, Format::kGif, 0, 0, true, true, 0, 0},
    {"jpeg_q85", "jpg", EncodeJpeg, Format::kJpeg, 0, 85, false, false, 255, 32},
    {"jpeg_progressive", "jpg", EncodeJpeg, Format::kJpeg, kJpegCodecProgressive, 92, false, false, 255, 34},
    {"jp2_lossless", "jp2", EncodeJp2, Format::kJp2, 0, 100, false, false, 0, 0},
    {"jp2_q20", "jp2", EncodeJp2, Format::kJp2, 0, 20, false, false, 255, 30},
};

// Builds the picture to encode. The options are set last because the alpha branch replaces the
// whole image, which would discard anything set earlier.
Image SourceFor(const OurFileCase& c) {
  Image image = c.palette ? MakePalette(97, 61, 8, 3) : MakePhoto(97, 61, 3);
  if (c.with_alpha && c.palette) {
    // A palette picture gets its alpha plane added in place, keeping its palette. Pixels 0 to 19
    // of row 10 become transparent, so the expected result has both alpha states.
    image.AlphaCreate(255);
    for (uint32_t x = 0; x < 20; ++x) image.AlphaRow(10)[x] = 0;
  } else if (c.with_alpha) {
    image = MakeWithAlpha(97, 61);
  }
  image.SetCodecOption(c.option, c.format);
  image.SetJpegQuality(c.quality);
  image.SetQuality(c.quality);
  return image;
}

// GIF keeps alpha only as on/off.
Rgba Expected(const OurFileCase& c, const Image& source) {
  Rgba rgba = ToRgba(source);
  if (c.format == Format::kGif && c.with_alpha) {
    // Alpha is every fourth byte, starting at index 3. The threshold sits at 128, so 127 becomes 0
    // and 128 becomes 255.
    for (size_t i = 3; i < rgba.pixels.size(); i += 4) rgba.pixels[i] = rgba.pixels[i] < 128 ? 0 : 255;
  }
  return rgba;
}

class OurFilesInImageMagick : public testing::TestWithParam<OurFileCase> {};

// Encodes the source, lets ImageMagick decode the file to PAM and compares that with the source
// pixels. Our own decoder takes no part, so an error shared by our encoder and decoder cannot hide
// here.
TEST_P(OurFilesInImageMagick, DecodeToTheSourcePixels) {
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  const OurFileCase& c = GetParam();
  const Image source = SourceFor(c);
  const auto dir = TestDir();
  const auto file = dir / (std::string("ours.") + c.extension);
  const auto decoded = dir / "decoded.pam";
  ASSERT_TRUE(WriteFile(file, Encode(source, c.encode)));
  // [0] picks the first frame, so one output file results even for formats that can hold several.
  // PAM can carry alpha, which PPM cannot, and -depth 8 matches the 8-bit samples of the expected
  // pixels.
  ASSERT_TRUE(RunTool(std::string(kConvert) + " " + file.string() + "[0] -depth 8 PAM:" + decoded.string()));
  const auto theirs = ReadNetpbm(decoded);
  ASSERT_TRUE(theirs);
  const Rgba expected = Expected(c, source);
  // A positive min_psnr marks a lossy row, which is judged by its overall error. Other rows are
  // compared sample by sample.
  if (c.min_psnr > 0) {
    EXPECT_GE(Psnr(expected, *theirs), c.min_psnr);
  } else {
    // An empty string means the pictures match. Any other text shows up in the failure message.
    EXPECT_EQ(CompareRgba(expected, *theirs, c.tolerance), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, OurFilesInImageMagick, testing::ValuesIn(kOurFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// One TIFF option and the two pieces of text that tiffinfo must print for the resulting file.
struct TiffTagCase {
  uint32_t option;
  bool reduce_first;  // a 1-bit picture, as the writer prepares for fax schemes
  const char* compression_scheme;
  const char* bits;
};
// Option 4 appears with a 1-bit picture and with a photo, and both must give 1 bit per sample, so
// the encoder has to reduce the photo itself. Option 0 must give LZW, just as the unknown option 9
// does.
const TiffTagCase kTiffTags[] = {
    {1, false, "Compression Scheme: None", "Bits/Sample: 8"},
    {2, true, "Compression Scheme: CCITT RLE", "Bits/Sample: 1"},
    {3, true, "Compression Scheme: CCITT Group 3", "Bits/Sample: 1"},
    {4, true, "Compression Scheme: CCITT Group 4", "Bits/Sample: 1"},
    {4, false, "Compression Scheme: CCITT Group 4", "Bits/Sample: 1"},
    {5, false, "Compression Scheme: LZW", "Bits/Sample: 8"},
    {7, false, "Compression Scheme: JPEG", "Bits/Sample: 8"},
    {0, false, "Compression Scheme: LZW", "Bits/Sample: 8"},
    {9, false, "Compression Scheme: LZW", "Bits/Sample: 8"},  // unknown option: the default
};

class TiffCompressionTags : public testing::TestWithParam<TiffTagCase> {};

// Checks the tags as an independent reader reports them. Pixels are not compared here, so a fax
// scheme that reduces a photo to 1 bit can be tested too.
TEST_P(TiffCompressionTags, TiffInfoReportsTheScheme) {
  if (!HasTool(kTiffInfo)) GTEST_SKIP() << "tiffinfo not installed";
  const TiffTagCase& c = GetParam();
  Image image = c.reduce_first ? MakeGrey(120, 40, 1) : MakePhoto(120, 40);
  image.SetCodecOption(c.option, Format::kTiff);
  const auto file = TestDir() / "tags.tif";
  ASSERT_TRUE(WriteFile(file, Encode(image, EncodeTiff)));
  const std::string info = Capture(std::string(kTiffInfo) + " " + file.string());
  EXPECT_NE(info.find(c.compression_scheme), std::string::npos) << info;
  EXPECT_NE(info.find(c.bits), std::string::npos) << info;
  // The two resolutions differ, so swapped horizontal and vertical values would fail. The 1-bit
  // picture is left out of this check.
  if (!c.reduce_first) {
    EXPECT_NE(info.find("Resolution: 300, 150 pixels/inch"), std::string::npos) << info;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffCompressionTags, testing::ValuesIn(kTiffTags),
                         [](const auto& info) {
                           // Option 4 occurs twice in the table, so the number alone would give
                           // duplicate test names. The suffix yields option4_bilevel and
                           // option4_colour.
                           return "option" + std::to_string(info.param.option) +
                                  (info.param.reduce_first ? "_bilevel" : "_colour");
                         });

// A second JPEG 2000 reader besides ImageMagick, run directly on our file.
TEST(Jp2Oracle, OpjDecompressReadsOurLosslessFileExactly) {
  if (!HasTool(kOpjDecompress)) GTEST_SKIP() << "opj_decompress not installed";
  Image image = MakePhoto(97, 61);
  // Quality 100 is the lossless setting, and the exact comparison at the end depends on it.
  image.SetQuality(100);
  const auto dir = TestDir();
  ASSERT_TRUE(WriteFile(dir / "ours.jp2", Encode(image, EncodeJp2)));
  ASSERT_TRUE(RunTool(std::string(kOpjDecompress) + " -i " + (dir / "ours.jp2").string() + " -o " +
                  (dir / "out.ppm").string()));
  const auto theirs = ReadNetpbm(dir / "out.ppm");
  ASSERT_TRUE(theirs);
  EXPECT_EQ(CompareRgba(ToRgba(image), *theirs), "");
}

// --- their files, our decoders ------------------------------------------------------

struct TheirFileCase {
  const char* name;
  // Names the program that the row depends on most. Some commands also call convert, as the tiffcp
  // rows do to make their input, so the test checks for convert in every case.
  const char* tool;     // must be installed
  // May be a chain of shell commands. Intermediate files take their names from %out, so
  // %out.src.tif becomes theirs.tif.src.tif in the test directory.
  const char* make;     // command; %in = source.ppm (or source.png with alpha), %out = the file
  const char* extension;
  DecodeFn decode;
  // Must be an empty string rather than null when unused, because the test reads its first
  // character to choose the default command.
  const char* oracle;   // command writing %dec (PAM/PPM) from %out; empty: ImageMagick
  // The largest accepted difference per sample. Most 16-bit, 12-bit and floating-point rows allow
  // 1, since reducing them to 8 bits can round either way.
  int tolerance;
  // Defaults to false, so only rows that need a source with alpha have to mention it.
  bool source_with_alpha = false;
};

// The cjpeg rows use djpeg as oracle with tolerance 0, so our decoder must reproduce its samples
// exactly. CMYK rows convert back to sRGB inside the oracle command, because the comparison is
// made in RGB.
const TheirFileCase kTheirFiles[] = {
    {"cjpeg_baseline", "/usr/bin/cjpeg", "/usr/bin/cjpeg -quality 85 -outfile %out %in", "jpg", DecodeJpeg,
     "/usr/bin/djpeg -outfile %dec %out", 0},
    {"cjpeg_progressive", "/usr/bin/cjpeg", "/usr/bin/cjpeg -progressive -outfile %out %in", "jpg", DecodeJpeg,
     "/usr/bin/djpeg -outfile %dec %out", 0},
    {"cjpeg_grey", "/usr/bin/cjpeg", "/usr/bin/cjpeg -grayscale -outfile %out %in", "jpg", DecodeJpeg,
     "/usr/bin/djpeg -outfile %dec %out", 0},
    {"convert_cmyk_jpeg", kConvert, "/usr/bin/convert %in -colorspace CMYK %out", "jpg", DecodeJpeg,
     "/usr/bin/convert %out -colorspace sRGB -depth 8 PAM:%dec", 2},
    {"png_grey", kConvert, "/usr/bin/convert %in -colorspace Gray %out", "png", DecodePng, "", 0},
    {"png_16bit", kConvert, "/usr/bin/convert %in -depth 16 PNG48:%out", "png", DecodePng, "", 1},
    {"png_interlaced", kConvert, "/usr/bin/convert %in -interlace PNG %out", "png", DecodePng, "", 0},
    {"png_palette_trns", kConvert, "/usr/bin/convert %in -colors 16 -transparent-color black -fill none "
     "-draw 'rectangle 0,0 20,20' PNG8:%out", "png", DecodePng, "", 0},
    {"png_rgba_16bit", kConvert, "/usr/bin/convert %in -depth 16 PNG64:%out", "png", DecodePng, "", 1, true},
    {"tiff_tiled", kConvert, "/usr/bin/convert %in -define tiff:tile-geometry=32x32 %out", "tif", DecodeTiff,
     "", 0},
    {"tiff_deflate", "/usr/bin/tiffcp", "/usr/bin/convert %in %out.src.tif && /usr/bin/tiffcp -c zip:p2 "
     "%out.src.tif %out", "tif", DecodeTiff, "", 0},
    {"tiff_packbits_grey16", kConvert, "/usr/bin/convert %in -colorspace Gray -depth 16 -compress RLE %out",
     "tif", DecodeTiff, "", 1},
    {"tiff_jpeg_ycbcr", "/usr/bin/tiffcp", "/usr/bin/convert %in %out.src.tif && /usr/bin/tiffcp -c jpeg:75 -r 16 "
     "%out.src.tif %out", "tif", DecodeTiff, "", 3},
    {"tiff_rgba", kConvert, "/usr/bin/convert %in %out", "tif", DecodeTiff, "", 1, true},
    {"tiff_planar", kConvert, "/usr/bin/convert %in -interlace plane %out", "tif", DecodeTiff, "", 0},
    {"tiff_grey16_msb", kConvert, "/usr/bin/convert %in -colorspace Gray -depth 16 -endian MSB %out", "tif",
     DecodeTiff, "", 1},
    {"tiff_grey12", kConvert, "/usr/bin/convert %in -colorspace Gray -depth 12 %out", "tif", DecodeTiff, "", 1},
    {"tiff_cmyk16", kConvert, "/usr/bin/convert %in -colorspace CMYK -depth 16 %out", "tif", DecodeTiff,
     "/usr/bin/convert %out -colorspace sRGB -depth 8 PAM:%dec", 1},
    // ImageMagick fails on a tag its libtiff does not know, after writing the file.
    {"tiff_float32", kConvert, "/usr/bin/convert %in -define quantum:format=floating-point -depth 32 %out 2>/dev/null; "
     "test -s %out", "tif", DecodeTiff, "", 1},
    {"tiff_half", kConvert, "/usr/bin/convert %in -define quantum:format=floating-point -depth 16 %out 2>/dev/null; "
     "test -s %out", "tif", DecodeTiff, "", 1},
    // L*a*b* to RGB as libtiff's own reader does it.
    {"tiff_cielab8", "/usr/bin/tiff2rgba", "/usr/bin/convert %in -colorspace Lab -depth 8 %out", "tif", DecodeTiff,
     "/usr/bin/tiff2rgba %out %dec.tif && /usr/bin/convert %dec.tif -depth 8 PAM:%dec", 1},
    {"tiff_cielab16", "/usr/bin/tiff2rgba", "/usr/bin/convert %in -colorspace Lab -depth 16 %out", "tif",
     DecodeTiff, "/usr/bin/tiff2rgba %out %dec.tif && /usr/bin/convert %dec.tif -depth 8 PAM:%dec", 1},
    {"gif_interlaced", kConvert, "/usr/bin/convert %in -interlace GIF %out", "gif", DecodeGif, "", 0},
    {"gif_transparent", kConvert, "/usr/bin/convert %in -colors 64 -fill none -draw 'rectangle 5,5 30,30' %out",
     "gif", DecodeGif, "", 0, true},
    {"opj_jp2", "/usr/bin/opj_compress", "/usr/bin/opj_compress -i %in -o %out", "jp2", DecodeJpeg2000,
     "/usr/bin/opj_decompress -i %out -o %dec", 0},
    {"opj_j2k_lossy", "/usr/bin/opj_compress", "/usr/bin/opj_compress -r 20 -i %in -o %out", "j2k",
     DecodeJpeg2000, "/usr/bin/opj_decompress -i %out -o %dec", 0},
    {"convert_jp2_16bit", kConvert, "/usr/bin/convert %in -depth 16 %out", "jp2", DecodeJpeg2000, "", 1},
    {"convert_mng", kConvert, "/usr/bin/convert %in %out", "mng", DecodeMng, "", 0},
    {"convert_mng_alpha", kConvert, "/usr/bin/convert %in %out", "mng", DecodeMng, "", 0, true},
    {"convert_jng", kConvert, "/usr/bin/convert %in %out", "jng", DecodeMng, "", 2},
};

// Replaces every occurrence of key, searching from the start again after each replacement. The
// value must therefore not contain the key, or the loop would never end. Text without the key
// comes back unchanged.
std::string Substitute(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class TheirFilesInOurDecoders : public testing::TestWithParam<TheirFileCase> {};

// The tool writes a file, the oracle command decodes it, our decoder reads the same file, and the
// two results are compared. The source picture is not part of the comparison, so loss in the
// tool's own encoding does not matter.
TEST_P(TheirFilesInOurDecoders, DecodeLikeTheToolItself) {
  const TheirFileCase& c = GetParam();
  if (!HasTool(c.tool) || !HasTool(kConvert)) GTEST_SKIP() << c.tool << " or ImageMagick not installed";
  const auto dir = TestDir();
  const Image source = c.source_with_alpha ? MakeWithAlpha(97, 61) : MakePhoto(97, 61, 4);
  // PPM has no alpha channel, so sources with alpha go through PNG and our own encoder. The others
  // are written by hand below and need none of our encoders.
  const auto input = dir / (c.source_with_alpha ? "source.png" : "source.ppm");
  if (c.source_with_alpha) {
    ASSERT_TRUE(WriteFile(input, Encode(source, EncodePng)));
  } else {
    // The size in this header must match the 97 x 61 picture made above, since a P6 reader takes
    // the length of the pixel data from it.
    std::string ppm = "P6\n97 61\n255\n";
    const Rgba rgba = ToRgba(source);
    // Copies three of every four bytes and drops alpha. 97 x 61 is 5917 pixels, so 17751 bytes
    // follow the header.
    for (size_t i = 0; i < rgba.pixels.size(); i += 4) ppm.append(reinterpret_cast<const char*>(&rgba.pixels[i]), 3);
    ASSERT_TRUE(WriteFile(input, std::vector<uint8_t>(ppm.begin(), ppm.end())));
  }
  const auto file = dir / (std::string("theirs.") + c.extension);
  const auto decoded = dir / "oracle.pam";
  std::string make = Substitute(Substitute(c.make, "%in", input.string()), "%out", file.string());
  // Stops the test here if the tool fails, with the full command in the message, since the steps
  // below need its file.
  ASSERT_TRUE(RunTool(make)) << make;
  std::string oracle = *c.oracle ? c.oracle : "/usr/bin/convert %out[0] -depth 8 PAM:%dec";
  // A command from the table writes to oracle.ppm. The extension matters for opj_decompress, which
  // picks its output format by it, while the PAM: prefix in the convert commands overrides it.
  // Once %dec is replaced here, the replacement on the next line finds nothing and leaves the text
  // alone.
  if (*c.oracle) oracle = Substitute(oracle, "%dec", (dir / "oracle.ppm").string());
  oracle = Substitute(Substitute(oracle, "%dec", decoded.string()), "%out", file.string());
  ASSERT_TRUE(RunTool(oracle)) << oracle;
  // Must choose the path by the same condition as above, or it would look for a file the oracle
  // never wrote.
  const auto theirs = ReadNetpbm(*c.oracle ? dir / "oracle.ppm" : decoded);
  ASSERT_TRUE(theirs);
  Image ours;
  ASSERT_TRUE(c.decode(ReadFile(file), ours, {})) << ours.LastError();
  Rgba mine = ToRgba(ours);
  // When the oracle's output has no alpha channel, ours is set to opaque so that only the colours
  // are compared. When it has one, our alpha must match within the same tolerance.
  if (!theirs->has_alpha) {
    for (size_t i = 3; i < mine.pixels.size(); i += 4) mine.pixels[i] = 255;
  }
  EXPECT_EQ(CompareRgba(*theirs, mine, c.tolerance), "");
}

// Row names become test names, so a new row needs a name not yet used in the table.
INSTANTIATE_TEST_SUITE_P(Codecs, TheirFilesInOurDecoders, testing::ValuesIn(kTheirFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit::test
