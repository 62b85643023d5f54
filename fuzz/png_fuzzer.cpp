// Fuzzes the PNG decoder (libpng: every colour type and depth, tRNS, Adam7); decoded pictures are read whole and re-encoded.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: larger claims are refused before the library allocates, so the
  // fuzzer spends its time in the parser instead of filling huge pictures.
  limits.max_pixels = 4ull << 20;
  picodex::kit::Image image;
  if (!picodex::kit::DecodePng({data, size}, image, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  std::vector<uint8_t> encoded;
  std::string error;
  picodex::kit::EncodePng(image, encoded, error);  // and back through our own encoder
  return 0;
}
