// Fuzzes the TIFF decoder (libtiff from memory: strips and tiles, chunky and planar, every sample depth, format and colour model, every compression); decoded pictures are read whole and re-encoded.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: larger claims are refused before the library allocates, so the
  // fuzzer spends its time in the parser instead of filling huge pictures.
  limits.max_pixels = 4ull << 20;
  picodex::kit::Image image;
  if (!picodex::kit::DecodeTiff({data, size}, image, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  std::vector<uint8_t> encoded;
  std::string error;
  picodex::kit::EncodeTiff(image, encoded, error);  // and back through our own encoder
  return 0;
}
