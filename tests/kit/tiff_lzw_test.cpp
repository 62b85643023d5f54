// The TIFF writer's own LZW coder: its code streams read back exactly through a
// strict reader written from the TIFF 6.0 rules, through libtiff (the kit's decoder)
// and through ImageMagick, at every code width change, table fill and strip edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "platform/kit/tiff_lzw.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::SamePixels;

constexpr uint32_t kTiffLzw = 5;  // the kit's TIFF codec option (Compression tag value)
constexpr const char* kConvert = "/usr/bin/convert";

// A strict reader of one strip's code stream: Clear first, widths one code early,
// EndOfInformation required, nothing but zero padding after it. libtiff stops once
// it has the bytes it wants, so it would not notice a late or misread ending.
std::optional<std::vector<uint8_t>> StrictDecode(std::span<const uint8_t> stream) {
  std::vector<std::vector<uint8_t>> table;
  std::vector<uint8_t> out;
  size_t bit = 0;
  uint32_t width = 9;
  auto read = [&](uint32_t& code) {
    if (bit + width > stream.size() * 8) return false;
    code = 0;
    for (uint32_t i = 0; i < width; ++i, ++bit) code = code << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    return true;
  };
  auto reset = [&] {
    table.assign(258, {});
    for (uint32_t i = 0; i < 256; ++i) table[i] = {uint8_t(i)};
    width = 9;
  };
  uint32_t code = 0;
  if (!read(code) || code != 256) return std::nullopt;
  reset();
  constexpr uint32_t kNone = ~0u;
  uint32_t previous = kNone;  // none right after a Clear
  for (;;) {
    if (!read(code)) return std::nullopt;
    if (code == 257) break;
    if (code == 256) {
      reset();
      previous = kNone;
      continue;
    }
    if (code > table.size() || (code == table.size() && previous == kNone) || (code >= 256 && code < 258)) {
      return std::nullopt;
    }
    std::vector<uint8_t> string;
    if (code < table.size()) string = table[code];
    else string = table[previous], string.push_back(table[previous][0]);
    if (previous != kNone) {
      std::vector<uint8_t> entry = table[previous];
      entry.push_back(string[0]);
      table.push_back(std::move(entry));
    }
    if (table.size() > 4094) return std::nullopt;  // the writer must have cleared
    if (table.size() + 1 >= (1u << width) && width < 12) ++width;
    out.insert(out.end(), string.begin(), string.end());
    previous = code;
  }
  if ((bit + 7) / 8 != stream.size()) return std::nullopt;  // bytes after the end
  if (bit % 8 && (stream.back() & ((1u << (8 - bit % 8)) - 1))) return std::nullopt;
  return out;
}

std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) state = state * 1103515245u + 12345u, b = uint8_t(state >> 23);
  return bytes;
}

// Noise codes about one code per byte, so every length up to past the first table
// fill ends on a different code: each width change, the Clear, and the widening the
// reader makes before it reads EndOfInformation all land on the last code somewhere.
TEST(TiffLzwEncoder, EveryStreamLengthThroughTheFirstTableFill) {
  TiffLzwEncoder coder;
  const std::vector<uint8_t> noise = NoiseBytes(4600, 7);
  for (size_t length = 0; length <= noise.size(); ++length) {
    const std::span<const uint8_t> input(noise.data(), length);
    const auto decoded = StrictDecode(coder.EncodeStrip(input));
    ASSERT_TRUE(decoded) << "length " << length;
    ASSERT_TRUE(std::ranges::equal(*decoded, input)) << "length " << length;
  }
}

struct StreamCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Long runs make long strings; many table fills check that a Clear forgets every
// entry (a stale one would decode as a wrong string); a coder reused for the next
// strip must start from an empty table.
TEST(TiffLzwEncoder, RunsNoiseAndManyTableFills) {
  const StreamCase cases[] = {
      {"one byte", {42}},
      {"run of zeros", std::vector<uint8_t>(200000, 0)},
      {"noise", NoiseBytes(100000, 3)},
      {"runs between noise", Concat(Concat(NoiseBytes(9000, 4), std::vector<uint8_t>(70000, 255)), NoiseBytes(9000, 5))},
      {"noise again", NoiseBytes(100000, 3)},
  };
  TiffLzwEncoder coder;
  for (const StreamCase& c : cases) {
    const auto coded = coder.EncodeStrip(c.bytes);
    EXPECT_LE(coded.size(), TiffLzwEncoder::MaxEncodedSize(c.bytes.size())) << c.name;
    const auto decoded = StrictDecode(coded);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_TRUE(*decoded == c.bytes) << c.name;
  }
}

TEST(TiffLzwEncoder, HorizontalDifferenceLeavesTheFirstPixelAndWraps) {
  const uint8_t row[] = {10, 200, 3, 5, 190, 250, 5, 190, 250};
  uint8_t out[9] = {};
  HorizontalDifference8(row, 3, 3, out);
  const uint8_t expected[] = {10, 200, 3, 251, 246, 247, 0, 0, 0};
  EXPECT_TRUE(std::ranges::equal(out, expected));
}

