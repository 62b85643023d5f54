// Fuzzes the wireless bitmap decoder; every decoded picture is read whole and re-encoded.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: larger claims are refused before allocating, so the fuzzer spends
  // its time in the parser instead of filling and re-encoding huge pictures.
  limits.max_pixels = 4ull << 20;
  picodex::kit::Image image;
  if (!picodex::kit::DecodeWbmp({data, size}, image, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  return 0;
}
