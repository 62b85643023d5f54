// What every kit fuzz target does with a decoded picture: read every byte it holds
// (so a sanitizer sees any uninitialised or out-of-range access) and encode it again.
#ifndef PICODEX_FUZZ_KIT_FUZZ_UTIL_H_
#define PICODEX_FUZZ_KIT_FUZZ_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex::kit::fuzzing {

inline void UsePicture(const Image& image) {
  uint32_t sum = 0;
  for (uint8_t b : image.Pixels()) sum += b;
  for (const RgbQuad& c : image.Palette()) sum += c.red + c.green + c.blue;
  for (uint32_t y = 0; image.HasAlpha() && y < image.Height(); ++y) {
    for (uint32_t x = 0; x < image.Width(); ++x) sum += image.AlphaRow(y)[x];
  }
  volatile uint32_t sink = sum;
  (void)sink;
  std::vector<uint8_t> encoded;
  std::string error;
  Encode(image, Format::kBmp, encoded, error);
}

}  // namespace picodex::kit::fuzzing

#endif  // PICODEX_FUZZ_KIT_FUZZ_UTIL_H_
