// Round trips through our own encoders and decoders, and the encoder settings each
// codec is asked to honour (quality, codec option, resolution).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <tiffio.h>

#include "platform/kit/codecs.h"
#include "tests/kit_libs/test_images.h"

namespace picodex::kit::test {
namespace {

using EncodeFn = bool (*)(const Image&, std::vector<uint8_t>&, std::string&);
using DecodeFn = bool (*)(Bytes, Image&, const DecodeLimits&);

// An 8-bit picture of runs a hundred pixels long, the run-length stream's best case.
Image MakeBands(uint32_t width, uint32_t height) {
  // The index is the band column plus the band row, so at 500 x 60 it runs from 0 to 4 + 5 = 9 and
  // the modulo never wraps. A row ends on a higher index than the next one starts with, so no run
  // carries over a row end.
  Image image = MakePalette(width, height, 8);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image.SetPixelIndex(x, y, (x / 100 + y / 10) % 256);
  }
  return image;
}

// Large pictures are coded in tiles; this puts small ones through that path.
bool EncodeJp2InSmallTiles(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  // With tiles of 32, a 150 x 70 picture makes 5 x 3 tiles, the right column 22 pixels wide and
  // the bottom row 6 high. The other tiled cases leave slivers: 70 x 33 has a bottom row one pixel
  // high, 65 x 40 a right column one pixel wide.
  return EncodeJp2Tiled(image, out, error, 0, 32);
}

// One row of the table below. The picture is built inside the test by calling make, not while the
// table is initialised. The format has to be the one that encode writes, because the option is
// stored under it.
struct LosslessCase {
  const char* name;
  std::function<Image()> make;
  EncodeFn encode;
  DecodeFn decode;
  Format format;
  uint32_t option;
};

// Works on its own copy of the picture. Quality 100 matters to the JPEG 2000 rows, where a lower
// value selects a lossy stream and the exact comparison would fail.
Image WithOption(Image image, Format format, uint32_t option) {
  image.SetCodecOption(option, format);
  image.SetQuality(100);
  return image;
}

// TIFF options are Compression tag values: 1 none, 2 to 4 the bilevel fax schemes, 5 LZW; 0 leaves
// the choice to the encoder. Many widths don't fill their last byte, which exercises row padding:
// 51 pixels at 4 bits take 25 and a half bytes, and 173 pixels at 1 bit take 21 bytes and 5 bits.
const LosslessCase kLosslessCases[] = {
    {"png_rgb", [] { return MakePhoto(67, 41); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_rgba", [] { return MakeWithAlpha(33, 20); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_palette8", [] { return MakePalette(50, 31, 8); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_palette4", [] { return MakePalette(51, 30, 4); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_palette1", [] { return MakePalette(53, 29, 1); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_grey8", [] { return MakeGrey(40, 22, 8); }, EncodePng, DecodePng, Format::kPng, 0},
    {"png_grey1", [] { return MakeGrey(41, 22, 1); }, EncodePng, DecodePng, Format::kPng, 0},
    {"tiff_none_rgb", [] { return MakePhoto(67, 41); }, EncodeTiff, DecodeTiff, Format::kTiff, 1},
    {"tiff_lzw_rgb", [] { return MakePhoto(67, 41); }, EncodeTiff, DecodeTiff, Format::kTiff, 5},
    {"tiff_default_rgb", [] { return MakePhoto(30, 20); }, EncodeTiff, DecodeTiff, Format::kTiff, 0},
    {"tiff_lzw_palette8", [] { return MakePalette(50, 31, 8); }, EncodeTiff, DecodeTiff, Format::kTiff, 5},
    {"tiff_none_palette4", [] { return MakePalette(51, 30, 4); }, EncodeTiff, DecodeTiff, Format::kTiff, 1},
    {"tiff_lzw_grey8", [] { return MakeGrey(40, 22, 8); }, EncodeTiff, DecodeTiff, Format::kTiff, 5},
    {"tiff_g3_bilevel", [] { return MakeGrey(173, 40, 1); }, EncodeTiff, DecodeTiff, Format::kTiff, 3},
    {"tiff_g4_bilevel", [] { return MakeGrey(173, 40, 1); }, EncodeTiff, DecodeTiff, Format::kTiff, 4},
    {"tiff_rle_bilevel", [] { return MakeGrey(173, 40, 1); }, EncodeTiff, DecodeTiff, Format::kTiff, 2},
    {"tiff_g4_inverted_palette", [] {
       Image i = MakeGrey(64, 16, 1);
       // Only the palette changes. The pixel indexes stay as they were, so an encoder that wrote
       // them without looking at the palette would produce the negative.
       std::swap(i.Palette()[0], i.Palette()[1]);  // index 0 white: bits must flip on the way out
       return i;
     }, EncodeTiff, DecodeTiff, Format::kTiff, 4},
    {"gif_lzw_palette8", [] { return MakePalette(150, 91, 8); }, EncodeGif, DecodeGif, Format::kGif, 0},
    {"gif_lzw_noise_large", [] { return MakePalette(400, 300, 8, 9); }, EncodeGif, DecodeGif, Format::kGif, 0},
    {"gif_lzw_palette4", [] { return MakePalette(51, 30, 4); }, EncodeGif, DecodeGif, Format::kGif, 0},
    {"gif_lzw_palette1", [] { return MakePalette(53, 29, 1); }, EncodeGif, DecodeGif, Format::kGif, 0},
    {"gif_rle_palette8", [] { return MakePalette(150, 91, 8); }, EncodeGif, DecodeGif, Format::kGif, 2},
    {"gif_rle_palette4", [] { return MakePalette(51, 30, 4); }, EncodeGif, DecodeGif, Format::kGif, 2},
    {"gif_rle_palette1", [] { return MakePalette(53, 29, 1); }, EncodeGif, DecodeGif, Format::kGif, 2},
    {"gif_rle_long_runs", [] { return MakeBands(500, 60); }, EncodeGif, DecodeGif, Format::kGif, 2},
    {"jp2_lossless_rgb", [] { return MakePhoto(67, 41); }, EncodeJp2, DecodeJpeg2000, Format::kJp2, 0},
    {"jp2_lossless_grey", [] { return MakeGrey(40, 22, 8); }, EncodeJp2, DecodeJpeg2000, Format::kJp2, 0},
    {"jp2_lossless_tiny", [] { return MakePhoto(1, 1); }, EncodeJp2, DecodeJpeg2000, Format::kJp2, 0},
    {"jp2_lossless_rgba", [] { return MakeWithAlpha(33, 20); }, EncodeJp2, DecodeJpeg2000, Format::kJp2, 0},
    // Tiles of 32 pixels, cut short on the right and at the bottom.
    {"jp2_lossless_tiled_rgb", [] { return MakePhoto(150, 70); }, EncodeJp2InSmallTiles, DecodeJpeg2000,
     Format::kJp2, 0},
    {"jp2_lossless_tiled_rgba", [] { return MakeWithAlpha(70, 33); }, EncodeJp2InSmallTiles,
     DecodeJpeg2000, Format::kJp2, 0},
    {"jp2_lossless_tiled_grey", [] { return MakeGrey(65, 40, 8); }, EncodeJp2InSmallTiles, DecodeJpeg2000,
     Format::kJp2, 0},
};

class LosslessRoundTrip : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, DecodesToTheSamePixels) {
  const LosslessCase& c = GetParam();
  const Image source = WithOption(c.make(), c.format, c.option);
  const std::vector<uint8_t> bytes = Encode(source, c.encode);
  Image decoded;
  ASSERT_TRUE(c.decode(bytes, decoded, {})) << decoded.LastError();
  // Both sides are expanded to four bytes a pixel first, so the decoder may return another bit
  // depth or palette order as long as the colours and alpha are equal.
  EXPECT_EQ(CompareRgba(ToRgba(source), ToRgba(decoded)), "");
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, LosslessRoundTrip, testing::ValuesIn(kLosslessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- JPEG ---------------------------------------------------------------------------

struct JpegCase {
  const char* name;
  uint8_t quality;
  uint32_t option;
  double min_psnr;  // on MakePhoto, which carries +-4 of noise on every sample
};
// The four rows pair both frame types with both sides of the sampling switch at quality 90, with
// 90 itself as a row. The test derives the expected marker and sampling from quality and option;
// only the PSNR floor is given by hand.
const JpegCase kJpegCases[] = {
    {"q95_444", 95, 0, 38.0},
    {"q90_444_progressive", 90, kJpegCodecProgressive, 36.0},
    {"q75", 75, 0, 32.0},
    {"q30_progressive", 30, kJpegCodecProgressive, 28.0},
};

class JpegQuality : public testing::TestWithParam<JpegCase> {};

// SOF marker type and the first component's sampling factors, from the bytes.
struct FrameHeader {
  // Stays 0 when no frame header is found, which matches neither expected marker, so a failed
  // search also fails the test.
  uint8_t sof = 0;
  // Horizontal factor in the high four bits, vertical in the low four: 0x22 is 2x2.
  uint8_t luma_sampling = 0;
  uint8_t components = 0;
};
FrameHeader FindFrameHeader(const std::vector<uint8_t>& jpeg) {
  // Starts after the two-byte start-of-image marker and walks from segment to segment. The bound
  // keeps the furthest read, at i + 11, inside the data.
  for (size_t i = 2; i + 12 < jpeg.size();) {
    // A segment has to start with 0xFF; anything else means the walk has lost its place, and the
    // zeroed header is returned.
    if (jpeg[i] != 0xFF) return {};
    const uint8_t marker = jpeg[i + 1];
    const size_t length = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    // From the marker's 0xFF, the length is at 2, precision at 4, height at 5, width at 7, the
    // component count at 9, the first component's id at 10 and its sampling at 11. The range stops
    // at 0xC2, so the Huffman table marker 0xC4 is not taken for a frame.
    if (marker >= 0xC0 && marker <= 0xC2) return {marker, jpeg[i + 11], jpeg[i + 9]};
    // The length counts its own two bytes but not the marker's two, so a segment of length 16 at
    // offset 2 is followed by one at offset 20.
    i += 2 + length;
  }
  return {};
}

TEST_P(JpegQuality, MeetsItsPsnrFloorWithTheRequestedFrameType) {
  const JpegCase& c = GetParam();
  Image source = MakePhoto(160, 96);
  source.SetJpegQuality(c.quality);
  source.SetCodecOption(c.option, Format::kJpeg);
  const std::vector<uint8_t> bytes = Encode(source, EncodeJpeg);
  const FrameHeader frame = FindFrameHeader(bytes);
  EXPECT_EQ(frame.sof, c.option & kJpegCodecProgressive ? 0xC2 : 0xC0);
  // 4:4:4 (factors 1x1) at quality 90 and above, libjpeg's 4:2:0 (2x2) below.
  EXPECT_EQ(frame.luma_sampling, c.quality >= 90 ? 0x11 : 0x22);
  Image decoded;
  ASSERT_TRUE(DecodeJpeg(bytes, decoded, {})) << decoded.LastError();
  EXPECT_GE(Psnr(ToRgba(source), ToRgba(decoded)), c.min_psnr);
  // Nothing in this test sets a resolution, so the pair depends on what MakePhoto gives its
  // pictures. The two values differ, so swapped axes would fail.
  EXPECT_EQ(decoded.XDpi(), 300);
  EXPECT_EQ(decoded.YDpi(), 150);
}

INSTANTIATE_TEST_SUITE_P(Codecs, JpegQuality, testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegCodec, PalettePicturesExpandAndGreyOnesStayOneComponent) {
  Image grey = MakeGrey(64, 32, 8);
  grey.SetJpegQuality(95);
  const std::vector<uint8_t> grey_bytes = Encode(grey, EncodeJpeg);
  EXPECT_EQ(FindFrameHeader(grey_bytes).components, 1);
  Image colour = MakePalette(64, 32, 4);
  colour.SetJpegQuality(95);
  const std::vector<uint8_t> colour_bytes = Encode(colour, EncodeJpeg);
  EXPECT_EQ(FindFrameHeader(colour_bytes).components, 3);
  for (const auto* pair : {&grey, &colour}) {
    Image decoded;
    ASSERT_TRUE(DecodeJpeg(pair == &grey ? grey_bytes : colour_bytes, decoded, {}));
    // The decoder returns 24 bits for the one-component file too, so grey pictures don't come back
    // with a palette.
    EXPECT_EQ(decoded.Bpp(), 24u);
    EXPECT_GE(Psnr(ToRgba(*pair), ToRgba(decoded)), pair == &grey ? 40.0 : 25.0);
  }
}

// A file cut inside its entropy-coded data keeps the rows before the cut; one cut
// before any coded data is refused instead of coming back as a grey rectangle.
TEST(JpegCodec, TruncatedFileKeepsDecodedRowsButNeedsSomeData) {
  const Image source = MakePhoto(64, 256);
  std::vector<uint8_t> bytes = Encode(source, EncodeJpeg);
  std::vector<uint8_t> half(bytes.begin(), bytes.begin() + bytes.size() / 2);
  Image partial;
  ASSERT_TRUE(DecodeJpeg(half, partial, {})) << partial.LastError();
  // The picture keeps its full height although the data ran out, so callers can't tell from the
  // size that rows are missing.
  EXPECT_EQ(partial.Height(), 256u);
  const Rgba expected = ToRgba(source), actual = ToRgba(partial);
  Rgba top_expected = expected, top_actual = actual;  // the first 32 rows decoded for real
  // Height and pixel data are cut together to stay consistent. Keeping the first 64 * 32 * 4 =
  // 8192 bytes keeps the top rows, which relies on ToRgba storing the top row first.
  top_expected.height = top_actual.height = 32;
  top_expected.pixels.resize(64 * 32 * 4), top_actual.pixels.resize(64 * 32 * 4);
  EXPECT_GE(Psnr(top_expected, top_actual), 30.0);

  size_t sos = 0;  // end of the start-of-scan header
  for (size_t i = 2; i + 4 < bytes.size(); i += 2 + ((bytes[i + 2] << 8) | bytes[i + 3])) {
    if (bytes[i + 1] == 0xDA) {
      // The scan header's length leaves out the coded data behind it, so this is the offset of the
      // first coded byte. With three components the length is 12 and the offset is i + 14.
      sos = i + 2 + ((bytes[i + 2] << 8) | bytes[i + 3]);
      break;
    }
  }
  // Without this check a missed marker would leave an empty input, and the refusal below would
  // pass for the wrong reason.
  ASSERT_GT(sos, 0u);
  std::vector<uint8_t> header_only(bytes.begin(), bytes.begin() + sos);
  Image empty;
  EXPECT_FALSE(DecodeJpeg(header_only, empty, {}));
  EXPECT_FALSE(empty.LastError().empty());
}

// --- JPEG 2000 ----------------------------------------------------------------------

bool EncodeJp2InTilesOf64(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return EncodeJp2Tiled(image, out, error, 0, 64);
}

// Tile-part headers (SOT markers) in a code stream.
size_t CountTileParts(const std::vector<uint8_t>& bytes) {
  size_t count = 0;
  // Looks at each byte offset instead of parsing segments. That works because JPEG 2000 packet
  // data never holds 0xFF followed by a byte above 0x8F, so coded data can't imitate the marker.
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    // SOT, then its length field, always 10
    if (bytes[i] == 0xFF && bytes[i + 1] == 0x90 && bytes[i + 2] == 0 && bytes[i + 3] == 10) ++count;
  }
  return count;
}

// One tile, and twelve: a rate holds for each tile, so for the file.
TEST(Jp2Codec, FileShrinksWithQualityAndFollowsTheRate) {
  const Image photo = MakePhoto(256, 192);
  const double raw_bytes = 256.0 * 192 * 3;
  // At 256 x 192, tiles of 64 make 4 columns and 3 rows, hence twelve.
  for (auto [encode, tiles] : {std::pair<EncodeFn, size_t>{EncodeJp2, 1}, {EncodeJp2InTilesOf64, 12}}) {
    // Lets the first quality pass, whatever its size. The qualities have to stay in falling order,
    // as each size is compared with the one before.
    size_t previous = SIZE_MAX;
    for (uint8_t quality : {100, 80, 50, 20, 5, 1, 0}) {
      Image image = photo;
      image.SetQuality(quality);
      const std::vector<uint8_t> bytes = Encode(image, encode);
      EXPECT_EQ(CountTileParts(bytes), tiles);
      // Above the size of the full lossy stream (15% of raw for this smooth picture)
      // a rate changes nothing; below it every step down must pay.
      if (quality <= 5) {
        EXPECT_LT(bytes.size(), previous) << "quality " << int(quality) << ", tiles " << tiles;
      } else {
        EXPECT_LE(bytes.size(), previous) << "quality " << int(quality) << ", tiles " << tiles;
      }
      previous = bytes.size();
      // Each further tile adds its headers (tile part and packet headers, about 14
      // bytes), which count against the rate only at the smallest files.
      if (quality > 0 && quality <= 50) {
        // Quality is read as a percentage of the raw size, with 5% to spare. At quality 5 one tile
        // may take 147456 * 0.05 * 1.05, about 7741 bytes, and twelve tiles 176 more. Quality 0 is
        // left out because its share would be nothing.
        EXPECT_LE(bytes.size(), raw_bytes * quality / 100 * 1.05 + 16.0 * (tiles - 1))
            << "quality " << int(quality) << ", tiles " << tiles;
      }
      Image decoded;
      ASSERT_TRUE(DecodeJpeg2000(bytes, decoded, {})) << decoded.LastError();
      if (quality == 20) {
        EXPECT_GE(Psnr(ToRgba(photo), ToRgba(decoded)), 30.0) << "tiles " << tiles;
      }
    }
  }
}

// --- TIFF ---------------------------------------------------------------------------

TEST(TiffCodec, JpegCompressionUsesTheJpegQualityAndFaxReducesColour) {
  Image photo = MakePhoto(96, 70);
  // Option 7 is JPEG inside TIFF. The strength comes from SetJpegQuality, not from the general
  // quality used for JPEG 2000.
  photo.SetCodecOption(7, Format::kTiff);
  photo.SetJpegQuality(90);
  const size_t q90 = Encode(photo, EncodeTiff).size();
  photo.SetJpegQuality(30);
  const std::vector<uint8_t> q30 = Encode(photo, EncodeTiff);
  EXPECT_LT(q30.size(), q90);
  Image decoded;
  ASSERT_TRUE(DecodeTiff(q30, decoded, {})) << decoded.LastError();
  EXPECT_GE(Psnr(ToRgba(photo), ToRgba(decoded)), 26.0);
  EXPECT_EQ(decoded.XDpi(), 300);
  EXPECT_EQ(decoded.YDpi(), 150);

  // A 24-bit picture sent to a fax scheme is thresholded to black and white.
  photo.SetCodecOption(4, Format::kTiff);
  Image fax;
  ASSERT_TRUE(DecodeTiff(Encode(photo, EncodeTiff), fax, {})) << fax.LastError();
  ASSERT_EQ(fax.Bpp(), 1u);
  for (uint32_t y = 0; y < photo.Height(); y += 7) {
    for (uint32_t x = 0; x < photo.Width(); x += 5) {
      const RgbQuad c = photo.GetPixelColor(x, y);
      // The weights add up to 1000, so the limit is a luma of 128, and exactly 128 counts as
      // white. Red 200, green 100, blue 50 gives 124200 and turns black; green 110 gives 130070
      // and turns white.
      const bool dark = 299 * c.red + 587 * c.green + 114 * c.blue < 128000;
      EXPECT_EQ(fax.GetPixelColor(x, y).red, dark ? 0 : 255) << x << "," << y;
    }
  }
}

// --- PNG ----------------------------------------------------------------------------

TEST(PngCodec, ResolutionSurvivesThePixelsPerMetreRounding) {
  // PNG stores whole pixels per metre. 300 dpi becomes 11811, which converts back to 299.9994, so
  // a decoder that truncated would report 299. The vertical value is one higher to expose swapped
  // axes.
  for (int dpi : {72, 96, 300, 600}) {
    Image image = MakePhoto(8, 8);
    image.SetXDpi(dpi);
    image.SetYDpi(dpi + 1);
    Image decoded;
    ASSERT_TRUE(DecodePng(Encode(image, EncodePng), decoded, {}));
    EXPECT_EQ(decoded.XDpi(), dpi);
    EXPECT_EQ(decoded.YDpi(), dpi + 1);
  }
}

// --- GIF ----------------------------------------------------------------------------

TEST(GifCodec, RefusesTrueColourAndRunLengthStreamPaysOnRuns) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(EncodeGif(MakePhoto(8, 8), bytes, error));
  // The message has to name the depth limit, so a failure for some other reason doesn't pass.
  EXPECT_NE(error.find("8 bits"), std::string::npos) << error;

  Image flat = MakeBands(400, 100);
  flat.SetCodecOption(kGifCodecRle, Format::kGif);
  const size_t run_length = Encode(flat, EncodeGif).size();
  // The picture has 40000 pixels in 400 runs. The limit of 10000 bytes, palette and headers
  // included, is two bits a pixel.
  EXPECT_LT(run_length, 400u * 100 / 4) << "runs should cost far less than a code per pixel";
}

// A frame smaller than the logical screen and placed inside it: the canvas is the
// screen, the frame lands at its offset, the rest is transparent.
TEST(GifCodec, FrameIsPlacedOnTheLogicalScreen) {
  Image frame = MakePalette(10, 6, 8);
  frame.AlphaCreate(255);
  // The kit stores rows bottom-up, so this is the bottom left pixel.
  frame.AlphaRow(0)[0] = 0;  // makes the encoder write a transparent index
  std::vector<uint8_t> bytes = Encode(frame, EncodeGif);
  // Both fields are 16 bits with the low byte first. Writing the low byte is enough, since the
  // high bytes are already zero for a 10 x 6 picture.
  bytes[6] = 30, bytes[8] = 20;  // logical screen 30 x 20
  // Skips the 6-byte signature, the 7-byte screen descriptor, a global palette of 256 entries and
  // the 8-byte graphic control extension that carries the transparent index.
  const size_t descriptor = 13 + 3 * 256 + 8;
  // Makes sure the offset hits the image separator before the bytes after it are patched. A change
  // in the blocks or palette size the encoder writes shows up here.
  ASSERT_EQ(bytes[descriptor], 0x2C);
  bytes[descriptor + 1] = 12, bytes[descriptor + 3] = 9;  // frame at (12, 9)
  Image canvas;
  ASSERT_TRUE(DecodeGif(bytes, canvas, {})) << canvas.LastError();
  ASSERT_EQ(canvas.Width(), 30u);
  ASSERT_EQ(canvas.Height(), 20u);
  ASSERT_TRUE(canvas.HasAlpha());
  const Rgba full = ToRgba(canvas), small = ToRgba(frame);
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 0; x < 30; ++x) {
      const uint8_t* p = &full.pixels[(y * 30 + x) * 4];
      const bool inside = x >= 12 && x < 22 && y >= 9 && y < 15;
      if (!inside) {
        ASSERT_EQ(p[3], 0) << x << "," << y;
        continue;
      }
      // Shifts canvas coordinates back into the frame: canvas (12, 9) is frame pixel (0, 0), and
      // (21, 14) is (9, 5), at byte 236.
      const uint8_t* q = &small.pixels[((y - 9) * 10 + (x - 12)) * 4];
      // GIF transparency is all or nothing, so alpha is expected at 0 or 255, split at 128.
      ASSERT_EQ(p[3], q[3] < 128 ? 0 : 255) << x << "," << y;
      // The colour is compared only where the pixel is opaque; a transparent pixel shows the
      // reserved index, not its source colour.
      if (p[3]) {
        ASSERT_EQ(std::memcmp(p, q, 3), 0) << x << "," << y;
      }
    }
  }
}

// --- recognition guards -------------------------------------------------------------

TEST(Recognition, MngAndRawRefuseWhatIsNotTheirs) {
  const std::vector<uint8_t> png = Encode(MakePhoto(8, 8), EncodePng);
  Image image;
  EXPECT_FALSE(DecodeMng(png, image, {}));
  // LibRaw alone would take these sizes for headerless sensor dumps.
  std::vector<uint8_t> noise(786432);
  uint32_t state = 1;
  // Unsigned wrap-around from a fixed seed gives the same bytes on each run. The byte is taken
  // from bit 16 up because the low bits of such a generator repeat quickly.
  for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  EXPECT_FALSE(DecodeRaw(noise, image, {}));
  EXPECT_FALSE(DecodeRaw(std::vector<uint8_t>(1920000), image, {}));
  EXPECT_FALSE(DecodeRaw(png, image, {}));
}

// A minimal DNG: 16-bit RGGB Bayer data of a left-red / right-blue scene, with the
// tags LibRaw needs to demosaic it.
std::vector<uint8_t> MakeDng(const std::filesystem::path& path) {
  constexpr uint32_t kSide = 64;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // On failure the empty result is caught by the caller's assertion before anything is decoded.
  if (!tif) return {};
  const uint8_t dng_version[] = {1, 4, 0, 0};
  const uint16_t cfa_dim[] = {2, 2};
  const uint8_t cfa_pattern[] = {0, 1, 1, 2};  // R G / G B
  const float identity[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float neutral[] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_MAKE, "Picodex");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test sensor");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, dng_version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Picodex Test sensor");
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfa_dim);
  // TIFFSetField is variadic, so the compiler can't check these calls. Here, and for the matrix
  // and neutral below, a count comes before the pointer; the version and pattern size tags take
  // the pointer alone.
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfa_pattern);
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  std::vector<uint16_t> row(kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // Agrees with cfa_pattern: (0, 0) gives 0, its right and lower neighbours 1, and (1, 1)
      // gives 2. Changing one means changing the other.
      const int colour = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
      const bool left = x < kSide / 2;
      // Red sites are bright in the left half and blue sites in the right. Green sites stay dark
      // throughout.
      row[x] = (colour == 0 && left) || (colour == 2 && !left) ? 60000 : 3000;
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  // Has to come before the file is read back, because closing writes out the directory and any
  // buffered data.
  TIFFClose(tif);
  return ReadFile(path);
}

