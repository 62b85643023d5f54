/*
 * Fills a 24-bit image with sine and cosine waves over the relative position, adds a small
 * pseudo-random offset and clamps each sample to a byte.
 */
#include "bench/bench_picture.h"

#include <algorithm>
#include <cmath>

namespace picodex::bench {

kit::Image MakePhotograph(uint32_t width, uint32_t height) {
  kit::Image image;
  if (!image.Create(width, height, 24)) return image;
  // The seed is fixed so that runs repeat, and non-zero because xorshift never leaves zero.
  uint32_t state = 1;  // xorshift32
  auto noise = [&state] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return int(state % 7) - 3;
  };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = image.Row(height - 1 - y);
    const double fy = double(y) / height;
    for (uint32_t x = 0; x < width; ++x, p += 3) {
      const double fx = double(x) / width;
      // One draw serves all three channels, so the noise shifts brightness more than hue.
      const int n = noise();
      const int red = int(128 + 90 * std::sin(9 * fx + 4 * fy) + 30 * std::cos(23 * fx * fy)) + n;
      const int green = int(100 + 80 * std::sin(5 * fy - 2 * fx) + 40 * fx) + n;
      const int blue = int(90 + 70 * std::cos(7 * fx + 3 * fy) + 50 * fy) + n;
      p[0] = uint8_t(std::clamp(blue, 0, 255));
      p[1] = uint8_t(std::clamp(green, 0, 255));
      p[2] = uint8_t(std::clamp(red, 0, 255));
    }
  }
  image.SetXDpi(300);
  image.SetYDpi(300);
  return image;
}

}  // namespace picodex::bench