// --- whole files ------------------------------------------------------------------

Image MakeGreyImage(uint32_t w, uint32_t h, uint32_t seed) {
  Image image;
  EXPECT_TRUE(image.Create(w, h, 8));
  for (uint32_t i = 0; i < 256; ++i) image.Palette()[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  const std::vector<uint8_t> noise = NoiseBytes(size_t(w) * h, seed);
  for (uint32_t y = 0; y < h; ++y) std::copy_n(noise.data() + size_t(y) * w, w, image.Row(y));
  return image;
}

Image MakePaletteImage(uint32_t w, uint32_t h, uint32_t bpp) {
  return testing::MakePaletteImage(w, h, bpp, [](uint32_t x, uint32_t y) { return x * x / 7 + y * 3; });
}

// A smooth picture with mild noise: the predictor turns it into small differences,
// which is what photographs give the coder.
Image MakeGradientImage(uint32_t w, uint32_t h) {
  Image image = testing::MakeColourImage(w, h, 9);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(x / 4 + (p[0] & 3)), p[1] = uint8_t(y / 2 + (p[1] & 1)), p[2] = uint8_t((x + y) / 8);
    }
  }
  return image;
}

struct PictureCase {
  const char* name;
  Image (*make)();
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const PictureCase kPictures[] = {
    {"one_pixel", [] { return testing::MakeColourImage(1, 1); }},
    {"one_column", [] { return testing::MakeColourImage(1, 300, 2); }},
    // 3711-byte rows: 17 rows a strip, 97 rows give 6 strips, the last one short.
    {"odd_width_strips", [] { return MakeGradientImage(1237, 97); }},
    // Noise at 9000 bytes a row fills the table several times in each strip.
    {"noise_strips", [] { return testing::MakeColourImage(3000, 40, 5); }},
    // One colour: the predictor leaves zeros, the strings grow to hundreds of bytes.
    {"one_colour", [] { return testing::MakeUniformImage(2001, 70, 12, 200, 77); }},
    {"grey_noise", [] { return MakeGreyImage(4099, 21, 8); }},
    {"palette_8", [] { return MakePaletteImage(333, 41, 8); }},
    {"palette_4", [] { return MakePaletteImage(333, 41, 4); }},
    {"palette_1", [] { return MakePaletteImage(333, 41, 1); }},
};

class TiffLzwFile : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TiffLzwFile, ReadsBackExactlyThroughLibtiffAndImageMagick) {
  Image source = GetParam().make();
  source.SetCodecOption(kTiffLzw, Format::kTiff);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(EncodeTiff(source, file, error)) << error;
  Image decoded;
  ASSERT_TRUE(DecodeTiff(file, decoded, {})) << decoded.LastError();
  EXPECT_TRUE(SamePixels(decoded, source));

  if (!testing::ToolAvailable(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = testing::FreshTempDir(std::string("lzw_") + GetParam().name);
  testing::WriteFileBytes(dir + "/in.tif", file);
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " " + dir + "/in.tif -depth 8 rgb:" + dir + "/out.rgb"));
  const std::vector<uint8_t> rgb = testing::ReadFileBytes(dir + "/out.rgb");
  ASSERT_EQ(rgb.size(), size_t(source.Width()) * source.Height() * 3);
  for (uint32_t y = 0; y < source.Height(); ++y) {
    for (uint32_t x = 0; x < source.Width(); ++x) {
      // The kit stores rows bottom-up; the file and ImageMagick go top-down.
      const RgbQuad c = source.GetPixelColor(x, source.Height() - 1 - y);
      const uint8_t* p = rgb.data() + (size_t(y) * source.Width() + x) * 3;
      ASSERT_TRUE(p[0] == c.red && p[1] == c.green && p[2] == c.blue)
          << "pixel (" << x << ", " << y << "): ImageMagick " << int(p[0]) << "," << int(p[1]) << ","
          << int(p[2]) << " vs " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    }
  }
}

// Strips coded side by side on threads make the file of one thread, byte for byte,
// also past the first round of strips (59 strips, rounds of 48 on three threads).
TEST(TiffLzwFile, IsTheSameFileOnOneThreadAndOnThree) {
  for (const Image& picture : {MakeGradientImage(1237, 97), MakeGradientImage(1237, 1000)}) {
    Image source = picture;
    source.SetCodecOption(kTiffLzw, Format::kTiff);
    std::vector<uint8_t> serial, threaded;
    std::string error;
    {
      const testing::ScopedThreadCount one("1");
      ASSERT_TRUE(EncodeTiff(source, serial, error)) << error;
    }
    {
      const testing::ScopedThreadCount three("3");
      ASSERT_TRUE(EncodeTiff(source, threaded, error)) << error;
    }
    EXPECT_TRUE(serial == threaded) << source.Height() << " rows";
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TiffLzwFile, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit
