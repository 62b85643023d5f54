// Shared helpers of the kit tests: generated pictures, comparisons that say which
// pixel differs, and running the independent command-line tools.
#ifndef PICODEX_TESTS_KIT_KIT_TEST_UTIL_H_
#define PICODEX_TESTS_KIT_KIT_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex::kit::testing {

// A picture of `bpp` <= 8 bits with a colourful palette and the index `index(x, y)`
// (taken modulo the palette size) at each pixel.
template <typename IndexAt>
Image MakePaletteImage(uint32_t w, uint32_t h, uint32_t bpp, IndexAt index) {
  Image image;
  EXPECT_TRUE(image.Create(w, h, bpp));
  for (uint32_t i = 0; i < image.Palette().size(); ++i) {
    image.Palette()[i] = RgbQuad{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), 0};
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) image.SetPixelIndex(x, y, index(x, y) % (1u << bpp));
  }
  return image;
}

// A deterministic 24-bit picture whose every pixel differs from its neighbours.
// Sets PICODEX_THREADS for the life of the object and restores what was there.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(const char* value) {
    if (const char* old = std::getenv("PICODEX_THREADS")) saved_ = old, had_ = true;
    if (value) {
      setenv("PICODEX_THREADS", value, 1);
    } else {
      unsetenv("PICODEX_THREADS");
    }
  }
  ~ScopedThreadCount() {
    if (had_) {
      setenv("PICODEX_THREADS", saved_.c_str(), 1);
    } else {
      unsetenv("PICODEX_THREADS");
    }
  }
  ScopedThreadCount(const ScopedThreadCount&) = delete;
  ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

inline Image MakeColourImage(uint32_t w, uint32_t h, uint32_t seed = 1) {
  Image image;
  EXPECT_TRUE(image.Create(w, h, 24));
  uint32_t state = seed * 2654435761u + 12345;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (uint32_t i = 0; i < w * 3; ++i) {
      state = state * 1103515245u + 12345u;
      p[i] = static_cast<uint8_t>(state >> 23);
    }
  }
  return image;
}

inline Image MakeUniformImage(uint32_t w, uint32_t h, uint8_t blue, uint8_t green, uint8_t red) {
  Image image;
  EXPECT_TRUE(image.Create(w, h, 24));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.Row(y) + 3 * x;
      p[0] = blue, p[1] = green, p[2] = red;
    }
  }
  return image;
}

inline uint8_t EffectiveAlpha(const Image& image, uint32_t x, uint32_t y) {
  return image.HasAlpha() ? image.AlphaRow(y)[x] : 255;
}

// Equal colours (palette resolved) at every pixel, optionally equal alpha; the
// failure names the first differing pixel and both values.
inline ::testing::AssertionResult SamePixels(const Image& actual, const Image& expected,
                                             bool compare_alpha = false, int tolerance = 0) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height()
                                         << " vs " << expected.Width() << "x" << expected.Height();
  }
  for (uint32_t y = 0; y < actual.Height(); ++y) {
    for (uint32_t x = 0; x < actual.Width(); ++x) {
      const RgbQuad a = actual.GetPixelColor(x, y), e = expected.GetPixelColor(x, y);
      const int diff = std::max({std::abs(a.red - e.red), std::abs(a.green - e.green),
                                 std::abs(a.blue - e.blue)});
      const int alpha_diff = compare_alpha ? std::abs(EffectiveAlpha(actual, x, y) - EffectiveAlpha(expected, x, y)) : 0;
      if (diff > tolerance || alpha_diff > tolerance) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", stored row " << y << "): rgb(" << int(a.red) << "," << int(a.green)
               << "," << int(a.blue) << ") alpha " << int(EffectiveAlpha(actual, x, y)) << " vs rgb("
               << int(e.red) << "," << int(e.green) << "," << int(e.blue) << ") alpha "
               << int(EffectiveAlpha(expected, x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::u16string ToU16(const std::string& s) { return {s.begin(), s.end()}; }

// A fresh directory under the test's temporary directory.
// The process id keeps runs of the same suite (a normal and a sanitizer build, say) apart.
inline std::string FreshTempDir(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("kit_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline bool ToolAvailable(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a command line (built by the test from fixed arguments) quietly.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline constexpr const char kConvert[] = "/usr/bin/convert";

// The picture ImageMagick reads from `bytes`, blended over white, as 24-bit colour;
// false (with a message) when the tool is missing or refuses the file.
inline ::testing::AssertionResult ToolReadsOverWhite(const std::vector<uint8_t>& bytes, const std::string& name,
                                                     const std::string& extension, Image& out) {
  if (!ToolAvailable(kConvert)) return ::testing::AssertionFailure() << "ImageMagick is not installed";
  const std::string dir = FreshTempDir("tool_" + name);
  const std::string file = dir + "/x." + extension, reference = dir + "/reference.ppm";
  WriteFileBytes(file, bytes);
  if (!RunQuietly(std::string(kConvert) + " " + file + " -auto-orient -background white -flatten -depth 8 ppm:" +
                  reference)) {
    return ::testing::AssertionFailure() << "ImageMagick cannot read " << file;
  }
  if (!DecodePnm(ReadFileBytes(reference), out, {})) return ::testing::AssertionFailure() << out.LastError();
  return ::testing::AssertionSuccess();
}

}  // namespace picodex::kit::testing

#endif  // PICODEX_TESTS_KIT_KIT_TEST_UTIL_H_
