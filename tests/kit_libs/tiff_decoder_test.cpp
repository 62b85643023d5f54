// The TIFF decoder over the sample layouts libtiff reads. Each file is written here
// with libtiff and must decode to the picture computed here from the same samples.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <string>
#include <string_view>

#include "platform/kit/codecs.h"
#include "tests/kit_libs/test_images.h"
#include "tests/kit_libs/tiff_test_files.h"

namespace picodex::kit::test {
namespace {

using K = SampleKind;
constexpr uint16_t kChunky = PLANARCONFIG_CONTIG, kPlanar = PLANARCONFIG_SEPARATE;
constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED, kAssociated = EXTRASAMPLE_ASSOCALPHA,
                   kUnassociated = EXTRASAMPLE_UNASSALPHA;
constexpr bool kTiles = true, kStrips = false;

// Division by alpha may round either way from the expected value.
constexpr int kDivided = 1;

// The name serves as the gtest parameter name and as the key for LayoutNamed, so it must be unique
// and made of letters, digits and underscores. Fields left out at the end of a row take the
// defaults of TiffLayout. Renaming a row also means changing the tests and compression cases that
// look it up.
const TiffLayout kLayouts[] = {
    // name, photometric, bits, kind, samples, extra, planar, tiled, tolerance, float range
    {"grey1", PHOTOMETRIC_MINISBLACK, 1, K::kUnsigned, 1},
    {"grey1_tiles", PHOTOMETRIC_MINISBLACK, 1, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"grey2", PHOTOMETRIC_MINISBLACK, 2, K::kUnsigned, 1},
    {"grey4_tiles", PHOTOMETRIC_MINISBLACK, 4, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"grey5", PHOTOMETRIC_MINISBLACK, 5, K::kUnsigned, 1},
    {"grey8_tiles", PHOTOMETRIC_MINISBLACK, 8, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"grey12", PHOTOMETRIC_MINISBLACK, 12, K::kUnsigned, 1},
    {"grey12_tiles", PHOTOMETRIC_MINISBLACK, 12, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"grey16", PHOTOMETRIC_MINISBLACK, 16, K::kUnsigned, 1},
    {"grey24", PHOTOMETRIC_MINISBLACK, 24, K::kUnsigned, 1},
    {"grey32", PHOTOMETRIC_MINISBLACK, 32, K::kUnsigned, 1},
    {"grey_int8", PHOTOMETRIC_MINISBLACK, 8, K::kSigned, 1},
    {"grey_int16", PHOTOMETRIC_MINISBLACK, 16, K::kSigned, 1},
    {"grey_int32_tiles", PHOTOMETRIC_MINISBLACK, 32, K::kSigned, 1, kUnspecified, kChunky, kTiles},
    {"grey_half", PHOTOMETRIC_MINISBLACK, 16, K::kFloat, 1},
    {"grey_float24", PHOTOMETRIC_MINISBLACK, 24, K::kFloat, 1},
    {"grey_float", PHOTOMETRIC_MINISBLACK, 32, K::kFloat, 1},
    {"grey_double", PHOTOMETRIC_MINISBLACK, 64, K::kFloat, 1},
    {"grey_float_range", PHOTOMETRIC_MINISBLACK, 32, K::kFloat, 1, kUnspecified, kChunky, kStrips, 1, -1000, 3000},
    {"white1", PHOTOMETRIC_MINISWHITE, 1, K::kUnsigned, 1},
    {"white4", PHOTOMETRIC_MINISWHITE, 4, K::kUnsigned, 1},
    {"white16_tiles", PHOTOMETRIC_MINISWHITE, 16, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"grey8_alpha", PHOTOMETRIC_MINISBLACK, 8, K::kUnsigned, 2, kUnassociated},
    {"grey16_premultiplied_planar", PHOTOMETRIC_MINISBLACK, 16, K::kUnsigned, 2, kAssociated, kPlanar, kStrips,
     kDivided},
    {"grey8_unspecified_extra", PHOTOMETRIC_MINISBLACK, 8, K::kUnsigned, 2},
    {"rgb2", PHOTOMETRIC_RGB, 2, K::kUnsigned, 3},
    {"rgb4_tiles", PHOTOMETRIC_RGB, 4, K::kUnsigned, 3, kUnspecified, kChunky, kTiles},
    {"rgb8", PHOTOMETRIC_RGB, 8, K::kUnsigned, 3},
    {"rgb8_tiles", PHOTOMETRIC_RGB, 8, K::kUnsigned, 3, kUnspecified, kChunky, kTiles},
    {"rgb8_planar", PHOTOMETRIC_RGB, 8, K::kUnsigned, 3, kUnspecified, kPlanar},
    {"rgb10", PHOTOMETRIC_RGB, 10, K::kUnsigned, 3},
    {"rgb12_planar_tiles", PHOTOMETRIC_RGB, 12, K::kUnsigned, 3, kUnspecified, kPlanar, kTiles},
    {"rgb16", PHOTOMETRIC_RGB, 16, K::kUnsigned, 3},
    {"rgb16_planar_tiles", PHOTOMETRIC_RGB, 16, K::kUnsigned, 3, kUnspecified, kPlanar, kTiles},
    {"rgb32", PHOTOMETRIC_RGB, 32, K::kUnsigned, 3},
    {"rgb_int16", PHOTOMETRIC_RGB, 16, K::kSigned, 3},
    {"rgb_half_tiles", PHOTOMETRIC_RGB, 16, K::kFloat, 3, kUnspecified, kChunky, kTiles},
    {"rgb_float_planar", PHOTOMETRIC_RGB, 32, K::kFloat, 3, kUnspecified, kPlanar},
    {"rgba8", PHOTOMETRIC_RGB, 8, K::kUnsigned, 4, kUnassociated},
    {"rgba8_premultiplied", PHOTOMETRIC_RGB, 8, K::kUnsigned, 4, kAssociated, kChunky, kStrips, kDivided},
    {"rgba16_planar", PHOTOMETRIC_RGB, 16, K::kUnsigned, 4, kUnassociated, kPlanar},
    {"rgba16_premultiplied_tiles", PHOTOMETRIC_RGB, 16, K::kUnsigned, 4, kAssociated, kChunky, kTiles, kDivided},
    {"rgba_float", PHOTOMETRIC_RGB, 32, K::kFloat, 4, kUnassociated},
    {"rgb8_no_extrasamples_tag", PHOTOMETRIC_RGB, 8, K::kUnsigned, 4, kNoExtraSamplesTag, kChunky, kStrips,
     kDivided},
    {"rgb8_two_unspecified_extras", PHOTOMETRIC_RGB, 8, K::kUnsigned, 5, kUnspecified, kChunky, kStrips, kDivided},
    {"palette1_tiles", PHOTOMETRIC_PALETTE, 1, K::kUnsigned, 1, kUnspecified, kChunky, kTiles},
    {"palette2", PHOTOMETRIC_PALETTE, 2, K::kUnsigned, 1},
    {"palette4", PHOTOMETRIC_PALETTE, 4, K::kUnsigned, 1},
    {"palette8", PHOTOMETRIC_PALETTE, 8, K::kUnsigned, 1},
    {"palette16", PHOTOMETRIC_PALETTE, 16, K::kUnsigned, 1},
    {"palette8_alpha_planar", PHOTOMETRIC_PALETTE, 8, K::kUnsigned, 2, kUnassociated, kPlanar},
    {"cmyk8", PHOTOMETRIC_SEPARATED, 8, K::kUnsigned, 4},
    {"cmyk8_planar", PHOTOMETRIC_SEPARATED, 8, K::kUnsigned, 4, kUnspecified, kPlanar},
    {"cmyk16_tiles", PHOTOMETRIC_SEPARATED, 16, K::kUnsigned, 4, kUnspecified, kChunky, kTiles},
    {"cmyk_float", PHOTOMETRIC_SEPARATED, 32, K::kFloat, 4},
    {"cmyka8", PHOTOMETRIC_SEPARATED, 8, K::kUnsigned, 5, kUnassociated},
    {"ycbcr8", PHOTOMETRIC_YCBCR, 8, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"ycbcr8_planar_tiles", PHOTOMETRIC_YCBCR, 8, K::kUnsigned, 3, kUnspecified, kPlanar, kTiles, 1},
    {"cielab8", PHOTOMETRIC_CIELAB, 8, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"cielab16", PHOTOMETRIC_CIELAB, 16, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"cielab16_planar_tiles", PHOTOMETRIC_CIELAB, 16, K::kUnsigned, 3, kUnspecified, kPlanar, kTiles, 1},
    {"cielab_float", PHOTOMETRIC_CIELAB, 32, K::kFloat, 3, kUnspecified, kChunky, kStrips, 1},
    {"icclab8", PHOTOMETRIC_ICCLAB, 8, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"icclab16", PHOTOMETRIC_ICCLAB, 16, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"itulab8", PHOTOMETRIC_ITULAB, 8, K::kUnsigned, 3, kUnspecified, kChunky, kStrips, 1},
    {"itulab16_tiles", PHOTOMETRIC_ITULAB, 16, K::kUnsigned, 3, kUnspecified, kChunky, kTiles, 1},
};

// Puts the layout's name in the test name, as in Layouts/TiffLayouts.DecodeToTheirSamples/grey1,
// so one layout can be picked with a filter.
std::string Name(const testing::TestParamInfo<TiffLayout>& info) { return info.param.name; }

// The shared check behind most tests here. Its ASSERT lines return from this function only, so a
// caller that loops goes on with its next case after a failure.
void ExpectDecodesTo(const std::vector<uint8_t>& file, const Rgba& expected, int tolerance) {
  ASSERT_FALSE(file.empty()) << "libtiff could not write the file";
  Image image;
  ASSERT_TRUE(DecodeTiff(file, image, {})) << image.LastError();
  // Compared apart from the pixels, because an opaque alpha plane and no alpha plane give the same
  // RGBA bytes.
  EXPECT_EQ(image.HasAlpha(), expected.has_alpha);
  // Comparing the text with an empty string makes gtest print where the pictures first differ.
  EXPECT_EQ(CompareRgba(expected, ToRgba(image), tolerance), "");
}

class TiffLayouts : public testing::TestWithParam<TiffLayout> {};

TEST_P(TiffLayouts, DecodeToTheirSamples) {
  const TiffLayout& layout = GetParam();
  const TiffWriteOptions options;
  // The same options go to the writer and to the expected picture, so both describe the same file.
  ExpectDecodesTo(MakeTiff(layout, options, TestDir()), ExpectedTiffPicture(layout, options), layout.tolerance);
}

// The other byte order: libtiff swaps whole-byte samples, packed ones are the same.
TEST_P(TiffLayouts, DecodeFromBigEndianFiles) {
  const TiffLayout& layout = GetParam();
  TiffWriteOptions options;
  // Only the byte order of the file differs from the test above; layout and tolerance are the
  // same.
  options.big_endian = true;
  ExpectDecodesTo(MakeTiff(layout, options, TestDir()), ExpectedTiffPicture(layout, options), layout.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayouts, testing::ValuesIn(kLayouts), Name);

// Finds a row of kLayouts by the text of its name. An unknown name is recorded as a failure and
// the first row is returned, since a reference has to refer to something.
const TiffLayout& LayoutNamed(std::string_view name) {
  for (const TiffLayout& l : kLayouts) {
    if (name == l.name) return l;
  }
  ADD_FAILURE() << "no layout " << name;
  return kLayouts[0];
}

// Every orientation, through the general path and the layouts that otherwise go
// straight into the picture (8-bit RGB and 1-bit grey strips).
TEST(TiffOrientation, EachOfTheEightTurnsAndMirrorsThePicture) {
  for (const char* name : {"rgb16", "rgb8", "grey1", "rgba8"}) {
    // TIFF numbers its orientations 1 to 8.
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(name) + " orientation " + std::to_string(orientation));
      TiffWriteOptions options;
      options.orientation = orientation;
      const TiffLayout& layout = LayoutNamed(name);
      // Nothing in these four layouts divides by alpha or converts between colour spaces, so the
      // match must be exact. TestDir is emptied on each round, which is harmless because MakeTiff
      // hands back the bytes.
      ExpectDecodesTo(MakeTiff(layout, options, TestDir()), ExpectedTiffPicture(layout, options), 0);
    }
  }
}

// Subsampled YCbCr as TIFF stores it uncompressed: units of h x v luma samples
// followed by one Cb and one Cr, the units of a strip or tile row by row.
struct SubsamplingCase {
  const char* name;
  // Luma samples per chroma pair, across and down. They must divide the block side of 16 used by
  // MakeSubsampledFile.
  uint16_t h, v;
  bool tiled;
  uint16_t compression;
};

const SubsamplingCase kSubsampling[] = {
    {"h2v2", 2, 2, false, COMPRESSION_NONE},   {"h2v1", 2, 1, false, COMPRESSION_LZW},
    {"h4v2", 4, 2, false, COMPRESSION_NONE},   {"h4v4_tiles", 4, 4, true, COMPRESSION_ADOBE_DEFLATE},
    {"h1v2", 1, 2, false, COMPRESSION_NONE},   {"h2v2_tiles", 2, 2, true, COMPRESSION_NONE},
};

// A pure function of the position, so the file writer and the expected picture compute the same
// sample without sharing a buffer. It wraps at 256; for example (2,1) gives 165 ^ 2 = 167.
uint8_t Luma(uint32_t x, uint32_t y) { return uint8_t((x * 37 + y * 91) ^ (x * y)); }
// Takes unit coordinates, not pixels; which is 0 for Cb and 1 for Cr. Unit (1,2) gives Cb 220 - 11
// - 34 = 175 and Cr 40 + 23 + 14 = 77. Larger coordinates wrap at 256.
uint8_t Chroma(uint32_t unit_x, uint32_t unit_y, int which) {
  return uint8_t(which ? 40 + unit_x * 23 + unit_y * 7 : 220 - unit_x * 11 - unit_y * 17);
}

// One strip or tile: `rows` x `columns` pixels from (x0, y0) as units.
std::vector<uint8_t> YCbCrUnits(const SubsamplingCase& c, uint32_t x0, uint32_t y0, uint32_t columns,
                                uint32_t rows) {
  std::vector<uint8_t> out;
  // The end is rounded up so that a partly covered unit is still stored whole. With v = 2, y0 = 16
  // and 5 rows, uy runs from 8 to 10 and covers 6 rows. The start is rounded down, so x0 and y0
  // must lie on unit borders.
  for (uint32_t uy = y0 / c.v; uy < (y0 + rows + c.v - 1) / c.v; ++uy) {
    for (uint32_t ux = x0 / c.h; ux < (x0 + columns + c.h - 1) / c.h; ++ux) {
      for (uint32_t dy = 0; dy < c.v; ++dy) {
        // Units that hang over the picture's edge get the luma of positions outside it. The
        // decoder has to drop those samples.
        for (uint32_t dx = 0; dx < c.h; ++dx) out.push_back(Luma(ux * c.h + dx, uy * c.v + dy));
      }
      // Cb comes before Cr, after all the luma of the unit.
      out.push_back(Chroma(ux, uy, 0));
      out.push_back(Chroma(ux, uy, 1));
    }
  }
  return out;
}

std::vector<uint8_t> MakeSubsampledFile(const SubsamplingCase& c, uint32_t width, uint32_t height,
                                        const std::filesystem::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  // libtiff works out the byte size of a strip or tile from the subsampling, so this has to be set
  // before data is written.
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.h, c.v);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  // TIFF also requires tile sides to be multiples of 16.
  const uint32_t block = 16;  // rows per strip, or the tile's side: whole units either way
  if (c.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, block);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, block);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, block);
  }
  for (uint32_t y = 0; y < height; y += block) {
    // For strips the bound of 1 lets this loop run once per row of blocks. For tiles of a picture
    // 37 wide it runs at x = 0, 16 and 32.
    for (uint32_t x = 0; x < (c.tiled ? width : 1); x += block) {
      // Tiles are stored at full size even where they pass the edge, while the last strip holds
      // just the rows that are left. At height 21 that is 16 rows and then 5.
      std::vector<uint8_t> units = c.tiled ? YCbCrUnits(c, x, y, block, block)
                                           : YCbCrUnits(c, 0, y, width, std::min(block, height - y));
      const tmsize_t size = tmsize_t(units.size());
      const tmsize_t written = c.tiled ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), units.data(), size)
                                       : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), units.data(), size);
      // libtiff returns -1 when a write fails.
      EXPECT_GE(written, 0);
    }
  }
  // Closing writes the directory, so the file is complete only after this and must not be read
  // back earlier.
  TIFFClose(tif);
  return ReadFile(path);
}

