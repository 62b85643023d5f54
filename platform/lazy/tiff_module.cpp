// The TIFF module's entry: the libtiff decoder and encoder.
#include "platform/lazy/decoder_module.h"

using namespace picodex;

PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  static const lazy::CodecCalls calls = [] {
    lazy::CodecCalls c;
    c.decoder.decode = &lazy::DecodeAndKeepError<kit::DecodeTiff>;
    c.encode = &lazy::EncodeAndKeepError<kit::EncodeTiff>;
    return c;
  }();
  return &calls.header;
}
