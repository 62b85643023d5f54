// Helpers shared by the kit's own codecs and pixel operations. Not part of the
// kit's public surface: only files of platform/kit/ include this header.
#ifndef PICODEX_PLATFORM_KIT_KIT_PRIVATE_H_
#define PICODEX_PLATFORM_KIT_KIT_PRIVATE_H_

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "platform/last_error.h"
#include "platform/zeroed_buffer.h"

namespace picodex::kit::detail {

// The kit's words for an allocation that failed; a failure said in them also sets
// the thread's last error to ENOMEM, so callers can tell it from bad data.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// Records "<codec>: <what>" as the image's error and returns false, so a decoder
// can write `return Fail(out, kCodec, "truncated")`.
inline bool Fail(Image& out, std::string_view codec, std::string_view what) {
  if (what == kOutOfMemory) SetLastSystemError(ENOMEM);
  std::string text(codec);
  text += ": ";
  text += what;
  out.SetError(std::move(text));
  return false;
}

inline bool FailEncode(std::string& error, std::string_view codec, std::string_view what) {
  if (what == kOutOfMemory) SetLastSystemError(ENOMEM);
  error.assign(codec);
  error += ": ";
  error += what;
  return false;
}

// Checks a claimed size against the limits before anything is allocated.
inline bool FitsLimits(uint64_t width, uint64_t height, const DecodeLimits& limits) {
  return width > 0 && height > 0 && width <= limits.max_dimension &&
         height <= limits.max_dimension && width * height <= limits.max_pixels;
}

// Pixels per metre (BMP, PNG) <-> dots per inch, rounded to the nearest integer.
inline int32_t DpiFromPixelsPerMetre(int64_t ppm) {
  if (ppm <= 0 || ppm > 100'000'000) return 0;
  return static_cast<int32_t>(std::lround(static_cast<double>(ppm) * 0.0254));
}
inline int32_t PixelsPerMetreFromDpi(int32_t dpi) {
  if (dpi <= 0) return 0;
  return static_cast<int32_t>(std::lround(static_cast<double>(dpi) / 0.0254));
}

// Little- and big-endian appenders for the encoders.
inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Reserves `bytes` in an empty vector and advises huge pages for it, so that the
// fill that follows faults the memory in large pages. Throws what reserve throws.
inline void ReserveLarge(std::vector<uint8_t>& buffer, size_t bytes) {
  buffer.reserve(bytes);
  picodex::AdviseHugePages(buffer.data(), buffer.capacity());
}

// Appends an encoder's finished file to `out`; an empty `out` (the usual case) takes
// the buffer over instead of copying it.
inline void AppendFile(std::vector<uint8_t>& out, std::vector<uint8_t>& file) {
  if (out.empty()) {
    out.swap(file);
  } else {
    out.insert(out.end(), file.begin(), file.end());
  }
}

// Fills a palette of `count` entries with an even grey ramp (0 .. 255).
void FillGreyRamp(std::vector<RgbQuad>& palette, uint32_t count);

// Scales a sample of `max_value` full scale to 0..255, rounding to nearest.
inline uint8_t ScaleTo8(uint32_t value, uint32_t max_value) {
  if (value >= max_value) return 255;
  return static_cast<uint8_t>((uint64_t(value) * 255 + max_value / 2) / max_value);
}

// A device-independent bitmap as icons embed it: an info header, its palette and
// the pixels, with a height that counts the AND mask rows too. Fills `out` with the
// colour image; the AND mask becomes the alpha plane.
bool DecodeIconDib(Bytes dib, Image& out, const DecodeLimits& limits);

}  // namespace picodex::kit::detail

#endif  // PICODEX_PLATFORM_KIT_KIT_PRIVATE_H_