class TiffSubsampledYCbCr : public testing::TestWithParam<SubsamplingCase> {};

TEST_P(TiffSubsampledYCbCr, EveryPixelTakesTheChromaOfItsUnit) {
  const SubsamplingCase& c = GetParam();
  // The odd size leaves partly filled units at the right and bottom edges wherever a unit is wider
  // or taller than one pixel.
  const uint32_t width = 37, height = 21;  // neither a multiple of any unit size
  Rgba expected{width, height, std::vector<uint8_t>(size_t(width) * height * 4), false};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &expected.pixels[(size_t(y) * width + x) * 4];
      // ITU-R BT.601 with full-range reference black and white, TIFF's defaults.
      const double luma = Luma(x, y);
      // Integer division finds the unit a pixel belongs to: with h = 2, pixels 4 and 5 both use
      // unit 2. The chroma is repeated across the unit, not interpolated, and 128 is its neutral
      // value.
      const double cb = Chroma(x / c.h, y / c.v, 0) - 128.0, cr = Chroma(x / c.h, y / c.v, 1) - 128.0;
      // Green is solved from the luma equation, so red and blue must be computed before it, and
      // without clamping. Clamping them first would shift green for colours outside the RGB range.
      const double r = luma + 1.402 * cr, b = luma + 1.772 * cb, g = (luma - 0.114 * b - 0.299 * r) / 0.587;
      p[0] = uint8_t(std::lround(std::clamp(r, 0.0, 255.0)));
      p[1] = uint8_t(std::lround(std::clamp(g, 0.0, 255.0)));
      p[2] = uint8_t(std::lround(std::clamp(b, 0.0, 255.0)));
      p[3] = 255;
    }
  }
  // The tolerance of 1 leaves room for a decoder that rounds its conversion differently from the
  // floating-point arithmetic above.
  ExpectDecodesTo(MakeSubsampledFile(c, width, height, TestDir() / "ycbcr.tif"), expected, 1);
}

