// Sun raster files: 1, 8, 24 and 32 bits, raw or byte-encoded (run-length with the
// 0x80 escape), optional RGB colour map, BGR or RGB sample order.
#include <algorithm>
#include <cstring>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

using detail::Fail;

// Reads a big-endian header and an optional colour map, gathers all rows in one buffer and copies
// them bottom-up into a picture. Run-length data is expanded for the whole picture first, so raw
// and encoded files share the same row loop in DecodeRas. Depths 1 and 8 keep their bits and get a
// palette; 24 and 32 become 24-bit colour, the latter with alpha unless that byte is zero
// throughout. ProbeRas needs the header alone.
constexpr std::string_view kCodec = "DecodeRas";
constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint8_t kEscape = 0x80;
// A run's count byte stores the length minus one, so 255 stands for 256 bytes.
constexpr uint32_t kMaxRunBytes = 256;

enum RasType : uint32_t { kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbOrder = 3 };
enum MapType : uint32_t { kNoMap = 0, kRgbMap = 1, kRawMap = 2 };

struct RasHeader {
  uint32_t width = 0, height = 0, depth = 0, type = 0, map_type = 0, map_length = 0;
  // With 3 pixels of 24 bits, 72 bits round up to 5 words, so a row takes 10 bytes for 9 bytes of
  // pixels.
  uint64_t RowBytes() const { return ((uint64_t(width) * depth + 15) / 16) * 2; }  // 16-bit aligned
};

bool ReadHeader(ByteReader& in, RasHeader& h) {
  uint32_t fields[8];
  for (uint32_t& f : fields) {
    const auto v = in.Read<uint32_t>(Endian::kBig);
    if (!v) return false;
    f = *v;
  }
  if (fields[0] != kMagic) return false;
  // fields[4] is passed over: the pixel byte count is computed from width, depth and height.
  h = RasHeader{fields[1], fields[2], fields[3], fields[5], fields[6], fields[7]};
  const bool depth_ok = h.depth == 1 || h.depth == 8 || h.depth == 24 || h.depth == 32;
  return depth_ok && h.type <= kRgbOrder && h.map_type <= kRawMap && h.width > 0 && h.height > 0;
}

// An RGB map holds all reds, then all greens, then all blues.
bool ReadColourMap(ByteReader& in, const RasHeader& h, std::vector<RgbQuad>& map) {
  // Taken even when the map goes unused, because the pixels start right after it.
  const auto bytes = in.Bytes(h.map_length);
  if (!bytes) return false;
  if (h.map_type != kRgbMap || h.depth > 8) return true;  // raw maps and maps of direct colour are skipped
  // Capped at the number of colours a pixel can name, 2 or 256, while the plane spacing still
  // follows the file's map length. For 6 bytes at depth 1, entry 0 takes bytes 4, 2 and 0 as blue,
  // green and red.
  const size_t n = std::min<size_t>(h.map_length / 3, size_t(1) << h.depth);
  map.resize(n);
  const uint8_t* p = bytes->data();
  const size_t third = h.map_length / 3;
  for (size_t i = 0; i < n; ++i) map[i] = RgbQuad{p[2 * third + i], p[third + i], p[i], 0};
  return true;
}

bool ExpandByteEncoded(ByteReader& in, std::vector<uint8_t>& rows) {
  size_t produced = 0;
  while (produced < rows.size()) {
    const auto byte = in.Read<uint8_t>();
    if (!byte) return false;
    if (*byte != kEscape) {
      rows[produced++] = *byte;
      continue;
    }
    const auto count = in.Read<uint8_t>();
    if (!count) return false;
    if (*count == 0) {  // an escaped literal 0x80
      rows[produced++] = kEscape;
      continue;
    }
    const auto value = in.Read<uint8_t>();
    if (!value) return false;
    // 0x80 0x04 0x07 gives five bytes of 7. A run longer than the space left is cut at the
    // buffer's end.
    const size_t n = std::min<size_t>(*count + 1u, rows.size() - produced);
    std::memset(rows.data() + produced, *value, n);
    produced += n;
  }
  return true;
}

void SetIndexedPalette(const RasHeader& h, const std::vector<RgbQuad>& map, Image& out) {
  if (!map.empty()) {
    std::copy(map.begin(), map.end(), out.Palette().begin());
  } else if (h.depth == 1) {
    out.Palette() = {RgbQuad{255, 255, 255, 0}, RgbQuad{0, 0, 0, 0}};  // bit 1 is black
  }  // 8 bits without a map: grey ramp
}

void StoreDirectRow(const RasHeader& h, const uint8_t* src, uint8_t* dst, uint8_t* alpha) {
  const bool rgb_order = h.type == kRgbOrder;
  const uint32_t bytes = h.depth / 8;
  for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
    // 32-bit pixels lead with a fourth byte, which some writers use for alpha.
    const uint8_t* c = bytes == 4 ? src + 1 : src;
    if (alpha) alpha[x] = src[0];
    dst[0] = rgb_order ? c[2] : c[0];
    dst[1] = c[1];
    dst[2] = rgb_order ? c[0] : c[2];
  }
}

// All-zero alpha would make the picture vanish, so it is taken as unfilled. The scan runs from row
// 0 through Width * Height bytes, so it relies on alpha rows lying back to back.
void DropUnusedAlpha(Image& out) {
  const uint8_t* a = out.AlphaRow(0);
  if (std::all_of(a, a + size_t(out.Width()) * out.Height(), [](uint8_t v) { return v == 0; })) out.AlphaDelete();
}

}  // namespace

bool DecodeRas(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  RasHeader h;
  if (!ReadHeader(in, h)) return Fail(out, kCodec, "not a Sun raster file");
  std::vector<RgbQuad> map;
  if (!ReadColourMap(in, h, map)) return Fail(out, kCodec, "truncated colour map");
  // Must precede the size product below, which could overflow 64 bits for unchecked dimensions.
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  const uint64_t total = h.RowBytes() * h.height;
  const bool encoded = h.type == kByteEncoded;
  // One three-byte run yields at most 256 bytes: a larger claim cannot be in the file.
  if (total > uint64_t(in.Remaining()) * (encoded ? kMaxRunBytes : 1)) return Fail(out, kCodec, "truncated pixel data");
  std::vector<uint8_t> rows(total);
  if (encoded) {
    if (!ExpandByteEncoded(in, rows)) return Fail(out, kCodec, "truncated pixel data");
  } else {
    std::memcpy(rows.data(), in.Rest().data(), total);
  }
  const uint32_t out_bpp = h.depth <= 8 ? h.depth : 24;
  if (!out.Create(h.width, h.height, out_bpp, limits)) return false;
  if (h.depth == 32) out.AlphaCreate(0);
  if (out_bpp <= 8) SetIndexedPalette(h, map, out);
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint32_t stored = h.height - 1 - y;
    const uint8_t* src = rows.data() + y * h.RowBytes();
    if (out_bpp <= 8) {
      // Copies pixel bytes without the row's padding: 3 pixels of 8 bits copy 3 of the 4 bytes.
      std::memcpy(out.Row(stored), src, (uint64_t(h.width) * h.depth + 7) / 8);
    } else {
      StoreDirectRow(h, src, out.Row(stored), out.HasAlpha() ? out.AlphaRow(stored) : nullptr);
    }
  }
  if (out.HasAlpha()) DropUnusedAlpha(out);
  return true;
}

bool ProbeRas(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  RasHeader h;
  if (!ReadHeader(in, h)) return false;
  out = {Format::kRas, "ras", h.width, h.height, h.depth};
  return true;
}

}  // namespace picodex::kit
