// The kit's codecs whose libraries load on first use (camera raw, MNG, Windows
// metafiles, TIFF, JPEG 2000), as the kit's loader, encoders and header reader see
// them. Each decoder first checks the signature here, so recognising a file of any
// other format never loads a module; a module that cannot be loaded makes its
// decoder refuse, and its encoder fail, with the reason.

#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"
#include "platform/kit/signatures.h"
#include "platform/last_error.h"
#include "platform/lazy/lazy_module.h"

namespace picodex::kit {
namespace {

template <typename Calls>
const Calls* TableOf(lazy::LazyModule& module) {
  return reinterpret_cast<const Calls*>(module.Table(sizeof(Calls)));
}

lazy::LazyModule& RawModule() {
  static lazy::LazyModule module("picodex-raw.so", "camera raw");
  return module;
}
lazy::LazyModule& MngModule() {
  static lazy::LazyModule module("picodex-mng.so", "MNG");
  return module;
}
lazy::LazyModule& TiffModule() {
  static lazy::LazyModule module("picodex-tiff.so", "TIFF");
  return module;
}
lazy::LazyModule& Jpeg2000Module() {
  static lazy::LazyModule module("picodex-jpeg2000.so", "JPEG 2000");
  return module;
}
lazy::LazyModule& MetafileModule() {
  static lazy::LazyModule module("picodex-metafile.so", "metafile");
  return module;
}

bool Decode(const lazy::DecoderCalls* calls, lazy::LazyModule& module, std::string_view decoder, Bytes data,
            Image& out, const DecodeLimits& limits) {
  if (!calls) return detail::Fail(out, decoder, module.error());
  int last_error = 0;
  const bool ok = calls->decode(data, out, limits, &last_error);
  if (last_error != 0) SetLastSystemError(last_error);
  return ok;
}

template <typename EncodeCall>
bool Encode(lazy::LazyModule& module, std::string_view encoder, std::string& error, const EncodeCall& encode) {
  const auto* calls = TableOf<lazy::CodecCalls>(module);
  if (!calls) return detail::FailEncode(error, encoder, module.error());
  int last_error = 0;
  const bool ok = encode(*calls, &last_error);
  if (last_error != 0) SetLastSystemError(last_error);
  return ok;
}

// Whether `data` can be a metafile at all, by the first fields the players'
// header checks need: a placeable WMF's key, a standard WMF header (type 1 or 2,
// nine words long) or an EMF's header record (type 1). Anything else is refused
// without loading cairo.
bool MightBeMetafile(Bytes data) {
  if (data.size() < 4) return false;
  const uint32_t first = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
  const uint32_t type = first & 0xFFFF, header_words = first >> 16;
  return first == 0x9AC6CDD7 || ((type == 1 || type == 2) && header_words == 9) || first == 1;
}

const lazy::MetafileCalls* MetafileCallsFor(Bytes data) {
  return MightBeMetafile(data) ? TableOf<lazy::MetafileCalls>(MetafileModule()) : nullptr;
}

}  // namespace

bool DecodeRaw(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeCameraRaw(data, out)) return false;
  return Decode(TableOf<lazy::DecoderCalls>(RawModule()), RawModule(), "DecodeRaw", data, out, limits);
}

bool DecodeMng(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeMng(data, out)) return false;
  return Decode(TableOf<lazy::DecoderCalls>(MngModule()), MngModule(), "DecodeMng", data, out, limits);
}

bool DecodeTiff(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeTiff(data, out)) return false;
  const auto* calls = TableOf<lazy::CodecCalls>(TiffModule());
  return Decode(calls ? &calls->decoder : nullptr, TiffModule(), "DecodeTiff", data, out, limits);
}

bool EncodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return Encode(TiffModule(), "EncodeTiff", error, [&](const lazy::CodecCalls& calls, int* last_error) {
    return calls.encode(image, out, error, last_error);
  });
}

bool DecodeJpeg2000(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeJpeg2000(data, out)) return false;
  const auto* calls = TableOf<lazy::CodecCalls>(Jpeg2000Module());
  return Decode(calls ? &calls->decoder : nullptr, Jpeg2000Module(), "DecodeJpeg2000", data, out, limits);
}

bool EncodeJp2(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return Encode(Jpeg2000Module(), "EncodeJp2", error, [&](const lazy::CodecCalls& calls, int* last_error) {
    return calls.encode(image, out, error, last_error);
  });
}

bool EncodeJp2Tiled(const Image& image, std::vector<uint8_t>& out, std::string& error,
                    uint64_t max_single_tile_pixels, uint32_t tile_side) {
  // An empty tile side here is the module's "no tile size" failure, not its default plan.
  if (tile_side == 0) return detail::FailEncode(error, "EncodeJp2", "no tile size");
  VectorSink sink(out);
  return sink.KeepOnlyIf(EncodeJp2To(image, sink, error, max_single_tile_pixels, tile_side));
}

bool EncodeJp2FromRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                       std::string& error, uint64_t max_single_tile_pixels, uint32_t tile_side) {
  VectorSink sink(out);
  return sink.KeepOnlyIf(EncodeJp2FromRowsTo(rows, settings, sink, error, max_single_tile_pixels, tile_side));
}

bool EncodeJp2To(const Image& image, OffsetSink& out, std::string& error, uint64_t max_single_tile_pixels,
                 uint32_t tile_side) {
  return Encode(Jpeg2000Module(), "EncodeJp2", error, [&](const lazy::CodecCalls& calls, int* last_error) {
    return calls.encode_to(image, out, error, max_single_tile_pixels, tile_side, last_error);
  });
}

bool EncodeJp2FromRowsTo(const BgrxRows& rows, const Image& settings, OffsetSink& out, std::string& error,
                         uint64_t max_single_tile_pixels, uint32_t tile_side) {
  return Encode(Jpeg2000Module(), "EncodeJp2", error, [&](const lazy::CodecCalls& calls, int* last_error) {
    return calls.encode_from_rows_to(rows, settings, out, error, max_single_tile_pixels, tile_side, last_error);
  });
}

bool DecodeMetafile(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!MightBeMetafile(data)) return detail::Fail(out, "DecodeMetafile", "not a Windows metafile");
  const auto* calls = TableOf<lazy::MetafileCalls>(MetafileModule());
  return Decode(calls ? &calls->decoder : nullptr, MetafileModule(), "DecodeMetafile", data, out, limits);
}

// The kit's header reader asks every prober in turn, so this one loads the module
// only for data that can be a metafile.
bool ProbeMetafile(Bytes data, PictureHeader& out) {
  const auto* calls = MetafileCallsFor(data);
  return calls && calls->probe(data, out);
}

}  // namespace picodex::kit
