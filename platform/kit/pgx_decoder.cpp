// PGX, the single-component test format of the JPEG 2000 conformance suite:
// "PG ML|LM [+|-]depth width height" and one white-space byte, then the samples,
// big-endian (ML) or little-endian (LM), 1, 2 or 4 bytes each.
#include <string_view>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

using detail::Fail;

constexpr std::string_view kCodec = "DecodePgx";
constexpr uint32_t kMaxDepth = 32;

// Filled by ReadHeader, which stores the depth and the sides after all three have passed its range
// checks.
struct PgxHeader {
  Endian endian = Endian::kBig;
  bool is_signed = false;
  uint32_t depth = 0, width = 0, height = 0;
  // There is no 3-byte size: a depth of 12 takes 2 bytes per sample, a depth of 17 or 24 takes 4.
  uint32_t SampleBytes() const { return depth <= 8 ? 1 : (depth <= 16 ? 2 : 4); }
};

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Stops at a line end, so ReadHeader can still find the one that closes the header.
void SkipBlanks(ByteReader& in) {
  while (in.Remaining() > 0 && IsBlank(in.Rest()[0])) in.Skip(1);
}

std::optional<uint32_t> ReadNumber(ByteReader& in) {
  SkipBlanks(in);
  return in.ReadDecimal();
}

bool ReadHeader(ByteReader& in, PgxHeader& h) {
  const auto magic = in.Bytes(2);
  if (!magic || (*magic)[0] != 'P' || (*magic)[1] != 'G') return false;
  SkipBlanks(in);
  const auto order = in.Bytes(2);
  if (!order) return false;
  const std::string_view order_text(reinterpret_cast<const char*>(order->data()), 2);
  if (order_text == "ML") {
    h.endian = Endian::kBig;
  } else if (order_text == "LM") {
    h.endian = Endian::kLittle;
  } else {
    return false;
  }
  SkipBlanks(in);
  // The sign is optional; without one the samples count as unsigned, as with '+'.
  if (in.Remaining() > 0 && (in.Rest()[0] == '+' || in.Rest()[0] == '-')) {
    h.is_signed = in.Rest()[0] == '-';
    in.Skip(1);
  }
  const auto depth = ReadNumber(in), width = ReadNumber(in), height = ReadNumber(in);
  if (!height || *depth == 0 || *depth > kMaxDepth || *width == 0 || *height == 0) return false;
  h.depth = *depth;
  h.width = *width;
  h.height = *height;
  // The samples follow one line end ("\n" or "\r\n").
  if (in.Remaining() > 0 && in.Rest()[0] == '\r') in.Skip(1);
  // Takes a single separator. Skipping a run of blanks here would swallow leading samples whose
  // bytes happen to be 0x20 or 0x09.
  const auto newline = in.Read<uint8_t>();
  return newline && (*newline == '\n' || IsBlank(*newline));
}

// Scales a sample to 0..255, rounding to nearest: at depth 12, 2048 gives (2048 * 255 + 2047) /
// 4095 = 128.
uint8_t SampleTo8(uint32_t raw, const PgxHeader& h) {
  // 64 bits are needed at depth 32, both for the shift and for v * 255 below.
  const uint64_t full = (uint64_t(1) << h.depth) - 1;
  // Bits above the depth, such as a sign extension, are dropped; otherwise the result could pass
  // 255.
  uint64_t v = raw & full;
  // At depth 8, -128 (0x80) becomes 0 and 0 becomes 128.
  if (h.is_signed) v ^= uint64_t(1) << (h.depth - 1);  // two's complement -> offset binary
  return static_cast<uint8_t>((v * 255 + full / 2) / full);
}

}  // namespace

bool DecodePgx(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  PgxHeader h;
  if (!ReadHeader(in, h)) return Fail(out, kCodec, "not a PGX file");
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  // This check lets the loop below dereference its reads untested. Bytes after the last sample are
  // ignored.
  if (uint64_t(h.width) * h.height * h.SampleBytes() > in.Remaining()) return Fail(out, kCodec, "truncated samples");
  if (!out.Create(h.width, h.height, 8, limits)) return false;  // grey ramp palette
  for (uint32_t y = 0; y < h.height; ++y) {
    // The first row in the file goes to the highest row index.
    uint8_t* dst = out.Row(h.height - 1 - y);
    for (uint32_t x = 0; x < h.width; ++x) {
      uint32_t raw = 0;
      switch (h.SampleBytes()) {
        case 1: raw = *in.Read<uint8_t>(); break;
        case 2: raw = *in.Read<uint16_t>(h.endian); break;
        default: raw = *in.Read<uint32_t>(h.endian); break;
      }
      dst[x] = SampleTo8(raw, h);
    }
  }
  return true;
}

// Checks neither limits nor sample bytes, so a truncated file still answers. The depth reported is
// the stored one, not the decoder's 8 bits.
bool ProbePgx(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  PgxHeader h;
  if (!ReadHeader(in, h)) return false;
  out = {Format::kPgx, "pgx", h.width, h.height, h.depth};
  return true;
}

}  // namespace picodex::kit
