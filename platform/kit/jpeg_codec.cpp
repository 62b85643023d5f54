// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeJpeg(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeJpeg: not available"); return false; }
bool EncodeJpeg(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeJpeg: not available"; return false; }

}  // namespace picodex::kit
