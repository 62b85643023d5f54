// Truevision Targa: colour-mapped, true-colour and grey pictures, raw or run-length
// coded, 8 to 32 bits, any origin corner; the encoder writes 24-bit raw pictures.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

using detail::Fail;

constexpr std::string_view kCodec = "DecodeTarga";
constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kDescriptorRightToLeft = 0x10;
constexpr uint8_t kDescriptorTopDown = 0x20;
constexpr uint8_t kDescriptorInterleave = 0xC0;
constexpr uint32_t kMaxPacketPixels = 128;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

enum class Kind { kMapped, kTrueColour, kGrey };

struct ImageType {
  uint8_t code;
  Kind kind;
  bool rle;
};

constexpr ImageType kImageTypes[] = {
    {1, Kind::kMapped, false}, {2, Kind::kTrueColour, false}, {3, Kind::kGrey, false},
    {9, Kind::kMapped, true},  {10, Kind::kTrueColour, true}, {11, Kind::kGrey, true},
};

struct TargaHeader {
  uint8_t id_length = 0, map_type = 0;
  ImageType type{};
  uint16_t map_first = 0, map_length = 0;
  uint8_t map_entry_bits = 0;
  uint16_t width = 0, height = 0;
  uint8_t depth = 0, descriptor = 0;
  uint32_t BytesPerPixel() const { return (depth + 7u) / 8; }
  uint32_t AlphaBits() const { return descriptor & 0x0F; }
};

bool DepthFits(const TargaHeader& h) {
  switch (h.type.kind) {
    case Kind::kMapped:
      return h.map_type == 1 && (h.depth == 8 || h.depth == 16) && h.map_length > 0 &&
             (h.map_entry_bits == 15 || h.map_entry_bits == 16 || h.map_entry_bits == 24 ||
              h.map_entry_bits == 32);
    case Kind::kTrueColour:
      return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    case Kind::kGrey:
      return h.depth == 8 || h.depth == 16;
  }
  return false;
}

bool ReadHeader(ByteReader& in, TargaHeader& h) {
  const auto id_length = in.Read<uint8_t>(), map_type = in.Read<uint8_t>(), type = in.Read<uint8_t>();
  const auto map_first = in.Read<uint16_t>(), map_length = in.Read<uint16_t>();
  const auto map_bits = in.Read<uint8_t>();
  in.Skip(4);  // x and y origin of the screen position
  const auto width = in.Read<uint16_t>(), height = in.Read<uint16_t>();
  const auto depth = in.Read<uint8_t>(), descriptor = in.Read<uint8_t>();
  if (!descriptor || *map_type > 1) return false;
  const auto found = std::find_if(std::begin(kImageTypes), std::end(kImageTypes),
                                  [&](const ImageType& t) { return t.code == *type; });
  if (found == std::end(kImageTypes)) return false;
  h = TargaHeader{*id_length, *map_type, *found, *map_first, *map_length, *map_bits,
                  *width,     *height,   *depth, *descriptor};
  if (h.map_type == 1 && h.map_entry_bits != 15 && h.map_entry_bits != 16 && h.map_entry_bits != 24 &&
      h.map_entry_bits != 32) {
    return false;
  }
  return h.width > 0 && h.height > 0 && (h.descriptor & kDescriptorInterleave) == 0 && DepthFits(h);
}

// A colour from 2, 3 or 4 little-endian bytes (15/16-bit entries are 5-5-5 with
// red in the high bits).
RgbQuad ColourFromBytes(const uint8_t* p, uint32_t bytes) {
  if (bytes == 2) {
    const uint32_t v = p[0] | (uint32_t(p[1]) << 8);
    auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return RgbQuad{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 255};
  }
  return RgbQuad{p[0], p[1], p[2], bytes == 4 ? p[3] : uint8_t{255}};
}

std::vector<RgbQuad> ReadColourMap(ByteReader& in, const TargaHeader& h, bool& ok) {
  std::vector<RgbQuad> map;
  ok = true;
  if (h.map_type == 0) return map;
  const uint32_t entry_bytes = (h.map_entry_bits + 7u) / 8;
  const auto bytes = in.Bytes(size_t(h.map_length) * entry_bytes);
  if (!bytes) {
    ok = false;
    return map;
  }
  map.resize(h.map_length);
  for (uint32_t i = 0; i < h.map_length; ++i) map[i] = ColourFromBytes(bytes->data() + i * entry_bytes, entry_bytes);
  return map;
}

