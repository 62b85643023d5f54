// Creation from a host pixel array, colour depth changes and alpha removal.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/kit/pixel_rows.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::MakeColourImage;
using testing::SamePixels;
using testing::ScopedThreadCount;

// Widths below, at and past the 16 pixels the row copies take at a time, so both
// their vector loops and their tails are checked; 37 also leaves row padding.
TEST(CreateFromArray, CopiesRowsInOrderAndFourthByteAsAlphaOrNothing) {
  const uint32_t h = 2;
  for (const uint32_t w : {3u, 16u, 37u}) {
    const uint32_t pitch = w * 4 + 6;  // a pitch wider than the pixels
    std::vector<uint8_t> host(pitch * h, 0xEE);
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = &host[r * pitch + x * 4];
        p[0] = uint8_t(10 * r + x), p[1] = uint8_t(100 + x), p[2] = uint8_t(200 + r), p[3] = uint8_t(r * 3 + x);
      }
    }
    for (const bool flip : {false, true}) {
      for (const FourthByte fourth : {FourthByte::kAlpha, FourthByte::kIgnored}) {
        Image image;
        ASSERT_TRUE(CreateFromArray(image, host.data(), w, h, 32, pitch, flip, fourth));
        ASSERT_EQ(image.Bpp(), 24u);
        ASSERT_EQ(image.HasAlpha(), fourth == FourthByte::kAlpha);
        for (uint32_t r = 0; r < h; ++r) {
          const uint32_t stored = flip ? h - 1 - r : r;
          for (uint32_t x = 0; x < w; ++x) {
            const RgbQuad c = image.GetPixelColor(x, stored);
            EXPECT_EQ(c.blue, 10 * r + x) << w;
            EXPECT_EQ(c.green, 100 + x) << w;
            EXPECT_EQ(c.red, 200 + r) << w;
            if (image.HasAlpha()) {
              EXPECT_EQ(image.AlphaRow(stored)[x], r * 3 + x) << w;
            }
          }
          for (uint32_t pad = w * 3; pad < image.RowBytes(); ++pad) EXPECT_EQ(image.Row(stored)[pad], 0) << w;
        }
      }
    }
  }
}

// A picture tall enough to be copied in bands on several threads comes out as the
// one made on a single thread, flipped or not.
TEST(CreateFromArray, BandsOnThreadsGiveThePictureOfOneThread) {
  const uint32_t w = 500, h = 1700, pitch = w * 4 + 8;
  std::vector<uint8_t> host(size_t(pitch) * h);
  for (size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i * 2654435761u >> 13);
  for (const bool flip : {false, true}) {
    Image serial, banded;
    {
      const ScopedThreadCount one("1");
      ASSERT_TRUE(CreateFromArray(serial, host.data(), w, h, 32, pitch, flip));
    }
    {
      const ScopedThreadCount three("3");
      ASSERT_TRUE(CreateFromArray(banded, host.data(), w, h, 32, pitch, flip));
    }
    EXPECT_TRUE(SamePixels(banded, serial, /*compare_alpha=*/true)) << "flip " << flip;
  }
}

// The ways back to 32-bit words, with a zero fourth byte and the colour, the alpha
// bytes or a grey level in the others, over every width up to three vector steps.
TEST(PixelRows, ExpandMergeAndGreyWriteEachPixelAndNothingPastTheRow) {
  enum class Way { kExpand, kMerge, kGrey };
  for (uint32_t w = 0; w <= 50; ++w) {
    std::vector<uint8_t> bgr(w * 3), alpha(w), grey(w);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(255 - i * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 11 + 5);
    for (const Way way : {Way::kExpand, Way::kMerge, Way::kGrey}) {
      std::vector<uint8_t> words(w * 4 + 8, 0xEE);
      if (way == Way::kMerge) {
        MergeBgraRow(bgr.data(), alpha.data(), words.data(), w);
      } else if (way == Way::kExpand) {
        ExpandBgrRow(bgr.data(), words.data(), w);
      } else {
        ExpandGreyRow(grey.data(), words.data(), w);
      }
      for (uint32_t x = 0; x < w; ++x) {
        for (uint32_t c = 0; c < 3; ++c) {
          EXPECT_EQ(words[x * 4 + c], way == Way::kGrey ? grey[x] : bgr[x * 3 + c]) << w;
        }
        EXPECT_EQ(words[x * 4 + 3], way == Way::kMerge ? alpha[x] : 0) << w;
      }
      for (size_t i = w * 4; i < words.size(); ++i) EXPECT_EQ(words[i], 0xEE) << w;
    }
  }
}

