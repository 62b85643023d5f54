// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodePng(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodePng: not available"); return false; }
bool EncodePng(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodePng: not available"; return false; }

}  // namespace picodex::kit
