// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeTiff(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeTiff: not available"); return false; }
bool EncodeTiff(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeTiff: not available"; return false; }

}  // namespace picodex::kit
