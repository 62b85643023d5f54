// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeTarga(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeTarga: not available"); return false; }
bool EncodeTarga(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeTarga: not available"; return false; }

}  // namespace picodex::kit
