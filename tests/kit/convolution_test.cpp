// The kernel convolution and the grey conversion, against a slow, literal reference
// and on the pictures whose results are known by hand; the same operations between
// 32-bit rows against the whole-picture way.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/kit/pixel_rows.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::MakeColourImage;
using testing::MakeUniformImage;
using testing::SamePixels;
using testing::ScopedThreadCount;

const std::vector<int32_t> kEmboss = {0, 0, -1, 0, 0, 0, 1, 0, 0};
const std::vector<int32_t> kFindEdges = {-1, -1, -1, -1, 8, -1, -1, -1, -1};

// The definition, one pixel and one channel at a time, bounds checked everywhere.
Image ReferenceConvolution(const Image& src, const std::vector<int32_t>& kernel, int32_t k,
                           int32_t factor, int32_t offset) {
  Image dst;
  EXPECT_TRUE(dst.Create(src.Width(), src.Height(), 24));
  const int32_t h = k / 2, w = int32_t(src.Width()), ht = int32_t(src.Height());
  int32_t total = 0;
  for (int32_t v : kernel) total += v;
  for (int32_t y = 0; y < ht; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        int32_t sum = 0, present = 0;
        for (int32_t r = 0; r < k; ++r) {
          for (int32_t q = 0; q < k; ++q) {
            const int32_t sx = x + q - h, sy = y + r - h;
            if (sx < 0 || sy < 0 || sx >= w || sy >= ht) continue;
            sum += kernel[r * k + q] * src.Row(sy)[3 * sx + c];
            present += kernel[r * k + q];
          }
        }
        int32_t v;
        if (factor == 0 || present == 0) v = sum + offset;
        else if (present == total) v = sum / factor + offset;
        else v = (sum * total) / (present * factor) + offset;
        dst.Row(y)[3 * x + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return dst;
}

struct ConvolutionCase {
  const char* name;
  std::vector<int32_t> kernel;
  int32_t k, factor, offset;
};

const ConvolutionCase kConvolutionCases[] = {
    {"emboss", kEmboss, 3, 0, 127},
    {"find_edges", kFindEdges, 3, -1, 255},
    {"box_blur", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 9, 0},
    {"sharpen_factor_two", {0, -1, 0, -1, 9, -1, 0, -1, 0}, 3, 2, 3},
    {"identity", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 1, 0},
    {"negative_factor", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 3, -16, 200},
    {"single_tap", {3}, 1, 2, -5},
    {"even_size", {1, 2, -3, 4}, 2, 3, 10},
    {"five_by_five", {1, 0, -2, 0, 1, 3, 1, 1, 1, 3, 0, 1, 5, 1, 0, -2, 1, 1, 1, -2, 1, 0, 4, 0, 1},
     5, 7, 20},
    {"large_weights", {300, -200, 100, -50, 1000, 40, 7, -9, 11}, 3, 13, 0},
    {"negated_sum", {0, 1, 0, 1, 2, 1, 0, 1, 0}, 3, -1, 250},
    {"ten_taps_summing_to_zero",
     {1, 0, -1, 0, 1, 0, -1, 0, 1, 0, 0, 0, -1, 0, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, -1}, 5, 1, 128},
};

class ConvolutionMatchesDefinition : public ::testing::TestWithParam<ConvolutionCase> {};

TEST_P(ConvolutionMatchesDefinition, OnPicturesOfEverySmallShape) {
  const ConvolutionCase& c = GetParam();
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {2, 2}, {3, 3},
                                                 {5, 4}, {4, 7}, {33, 9}, {64, 21}, {101, 6}};
  for (auto [w, h] : sizes) {
    Image image = MakeColourImage(w, h, w * 31 + h);
    const Image expected = ReferenceConvolution(image, c.kernel, c.k, c.factor, c.offset);
    ASSERT_TRUE(Filter(image, c.kernel, c.k, c.factor, c.offset));
    EXPECT_TRUE(SamePixels(image, expected)) << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConvolutionMatchesDefinition, ::testing::ValuesIn(kConvolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tall enough for two bands of rows filtered side by side, whose edge rows read
// their neighbours' originals: the 16-bit and the 32-bit paths, and a kernel reaching
// two rows across an edge.
TEST(Convolution, BandsOnThreadsGiveThePictureOfOneThread) {
  for (const std::string_view name : {"emboss", "five_by_five", "large_weights"}) {
    const ConvolutionCase* c = std::find_if(std::begin(kConvolutionCases), std::end(kConvolutionCases),
                                            [&](const ConvolutionCase& k) { return k.name == name; });
    ASSERT_NE(c, std::end(kConvolutionCases)) << name;
    Image serial = MakeColourImage(256, 2048, 7);
    Image banded = serial;
    {
      const ScopedThreadCount one("1");
      ASSERT_TRUE(Filter(serial, c->kernel, c->k, c->factor, c->offset));
    }
    {
      const ScopedThreadCount three("3");
      ASSERT_TRUE(Filter(banded, c->kernel, c->k, c->factor, c->offset));
    }
    EXPECT_TRUE(SamePixels(banded, serial)) << c->name;
  }
}

TEST(Convolution, EmbossOfUniformPictureShadesOnlyItsBorder) {
  const uint32_t w = 6, h = 5;
  const uint8_t v = 40;
  Image image = MakeUniformImage(w, h, v, v, v);
  ASSERT_TRUE(Filter(image, kEmboss, 3, 0, 127));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // +P(x-1, y+1) is missing on the first column and the last row,
      // -P(x+1, y-1) on the first row and the last column.
      const bool plus_missing = x == 0 || y == h - 1;
      const bool minus_missing = y == 0 || x == w - 1;
      const int expected = 127 + (plus_missing ? 0 : v) - (minus_missing ? 0 : v);
      EXPECT_EQ(image.GetPixelColor(x, y).green, expected) << x << "," << y;
    }
  }
}

TEST(Convolution, FindEdgesWhitensFlatAreasAndKeepsALoneBlackPixel) {
  Image flat = MakeUniformImage(7, 6, 90, 20, 200);
  ASSERT_TRUE(Filter(flat, kFindEdges, 3, -1, 255));
  EXPECT_TRUE(SamePixels(flat, MakeUniformImage(7, 6, 255, 255, 255)));

  Image dot = MakeUniformImage(7, 7, 255, 255, 255);
  std::fill_n(dot.Row(3) + 9, 3, 0);  // pixel (3, 3) black
  ASSERT_TRUE(Filter(dot, kFindEdges, 3, -1, 255));
  Image expected = MakeUniformImage(7, 7, 255, 255, 255);
  std::fill_n(expected.Row(3) + 9, 3, 0);
  EXPECT_TRUE(SamePixels(dot, expected));
}

TEST(Convolution, LeavesAlphaAndRaisesPalettePictures) {
  Image image = MakeColourImage(9, 4);
  image.AlphaCreate(17);
  ASSERT_TRUE(Filter(image, kEmboss, 3, 0, 127));
  ASSERT_TRUE(image.HasAlpha());
  EXPECT_EQ(image.AlphaRow(3)[8], 17);

  Image grey;
  ASSERT_TRUE(grey.Create(5, 5, 8));
  ASSERT_TRUE(Filter(grey, kFindEdges, 3, -1, 255));
  EXPECT_EQ(grey.Bpp(), 24u);
}

TEST(Convolution, RefusesKernelsThatDoNotMatchTheirSize) {
  Image image = MakeColourImage(4, 4);
  EXPECT_FALSE(Filter(image, kEmboss, 2, 1, 0));
  EXPECT_FALSE(Filter(image, kEmboss, 0, 1, 0));
  const std::vector<int32_t> overflowing = {1 << 30};
  EXPECT_FALSE(Filter(image, overflowing, 1, 1, 0));
}

struct GreyCase {
  const char* name;
  uint8_t blue, green, red, grey;
};

const GreyCase kGreyCases[] = {
    {"red", 0, 0, 255, 76},     {"green", 0, 255, 0, 149}, {"black", 0, 0, 0, 0},
    {"white", 255, 255, 255, 255}, {"pure_blue", 255, 0, 0, 29}, {"mixed", 10, 200, 100, 148},
};

class GreyConversion : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyConversion, WeighsChannels306To601To117) {
  const GreyCase& c = GetParam();
  Image image = MakeUniformImage(3, 2, c.blue, c.green, c.red);
  ASSERT_TRUE(GrayScale(image));
  EXPECT_EQ(image.Bpp(), 8u);
  const RgbQuad colour = image.GetPixelColor(2, 1);
  EXPECT_EQ(colour.red, c.grey);
  EXPECT_EQ(colour.green, c.grey);
  EXPECT_EQ(colour.blue, c.grey);
}

INSTANTIATE_TEST_SUITE_P(Colours, GreyConversion, ::testing::ValuesIn(kGreyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The small picture runs on one thread, the tall one in bands on three.
TEST(GreyConversion, MatchesFormulaOnEveryPixelOfAPicture) {
  const ScopedThreadCount threads("3");
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{53, 7}, {300, 2700}}) {
    Image image = MakeColourImage(w, h);
    const Image source = image;
    ASSERT_TRUE(GrayScale(image));
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const RgbQuad c = source.GetPixelColor(x, y);
        ASSERT_EQ(image.GetPixelColor(x, y).red, (306 * c.red + 601 * c.green + 117 * c.blue) >> 10)
            << x << "," << y << " of " << w << "x" << h;
      }
    }
  }
}

