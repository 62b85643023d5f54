// Placeholder until this codec is written; it accepts no data.
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool DecodeJpeg2000(Bytes, Image& out, const DecodeLimits&) { out.SetError("DecodeJpeg2000: not available"); return false; }
bool EncodeJp2(const Image&, std::vector<uint8_t>&, std::string& error) { error = "EncodeJp2: not available"; return false; }

}  // namespace picodex::kit
