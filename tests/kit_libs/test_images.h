// Pictures generated in code for the codec tests, pixel comparison, and running
// the independent command-line tools used as oracles.
#ifndef PICODEX_TESTS_KIT_LIBS_TEST_IMAGES_H_
#define PICODEX_TESTS_KIT_LIBS_TEST_IMAGES_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"

namespace picodex::kit::test {

// Smooth gradients plus deterministic noise: behaves like a photograph in the codecs.
Image MakePhoto(uint32_t width, uint32_t height, uint32_t seed = 1);
// A palette picture of `bpp` bits with a non-grey palette and blocky content.
Image MakePalette(uint32_t width, uint32_t height, uint32_t bpp, uint32_t seed = 1);
// A grey-ramp palette picture of `bpp` bits.
Image MakeGrey(uint32_t width, uint32_t height, uint32_t bpp);
// A 24-bit picture with an alpha plane (some pixels fully transparent).
Image MakeWithAlpha(uint32_t width, uint32_t height);

// Pixels as the tools see them: top-down RGBA.
struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel
  bool has_alpha = false;
};
Rgba ToRgba(const Image& image);
// Reads a binary PGM, PPM or PAM file (8 or 16 bits; 16-bit samples scaled to 8).
std::optional<Rgba> ReadNetpbm(const std::filesystem::path& path);

// Empty when equal within `tolerance` per sample; otherwise where they first differ.
// Colours of pixels that are fully transparent in both are not compared.
std::string CompareRgba(const Rgba& expected, const Rgba& actual, int tolerance = 0);
double Psnr(const Rgba& a, const Rgba& b);

std::vector<uint8_t> Encode(const Image& image, bool (*encoder)(const Image&, std::vector<uint8_t>&, std::string&));
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// A fresh directory per test under the system temp dir.
std::filesystem::path TestDir();
bool HasTool(const char* path);
// Runs a command line (paths must be plain: no quoting is done); true on exit code 0.
bool RunTool(const std::string& command);
// Runs a command line and returns its standard output.
std::string Capture(const std::string& command);

}  // namespace picodex::kit::test

#endif  // PICODEX_TESTS_KIT_LIBS_TEST_IMAGES_H_
