// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodePcx(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodePcx: not available"); return false; }
bool EncodePcx(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodePcx: not available"; return false; }

}  // namespace picodex::kit
