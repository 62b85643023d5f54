/*
 * Turns rows of colour into palette indices or packed bits, passing each pixel's rounding error on
 * to its neighbours when dithering. Next picks the loop for the depth and stride; the loop adds
 * the error waiting at a pixel, chooses an output and gives what is left to Spread, and Advance
 * then moves the error rows down by one. That error lives in the object, so one RowReducer serves
 * one picture, its rows passed in order.
 */
#include "platform/kit/dither.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/kit/kit.h"
#include "platform/kit/pixel_rows.h"

namespace picodex::kit {
namespace {

// 6 x 7 x 6 gives 252 colours, with entry r * 42 + g * 6 + b. The red and blue levels meet the
// green ones only at 0 and 255, so the four extra greys fill in between.
constexpr uint32_t kCubeRed = 6, kCubeGreen = 7, kCubeBlue = 6;
constexpr uint8_t kExtraGreys[] = {32, 96, 160, 224};
static_assert(kCubeRed * kCubeGreen * kCubeBlue + std::size(kExtraGreys) == 256);

// Rounds to nearest: with 7 levels, step 1 is (255 + 3) / 6 = 43.
uint8_t Level(uint32_t i, uint32_t levels) {
  return static_cast<uint8_t>((i * 255 + (levels - 1) / 2) / (levels - 1));
}

std::vector<RgbQuad> BuildStandardPalette() {
  std::vector<RgbQuad> palette;
  palette.reserve(256);
  for (uint32_t r = 0; r < kCubeRed; ++r) {
    for (uint32_t g = 0; g < kCubeGreen; ++g) {
      for (uint32_t b = 0; b < kCubeBlue; ++b) {
        palette.push_back(RgbQuad{Level(b, kCubeBlue), Level(g, kCubeGreen), Level(r, kCubeRed), 0});
      }
    }
  }
  for (uint8_t grey : kExtraGreys) palette.push_back(RgbQuad{grey, grey, grey, 0});
  return palette;
}

// Nearest palette entry for every colour quantised to 5 bits per channel; the
// error diffusion makes up for the quantisation.
constexpr int kLutBits = 5;
using NearestTable = std::array<uint8_t, 1u << (3 * kLutBits)>;

NearestTable BuildNearestTable(const std::vector<RgbQuad>& palette) {
  NearestTable table{};
  const int steps = 1 << kLutBits;
  for (int r = 0; r < steps; ++r) {
    for (int g = 0; g < steps; ++g) {
      for (int b = 0; b < steps; ++b) {
        const int cr = r * 255 / (steps - 1), cg = g * 255 / (steps - 1), cb = b * 255 / (steps - 1);
        int best = 0, best_distance = std::numeric_limits<int>::max();
        for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
          const int dr = cr - palette[i].red, dg = cg - palette[i].green, db = cb - palette[i].blue;
          // Weighted squared distance, green counting most and blue least; a tie keeps the lower
          // index.
          const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
          if (distance < best_distance) best_distance = distance, best = i;
        }
        table[(r << (2 * kLutBits)) | (g << kLutBits) | b] = static_cast<uint8_t>(best);
      }
    }
  }
  return table;
}

const NearestTable& StandardNearestTable() {
  static const NearestTable table = BuildNearestTable(StandardPalette256());
  return table;
}

// Channels must already lie in 0..255: other values would pick a wrong entry or index outside the
// table.
inline uint32_t NearestIndex(const NearestTable& table, int blue, int green, int red) {
  constexpr int shift = 8 - kLutBits;
  return table[((red >> shift) << (2 * kLutBits)) | ((green >> shift) << kLutBits) | (blue >> shift)];
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

const std::vector<RgbQuad>& StandardPalette256() {
  static const std::vector<RgbQuad> palette = BuildStandardPalette();
  return palette;
}

RowReducer::RowReducer(uint32_t width, uint32_t bpp, bool dither)
    : width_(width), bpp_(bpp), dither_(dither), channels_(bpp == 8 ? 3 : 1),
      current_((size_t(width) + 2) * channels_, 0), next_((size_t(width) + 2) * channels_, 0) {}

// Errors are kept in sixteenths, the four shares adding up to 16. At x = 0, x - 1 wraps round, but
// the + 1 in Below brings it back to the left margin cell.
void RowReducer::Spread(uint32_t x, int channel, int error) {
  Current(x + 1)[channel] += error * 7;
  Below(x - 1)[channel] += error * 3;
  Below(x)[channel] += error * 5;
  Below(x + 1)[channel] += error;
}

void RowReducer::Advance() {
  current_.swap(next_);
  std::fill(next_.begin(), next_.end(), 0);
}

template <uint32_t kStride>
void RowReducer::NextIndices(const uint8_t* src, uint8_t* out) {
  const std::vector<RgbQuad>& palette = StandardPalette256();
  const NearestTable& table = StandardNearestTable();
  for (uint32_t x = 0; x < width_; ++x, src += kStride) {
    int want[3] = {src[0], src[1], src[2]};
    if (dither_) {
      // Clamping keeps the lookup in range and drops the excess: 250 with 112 sixteenths waiting
      // is 257, taken as 255.
      for (int c = 0; c < 3; ++c) want[c] = Clamp255(want[c] + Current(x)[c] / 16);
    }
    const uint32_t index = NearestIndex(table, want[0], want[1], want[2]);
    out[x] = static_cast<uint8_t>(index);
    if (!dither_) continue;
    const int got[3] = {palette[index].blue, palette[index].green, palette[index].red};
    for (int c = 0; c < 3; ++c) Spread(x, c, want[c] - got[c]);
  }
}

template <uint32_t kStride>
void RowReducer::NextBits(const uint8_t* src, uint8_t* out) {
  // The loop only sets bits, so the row has to start all black.
  std::memset(out, 0, (size_t(width_) + 7) / 8);
  for (uint32_t x = 0; x < width_; ++x, src += kStride) {
    int want = static_cast<int>(GreyLevel(src[0], src[1], src[2]));
    if (dither_) want = Clamp255(want + Current(x)[0] / 16);
    // Two neighbouring greys of 100 with no earlier error: the first goes black and passes on 700
    // / 16 = 43, so the second becomes 143 and goes white.
    const bool white = want >= 128;
    if (white) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    if (dither_) Spread(x, 0, want - (white ? 255 : 0));
  }
}

void RowReducer::Next(const uint8_t* colours, PixelStride stride, uint8_t* out) {
  const bool bgrx = stride == PixelStride::kBgrx;
  if (bpp_ == 8) {
    bgrx ? NextIndices<4>(colours, out) : NextIndices<3>(colours, out);
  } else {
    bgrx ? NextBits<4>(colours, out) : NextBits<3>(colours, out);
  }
  if (dither_) Advance();
}

}  // namespace picodex::kit
