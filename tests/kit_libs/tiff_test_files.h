// TIFF files in any sample layout, written in the test with libtiff itself, and the
// picture each must decode to, computed here from the same sample values.
#ifndef PICODEX_TESTS_KIT_LIBS_TIFF_TEST_FILES_H_
#define PICODEX_TESTS_KIT_LIBS_TIFF_TEST_FILES_H_

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

#include <tiffio.h>

#include "tests/kit_libs/test_images.h"

namespace picodex::kit::test {

enum class SampleKind { kUnsigned, kSigned, kFloat };

// No ExtraSamples tag at all, though there are more samples than colour channels.
inline constexpr uint16_t kNoExtraSamplesTag = 0xFFFF;

struct TiffLayout {
  const char* name;
  uint16_t photometric;
  uint16_t bits;
  SampleKind kind;
  uint16_t samples;
  uint16_t extra = EXTRASAMPLE_UNSPECIFIED;  // type of every extra sample
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool tiled = false;
  int tolerance = 0;  // per sample, for rounding that may fall either way
  double float_low = 0, float_high = 0;  // SMin/SMaxSampleValue, written when high > low
};

// Test names print the layout's name, not its bytes.
inline void PrintTo(const TiffLayout& layout, std::ostream* os) { *os << layout.name; }

// How the file is written, beyond its layout.
struct TiffWriteOptions {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = PREDICTOR_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool big_endian = false;
  uint32_t width = 37, height = 21;  // 3 x 2 tiles of 16 x 16, 6 strips of 4 rows
  uint32_t rows_per_strip = 4;
  void (*more_tags)(TIFF*) = nullptr;  // sets or overrides tags after the layout's own
};

// Writes the layout's file with deterministic samples; empty on failure.
std::vector<uint8_t> MakeTiff(const TiffLayout& layout, const TiffWriteOptions& options,
                              const std::filesystem::path& dir);
// The picture the file means, top-down RGBA as in the file's own row order.
Rgba ExpectedTiffPicture(const TiffLayout& layout, const TiffWriteOptions& options);

}  // namespace picodex::kit::test

#endif  // PICODEX_TESTS_KIT_LIBS_TIFF_TEST_FILES_H_
