/*
 * Holds the picture's pixels, palette and alpha plane, and keeps them in step with the size and
 * depth. Create sets up all of these, and the pixel accessors and AlphaStrip rely on the stride
 * and depth it stored. Pixel rows go by the padded stride, alpha rows by the bare width. Accessors
 * outside the picture read as zero or do nothing.
 */
#include "platform/kit/image.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/kit/kit.h"
#include "platform/kit/kit_private.h"

namespace picodex::kit {

namespace detail {

void FillGreyRamp(std::vector<RgbQuad>& palette, uint32_t count) {
  palette.assign(count, RgbQuad{});
  if (count < 2) return;
  for (uint32_t i = 0; i < count; ++i) {
    // Spreads the entries evenly from black to white: with 16 entries, entry 5 is 5 * 255 / 15 =
    // 85. The early return keeps a count of 1 from dividing by zero.
    const auto v = static_cast<uint8_t>(i * 255 / (count - 1));
    palette[i] = RgbQuad{v, v, v, 0};
  }
}

}  // namespace detail

bool Image::Create(uint32_t width, uint32_t height, uint32_t bpp, const DecodeLimits& limits) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
    last_error_ = "Create: unsupported bits per pixel";
    return false;
  }
  if (!detail::FitsLimits(width, height, limits)) {
    last_error_ = "Create: image size out of range";
    return false;
  }
  const uint32_t row_bytes = DibRowBytes(width, bpp);
  // Filled before any member changes, so a failed pixel allocation leaves the old picture whole.
  ZeroedBuffer pixels;
  try {
    pixels = MakeZeroedBuffer(size_t(row_bytes) * height);
  } catch (const std::bad_alloc&) {
    last_error_ = "Create: out of memory";
    SetLastSystemError(ENOMEM);
    return false;
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  row_bytes_ = row_bytes;
  // An old plane has the old size, and AlphaRow would index it with the new width.
  AlphaDelete();
  if (bpp <= 8) {
    detail::FillGreyRamp(palette_, 1u << bpp);
  } else {
    palette_.clear();
  }
  last_error_.clear();
  return true;
}

// Settings, damage note and error text survive, so a decoder can clear a failed picture and still
// report why.
void Image::Destroy() {
  pixels_ = {};
  palette_ = {};
  alpha_ = {};
  width_ = height_ = bpp_ = row_bytes_ = 0;
}

uint32_t Image::GetPixelIndex(uint32_t x, uint32_t stored_row) const {
  if (bpp_ > 8 || x >= width_ || stored_row >= height_) return 0;
  const uint8_t* row = Row(stored_row);
  const uint64_t bit = uint64_t(x) * bpp_;
  // The leftmost pixel sits in the high bits: at 4 bits, x = 2 gives shift 4 and x = 3 gives shift
  // 0, both in byte 1.
  const uint32_t shift = 8 - bpp_ - static_cast<uint32_t>(bit % 8);
  const uint32_t mask = (1u << bpp_) - 1;
  return (row[bit / 8] >> shift) & mask;
}

void Image::SetPixelIndex(uint32_t x, uint32_t stored_row, uint32_t index) {
  if (bpp_ > 8 || x >= width_ || stored_row >= height_) return;
  uint8_t* row = Row(stored_row);
  const uint64_t bit = uint64_t(x) * bpp_;
  const uint32_t shift = 8 - bpp_ - static_cast<uint32_t>(bit % 8);
  const uint32_t mask = ((1u << bpp_) - 1) << shift;
  uint8_t& byte = row[bit / 8];
  // Neighbours in the byte are kept, and index bits beyond the depth are dropped.
  byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
}

RgbQuad Image::GetPixelColor(uint32_t x, uint32_t stored_row) const {
  if (x >= width_ || stored_row >= height_) return {};
  RgbQuad c;
  if (bpp_ == 24) {
    const uint8_t* p = Row(stored_row) + size_t(x) * 3;
    c = RgbQuad{p[0], p[1], p[2], 0};
  } else {
    const uint32_t index = GetPixelIndex(x, stored_row);
    // An index beyond a shortened palette gives black.
    if (index < palette_.size()) c = palette_[index];
    c.reserved = 0;
  }
  if (HasAlpha()) c.reserved = AlphaRow(stored_row)[x];
  return c;
}

// After a failed allocation there is no plane, even if one existed; callers must check HasAlpha.
void Image::AlphaCreate(uint8_t initial) {
  if (!IsValid()) return;
  try {
    alpha_ = {};
    alpha_ = MakeZeroedBuffer(size_t(width_) * height_);
    if (initial != 0) std::fill(alpha_.begin(), alpha_.end(), initial);
  } catch (const std::bad_alloc&) {
    alpha_ = {};
    SetLastSystemError(ENOMEM);
  }
}

void Image::AlphaStrip() {
  if (!IsValid() || !HasAlpha()) return;
  if (bpp_ != 24 && !IncreaseBpp(*this, 24)) return;
  const uint32_t bg[3] = {background_.blue, background_.green, background_.red};
  for (uint32_t y = 0; y < height_; ++y) {
    uint8_t* p = Row(y);
    const uint8_t* a = AlphaRow(y);
    for (uint32_t x = 0; x < width_; ++x, p += 3) {
      const uint32_t alpha = a[x];
      const uint32_t inverse = 255 - alpha;
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to nearest: 200 over 255 at alpha 127 gives 228, not 227.
        p[c] = static_cast<uint8_t>((p[c] * alpha + bg[c] * inverse + 127) / 255);
      }
    }
  }
  AlphaDelete();
}

void Image::NoteDamage(std::string_view text) {
  // Empty text gets a default, since an empty note means a sound file.
  if (damage_.empty()) damage_ = text.empty() ? std::string_view("damaged data") : text;
}

void Image::SwapPixels(Image& other) {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(bpp_, other.bpp_);
  std::swap(row_bytes_, other.row_bytes_);
  pixels_.swap(other.pixels_);
  palette_.swap(other.palette_);
  alpha_.swap(other.alpha_);
}

}  // namespace picodex::kit
