// A picture's format, size and depth read from its header alone: no pixel is
// decoded and nothing is allocated for them, so asking about a huge file costs
// what its first few blocks cost.
#ifndef PICODEX_PLATFORM_KIT_PICTURE_HEADER_H_
#define PICODEX_PLATFORM_KIT_PICTURE_HEADER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/kit/image.h"

namespace picodex::kit {

struct PictureHeader {
  Format format = Format::kUnknown;
  std::string_view format_name;  // "png", "jpeg", "tiff", "emf", ...: stable, lower case
  uint32_t width = 0;            // what a decoder of the file makes, in pixels
  uint32_t height = 0;
  uint32_t bits_per_pixel = 0;   // as stored (24 for 8-bit RGB, 1 for bilevel); 0 unknown
};

// Tries the formats whose header names them firmly (signatures, magic numbers,
// consistent fields), in the loader's recognition order; nullopt when none
// matches, or the header is damaged: a full decode then decides. Camera raw,
// WBMP and SKA are left to the decoders, which know them by more than a header.
std::optional<PictureHeader> ReadPictureHeader(std::span<const uint8_t> data);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PICTURE_HEADER_H_
