// Fuzzes the kit's recognition by content: every decoder in recognition order sees
// the input until one accepts it; the picture is then read whole and re-encoded.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"
#include "platform/kit/picture_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: larger claims are refused before allocating, so the fuzzer spends
  // its time in the parsers instead of filling and re-encoding huge pictures.
  limits.max_pixels = 4ull << 20;
  // The header readers see every input too.
  (void)picodex::kit::ReadPictureHeader({data, size});
  picodex::kit::Image image;
  if (!picodex::kit::LoadFromMemory(image, {data, size}, picodex::kit::Format::kUnknown, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  return 0;
}
