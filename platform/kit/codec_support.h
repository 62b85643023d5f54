// Row helpers shared by the encoders built on the codec libraries (JPEG, PNG, TIFF,
// GIF, JPEG 2000). Those libraries want rows top-down and colours in their own
// order; the kit stores rows bottom-up as BGR or palette indices.
#ifndef PICODEX_PLATFORM_KIT_CODEC_SUPPORT_H_
#define PICODEX_PLATFORM_KIT_CODEC_SUPPORT_H_

#include <cstdint>
#include <vector>

#include "platform/kit/image.h"

namespace picodex::kit::detail {

// Stored row index of the picture row `top_down_row` (row 0 = top).
inline uint32_t StoredRow(const Image& image, uint32_t top_down_row) {
  return image.Height() - 1 - top_down_row;
}

// True when every palette entry is grey and entry i is the even ramp value for i,
// so the picture can be written as a plain grey image of the same depth.
inline bool IsGreyRampPalette(const Image& image) {
  if (image.Bpp() > 8) return false;
  const auto& palette = image.Palette();
  const uint32_t count = 1u << image.Bpp();
  if (palette.size() < count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (count - 1));
    const RgbQuad& c = palette[i];
    if (c.red != v || c.green != v || c.blue != v) return false;
  }
  return true;
}

// True when every palette entry is grey (R = G = B), whatever the order.
inline bool IsGreyPalette(const Image& image) {
  if (image.Bpp() > 8) return false;
  for (const RgbQuad& c : image.Palette()) {
    if (c.red != c.green || c.green != c.blue) return false;
  }
  return true;
}

// Palette index of each pixel of a stored row, one byte per pixel.
inline void RowIndices(const Image& image, uint32_t stored_row, uint8_t* dst) {
  const uint8_t* src = image.Row(stored_row);
  const uint32_t bpp = image.Bpp();
  if (bpp == 8) {
    for (uint32_t x = 0; x < image.Width(); ++x) dst[x] = src[x];
    return;
  }
  const uint32_t per_byte = 8 / bpp;
  const uint32_t mask = (1u << bpp) - 1;
  for (uint32_t x = 0; x < image.Width(); ++x) {
    const uint32_t shift = 8 - bpp * (x % per_byte + 1);
    dst[x] = static_cast<uint8_t>((src[x / per_byte] >> shift) & mask);
  }
}

// A stored row as 3 bytes per pixel in blue, green, red order (palette resolved),
// or red, green, blue when `rgb_order`. `indices` is scratch of width bytes.
inline void RowColours(const Image& image, uint32_t stored_row, uint8_t* dst, bool rgb_order,
                       std::vector<uint8_t>& indices) {
  const uint32_t width = image.Width();
  const uint8_t* src = image.Row(stored_row);
  if (image.Bpp() == 24) {
    for (uint32_t x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = rgb_order ? src[2] : src[0];
      dst[1] = src[1];
      dst[2] = rgb_order ? src[0] : src[2];
    }
    return;
  }
  indices.resize(width);
  RowIndices(image, stored_row, indices.data());
  const auto& palette = image.Palette();
  for (uint32_t x = 0; x < width; ++x, dst += 3) {
    const RgbQuad c = indices[x] < palette.size() ? palette[indices[x]] : RgbQuad{};
    dst[0] = rgb_order ? c.red : c.blue;
    dst[1] = c.green;
    dst[2] = rgb_order ? c.blue : c.red;
  }
}

// A stored row of a grey-palette picture as one grey byte per pixel.
inline void RowGrey(const Image& image, uint32_t stored_row, uint8_t* dst,
                    std::vector<uint8_t>& indices) {
  indices.resize(image.Width());
  RowIndices(image, stored_row, indices.data());
  const auto& palette = image.Palette();
  for (uint32_t x = 0; x < image.Width(); ++x) {
    dst[x] = indices[x] < palette.size() ? palette[indices[x]].green : 0;
  }
}

}  // namespace picodex::kit::detail

#endif  // PICODEX_PLATFORM_KIT_CODEC_SUPPORT_H_
