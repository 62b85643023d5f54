// When a Targa file's fourth byte (of a 32-bit map entry or pixel, or a 16-bit grey
// pixel's second byte) is alpha. Files are written here from the format's
// description; the expected picture is blended over white by hand and compared
// pixel for pixel with the decoded one, blended over white by the kit.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

constexpr uint32_t kWidth = 4, kHeight = 3;

struct Rgba {
  uint8_t red, green, blue, alpha;
};

enum class Kind : uint8_t { kMapped = 1, kTrueColour = 2, kGrey = 3 };
enum class AlphaValues { kVaried, kAllZero };
enum class Expect { kAlpha, kOpaque, kPremultiplied };

struct TargaCase {
  const char* name;
  Kind kind;
  uint8_t bits;  // map entry bits for colour-mapped files, else pixel depth
  uint8_t attribute_bits;  // the descriptor's low nibble
  std::optional<uint8_t> attributes_type;  // extension area, when the file has one
  AlphaValues values;
  bool rle;
  Expect expect;
  // ImageMagick reads the file the same way. It does not look at the extension area,
  // takes an undeclared all-zero fourth byte as transparent, and reads 16-bit grey
  // otherwise.
  bool tool_agrees = true;
};

const TargaCase kCases[] = {
    // Colour-mapped: 32-bit entries carry alpha whatever the descriptor says.
    {"mapped32_attribute_bits_0", Kind::kMapped, 32, 0, {}, AlphaValues::kVaried, false, Expect::kAlpha},
    {"mapped32_attribute_bits_8", Kind::kMapped, 32, 8, {}, AlphaValues::kVaried, false, Expect::kAlpha},
    {"mapped32_rle", Kind::kMapped, 32, 0, {}, AlphaValues::kVaried, true, Expect::kAlpha},
    {"mapped24", Kind::kMapped, 24, 0, {}, AlphaValues::kVaried, false, Expect::kOpaque},
    {"mapped32_extension_no_alpha", Kind::kMapped, 32, 0, 0, AlphaValues::kVaried, false, Expect::kOpaque, false},
    // True colour: declared alpha is alpha; undeclared alpha is alpha unless all zero.
    {"true32_attribute_bits_8", Kind::kTrueColour, 32, 8, {}, AlphaValues::kVaried, false, Expect::kAlpha},
    {"true32_attribute_bits_0", Kind::kTrueColour, 32, 0, {}, AlphaValues::kVaried, false, Expect::kAlpha},
    {"true32_attribute_bits_0_rle", Kind::kTrueColour, 32, 0, {}, AlphaValues::kVaried, true, Expect::kAlpha},
    {"true32_attribute_bits_0_all_zero", Kind::kTrueColour, 32, 0, {}, AlphaValues::kAllZero, false, Expect::kOpaque, false},
    {"true32_attribute_bits_8_all_zero", Kind::kTrueColour, 32, 8, {}, AlphaValues::kAllZero, false, Expect::kAlpha},
    {"true24", Kind::kTrueColour, 24, 0, {}, AlphaValues::kVaried, false, Expect::kOpaque},
    // The extension area's attributes type overrides the descriptor.
    {"true32_extension_alpha", Kind::kTrueColour, 32, 0, 3, AlphaValues::kAllZero, false, Expect::kAlpha},
    {"true32_extension_no_alpha", Kind::kTrueColour, 32, 8, 0, AlphaValues::kVaried, false, Expect::kOpaque, false},
    {"true32_extension_undefined", Kind::kTrueColour, 32, 8, 2, AlphaValues::kVaried, false, Expect::kOpaque, false},
    {"true32_extension_premultiplied", Kind::kTrueColour, 32, 8, 4, AlphaValues::kVaried, false, Expect::kPremultiplied, false},
    // Grey with an alpha byte: only when declared.
    {"grey16_attribute_bits_8", Kind::kGrey, 16, 8, {}, AlphaValues::kVaried, false, Expect::kAlpha, false},
    {"grey16_attribute_bits_0", Kind::kGrey, 16, 0, {}, AlphaValues::kVaried, false, Expect::kOpaque, false},
};

// Pixel (x, y), y from the top: distinct colours, alpha from transparent to opaque.
Rgba PixelAt(const TargaCase& c, uint32_t x, uint32_t y) {
  const uint32_t i = y * kWidth + x;
  const uint8_t alpha = c.values == AlphaValues::kAllZero ? 0 : uint8_t(i * 23);  // 0 ... 253
  if (c.kind == Kind::kGrey) return {uint8_t(i * 20 + 5), uint8_t(i * 20 + 5), uint8_t(i * 20 + 5), alpha};
  Rgba p{uint8_t(250 - i * 17), uint8_t(i * 19 + 3), uint8_t((i * 71) % 256), alpha};
  if (c.values == AlphaValues::kVaried && i == kWidth * kHeight - 1) p.alpha = 255;
  return p;
}

// As the file stores the pixel: premultiplied when the extension area says so.
Rgba Stored(const TargaCase& c, Rgba p) {
  if (c.expect != Expect::kPremultiplied) return p;
  auto mul = [&](uint8_t v) { return uint8_t((v * p.alpha + 127) / 255); };
  return {mul(p.red), mul(p.green), mul(p.blue), p.alpha};
}