INSTANTIATE_TEST_SUITE_P(Units, TiffSubsampledYCbCr, testing::ValuesIn(kSubsampling),
                         [](const auto& info) { return std::string(info.param.name); });


// --- layouts refused with a reason --------------------------------------------------

struct RefusedCase {
  const char* name;
  TiffLayout layout;
  // Sets extra tags while the file is written; null when the layout alone is enough to be refused.
  void (*more_tags)(TIFF*);
  const char* reason;  // part of the error text
};

// Each reason is matched as a substring of LastError, so rewording a decoder message means
// changing the row here too.
const RefusedCase kRefused[] = {
    {"complex_samples", {"c", PHOTOMETRIC_MINISBLACK, 64, K::kFloat, 1},
     [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_COMPLEXIEEEFP); }, "complex samples"},
    {"float8", {"f", PHOTOMETRIC_MINISBLACK, 8, K::kFloat, 1}, nullptr, "8-bit floating-point samples"},
    {"int40", {"i", PHOTOMETRIC_MINISBLACK, 40, K::kUnsigned, 1}, nullptr, "40-bit samples"},
    {"multi_ink", {"m", PHOTOMETRIC_SEPARATED, 8, K::kUnsigned, 4},
     [](TIFF* t) { TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK); }, "separations other than CMYK"},
    {"ycbcr16", {"y", PHOTOMETRIC_YCBCR, 16, K::kUnsigned, 3}, nullptr, "YCbCr is supported with unsigned 8-bit"},
    {"lab12", {"l", PHOTOMETRIC_CIELAB, 12, K::kUnsigned, 3}, nullptr, "L*a*b* is supported"},
    {"colour_filter_array", {"a", 32803, 16, K::kUnsigned, 1}, nullptr, "photometric interpretation 32803"},
    {"rgb_with_two_samples", {"r", PHOTOMETRIC_RGB, 8, K::kUnsigned, 2}, nullptr, "needs 3 samples per pixel"},
    {"33_samples", {"s", PHOTOMETRIC_MINISBLACK, 8, K::kUnsigned, 33}, nullptr, "33 samples per pixel"},
    {"signed_palette", {"p", PHOTOMETRIC_PALETTE, 8, K::kSigned, 1}, nullptr, "palette indices"},
};

class TiffRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(TiffRefused, SaysWhy) {
  const RefusedCase& c = GetParam();
  TiffWriteOptions options;
  options.more_tags = c.more_tags;
  const std::vector<uint8_t> file = MakeTiff(c.layout, options, TestDir());
  // An empty file would fail to decode as well, so this makes sure that it is the layout being
  // refused.
  ASSERT_FALSE(file.empty());
  Image image;
  EXPECT_FALSE(DecodeTiff(file, image, {}));
  // Checks the cause and not just the failure, because a file can be rejected for some unrelated
  // reason. The actual message is printed on a mismatch.
  EXPECT_NE(image.LastError().find(c.reason), std::string::npos) << image.LastError();
  // A refused file must not leave a partly built picture behind.
  EXPECT_FALSE(image.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffRefused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// --- files that bend the rules ----------------------------------------------------------

// Rewrites the first IFD entry with `tag` of a little-endian classic TIFF.
void PatchEntry(std::vector<uint8_t>& file, uint16_t tag, uint16_t new_tag, uint16_t type, uint32_t value) {
  auto u16 = [&](size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
  auto put16 = [&](size_t at, uint16_t v) { file[at] = uint8_t(v), file[at + 1] = uint8_t(v >> 8); };
  // Bytes 4 to 7 of the header hold the offset of the first directory. The file must not be empty,
  // which the callers assert before patching.
  const size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | size_t(file[7]) << 24;
  // A directory is a two-byte count followed by entries of 12 bytes: tag, type, a four-byte count
  // and a four-byte value.
  for (size_t i = 0, entry = ifd + 2; i < u16(ifd); ++i, entry += 12) {
    if (u16(entry) != tag) continue;
    put16(entry, new_tag);
    put16(entry + 2, type);
    // The count is set to 1 and the value is stored in the entry itself, so the type must be one
    // that fits in four bytes.
    put16(entry + 4, 1), put16(entry + 6, 0);
    // The low half goes first: 0x10000 is stored as the bytes 0, 0, 1, 0.
    put16(entry + 8, uint16_t(value)), put16(entry + 10, uint16_t(value >> 16));
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// Without RowsPerStrip the whole picture is one strip.
TEST(TiffQuirks, MissingRowsPerStripMeansOneStrip) {
  const TiffLayout& layout = LayoutNamed("rgb16");
  TiffWriteOptions options;
  // The picture has to fit in one strip, because without the tag the strip height defaults to the
  // whole picture. Several strips in the file would contradict that.
  options.height = 4;  // one strip as written
  std::vector<uint8_t> file = MakeTiff(layout, options, TestDir());
  ASSERT_FALSE(file.empty());
  // Changing the tag number hides the entry without moving any bytes, so the other offsets in the
  // file stay valid. Type 4 is a 32-bit integer.
  PatchEntry(file, TIFFTAG_ROWSPERSTRIP, 65000, 4, 0);  // now a private tag nobody reads
  ExpectDecodesTo(file, ExpectedTiffPicture(layout, options), 0);
}

// Old writers put 8-bit values into the 16-bit colour map entries.
TEST(TiffQuirks, ColourMapWithoutValuesAbove255IsRead8Bit) {
  TiffWriteOptions options;
  // The lambda captures nothing, which lets it convert to the plain function pointer the options
  // hold.
  options.more_tags = [](TIFF* t) {
    std::vector<uint16_t> r(16), g(16), b(16);
    // Red identifies the index, and green and blue follow from it: index 5 gives 85, 250 and 15.
    // Read as 16-bit values, such small entries would all scale down to 0 or 1.
    for (uint16_t i = 0; i < 16; ++i) r[i] = uint16_t(i * 17), g[i] = uint16_t(255 - i), b[i] = uint16_t(i * 3);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  };
  const TiffLayout layout{"palette4_8bit_map", PHOTOMETRIC_PALETTE, 4, K::kUnsigned, 1};
  Image image;
  ASSERT_TRUE(DecodeTiff(MakeTiff(layout, options, TestDir()), image, {})) << image.LastError();
  const Rgba decoded = ToRgba(image);
  std::set<std::tuple<int, int, int>> colours;
  for (size_t i = 0; i < decoded.pixels.size(); i += 4) {
    colours.insert({decoded.pixels[i], decoded.pixels[i + 1], decoded.pixels[i + 2]});
  }
  // The relation between the channels holds for every index, so the test need not know which
  // samples the writer chose.
  for (const auto& [r, g, b] : colours) {
    EXPECT_EQ(r % 17, 0) << r;
    EXPECT_EQ(g, 255 - r / 17);
    EXPECT_EQ(b, r / 17 * 3);
  }
  // Without this, a picture of one colour such as (0, 255, 0) would satisfy the checks above.
  EXPECT_GT(colours.size(), 8u);
}

// A tiny picture that claims one enormous tile is refused before anything that
// size is allocated.
TEST(TiffQuirks, HugeTileOfATinyPictureIsRefused) {
  const TiffLayout& layout = LayoutNamed("rgb8_tiles");
  TiffWriteOptions options;
  // The picture stays 1 x 1, so the size of the picture itself gives no ground for refusal.
  options.width = options.height = 1;
  std::vector<uint8_t> file = MakeTiff(layout, options, TestDir());
  ASSERT_FALSE(file.empty());
  // Giving the same tag twice replaces the value alone. With both sides at 65536, one tile of
  // three 8-bit samples would take 12 GiB.
  PatchEntry(file, TIFFTAG_TILEWIDTH, TIFFTAG_TILEWIDTH, 4, 0x10000);
  PatchEntry(file, TIFFTAG_TILELENGTH, TIFFTAG_TILELENGTH, 4, 0x10000);
  Image image;
  EXPECT_FALSE(DecodeTiff(file, image, {}));
  // The message is checked because the tile data no longer matches the claimed size, and decoding
  // could fail for that reason too.
  EXPECT_NE(image.LastError().find("too large"), std::string::npos) << image.LastError();
}


// --- compressions ---------------------------------------------------------------------

// Every codec libtiff writes decodes to the samples written (PixarLog to nearly).
struct CompressionCase {
  const char* name;
  // Name of a row in kLayouts, resolved by LayoutNamed when the test runs.
  const char* layout;
  uint16_t compression;
  uint16_t predictor;
  uint32_t rows_per_strip = 4;
  int tolerance = 0;  // PixarLog keeps 11-bit logarithms: close, not exact
};

// Predictors are set only with LZW, Deflate, LZMA and Zstandard, and they follow the sample kind:
// horizontal differencing for integers, the floating-point one for floats. The grey12 row has none
// because horizontal differencing in libtiff does not handle 12-bit samples.
const CompressionCase kCompressions[] = {
    {"lzw_rgb16_predictor", "rgb16", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    {"lzw_grey12", "grey12", COMPRESSION_LZW, PREDICTOR_NONE},
    {"lzw_rgb8_tiles", "rgb8_tiles", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    {"deflate_rgba16_planar", "rgba16_planar", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
    {"deflate_float_predictor", "grey_float", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
    {"deflate_half_predictor", "rgb_half_tiles", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
    {"deflate_float24_predictor", "grey_float24", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
    {"packbits_palette8", "palette8", COMPRESSION_PACKBITS, PREDICTOR_NONE},
    {"packbits_cielab16", "cielab16", COMPRESSION_PACKBITS, PREDICTOR_NONE},
    {"lzma_cmyk16_tiles", "cmyk16_tiles", COMPRESSION_LZMA, PREDICTOR_HORIZONTAL},
    {"zstd_float_planar", "rgb_float_planar", COMPRESSION_ZSTD, PREDICTOR_FLOATINGPOINT},
    {"zstd_int32_tiles", "grey_int32_tiles", COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
    {"webp_lossless_rgb8", "rgb8", COMPRESSION_WEBP, PREDICTOR_NONE},
    {"webp_lossless_rgb8_tiles", "rgb8_tiles", COMPRESSION_WEBP, PREDICTOR_NONE},
    {"webp_lossless_rgba8", "rgba8", COMPRESSION_WEBP, PREDICTOR_NONE},
    {"lerc_grey16", "grey16", COMPRESSION_LERC, PREDICTOR_NONE},
    {"lerc_rgb8", "rgb8", COMPRESSION_LERC, PREDICTOR_NONE},
    {"lerc_float", "grey_float", COMPRESSION_LERC, PREDICTOR_NONE},
    {"pixarlog_rgb16", "rgb16", COMPRESSION_PIXARLOG, PREDICTOR_NONE, 4, 2},
    {"jbig_grey1", "grey1", COMPRESSION_JBIG, PREDICTOR_NONE, 21},  // libtiff codes one strip
    {"fax_rle_white1", "white1", COMPRESSION_CCITTRLE, PREDICTOR_NONE},
    {"fax_g3_grey1_tiles", "grey1_tiles", COMPRESSION_CCITTFAX3, PREDICTOR_NONE},
    {"fax_g4_white1", "white1", COMPRESSION_CCITTFAX4, PREDICTOR_NONE},
};

class TiffCompressions : public testing::TestWithParam<CompressionCase> {};

TEST_P(TiffCompressions, DecodeToTheSamplesWritten) {
  const CompressionCase& c = GetParam();
  // Codecs are optional when libtiff is built, so a missing one skips the case instead of failing
  // it.
  if (!TIFFIsCODECConfigured(c.compression)) GTEST_SKIP() << "libtiff built without " << c.name;
  const TiffLayout& layout = LayoutNamed(c.layout);
  TiffWriteOptions options;
  options.compression = c.compression;
  options.predictor = c.predictor;
  options.rows_per_strip = c.rows_per_strip;
  // The larger tolerance wins, since layout and codec can each add error. packbits_cielab16 is
  // lossless but keeps the 1 of its layout, and pixarlog_rgb16 brings its own 2.
  ExpectDecodesTo(MakeTiff(layout, options, TestDir()), ExpectedTiffPicture(layout, options),
                  std::max(layout.tolerance, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffCompressions, testing::ValuesIn(kCompressions),
                         [](const auto& info) { return std::string(info.param.name); });

// Lossy and one-way codecs: compared with libtiff's own RGBA reading of the file,
// which shares their decoding but not our sample handling.
Rgba LibtiffRgba(const std::filesystem::path& path) {
  Rgba out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
  std::vector<uint32_t> raster(size_t(out.width) * out.height);
  // Asking for a top-left origin gives the row order of Rgba; the plain TIFFReadRGBAImage starts
  // at the bottom. The final 0 tells libtiff to carry on after a decoding error.
  if (TIFFReadRGBAImageOriented(tif, out.width, out.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    for (uint32_t p : raster) {
      // libtiff packs each pixel into one integer, which its macros take apart. Alpha is set to
      // 255 and has_alpha stays false, so this suits files without an alpha channel only.
      out.pixels.insert(out.pixels.end(), {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p)), 255});
    }
  }
  TIFFClose(tif);
  return out;
}

void ExpectDecodesAsLibtiff(const std::filesystem::path& path, int tolerance) {
  const Rgba theirs = LibtiffRgba(path);
  // Stops here when libtiff fails, so that an empty reference is not mistaken for a decoder error.
  ASSERT_FALSE(theirs.pixels.empty()) << "libtiff cannot read " << path;
  ExpectDecodesTo(ReadFile(path), theirs, tolerance);
}

struct JpegCase {
  const char* name;
  TiffLayout layout;
  bool tiled;
  void (*more_tags)(TIFF*);
};

void JpegQuality(TIFF* t) { TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90); }
// The colour mode makes libtiff accept RGB rows and do the conversion and 2 x 2 subsampling
// itself, so the writer can pass three full samples per pixel. Both this mode and the quality are
// known to libtiff only once JPEG compression is set, so this must run after that.
void JpegFromRgb(TIFF* t) {
  JpegQuality(t);
  TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// The layouts' samples are noise; JPEG keeps their gist, libtiff decodes the rest.
const JpegCase kJpegCases[] = {
    {"ycbcr_strips", {"ycbcr", PHOTOMETRIC_YCBCR, 8, K::kUnsigned, 3}, false, JpegFromRgb},
    {"ycbcr_tiles", {"ycbcr_tiles", PHOTOMETRIC_YCBCR, 8, K::kUnsigned, 3, kUnspecified, kChunky, kTiles}, true,
     JpegFromRgb},
    {"rgb", {"rgb", PHOTOMETRIC_RGB, 8, K::kUnsigned, 3}, false, JpegQuality},
    {"grey", {"grey", PHOTOMETRIC_MINISBLACK, 8, K::kUnsigned, 1}, false, JpegQuality},
    {"cmyk", {"cmyk", PHOTOMETRIC_SEPARATED, 8, K::kUnsigned, 4}, false, JpegQuality},
};

class TiffJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(TiffJpeg, DecodesAsLibtiffDoes) {
  const JpegCase& c = GetParam();
  TiffWriteOptions options;
  options.compression = COMPRESSION_JPEG;
  options.rows_per_strip = 16;  // whole JPEG blocks, subsampled or not
  options.more_tags = c.more_tags;
  // Kept in a variable because calling TestDir again would delete the file just written.
  const auto dir = TestDir();
  // The returned bytes just prove that writing worked. The comparison reads the file from disk,
  // where it is named after the layout, since libtiff needs a path.
  ASSERT_FALSE(MakeTiff(c.layout, options, dir).empty());
  // libtiff's CMYK conversion truncates where ours rounds.
  ExpectDecodesAsLibtiff(dir / (std::string(c.layout.name) + ".tif"), 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffJpeg, testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Old-style JPEG is read only: the file is put together here around a JPEG stream
// the kit's own encoder makes, the way old scanners wrote it (one strip holding a
// whole interchange-format stream, YCbCr 2x2).
TEST(TiffOldJpeg, DecodesAsLibtiffDoes) {
  const uint32_t width = 37, height = 21;
  Image source = MakePhoto(width, height);
  source.SetJpegQuality(95);
  // The encoder's output is embedded unchanged, so its size sets the offsets and byte counts
  // below.
  const std::vector<uint8_t> jpeg = Encode(source, EncodeJpeg);
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> file = {'I', 'I', 42, 0};
  // Values are appended low byte first, as the II mark in the header promises. The position in the
  // file is simply its current size, so the order of the calls must agree with the offsets below.
  auto put16 = [&](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // The header takes 8 bytes and the three 16-bit values 6, so the stream starts at 14. The
  // directory must begin at an even offset: a stream of 1001 bytes ends at 1015 and the directory
  // goes to 1016.
  const uint32_t bits_at = 8, jpeg_at = 14, ifd_at = uint32_t(jpeg_at + jpeg.size() + 1) & ~1u;
  put32(ifd_at);
  // Three 16-bit values need 6 bytes and do not fit in an entry's four-byte value field, so the
  // entry holds their offset instead.
  put16(8), put16(8), put16(8);  // BitsPerSample values
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  // Adds a zero byte when the stream ends at an odd offset, and nothing otherwise.
  file.resize(ifd_at);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Entries are in ascending tag order, as TIFF requires. Type 3 is a 16-bit and type 4 a 32-bit
  // integer. A single 16-bit value sits in the low half of the field, and the two subsampling
  // factors are packed as 2 | 2 << 16. The strip and the interchange-format tags point at the same
  // stream.
  const Entry entries[] = {
      {TIFFTAG_IMAGEWIDTH, 4, 1, width},           {TIFFTAG_IMAGELENGTH, 4, 1, height},
      {TIFFTAG_BITSPERSAMPLE, 3, 3, bits_at},      {TIFFTAG_COMPRESSION, 3, 1, COMPRESSION_OJPEG},
      {TIFFTAG_PHOTOMETRIC, 3, 1, PHOTOMETRIC_YCBCR}, {TIFFTAG_STRIPOFFSETS, 4, 1, jpeg_at},
      {TIFFTAG_SAMPLESPERPIXEL, 3, 1, 3},          {TIFFTAG_ROWSPERSTRIP, 4, 1, height},
      {TIFFTAG_STRIPBYTECOUNTS, 4, 1, uint32_t(jpeg.size())}, {TIFFTAG_JPEGIFOFFSET, 4, 1, jpeg_at},
      {TIFFTAG_JPEGIFBYTECOUNT, 4, 1, uint32_t(jpeg.size())}, {TIFFTAG_YCBCRSUBSAMPLING, 3, 2, 2 | 2 << 16},
  };
  put16(std::size(entries));
  // The fields are written one by one in file order, 12 bytes per entry, so the padding and byte
  // order of the struct in memory do not matter.
  for (const Entry& e : entries) put16(e.tag), put16(e.type), put32(e.count), put32(e.value);
  put32(0);  // no next IFD
  const auto path = TestDir() / "ojpeg.tif";
  ASSERT_TRUE(WriteFile(path, file));
  ExpectDecodesAsLibtiff(path, 0);
}

// LogLuv and LogL: libtiff's SGILog codec tone-maps them to 8 bits for us.
TEST(TiffLogLuv, DecodesAsLibtiffDoes) {
  for (const uint16_t photometric : {PHOTOMETRIC_LOGLUV, PHOTOMETRIC_LOGL}) {
    SCOPED_TRACE(photometric);
    // LogLuv takes three floats per pixel, X, Y and Z, while LogL takes luminance alone.
    const uint16_t samples = photometric == PHOTOMETRIC_LOGLUV ? 3 : 1;
    const auto path = TestDir() / "log.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const uint32_t width = 19, height = 7;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    // With the float data format chosen below, these two tags describe the rows handed to libtiff;
    // the codec stores its own packed logarithmic form.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    // This setting belongs to the SGILog codec and is unknown to libtiff until the compression has
    // been set, so it must come after it.
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<float> row(size_t(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
      // Gives values from 0 to 22 / 20 = 1.1, so black and values just above 1 can both occur. For
      // i = 3 and y = 2 the result is 47 % 23 = 1, or 0.05.
      for (uint32_t i = 0; i < row.size(); ++i) row[i] = float((i * 7 + y * 13) % 23) / 20.0f;  // XYZ or Y
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    // The file must be closed before the comparison, which opens it again twice: once through
    // libtiff and once for the kit's decoder.
    TIFFClose(tif);
    ExpectDecodesAsLibtiff(path, 0);
  }
}

}  // namespace
}  // namespace picodex::kit::test