// ---- From 32-bit rows into 32-bit rows ------------------------------------------------

// 32-bit rows `padding` bytes apart beyond the pixels, in a buffer of their own.
struct Words {
  std::vector<uint8_t> bytes;
  BgrxRows rows;
};

// Every byte, fourth bytes and padding included, from a pseudo-random sequence.
Words MakeWords(uint32_t w, uint32_t h, size_t padding, uint32_t seed) {
  const size_t pitch = size_t(w) * 4 + padding;
  Words words{std::vector<uint8_t>(pitch * h), {}};
  uint32_t state = seed * 2654435761u + 7;
  for (uint8_t& b : words.bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 23);
  }
  words.rows = {words.bytes.data(), w, h, pitch};
  return words;
}

Words Filled(uint32_t w, uint32_t h, size_t padding, uint8_t fill) {
  const size_t pitch = size_t(w) * 4 + padding;
  Words words{std::vector<uint8_t>(pitch * h, fill), {}};
  words.rows = {words.bytes.data(), w, h, pitch};
  return words;
}

// The whole-picture way into a buffer like `target`: the rows as a kit picture
// (fourth bytes ignored), `operation` on it, and its rows back as words (a grey
// picture's through its palette).
template <typename Operation>
std::vector<uint8_t> WholePictureWay(const BgrxRows& source, const Words& target, Operation operation) {
  Image picture;
  EXPECT_TRUE(CreateFromArray(picture, source.bits, source.width, source.height, 32,
                              uint32_t(source.pitch), false, FourthByte::kIgnored));
  EXPECT_TRUE(operation(picture));
  std::vector<uint8_t> bytes = target.bytes;
  for (uint32_t y = 0; y < source.height; ++y) {
    uint8_t* row = bytes.data() + y * target.rows.pitch;
    if (picture.Bpp() == 24) {
      ExpandBgrRow(picture.Row(y), row, source.width);
      continue;
    }
    for (uint32_t x = 0; x < source.width; ++x) {
      const RgbQuad c = picture.Palette()[picture.Row(y)[x]];
      row[x * 4] = c.blue, row[x * 4 + 1] = c.green, row[x * 4 + 2] = c.red, row[x * 4 + 3] = 0;
    }
  }
  return bytes;
}