std::vector<uint8_t> WriteTarga(const TargaCase& c) {
  const bool mapped = c.kind == Kind::kMapped;
  const uint32_t count = kWidth * kHeight;
  const uint8_t type = uint8_t(c.kind) + (c.rle ? 8 : 0);
  const uint8_t depth = mapped ? 8 : c.bits;
  std::vector<uint8_t> file = {
      0, uint8_t(mapped ? 1 : 0), type,
      0, 0, uint8_t(mapped ? count : 0), 0, uint8_t(mapped ? c.bits : 0),  // map: first entry 0, length, entry bits
      0, 0, 0, 0,  // origin
      kWidth, 0, kHeight, 0, depth, c.attribute_bits,  // bottom-left first, left to right
  };
  auto put_colour = [&](std::vector<uint8_t>& out, Rgba p, uint32_t bytes) {
    if (c.kind == Kind::kGrey) {
      out.insert(out.end(), {p.red, p.alpha});
      return;
    }
    out.insert(out.end(), {p.blue, p.green, p.red});
    if (bytes == 4) out.push_back(p.alpha);
  };
  // Pixels in file order: the bottom row first. A colour-mapped file maps pixel i to
  // entry i, so every pixel has its own entry.
  std::vector<Rgba> order;
  for (uint32_t row = 0; row < kHeight; ++row) {
    for (uint32_t x = 0; x < kWidth; ++x) order.push_back(Stored(c, PixelAt(c, x, kHeight - 1 - row)));
  }
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < count; ++i) {
    if (mapped) {
      put_colour(file, order[i], c.bits / 8);
      pixels.push_back(uint8_t(i));
    } else {
      put_colour(pixels, order[i], c.bits / 8);
    }
  }
  if (c.rle) {  // one raw packet per row
    const size_t row_bytes = pixels.size() / kHeight;
    for (uint32_t row = 0; row < kHeight; ++row) {
      file.push_back(uint8_t(kWidth - 1));
      file.insert(file.end(), pixels.begin() + row * row_bytes, pixels.begin() + (row + 1) * row_bytes);
    }
  } else {
    file.insert(file.end(), pixels.begin(), pixels.end());
  }
  uint32_t extension_offset = 0;
  if (c.attributes_type) {
    extension_offset = uint32_t(file.size());
    std::vector<uint8_t> extension(495, 0);
    extension[0] = 495 & 0xFF, extension[1] = 495 >> 8;  // extension size
    extension[494] = *c.attributes_type;
    file.insert(file.end(), extension.begin(), extension.end());
  }
  for (int k = 0; k < 4; ++k) file.push_back(uint8_t(extension_offset >> (8 * k)));
  for (int k = 0; k < 4; ++k) file.push_back(0);  // no developer area
  const std::string signature = "TRUEVISION-XFILE.";
  file.insert(file.end(), signature.begin(), signature.end());
  file.push_back(0);
  return file;
}

uint8_t OverWhite(uint8_t v, uint8_t alpha) { return uint8_t((v * alpha + 255 * (255 - alpha) + 127) / 255); }

Image ExpectedOverWhite(const TargaCase& c) {
  Image image;
  EXPECT_TRUE(image.Create(kWidth, kHeight, 24));
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.Row(kHeight - 1 - y);
    for (uint32_t x = 0; x < kWidth; ++x) {
      const Rgba p = PixelAt(c, x, y);
      const uint8_t alpha = c.expect == Expect::kOpaque ? 255 : p.alpha;
      const uint8_t channel[3] = {p.blue, p.green, p.red};
      for (int k = 0; k < 3; ++k) row[3 * x + k] = OverWhite(channel[k], alpha);
    }
  }
  return image;
}

class TargaAlpha : public ::testing::TestWithParam<TargaCase> {};

TEST_P(TargaAlpha, BlendsOverWhiteAsTheFileMeans) {
  const TargaCase& c = GetParam();
  Image decoded;
  ASSERT_TRUE(DecodeTarga(WriteTarga(c), decoded, {})) << decoded.LastError();
  EXPECT_EQ(decoded.HasAlpha(), c.expect != Expect::kOpaque);
  decoded.SetBackground(RgbQuad{255, 255, 255, 0});
  decoded.AlphaStrip();
  // Premultiplied colours lose precision where alpha is small; undoing it is off by
  // at most one after the blend.
  const int tolerance = c.expect == Expect::kPremultiplied ? 1 : 0;
  const Image expected = ExpectedOverWhite(c);
  EXPECT_TRUE(testing::SamePixels(decoded, expected, false, tolerance));
  // The hand-made reference, checked against an independent reader (whose blend
  // over white rounds differently).
  Image tool;
  if (c.tool_agrees && testing::ToolAvailable(testing::kConvert)) {
    ASSERT_TRUE(testing::ToolReadsOverWhite(WriteTarga(c), std::string("tga_") + c.name, "tga", tool));
    EXPECT_TRUE(testing::SamePixels(tool, expected, false, 1)) << "ImageMagick";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TargaAlpha, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit
