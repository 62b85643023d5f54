// Every codec of the kit: pure functions over bytes. No file access, no COM.
// A decoder fills `out` and returns true, or returns false with out.LastError() set;
// it checks every length and offset against `data` and refuses sizes beyond `limits`
// before allocating. An encoder appends the file's bytes to `out`.
#ifndef PICODEX_PLATFORM_KIT_CODECS_H_
#define PICODEX_PLATFORM_KIT_CODECS_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex::kit {

using Bytes = std::span<const uint8_t>;

bool DecodeBmp(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeJpeg(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeIco(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeGif(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodePng(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeTiff(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeMng(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeTarga(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodePcx(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeWbmp(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeMetafile(Bytes data, Image& out, const DecodeLimits& limits);  // WMF and EMF
bool DecodeJpeg2000(Bytes data, Image& out, const DecodeLimits& limits);  // JP2 and code stream
bool DecodePnm(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodePgx(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeRas(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeSka(Bytes data, Image& out, const DecodeLimits& limits);
bool DecodeRaw(Bytes data, Image& out, const DecodeLimits& limits);  // camera raw

// Encoders read the image's settings (quality, codec option, resolution).
bool EncodeBmp(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodeGif(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodeTarga(const Image& image, std::vector<uint8_t>& out, std::string& error);
bool EncodePcx(const Image& image, std::vector<uint8_t>& out, std::string& error);
// The JPEG codec on 32-bit rows of the caller's (see LoadJpegIntoRows and
// SaveFromRows in kit.h); `found` takes the resolution and damage note, and
// `settings` gives the encoder its options.
bool DecodeJpegIntoRows(Bytes data,
                        const std::function<BgrxRows(uint32_t width, uint32_t height)>& rows_for,
                        RowsLoad& found, const DecodeLimits& limits, std::string& error);
bool EncodeJpegFromRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                        std::string& error);
// With the tile plan of EncodeJp2Tiled when `tile_side` is given.
bool EncodeJp2FromRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                       std::string& error, uint64_t max_single_tile_pixels = 0,
                       uint32_t tile_side = 0);
// The headers of the 32-bit BMP file whose pixel rows are `rows` as they are (the
// fourth bytes as alpha): what EncodeBmp writes before the rows of a picture with
// an alpha plane.
bool EncodeBmpHeadersForRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                             std::string& error);
bool EncodeJp2(const Image& image, std::vector<uint8_t>& out, std::string& error);
// EncodeJp2 with its tile plan given: a picture of at most `max_single_tile_pixels`
// is one tile, a larger one is coded in tiles of `tile_side` pixels square.
bool EncodeJp2Tiled(const Image& image, std::vector<uint8_t>& out, std::string& error,
                    uint64_t max_single_tile_pixels, uint32_t tile_side);

// Where an encoder that hands its file over while it codes puts the bytes: `bytes`
// belong at `offset` from the start of the file. Mostly that is the end; a length
// known only once what it measures is coded goes back over bytes written before,
// and a gap left past the end is filled later. False when the bytes could not be
// written: the encoder then stops and fails.
class OffsetSink {
 public:
  virtual bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;

 protected:
  ~OffsetSink() = default;
};

// The sink of the encoders above that append to a vector: offset 0 is the vector's
// size when the sink was made.
class VectorSink final : public OffsetSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out), base_(out.size()) {}
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    const size_t at = base_ + static_cast<size_t>(offset);
    if (at + bytes.size() > out_.size()) out_.resize(at + bytes.size());  // a gap reads 0
    if (!bytes.empty()) std::memcpy(out_.data() + at, bytes.data(), bytes.size());
    return true;
  }
  // Passes `encoded` on; a failed encoder's part-written bytes are taken back out.
  bool KeepOnlyIf(bool encoded) {
    if (!encoded) out_.resize(base_);
    return encoded;
  }

 private:
  std::vector<uint8_t>& out_;
  size_t base_;
};

// EncodeJp2Tiled and EncodeJp2FromRows with the file handed to `out` tile by tile
// rather than held whole: the same bytes. A tile side of 0 takes EncodeJp2's plan.
bool EncodeJp2To(const Image& image, OffsetSink& out, std::string& error,
                 uint64_t max_single_tile_pixels = 0, uint32_t tile_side = 0);
bool EncodeJp2FromRowsTo(const BgrxRows& rows, const Image& settings, OffsetSink& out, std::string& error,
                         uint64_t max_single_tile_pixels = 0, uint32_t tile_side = 0);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_CODECS_H_
