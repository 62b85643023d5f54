// Fuzzes the Windows metafile player (WMF placeable and plain, EMF): header
// recognition, every record parser, the DIB decoder and the drawing; every decoded
// picture is read whole and re-encoded.
#include <cstddef>
#include <cstdint>

#include "fuzz/kit_fuzz_util.h"

// fontconfig and cairo keep the font configuration and resolved faces in process-wide
// caches they free only at their own shutdown; LeakSanitizer would report them at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picodex::kit::DecodeLimits limits;
  // 4 megapixels: a metafile names its own size in a few bytes, so larger pictures
  // are refused before the surface is made and the fuzzer spends its time in the
  // record parsers instead of painting huge pages.
  limits.max_pixels = 4ull << 20;
  picodex::kit::Image image;
  if (!picodex::kit::DecodeMetafile({data, size}, image, limits)) return 0;
  picodex::kit::fuzzing::UsePicture(image);
  return 0;
}