// A grey row is grey only while no sample anywhere in it differs from its pixel's
// blue, whichever vector step or tail the sample falls in; in 32-bit words the
// fourth byte does not count.
TEST(PixelRows, GreyRowsAreFoundSampleBySampleAndGiveTheirBlueSamples) {
  for (uint32_t w = 0; w <= 50; ++w) {
    std::vector<uint8_t> bgr(w * 3), bgrx(w * 4);
    for (uint32_t x = 0; x < w; ++x) {
      bgr[x * 3] = bgr[x * 3 + 1] = bgr[x * 3 + 2] = uint8_t(x * 5 + 3);
      bgrx[x * 4] = bgrx[x * 4 + 1] = bgrx[x * 4 + 2] = uint8_t(x * 5 + 3);
      bgrx[x * 4 + 3] = uint8_t(x * 13 + 1);
    }
    EXPECT_TRUE(IsGreyRow(bgr.data(), w)) << w;
    EXPECT_TRUE(IsGreyBgrxRow(bgrx.data(), w)) << w;
    for (const bool words : {false, true}) {
      std::vector<uint8_t> blue(w + 1, 0xEE);
      if (words) {
        BlueOfBgrxRow(bgrx.data(), blue.data(), w);
      } else {
        BlueRow(bgr.data(), blue.data(), w);
      }
      for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(blue[x], uint8_t(x * 5 + 3)) << w;
      EXPECT_EQ(blue[w], 0xEE) << w;
    }
    for (size_t i = 0; i < bgr.size(); ++i) {
      if (i % 3 == 0) continue;  // a changed blue sample is caught by its neighbours
      ++bgr[i];
      EXPECT_FALSE(IsGreyRow(bgr.data(), w)) << w << " sample " << i;
      --bgr[i];
    }
    for (size_t i = 0; i < bgrx.size(); ++i) {
      if (i % 4 == 0) continue;
      ++bgrx[i];
      EXPECT_EQ(IsGreyBgrxRow(bgrx.data(), w), i % 4 == 3) << w << " byte " << i;
      --bgrx[i];
    }
  }
}

TEST(CreateFromArray, RefusesMissingPixelsAndShortPitch) {
  Image image;
  EXPECT_FALSE(CreateFromArray(image, nullptr, 2, 2, 32, 8, false));
  EXPECT_FALSE(image.IsValid());
  const std::vector<uint8_t> host(64);
  EXPECT_FALSE(CreateFromArray(image, host.data(), 4, 2, 32, 12, false));
  EXPECT_FALSE(image.IsValid());
}

TEST(IncreaseBpp, ResolvesPaletteAtEveryDepth) {
  for (const uint32_t bpp : {1u, 4u, 8u}) {
    Image image;
    ASSERT_TRUE(image.Create(13, 3, bpp));
    for (uint32_t i = 0; i < image.Palette().size(); ++i) image.Palette()[i] = RgbQuad{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), 0};
    for (uint32_t x = 0; x < 13; ++x) image.SetPixelIndex(x, 1, (x * 7) % (1u << bpp));
    const Image before = image;
    ASSERT_TRUE(IncreaseBpp(image, 24));
    EXPECT_EQ(image.Bpp(), 24u);
    EXPECT_TRUE(SamePixels(image, before)) << bpp << " bits";
  }
}

