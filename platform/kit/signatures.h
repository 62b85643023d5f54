// The first bytes that let a decoder take a file, for the decoders whose library is
// loaded only when a file needs it: the check runs before the library is there, so
// a file of another format never makes it load.
#ifndef PICODEX_PLATFORM_KIT_SIGNATURES_H_
#define PICODEX_PLATFORM_KIT_SIGNATURES_H_

#include <cstdint>

#include "platform/kit/codecs.h"

namespace picodex::kit {

// The JP2 file format's signature box, and a bare code stream's SOC then SIZ.
inline constexpr uint8_t kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
inline constexpr uint8_t kCodeStreamSignature[] = {0xFF, 0x4F, 0xFF, 0x51};

// True when `data` starts like a camera raw container; otherwise false, with the
// camera raw decoder's refusal in `out`.
bool StartsLikeCameraRaw(Bytes data, Image& out);

// True when `data` starts with the MNG or JNG signature; otherwise false, with the
// MNG decoder's refusal in `out`.
bool StartsLikeMng(Bytes data, Image& out);

// True when `data` starts like a TIFF or BigTIFF file; otherwise false, with the
// TIFF decoder's refusal in `out`.
bool StartsLikeTiff(Bytes data, Image& out);

// True when `data` starts with one of the JPEG 2000 signatures above; otherwise
// false, with the JPEG 2000 decoder's refusal in `out`.
bool StartsLikeJpeg2000(Bytes data, Image& out);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_SIGNATURES_H_
