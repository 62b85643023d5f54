// The imaging kit's picture: a device-independent bitmap in memory.
//
// Rows are stored bottom-up (stored row 0 is the bottom row of the picture), each
// padded to a multiple of 4 bytes. 24-bit pixels are blue, green, red; 1, 4 and 8-bit
// pixels index the palette (most significant bits first). The optional alpha plane is
// separate: one byte per pixel, width bytes per row, same row order as the pixels.
#ifndef PICODEX_PLATFORM_KIT_IMAGE_H_
#define PICODEX_PLATFORM_KIT_IMAGE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zeroed_buffer.h"

namespace picodex::kit {

// Kit format numbers. The first ones are fixed by the plug-in's writers.
enum class Format : int {
  kUnknown = 0,  // recognise by content
  kBmp = 1,
  kGif = 2,
  kJpeg = 3,
  kPng = 4,
  kIco = 5,
  kTiff = 6,
  kTarga = 7,
  kPcx = 8,
  kWbmp = 9,
  kWmf = 10,  // WMF and EMF
  kJp2 = 11,  // JPEG 2000, JP2 file format
  kJpc = 12,  // JPEG 2000 code stream
  kPnm = 13,
  kPgx = 14,
  kRas = 15,
  kMng = 16,
  kSka = 17,
  kRaw = 18,
  kCount
};

struct RgbQuad {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Limits every decoder honours before allocating. A caller may raise them.
struct DecodeLimits {
  uint64_t max_pixels = 256ull * 1024 * 1024;  // 256 megapixels (~768 MB at 24 bits)
  uint32_t max_dimension = 1u << 20;
};

// Per-format encoder options ("codec options"); the meaning is per format:
//   GIF:  2 = run-length code stream, otherwise LZW
//   JPEG: 16 = progressive
//   TIFF: the Compression tag value (1, 2, 3, 4, 5, 7); 0 = the kit's default (LZW)
inline constexpr uint32_t kGifCodecRle = 2;
inline constexpr uint32_t kJpegCodecProgressive = 16;

class Image {
 public:
  Image() = default;

  // Allocates a zeroed picture; bpp is 1, 4, 8 or 24. Low depths get a grey ramp
  // palette. Fails (and sets the error) when the size exceeds `limits`.
  bool Create(uint32_t width, uint32_t height, uint32_t bpp, const DecodeLimits& limits = {});
  void Destroy();
  bool IsValid() const { return !pixels_.empty(); }

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Bpp() const { return bpp_; }
  uint32_t RowBytes() const { return row_bytes_; }  // stored row stride, multiple of 4
  uint8_t* Row(uint32_t stored_row) { return pixels_.data() + size_t(stored_row) * row_bytes_; }
  const uint8_t* Row(uint32_t stored_row) const {
    return pixels_.data() + size_t(stored_row) * row_bytes_;
  }
  std::span<uint8_t> Pixels() { return pixels_; }
  std::span<const uint8_t> Pixels() const { return pixels_; }

  // Palette of 2^bpp entries for bpp <= 8, empty for 24 bits.
  std::vector<RgbQuad>& Palette() { return palette_; }
  const std::vector<RgbQuad>& Palette() const { return palette_; }
  // Colour of the pixel at (x, stored row y), resolving the palette.
  RgbQuad GetPixelColor(uint32_t x, uint32_t stored_row) const;
  uint32_t GetPixelIndex(uint32_t x, uint32_t stored_row) const;  // bpp <= 8
  void SetPixelIndex(uint32_t x, uint32_t stored_row, uint32_t index);

  // Alpha plane.
  bool HasAlpha() const { return !alpha_.empty(); }
  void AlphaCreate(uint8_t initial = 255);
  void AlphaDelete() { alpha_.clear(); alpha_.shrink_to_fit(); }
  uint8_t* AlphaRow(uint32_t stored_row) { return alpha_.data() + size_t(stored_row) * width_; }
  const uint8_t* AlphaRow(uint32_t stored_row) const {
    return alpha_.data() + size_t(stored_row) * width_;
  }
  // Blends every pixel over the background colour by its alpha, raises the picture
  // to 24 bits if needed, and drops the alpha plane.
  void AlphaStrip();

  // Resolution in dots per inch (0 when the file stores none).
  int32_t XDpi() const { return x_dpi_; }
  int32_t YDpi() const { return y_dpi_; }
  void SetXDpi(int32_t dpi) { x_dpi_ = dpi; }
  void SetYDpi(int32_t dpi) { y_dpi_ = dpi; }

  uint8_t JpegQuality() const { return jpeg_quality_; }
  void SetJpegQuality(uint8_t q) { jpeg_quality_ = q; }
  // Generic quality used by the JPEG 2000 encoder (rate = quality / 100).
  uint8_t Quality() const { return quality_; }
  void SetQuality(uint8_t q) { quality_ = q; }
  uint32_t CodecOption(Format f) const { return codec_options_[static_cast<int>(f)]; }
  void SetCodecOption(uint32_t option, Format f) { codec_options_[static_cast<int>(f)] = option; }

  RgbQuad Background() const { return background_; }
  void SetBackground(RgbQuad c) { background_ = c; }

  const std::string& LastError() const { return last_error_; }
  void SetError(std::string text) { last_error_ = std::move(text); }

  // What a decoder noticed when the file was damaged but still gave a picture (data
  // cut short, corrupt data, a bad checksum): the picture is then partial or has
  // filled-in parts. Empty for a sound file. The first note is kept.
  const std::string& Damage() const { return damage_; }
  void NoteDamage(std::string_view text);
  void ClearDamage() { damage_.clear(); }

  // Swaps pixel content (size, depth, pixels, palette, alpha) with `other`,
  // keeping each side's settings (quality, options, background, resolution).
  void SwapPixels(Image& other);

 private:
  uint32_t width_ = 0, height_ = 0, bpp_ = 0, row_bytes_ = 0;
  ZeroedBuffer pixels_;
  std::vector<RgbQuad> palette_;
  ZeroedBuffer alpha_;
  int32_t x_dpi_ = 0, y_dpi_ = 0;
  uint8_t jpeg_quality_ = 90;
  uint8_t quality_ = 75;
  std::array<uint32_t, static_cast<int>(Format::kCount)> codec_options_{};
  RgbQuad background_{255, 255, 255, 0};
  std::string last_error_;
  std::string damage_;
};

// Row stride of a DIB row: bits rounded up to a multiple of 32.
constexpr uint32_t DibRowBytes(uint32_t width, uint32_t bpp) {
  return static_cast<uint32_t>(((uint64_t(width) * bpp + 31) / 32) * 4);
}

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_IMAGE_H_
