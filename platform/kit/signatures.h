// The first bytes that let a decoder take a file, for the decoders whose library is
// loaded only when a file needs it: the check runs before the library is there, so
// a file of another format never makes it load.
#ifndef PICODEX_PLATFORM_KIT_SIGNATURES_H_
#define PICODEX_PLATFORM_KIT_SIGNATURES_H_

#include "platform/kit/codecs.h"

namespace picodex::kit {

// True when `data` starts like a camera raw container; otherwise false, with the
// camera raw decoder's refusal in `out`.
bool StartsLikeCameraRaw(Bytes data, Image& out);

// True when `data` starts with the MNG or JNG signature; otherwise false, with the
// MNG decoder's refusal in `out`.
bool StartsLikeMng(Bytes data, Image& out);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_SIGNATURES_H_
