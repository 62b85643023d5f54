// Row conversions between the kit's 24-bit pixels and 32-bit pixel words (blue,
// green, red, fourth byte), the layout hosts and device-independent bitmaps use.
// Every picture handed between a host and the kit crosses one of these, so they run
// sixteen pixels at a time with byte shuffles where the processor has them.
#ifndef PICODEX_PLATFORM_KIT_PIXEL_ROWS_H_
#define PICODEX_PLATFORM_KIT_PIXEL_ROWS_H_

#include <cstdint>

namespace picodex::kit {

// `width` blue-green-red pixels into 32-bit words with a zero fourth byte.
void ExpandBgrRow(const uint8_t* bgr, uint8_t* bgra, uint32_t width);
// `width` blue-green-red pixels and their alpha bytes into 32-bit words.
void MergeBgraRow(const uint8_t* bgr, const uint8_t* alpha, uint8_t* bgra, uint32_t width);
// `width` 32-bit words into blue-green-red pixels; the fourth bytes are dropped.
void PackBgraRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width);
// As PackBgraRow, with the fourth bytes into `alpha`, one per pixel.
void SplitBgraRow(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width);

// Whether every one of `width` blue-green-red pixels has equal blue, green and red.
bool IsGreyRow(const uint8_t* bgr, uint32_t width);
// The blue samples of `width` blue-green-red pixels: the grey levels of a grey row.
void BlueRow(const uint8_t* bgr, uint8_t* blue, uint32_t width);

// As IsGreyRow and BlueRow, for `width` 32-bit words (fourth bytes not looked at).
bool IsGreyBgrxRow(const uint8_t* bgrx, uint32_t width);
void BlueOfBgrxRow(const uint8_t* bgrx, uint8_t* blue, uint32_t width);

// The grey level of a blue-green-red pixel: (306 red + 601 green + 117 blue) / 1024,
// truncated (the weights sum to 1024, so white stays 255).
inline uint32_t GreyLevel(uint32_t blue, uint32_t green, uint32_t red) {
  return (306 * red + 601 * green + 117 * blue) >> 10;
}
// `width` blue-green-red pixels into their grey levels, one byte each.
void GreyRow(const uint8_t* bgr, uint8_t* grey, uint32_t width);
// `width` grey levels into 32-bit words with that level in blue, green and red and a
// zero fourth byte.
void ExpandGreyRow(const uint8_t* grey, uint8_t* bgrx, uint32_t width);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PIXEL_ROWS_H_