// Sizes of one pixel, one row and one column, and a picture cut into two bands of
// unequal heights on two threads (63 rows of 4099 pixels are the least per band).
const std::pair<uint32_t, uint32_t> kRowsSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 4}, {33, 9}, {4099, 131}};

TEST(ConvolutionOfRows, GivesWhatTheWholePictureGaveOnOneAndTwoThreads) {
  for (const ConvolutionCase& c : kConvolutionCases) {
    // The banded picture with the kernels of the filters only: the others differ in
    // the arithmetic, which the small pictures cover.
    const bool banded_too = std::string_view(c.name) == "emboss" || std::string_view(c.name) == "find_edges";
    for (const auto& [w, h] : kRowsSizes) {
      if (w > 1000 && !banded_too) continue;
      const Words source = MakeWords(w, h, 8, w + h);
      const std::vector<uint8_t> expected = WholePictureWay(
          source.rows, Filled(w, h, 12, 0xA5), [&](Image& p) { return Filter(p, c.kernel, c.k, c.factor, c.offset); });
      for (const char* threads : {"1", "2"}) {
        const ScopedThreadCount limit(threads);
        Words target = Filled(w, h, 12, 0xA5);
        ASSERT_TRUE(FilterRows(source.rows, target.rows, c.kernel, c.k, c.factor, c.offset));
        EXPECT_TRUE(target.bytes == expected) << c.name << " " << w << "x" << h << " threads " << threads;
      }
    }
  }
}

