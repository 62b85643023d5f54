// Wireless bitmaps, type 0: uncompressed black and white, one bit per pixel.
#include <algorithm>
#include <cstring>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kCodec = "DecodeWbmp";
// Multi-byte integers longer than this would exceed any size we accept anyway.
constexpr int kMaxIntegerBytes = 4;

std::optional<uint32_t> ReadMultiByteInteger(ByteReader& in) {
  uint32_t value = 0;
  for (int i = 0; i < kMaxIntegerBytes; ++i) {
    const auto byte = in.Read<uint8_t>();
    if (!byte) return std::nullopt;
    value = (value << 7) | (*byte & 0x7F);
    if ((*byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

struct WbmpHeader {
  uint32_t width = 0, height = 0;
};

bool ReadHeader(ByteReader& in, WbmpHeader& h) {
  const auto type = ReadMultiByteInteger(in);
  const auto fixed = in.Read<uint8_t>();
  // Type 0 has no extension headers: the fixed header byte is 0.
  if (!type || *type != 0 || !fixed || *fixed != 0) return false;
  const auto width = ReadMultiByteInteger(in), height = ReadMultiByteInteger(in);
  if (!width || !height || *width == 0 || *height == 0) return false;
  h.width = *width;
  h.height = *height;
  return true;
}

}  // namespace

bool DecodeWbmp(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  WbmpHeader h;
  if (!ReadHeader(in, h)) return detail::Fail(out, kCodec, "not a type 0 wireless bitmap");
  const uint64_t row_bytes = (uint64_t(h.width) + 7) / 8;
  if (row_bytes * h.height > in.Remaining()) return detail::Fail(out, kCodec, "truncated pixel data");
  if (!out.Create(h.width, h.height, 1, limits)) return false;
  out.Palette() = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};  // bit 1 is white
  for (uint32_t y = 0; y < h.height; ++y) {
    const auto row = in.Bytes(row_bytes);
    std::memcpy(out.Row(h.height - 1 - y), row->data(), row_bytes);
  }
  return true;
}

}  // namespace picodex::kit
