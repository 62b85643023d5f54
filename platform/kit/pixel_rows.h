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
// `width` 32-bit words into blue-green-red pixels; the fourth bytes are dropped.
void PackBgraRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width);
// As PackBgraRow, with the fourth bytes into `alpha`, one per pixel.
void SplitBgraRow(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PIXEL_ROWS_H_
