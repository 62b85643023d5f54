// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodePgx(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodePgx: not available"); return false; }

}  // namespace picodex::kit
