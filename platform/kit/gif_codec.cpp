// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeGif(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeGif: not available"); return false; }
bool EncodeGif(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeGif: not available"; return false; }

}  // namespace picodex::kit
