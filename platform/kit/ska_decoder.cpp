// SKA pictures keep their place in the recognition order, but no public description
// of the layout is available to us, so no file is recognised as SKA: guessing at a
// headerless layout would let arbitrary data decode as noise before the camera-raw
// decoder gets its turn.
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"

namespace picodex::kit {

bool DecodeSka(Bytes, Image& out, const DecodeLimits&) {
  return detail::Fail(out, "DecodeSka", "format not supported");
}

}  // namespace picodex::kit