TEST(DecreaseBpp, EightBitsUsesTheSameFixedPaletteForEveryPicture) {
  for (const bool dither : {false, true}) {
    Image a = MakeColourImage(40, 30, 1), b = MakeColourImage(25, 9, 2);
    ASSERT_TRUE(DecreaseBpp(a, 8, dither));
    ASSERT_TRUE(DecreaseBpp(b, 8, dither));
    EXPECT_EQ(a.Bpp(), 8u);
    EXPECT_EQ(a.Palette(), StandardPalette256());
    EXPECT_EQ(b.Palette(), StandardPalette256());
  }
  EXPECT_EQ(StandardPalette256().size(), 256u);
}

TEST(DecreaseBpp, DitheringKeepsTheAverageColourOfAFlatArea) {
  // A colour between palette entries: plain mapping picks one entry, diffusion mixes
  // several so that the mean stays close to the original.
  Image flat = testing::MakeUniformImage(64, 64, 60, 140, 75);
  Image plain = flat;
  ASSERT_TRUE(DecreaseBpp(flat, 8, true));
  ASSERT_TRUE(DecreaseBpp(plain, 8, false));
  std::set<uint32_t> used;
  double green = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      used.insert(flat.GetPixelIndex(x, y));
      green += flat.GetPixelColor(x, y).green;
    }
  }
  EXPECT_GT(used.size(), 1u);
  EXPECT_NEAR(green / (64 * 64), 140, 2.0);
  EXPECT_EQ(plain.GetPixelIndex(0, 0), plain.GetPixelIndex(63, 63));
}

TEST(DecreaseBpp, OneBitIsBlackAndWhiteWithHalfToneForMidGrey) {
  Image grey = testing::MakeUniformImage(32, 32, 128, 128, 128);
  ASSERT_TRUE(DecreaseBpp(grey, 1, true));
  ASSERT_EQ(grey.Bpp(), 1u);
  ASSERT_EQ(grey.Palette().size(), 2u);
  EXPECT_EQ(grey.Palette()[0], (RgbQuad{0, 0, 0, 0}));
  EXPECT_EQ(grey.Palette()[1], (RgbQuad{255, 255, 255, 0}));
  uint32_t white = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) white += grey.GetPixelIndex(x, y);
  }
  EXPECT_NEAR(white, 32 * 32 / 2, 32);

  Image dark = testing::MakeUniformImage(5, 5, 20, 20, 20);
  ASSERT_TRUE(DecreaseBpp(dark, 1, false));
  EXPECT_EQ(dark.GetPixelIndex(4, 4), 0u);
}

TEST(AlphaStrip, BlendsOverTheBackgroundAndDropsAlpha) {
  Image image = testing::MakeUniformImage(3, 1, 0, 100, 200);
  image.AlphaCreate();
  image.AlphaRow(0)[0] = 0;
  image.AlphaRow(0)[1] = 128;
  image.AlphaRow(0)[2] = 255;
  image.SetBackground(RgbQuad{255, 255, 255, 0});
  image.AlphaStrip();
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(image.GetPixelColor(0, 0), (RgbQuad{255, 255, 255, 0}));
  EXPECT_EQ(image.GetPixelColor(1, 0), (RgbQuad{127, 177, 227, 0}));
  EXPECT_EQ(image.GetPixelColor(2, 0), (RgbQuad{0, 100, 200, 0}));
}

TEST(AlphaStrip, RaisesPalettePicturesFirst) {
  Image image;
  ASSERT_TRUE(image.Create(2, 2, 8));
  image.AlphaCreate(0);
  image.SetBackground(RgbQuad{1, 2, 3, 0});
  image.AlphaStrip();
  EXPECT_EQ(image.Bpp(), 24u);
  EXPECT_EQ(image.GetPixelColor(1, 1), (RgbQuad{1, 2, 3, 0}));
}

TEST(ImageModel, RefusesSizesBeyondTheLimits) {
  Image image;
  DecodeLimits limits;
  limits.max_pixels = 1000;
  EXPECT_FALSE(image.Create(100, 11, 24, limits));
  EXPECT_FALSE(image.Create(0, 5, 24));
  EXPECT_FALSE(image.Create(5, 5, 16));
  EXPECT_TRUE(image.Create(100, 10, 24, limits));
}

}  // namespace
}  // namespace picodex::kit