// The file's pixels in file order, run-length packets expanded. Packets may cross
// scan lines.
bool ReadPixelStream(ByteReader& in, const TargaHeader& h, std::vector<uint8_t>& pixels) {
  const uint32_t bpp = h.BytesPerPixel();
  if (!h.type.rle) {
    const auto raw = in.Bytes(pixels.size());
    if (!raw) return false;
    std::memcpy(pixels.data(), raw->data(), pixels.size());
    return true;
  }
  size_t produced = 0;
  while (produced < pixels.size()) {
    const auto packet = in.Read<uint8_t>();
    if (!packet) return false;
    const size_t count = std::min<size_t>((*packet & 0x7F) + 1u, (pixels.size() - produced) / bpp);
    const bool run = (*packet & 0x80) != 0;
    const auto source = in.Bytes(run ? bpp : ((*packet & 0x7Fu) + 1u) * bpp);
    if (!source) return false;
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(pixels.data() + produced, source->data() + (run ? 0 : i * bpp), bpp);
      produced += bpp;
    }
  }
  return true;
}

RgbQuad PixelColour(const TargaHeader& h, const uint8_t* p, const std::vector<RgbQuad>& map) {
  switch (h.type.kind) {
    case Kind::kMapped: {
      const uint32_t index = h.depth == 8 ? p[0] : (p[0] | (uint32_t(p[1]) << 8));
      if (index < h.map_first || index - h.map_first >= map.size()) return RgbQuad{0, 0, 0, 255};
      return map[index - h.map_first];
    }
    case Kind::kGrey:
      return RgbQuad{p[0], p[0], p[0], h.depth == 16 ? p[1] : uint8_t{255}};
    case Kind::kTrueColour:
      return ColourFromBytes(p, h.BytesPerPixel());
  }
  return {};
}

// What the fourth byte of a 32-bit map entry or pixel (or a 16-bit grey pixel's
// second byte) means.
//
// The descriptor's low nibble counts the attribute bits of each *pixel*. In a
// colour-mapped file the pixels are indices, so the nibble says nothing about the map
// entries, and paint programs write it as 0 beside 32-bit entries whose fourth byte is
// real alpha: a 32-bit map always carries alpha. For 32-bit true colour, writers
// disagree: many leave the nibble 0 while storing real alpha, others leave the fourth
// byte 0 in every pixel because they never filled it. The extension area's attributes
// type, where a file has one, settles it (3 alpha, 4 premultiplied alpha, 0 to 2 no
// alpha). Without it, a fourth byte that the nibble or the map's entry size declares
// is alpha; an undeclared one is alpha unless it is 0 throughout - taken as alpha,
// such a picture would vanish.
enum class AlphaUse { kNone, kAlpha, kPremultiplied, kAlphaUnlessAllZero };

constexpr uint8_t kAttributesAlpha = 3;
constexpr uint8_t kAttributesPremultiplied = 4;
constexpr size_t kFooterBytes = 26;
constexpr size_t kExtensionAreaBytes = 495;
constexpr size_t kExtensionAttributesType = 494;

// The attributes type of a version 2 file's extension area, when it has one.
std::optional<uint8_t> ExtensionAttributesType(Bytes data) {
  if (data.size() < kHeaderBytes + kFooterBytes) return std::nullopt;
  const Bytes footer = data.subspan(data.size() - kFooterBytes);
  if (std::memcmp(footer.data() + 8, kFooterSignature, sizeof kFooterSignature) != 0) return std::nullopt;
  const uint64_t offset = footer[0] | (footer[1] << 8) | (footer[2] << 16) | (uint64_t(footer[3]) << 24);
  if (offset < kHeaderBytes || offset + kExtensionAreaBytes > data.size() - kFooterBytes) return std::nullopt;
  const uint32_t declared_size = data[offset] | (data[offset + 1] << 8);
  if (declared_size < kExtensionAreaBytes) return std::nullopt;
  return data[offset + kExtensionAttributesType];
}

AlphaUse AlphaRule(const TargaHeader& h, std::optional<uint8_t> attributes_type) {
  const bool has_fourth_byte = (h.type.kind == Kind::kMapped && h.map_entry_bits == 32) ||
                               (h.type.kind == Kind::kTrueColour && h.depth == 32) ||
                               (h.type.kind == Kind::kGrey && h.depth == 16);
  if (!has_fourth_byte) return AlphaUse::kNone;
  if (attributes_type) {
    if (*attributes_type == kAttributesAlpha) return AlphaUse::kAlpha;
    if (*attributes_type == kAttributesPremultiplied) return AlphaUse::kPremultiplied;
    return AlphaUse::kNone;
  }
  if (h.type.kind == Kind::kGrey) return h.AlphaBits() ? AlphaUse::kAlpha : AlphaUse::kNone;
  if (h.type.kind == Kind::kMapped || h.AlphaBits()) return AlphaUse::kAlpha;
  return AlphaUse::kAlphaUnlessAllZero;
}

bool AllZero(const Image& image) {
  for (uint32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* a = image.AlphaRow(y);
    if (std::any_of(a, a + image.Width(), [](uint8_t v) { return v != 0; })) return false;
  }
  return true;
}

