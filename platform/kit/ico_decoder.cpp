// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeIco(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeIco: not available"); return false; }

}  // namespace picodex::kit
