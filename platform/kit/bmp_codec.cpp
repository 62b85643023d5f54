// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeBmp(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeBmp: not available"); return false; }
bool EncodeBmp(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeBmp: not available"; return false; }

}  // namespace picodex::kit