// Undoes premultiplication so that the later blend over a background is the usual one.
void Unpremultiply(Image& image) {
  for (uint32_t y = 0; y < image.Height(); ++y) {
    uint8_t* p = image.Row(y);
    const uint8_t* a = image.AlphaRow(y);
    for (uint32_t x = 0; x < image.Width(); ++x, p += 3) {
      for (int c = 0; c < 3; ++c) {
        p[c] = a[x] ? static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255u + a[x] / 2u) / a[x])) : 0;
      }
    }
  }
}

}  // namespace

bool DecodeTarga(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  TargaHeader h;
  if (!ReadHeader(in, h)) return Fail(out, kCodec, "not a Targa file");
  if (!in.Skip(h.id_length)) return Fail(out, kCodec, "truncated header");
  bool map_ok = false;
  const std::vector<RgbQuad> map = ReadColourMap(in, h, map_ok);
  if (!map_ok) return Fail(out, kCodec, "truncated colour map");
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  const uint64_t pixel_count = uint64_t(h.width) * h.height;
  // A packet of 1 + bpp bytes yields at most 128 pixels: a larger claim cannot be in the file.
  const uint64_t max_bytes = uint64_t(in.Remaining()) * (h.type.rle ? kMaxPacketPixels : 1);
  if (pixel_count * h.BytesPerPixel() > max_bytes) return Fail(out, kCodec, "truncated pixel data");
  std::vector<uint8_t> pixels(pixel_count * h.BytesPerPixel());
  if (!ReadPixelStream(in, h, pixels)) return Fail(out, kCodec, "truncated pixel data");
  if (!out.Create(h.width, h.height, 24, limits)) return false;
  const AlphaUse alpha_use = AlphaRule(h, ExtensionAttributesType(data));
  const bool alpha = alpha_use != AlphaUse::kNone;
  if (alpha) out.AlphaCreate();
  const bool top_down = (h.descriptor & kDescriptorTopDown) != 0;
  const bool right_to_left = (h.descriptor & kDescriptorRightToLeft) != 0;
  const uint8_t* p = pixels.data();
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint32_t stored = top_down ? h.height - 1 - row : row;
    uint8_t* dst = out.Row(stored);
    uint8_t* a = alpha ? out.AlphaRow(stored) : nullptr;
    for (uint32_t i = 0; i < h.width; ++i, p += h.BytesPerPixel()) {
      const uint32_t x = right_to_left ? h.width - 1 - i : i;
      const RgbQuad c = PixelColour(h, p, map);
      dst[3 * x] = c.blue;
      dst[3 * x + 1] = c.green;
      dst[3 * x + 2] = c.red;
      if (a) a[x] = c.reserved;
    }
  }
  if (alpha_use == AlphaUse::kAlphaUnlessAllZero && AllZero(out)) out.AlphaDelete();
  if (alpha_use == AlphaUse::kPremultiplied) Unpremultiply(out);
  return true;
}

bool EncodeTarga(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  constexpr std::string_view kEncoder = "EncodeTarga";
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "empty image");
  const uint32_t w = image.Width(), h = image.Height();
  if (w > 65535 || h > 65535) return detail::FailEncode(error, kEncoder, "image too large");
  const uint8_t header[kHeaderBytes] = {
      0, 0, 2,              // no id, no colour map, raw true colour
      0, 0, 0, 0, 0,        // colour map: first entry, length, entry size
      0, 0, 0, 0,           // origin
      uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
      24, 0,                // 24 bits, bottom-left origin: rows go as the kit stores them
  };
  out.insert(out.end(), std::begin(header), std::end(header));
  out.reserve(out.size() + size_t(w) * h * 3 + 26);
  for (uint32_t y = 0; y < h; ++y) {
    if (image.Bpp() == 24) {
      out.insert(out.end(), image.Row(y), image.Row(y) + size_t(w) * 3);
      continue;
    }
    for (uint32_t x = 0; x < w; ++x) {
      const RgbQuad c = image.GetPixelColor(x, y);
      out.insert(out.end(), {c.blue, c.green, c.red});
    }
  }
  // Version 2 footer without extension or developer areas.
  detail::PutLe32(out, 0);
  detail::PutLe32(out, 0);
  out.insert(out.end(), std::begin(kFooterSignature), std::end(kFooterSignature));
  return true;
}

bool ProbeTarga(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  TargaHeader h;
  if (!ReadHeader(in, h)) return false;
  // The header alone is a weak sign: an uncompressed picture must also fit the file.
  const uint64_t pixel_bytes = uint64_t(h.width) * h.height * h.BytesPerPixel();
  if (!h.type.rle && data.size() < 18 + uint64_t(h.id_length) + pixel_bytes) return false;
  out = {Format::kTarga, "tga", h.width, h.height, h.depth};
  return true;
}

}  // namespace picodex::kit
