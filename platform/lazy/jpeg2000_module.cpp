// The JPEG 2000 module's entry: the OpenJPEG decoder and encoder.
#include "platform/lazy/decoder_module.h"

using namespace picodex;

// Checks the loader's table first and returns null if it is refused; otherwise it hands back one
// static table through which the loader decodes and encodes.
PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  static const lazy::CodecCalls calls = [] {
    lazy::CodecCalls c;
    c.decoder.decode = &lazy::DecodeAndKeepError<kit::DecodeJpeg2000>;
    c.encode = &lazy::EncodeAndKeepError<kit::EncodeJp2>;
    // The extra tile arguments do not fit EncodeAndKeepError's signature, so the same steps are
    // written out.
    c.encode_to = [](const kit::Image& image, kit::OffsetSink& out, std::string& error,
                     uint64_t max_single_tile_pixels, uint32_t tile_side, int* last_error) {
      // Success leaves the value untouched, so an older error would otherwise be reported for this
      // call.
      SetLastSystemError(0);
      const bool ok = kit::EncodeJp2To(image, out, error, max_single_tile_pixels, tile_side);
      *last_error = LastSystemError();
      return ok;
    };
    c.encode_from_rows_to = [](const kit::BgrxRows& rows, const kit::Image& settings, kit::OffsetSink& out,
                               std::string& error, uint64_t max_single_tile_pixels, uint32_t tile_side,
                               int* last_error) {
      SetLastSystemError(0);
      const bool ok = kit::EncodeJp2FromRowsTo(rows, settings, out, error, max_single_tile_pixels, tile_side);
      *last_error = LastSystemError();
      return ok;
    };
    return c;
  }();
  // The header is the first member, so the loader can cast this address back to CodecCalls.
  return &calls.header;
}