TEST(GreyConversionOfRows, GivesWhatTheWholePictureGaveOnOneAndTwoThreads) {
  for (const auto& [w, h] : kRowsSizes) {
    const Words source = MakeWords(w, h, 4, w * 3 + h);
    const std::vector<uint8_t> expected = WholePictureWay(source.rows, Filled(w, h, 20, 0x5A), GrayScale);
    for (const char* threads : {"1", "2"}) {
      const ScopedThreadCount limit(threads);
      Words target = Filled(w, h, 20, 0x5A);
      ASSERT_TRUE(GrayScaleRows(source.rows, target.rows));
      EXPECT_TRUE(target.bytes == expected) << w << "x" << h << " threads " << threads;
    }
  }
}

// Rows that the banded way cannot take are refused before anything is written.
TEST(OperationsOnRows, RefuseRowsTheyCannotTakeAndWriteNothing) {
  Words source = MakeWords(6, 5, 0, 3);
  uint8_t* const bits = source.bytes.data();
  enum class To { kOwnBuffer, kNoPixels, kTheSource };
  const struct {
    const char* what;
    BgrxRows source;
    To to;
    uint32_t w, h;
    size_t pitch;
  } cases[] = {
      {"target pitch shorter than a row", source.rows, To::kOwnBuffer, 6, 5, 20},
      {"source pitch shorter than a row", {bits, 6, 5, 20}, To::kOwnBuffer, 6, 5, 24},
      {"other width", source.rows, To::kOwnBuffer, 5, 5, 24},
      {"other height", source.rows, To::kOwnBuffer, 6, 4, 24},
      {"no source pixels", {nullptr, 6, 5, 24}, To::kOwnBuffer, 6, 5, 24},
      {"no target pixels", source.rows, To::kNoPixels, 6, 5, 24},
      {"target is the source", source.rows, To::kTheSource, 6, 5, 24},
      {"no rows", {bits, 0, 0, 0}, To::kOwnBuffer, 0, 0, 0},
  };
  const std::vector<uint8_t> original = source.bytes;
  const auto untouched = [](const Words& w) {
    return std::all_of(w.bytes.begin(), w.bytes.end(), [](uint8_t b) { return b == 0x77; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Words target = Filled(6, 5, 0, 0x77);
    uint8_t* const to_bits = c.to == To::kOwnBuffer ? target.bytes.data() : c.to == To::kTheSource ? bits : nullptr;
    const BgrxRows to{to_bits, c.w, c.h, c.pitch};
    EXPECT_FALSE(FilterRows(c.source, to, kEmboss, 3, 0, 127));
    EXPECT_FALSE(GrayScaleRows(c.source, to));
    EXPECT_TRUE(untouched(target));
    EXPECT_EQ(source.bytes, original);
  }
  Words target = Filled(6, 5, 0, 0x77);
  EXPECT_FALSE(FilterRows(source.rows, target.rows, kEmboss, 2, 0, 127));  // 9 weights, 2x2 kernel
  EXPECT_TRUE(untouched(target));
}

}  // namespace
}  // namespace picodex::kit
