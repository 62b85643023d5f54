// Inside a decoder or codec module: a kit decoder or encoder as the loader calls it.
#ifndef PICODEX_PLATFORM_LAZY_DECODER_MODULE_H_
#define PICODEX_PLATFORM_LAZY_DECODER_MODULE_H_

#include "platform/kit/codecs.h"
#include "platform/last_error.h"
#include "platform/lazy/module_core_calls.h"

namespace picodex::lazy {

// The decoder's result, with the thread's last error carried out of the module
// (each side of the boundary has its own).
template <bool (*Decode)(kit::Bytes, kit::Image&, const kit::DecodeLimits&)>
bool DecodeAndKeepError(std::span<const uint8_t> data, kit::Image& out, const kit::DecodeLimits& limits,
                        int* last_error) {
  SetLastSystemError(0);
  const bool ok = Decode(data, out, limits);
  *last_error = LastSystemError();
  return ok;
}

// The encoder's result, likewise.
template <bool (*Encode)(const kit::Image&, std::vector<uint8_t>&, std::string&)>
bool EncodeAndKeepError(const kit::Image& image, std::vector<uint8_t>& out, std::string& error, int* last_error) {
  SetLastSystemError(0);
  const bool ok = Encode(image, out, error);
  *last_error = LastSystemError();
  return ok;
}

template <bool (*Decode)(kit::Bytes, kit::Image&, const kit::DecodeLimits&)>
const TableHeader* DecoderModuleEntry(const CoreCalls* core) {
  if (!AcceptCoreCalls(core)) return nullptr;
  static const DecoderCalls calls = [] {
    DecoderCalls c;
    c.decode = &DecodeAndKeepError<Decode>;
    return c;
  }();
  return &calls.header;
}

}  // namespace picodex::lazy

#endif  // PICODEX_PLATFORM_LAZY_DECODER_MODULE_H_
