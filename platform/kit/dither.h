// Depth reduction row by row, in picture order (top row first): onto the kit's fixed
// 256-colour palette, or to black and white, with Floyd-Steinberg error diffusion
// when asked. DecreaseBpp runs it over a picture's rows; the writers that code
// straight from a host's 32-bit rows run it over those, so both give the same indices.
#ifndef PICODEX_PLATFORM_KIT_DITHER_H_
#define PICODEX_PLATFORM_KIT_DITHER_H_

#include <cstdint>
#include <vector>

namespace picodex::kit {

// Where the colours of a row start: three or four bytes a pixel, blue, green and red
// first (a fourth byte is not looked at).
enum class PixelStride : uint32_t { kBgr = 3, kBgrx = 4 };

class RowReducer {
 public:
  // `bpp` is 8 (the fixed palette) or 1 (black and white).
  RowReducer(uint32_t width, uint32_t bpp, bool dither);

  // Reduces the next row down into `out`: one palette index a pixel, or for 1 bit
  // the pixels packed most significant bit first with white as 1 and the bits past
  // the last pixel 0 ((width + 7) / 8 bytes).
  void Next(const uint8_t* colours, PixelStride stride, uint8_t* out);

 private:
  // The error spread onto the current row and the next, each with a pixel of margin
  // either side.
  int* Current(uint32_t x) { return &current_[(x + 1) * channels_]; }
  int* Below(uint32_t x) { return &next_[(x + 1) * channels_]; }
  void Spread(uint32_t x, int channel, int error);
  void Advance();
  template <uint32_t kStride>
  void NextIndices(const uint8_t* colours, uint8_t* out);
  template <uint32_t kStride>
  void NextBits(const uint8_t* colours, uint8_t* out);

  uint32_t width_, bpp_;
  bool dither_;
  int channels_;
  std::vector<int> current_, next_;
};

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_DITHER_H_
