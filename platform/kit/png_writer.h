// The true-colour PNG writer: 24-bit pictures without alpha become 8-bit RGB PNGs,
// written straight onto zlib. libpng computes all five row filters with plain byte
// loops for its filter choice, which costs a third of the encode on a photograph;
// here the five filter sums come from one vector pass over the row. Every row gets
// the filter libpng gives it (zlib level 3, all filters), and the data goes out in
// 8 KB IDAT chunks as libpng's does.
//
// Deflate is nearly all of the time that is left, and one deflate stream runs on one
// core. So the image data is deflated in segments of 1 MB of rows, side by side on
// up to ThreadLimit() threads, and joined into one zlib stream (png_writer.cpp says
// how). A picture of a single segment is the very file libpng writes; a larger one
// has the same pixels and filters, and a few bytes more per segment. Where segments
// begin depends only on the row length, so the bytes are the same on any number of
// threads. Every other picture goes through libpng (png_codec.cpp).
#ifndef PICODEX_PLATFORM_KIT_PNG_WRITER_H_
#define PICODEX_PLATFORM_KIT_PNG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex::kit {

// The zlib level of every PNG the kit writes; png_codec.cpp explains the choice.
inline constexpr int kPngZlibLevel = 3;

// Writes `image` (24 bits, no alpha plane) as an RGB PNG appended to `out`: IHDR,
// pHYs when the picture has a resolution, IDAT, IEND. On failure (zlib, memory)
// returns false with `error` set and `out` as it was.
bool EncodeTrueColourPng(const Image& image, std::vector<uint8_t>& out, std::string& error);

// Where a file's bytes go as the encoder makes them, in order, in pieces of a few
// hundred kilobytes. Returning false stops the encode; the sink keeps why.
using ByteSink = std::function<bool(std::span<const uint8_t> bytes)>;

// The file EncodeTrueColourPng writes of the picture CreateFromArray(...,
// FourthByte::kIgnored) makes of `rows`, with the resolution of `settings` (whose
// pixels are not used), made without that picture and handed to `sink` as it
// grows. False with `error` set when zlib or memory fails, or the sink refuses.
bool EncodeTrueColourPngFromRows(const BgrxRows& rows, const Image& settings, const ByteSink& sink,
                                 std::string& error);

// The libpng writer for any picture EncodePng takes, true colour included: the
// reference the tests compare EncodeTrueColourPng with (byte for byte up to a
// segment, pixel for pixel beyond).
bool EncodePngThroughLibpng(const Image& image, std::vector<uint8_t>& out, std::string& error);

namespace png_filters {

// PNG filter types, in the order the minimum-sum choice tries them.
enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4, kFilterCount = 5 };

// Leading bytes before every row handed to the functions below; they must be zero,
// so the pixel left of the first one reads as 0 (bytes per pixel: 3).
inline constexpr size_t kRowMargin = 32;

// For each filter type, the sum over the filtered row of each byte's magnitude
// taken as a signed byte. `row` and `above` hold `bytes` RGB bytes (the row above
// the first one is all zero), each after kRowMargin zero bytes.
void FilterSums(const uint8_t* row, const uint8_t* above, size_t bytes, uint64_t sums[kFilterCount]);

// The `bytes` filtered bytes of `row` for filter `type`, into `out`.
void FilterRow(FilterType type, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out);

// `bytes` bytes of blue-green-red pixels as red-green-blue, the order PNG stores.
void RgbFromBgr(const uint8_t* bgr, uint8_t* rgb, size_t bytes);
// `width` 32-bit words (blue, green, red, fourth byte) as red-green-blue pixels.
void RgbFromBgrx(const uint8_t* bgrx, uint8_t* rgb, uint32_t width);

// Tests switch the vector code off to check the portable loops on a machine that
// has the vector instructions.
void UseVectorFiltersForTesting(bool enabled);

}  // namespace png_filters
}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PNG_WRITER_H_