TEST(RawCodec, DecodesACameraDng) {
  const std::vector<uint8_t> dng = MakeDng(TestDir() / "sensor.dng");
  ASSERT_FALSE(dng.empty());
  Image image;
  ASSERT_TRUE(DecodeRaw(dng, image, {})) << image.LastError();
  EXPECT_EQ(image.Bpp(), 24u);
  // Allows a few columns less than the 64 written.
  EXPECT_GE(image.Width(), 60u);
  // The quarter points, x = 16 and 48 at full width, lie well away from the colour change in the
  // middle and from the borders. The checks ask for a clear lead of one channel, not exact values,
  // since demosaicing and colour conversion alter them.
  const RgbQuad left = image.GetPixelColor(image.Width() / 4, image.Height() / 2);
  const RgbQuad right = image.GetPixelColor(image.Width() * 3 / 4, image.Height() / 2);
  EXPECT_GT(left.red, left.blue + 50) << int(left.red) << " " << int(left.blue);
  EXPECT_GT(right.blue, right.red + 50) << int(right.red) << " " << int(right.blue);
}

TEST(Limits, DecodersRefuseOversizedPicturesBeforeDecoding) {
  const Image photo = MakePhoto(64, 64);
  DecodeLimits small;
  // The test pictures have 64 * 64 = 4096 pixels, well over this limit.
  small.max_pixels = 1000;
  Image jp2_source = photo;
  jp2_source.SetQuality(50);
  const std::pair<EncodeFn, DecodeFn> pairs[] = {{EncodeJpeg, DecodeJpeg}, {EncodePng, DecodePng},
                                                 {EncodeTiff, DecodeTiff}, {EncodeJp2, DecodeJpeg2000}};
  for (const auto& [encode, decode] : pairs) {
    Image decoded;
    EXPECT_FALSE(decode(Encode(jp2_source, encode), decoded, small));
    // A refused file must also leave the image without a picture, so a caller that overlooks the
    // result doesn't get a partial one.
    EXPECT_FALSE(decoded.IsValid());
  }
  // GIF is checked apart from the loop because its encoder refuses the 24-bit photo and needs a
  // palette picture.
  Image gif;
  EXPECT_FALSE(DecodeGif(Encode(MakePalette(64, 64, 8), EncodeGif), gif, small));
}

}  // namespace
}  // namespace picodex::kit::test
