// The TIFF module's entry: the libtiff decoder and encoders.
#include "platform/lazy/decoder_module.h"

using namespace picodex;

PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  static const lazy::CodecCalls calls = [] {
    lazy::CodecCalls c;
    c.decoder.decode = &lazy::DecodeAndKeepError<kit::DecodeTiff>;
    c.encode = &lazy::EncodeAndKeepError<kit::EncodeTiff>;
    c.encode_rows_into = [](const kit::BgrxRows& rows, const kit::Image& settings, kit::Reduction reduction,
                            kit::FileSink& sink, std::string& error, int* last_error) {
      SetLastSystemError(0);
      const bool ok = kit::EncodeTiffFromRows(rows, settings, reduction, sink, error);
      *last_error = LastSystemError();
      return ok;
    };
    return c;
  }();
  return &calls.header;
}
