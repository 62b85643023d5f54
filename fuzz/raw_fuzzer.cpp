// Fuzzes the camera raw decoder (LibRaw behind the container-signature check); decoded pictures are read whole.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: larger claims are refused before the library allocates, so the
  // fuzzer spends its time in the parser instead of filling huge pictures.
  limits.max_pixels = 4ull << 20;
  picodex::kit::Image image;
  if (!picodex::kit::DecodeRaw({data, size}, image, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  return 0;
}
