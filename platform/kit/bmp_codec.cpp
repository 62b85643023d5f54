// Windows and OS/2 bitmaps: 1/4/8/16/24/32 bits, RLE4/RLE8, bit fields, top-down
// rows, and the same device-independent bitmap as icons embed it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"
#include "platform/kit/pixel_rows.h"

namespace picodex::kit {
namespace {

using detail::Fail;
using detail::PutLe16;
using detail::PutLe32;

constexpr std::string_view kCodec = "DecodeBmp";
constexpr size_t kFileHeaderBytes = 14;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6,
};

// The info header sizes we understand: OS/2 1.x, Windows 3.x, the two bit-field
// extensions, OS/2 2.x, and the V4/V5 headers.
constexpr uint32_t kKnownHeaderSizes[] = {12, 40, 52, 56, 64, 108, 124};

struct DibHeader {
  uint32_t header_size = 0;
  uint32_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colours_used = 0;
  int32_t x_ppm = 0, y_ppm = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  uint32_t palette_entry_bytes = 4;
  uint32_t palette_count = 0;  // entries declared (bpp <= 8 only)
  uint32_t mask_bytes_after_header = 0;
};

bool ValidateCombination(const DibHeader& h) {
  switch (h.compression) {
    case kRgb:
      return h.bpp == 1 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32;
    case kRle8:
      return h.bpp == 8;
    case kRle4:
      return h.bpp == 4;
    case kBitfields:
    case kAlphaBitfields:
      // OS/2 2.x uses the numbers 3 and 4 for Huffman and RLE24, which we do not read.
      return h.header_size != 64 && (h.bpp == 16 || h.bpp == 32);
    default:
      return false;
  }
}

bool ReadCoreHeader(ByteReader& in, DibHeader& h) {
  const auto w = in.Read<uint16_t>(), ht = in.Read<uint16_t>(), planes = in.Read<uint16_t>(),
             bpp = in.Read<uint16_t>();
  if (!bpp) return false;
  h.width = *w;
  h.height = *ht;
  h.bpp = *bpp;
  h.palette_entry_bytes = 3;
  return planes.has_value();
}

bool ReadInfoHeader(ByteReader& in, DibHeader& h) {
  const auto w = in.Read<int32_t>(), ht = in.Read<int32_t>();
  const auto planes = in.Read<uint16_t>(), bpp = in.Read<uint16_t>();
  const auto compression = in.Read<uint32_t>(), size_image = in.Read<uint32_t>();
  const auto x_ppm = in.Read<int32_t>(), y_ppm = in.Read<int32_t>();
  const auto used = in.Read<uint32_t>(), important = in.Read<uint32_t>();
  if (!important || !planes || !size_image) return false;
  if (*w <= 0 || *ht == 0 || *ht == INT32_MIN) return false;
  h.width = static_cast<uint32_t>(*w);
  h.top_down = *ht < 0;
  h.height = static_cast<uint32_t>(h.top_down ? -int64_t(*ht) : *ht);
  h.bpp = *bpp;
  h.compression = *compression;
  h.x_ppm = *x_ppm;
  h.y_ppm = *y_ppm;
  h.colours_used = *used;
  const bool masks_inside = h.header_size >= 52 && h.header_size != 64;  // not OS/2 2.x
  if (masks_inside || h.compression == kBitfields || h.compression == kAlphaBitfields) {
    // V2+ headers carry the masks inside; a 40-byte header is followed by them.
    const int count = (h.header_size >= 56 || h.compression == kAlphaBitfields) ? 4 : 3;
    for (int i = 0; i < count; ++i) {
      const auto mask = in.Read<uint32_t>();
      if (!mask) return false;
      h.masks[i] = *mask;
    }
    if (h.header_size == 40) h.mask_bytes_after_header = 4 * count;
  }
  return true;
}

// Reads the info header at the reader's position and leaves the reader after it
// (and after any masks that follow a 40-byte header).
bool ReadDibHeader(ByteReader& in, DibHeader& h) {
  const size_t start = in.Position();
  const auto size = in.Read<uint32_t>();
  if (!size || std::find(std::begin(kKnownHeaderSizes), std::end(kKnownHeaderSizes), *size) ==
                   std::end(kKnownHeaderSizes)) {
    return false;
  }
  h.header_size = *size;
  if (!(h.header_size == 12 ? ReadCoreHeader(in, h) : ReadInfoHeader(in, h))) return false;
  if (!ValidateCombination(h)) return false;
  if (h.bpp <= 8) {
    const uint32_t full = 1u << h.bpp;
    h.palette_count = (h.colours_used == 0 || h.colours_used > full) ? full : h.colours_used;
  }
  return in.Seek(start + h.header_size + h.mask_bytes_after_header);
}

// Reads up to `h.palette_count` entries, fewer when `available_bytes` is shorter
// (some writers declare a full palette but store only the colours used).
std::vector<RgbQuad> ReadPalette(ByteReader& in, const DibHeader& h, size_t available_bytes) {
  std::vector<RgbQuad> palette(h.bpp <= 8 ? (1u << h.bpp) : 0);
  const size_t count = std::min<size_t>(h.palette_count, available_bytes / h.palette_entry_bytes);
  for (size_t i = 0; i < count; ++i) {
    const auto entry = in.Bytes(h.palette_entry_bytes);
    if (!entry) break;
    palette[i] = RgbQuad{(*entry)[0], (*entry)[1], (*entry)[2], 0};
  }
  return palette;
}

uint32_t StoredRow(const DibHeader& h, uint32_t file_row) {
  return h.top_down ? h.height - 1 - file_row : file_row;
}

// One channel of a bit-field pixel: position and full-scale value of its mask.
struct MaskChannel {
  uint32_t mask = 0, shift = 0, max = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = static_cast<uint32_t>(std::countr_zero(m));
    max = m >> shift;
  }
  uint8_t Extract(uint32_t pixel) const {
    return max == 0 ? 0 : detail::ScaleTo8((pixel & mask) >> shift, max);
  }
};

void DefaultMasks(DibHeader& h) {
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) return;
  if (h.bpp == 16) {
    h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
  } else {
    // A plain 32-bit bitmap keeps its fourth byte, which carries alpha when used.
    h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF,
    h.masks[3] = 0xFF000000;
  }
}

// An alpha plane that is zero everywhere is padding, not transparency.
void DropUnusedAlpha(Image& out) {
  if (!out.HasAlpha()) return;
  const uint8_t* a = out.AlphaRow(0);
  const size_t n = size_t(out.Width()) * out.Height();
  if (std::all_of(a, a + n, [](uint8_t v) { return v == 0; })) out.AlphaDelete();
}

// The common 32-bit layout (blue, green, red, alpha bytes) copied without masks.
void DecodeBgra32Rows(const DibHeader& h, Bytes pixels, uint64_t stride, Image& out) {
  const bool alpha = h.masks[3] != 0;
  if (alpha) out.AlphaCreate(0);
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint8_t* src = pixels.data() + row * stride;
    uint8_t* dst = out.Row(StoredRow(h, row));
    uint8_t* a = alpha ? out.AlphaRow(StoredRow(h, row)) : nullptr;
    for (uint32_t x = 0; x < h.width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      if (a) a[x] = src[3];
    }
  }
  DropUnusedAlpha(out);
}

bool DecodeDirectRows(DibHeader h, Bytes pixels, Image& out, const DecodeLimits& limits) {
  const uint64_t stride = DibRowBytes(h.width, h.bpp);
  const uint64_t last_row_bytes = (uint64_t(h.width) * h.bpp + 7) / 8;
  if (stride * (h.height - 1) + last_row_bytes > pixels.size()) return Fail(out, kCodec, "truncated pixel data");
  const uint32_t out_bpp = h.bpp <= 8 || h.bpp == 24 ? h.bpp : 24;
  if (!out.Create(h.width, h.height, out_bpp, limits)) return false;
  if (h.bpp <= 8 || h.bpp == 24) {
    for (uint32_t row = 0; row < h.height; ++row) {
      const size_t n = std::min<uint64_t>(stride, pixels.size() - row * stride);
      std::memcpy(out.Row(StoredRow(h, row)), pixels.data() + row * stride, n);
    }
    return true;
  }
  DefaultMasks(h);
  if (h.bpp == 32 && h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 && h.masks[2] == 0xFF &&
      (h.masks[3] == 0xFF000000 || h.masks[3] == 0)) {
    DecodeBgra32Rows(h, pixels, stride, out);
    return true;
  }
  const MaskChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  if (alpha.mask != 0) out.AlphaCreate(0);
  const uint32_t bytes = h.bpp / 8;
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint8_t* src = pixels.data() + row * stride;
    uint8_t* dst = out.Row(StoredRow(h, row));
    uint8_t* a = out.HasAlpha() ? out.AlphaRow(StoredRow(h, row)) : nullptr;
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
      uint32_t p = src[0] | (uint32_t(src[1]) << 8);
      if (bytes == 4) p |= (uint32_t(src[2]) << 16) | (uint32_t(src[3]) << 24);
      dst[0] = blue.Extract(p);
      dst[1] = green.Extract(p);
      dst[2] = red.Extract(p);
      if (a) a[x] = alpha.Extract(p);
    }
  }
  DropUnusedAlpha(out);
  return true;
}

// RLE8 and RLE4 (Windows bitmap run-length encoding). Pixels the stream skips keep
// index 0; runs past the right edge are clipped. Every step consumes input, so the
// loop ends with the data.
bool DecodeRle(const DibHeader& h, Bytes pixels, Image& out, const DecodeLimits& limits) {
  if (!out.Create(h.width, h.height, h.bpp, limits)) return false;
  const bool rle4 = h.compression == kRle4;
  ByteReader in(pixels);
  uint64_t x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (x < h.width && y < h.height) out.SetPixelIndex(uint32_t(x), StoredRow(h, uint32_t(y)), index);
    ++x;
  };
  while (y < h.height) {
    const auto count = in.Read<uint8_t>(), value = in.Read<uint8_t>();
    if (!value) break;  // a stream without its end marker keeps what it decoded
    if (*count > 0) {
      for (uint32_t i = 0; i < *count; ++i) put(rle4 ? ((i & 1) ? *value & 15 : *value >> 4) : *value);
      continue;
    }
    if (*value == 0) {
      x = 0, ++y;
    } else if (*value == 1) {
      break;
    } else if (*value == 2) {
      const auto dx = in.Read<uint8_t>(), dy = in.Read<uint8_t>();
      if (!dy) break;
      x += *dx, y += *dy;
    } else {
      const uint32_t n = *value;
      const uint32_t bytes = rle4 ? (n + 1) / 2 : n;
      const auto literal = in.Bytes(bytes + (bytes & 1));
      if (!literal) return Fail(out, kCodec, "truncated run-length data");
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = (*literal)[rle4 ? i / 2 : i];
        put(rle4 ? ((i & 1) ? b & 15 : b >> 4) : b);
      }
    }
  }
  return true;
}

bool DecodePixels(const DibHeader& h, const std::vector<RgbQuad>& palette, Bytes pixels,
                  Image& out, const DecodeLimits& limits) {
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  const bool ok = (h.compression == kRle8 || h.compression == kRle4)
                      ? DecodeRle(h, pixels, out, limits)
                      : DecodeDirectRows(h, pixels, out, limits);
  if (!ok) return false;
  if (h.bpp <= 8) out.Palette() = palette;
  out.SetXDpi(detail::DpiFromPixelsPerMetre(h.x_ppm));
  out.SetYDpi(detail::DpiFromPixelsPerMetre(h.y_ppm));
  return true;
}

// One stored row as blue, green, red, alpha: colours from the row itself at 24 bits,
// from the palette otherwise.
void WriteBgraRow(const Image& image, uint32_t y, uint8_t* dst) {
  const uint32_t w = image.Width();
  const uint8_t* alpha = image.AlphaRow(y);
  if (image.Bpp() == 24) return MergeBgraRow(image.Row(y), alpha, dst, w);
  for (uint32_t x = 0; x < w; ++x, dst += 4) {
    const RgbQuad c = image.GetPixelColor(x, y);
    dst[0] = c.blue;
    dst[1] = c.green;
    dst[2] = c.red;
    dst[3] = alpha[x];
  }
}

}  // namespace

namespace detail {

bool DecodeIconDib(Bytes dib, Image& out, const DecodeLimits& limits) {
  ByteReader in(dib);
  DibHeader h;
  if (!ReadDibHeader(in, h)) return Fail(out, "DecodeIco", "bad bitmap header");
  if (h.compression == kRle8 || h.compression == kRle4) return Fail(out, "DecodeIco", "unsupported bitmap");
  // The height counts the colour rows and the AND mask rows.
  h.height /= 2;
  if (h.height == 0) return Fail(out, "DecodeIco", "bad bitmap height");
  const size_t palette_bytes = size_t(h.palette_count) * h.palette_entry_bytes;
  if (palette_bytes > in.Remaining()) return Fail(out, "DecodeIco", "truncated palette");
  const std::vector<RgbQuad> palette = ReadPalette(in, h, palette_bytes);
  const Bytes pixels = in.Rest();
  if (!DecodePixels(h, palette, pixels, out, limits)) return false;
  out.SetXDpi(0);
  out.SetYDpi(0);
  if (out.HasAlpha()) return true;  // 32-bit icons carry their own alpha
  const uint64_t mask_offset = uint64_t(DibRowBytes(h.width, h.bpp)) * h.height;
  const uint64_t mask_stride = DibRowBytes(h.width, 1);
  if (mask_offset + mask_stride * h.height > pixels.size()) return true;  // no mask: opaque
  out.AlphaCreate(255);
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint8_t* mask = pixels.data() + mask_offset + row * mask_stride;
    uint8_t* a = out.AlphaRow(StoredRow(h, row));
    for (uint32_t x = 0; x < h.width; ++x) {
      if (mask[x / 8] & (0x80 >> (x % 8))) a[x] = 0;
    }
  }
  return true;
}

}  // namespace detail

bool DecodeBmp(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  const auto magic = in.Read<uint16_t>();
  if (!magic || *magic != 0x4D42) return Fail(out, kCodec, "not a bitmap");  // "BM"
  const auto file_size = in.Read<uint32_t>(), reserved = in.Read<uint32_t>(),
             pixel_offset = in.Read<uint32_t>();
  if (!pixel_offset || !file_size || !reserved) return Fail(out, kCodec, "truncated header");
  DibHeader h;
  if (!ReadDibHeader(in, h)) return Fail(out, kCodec, "bad or unsupported info header");
  const size_t palette_start = in.Position();
  if (*pixel_offset < palette_start || *pixel_offset > data.size()) {
    return Fail(out, kCodec, "pixel data offset out of range");
  }
  const std::vector<RgbQuad> palette = ReadPalette(in, h, *pixel_offset - palette_start);
  return DecodePixels(h, palette, data.subspan(*pixel_offset), out, limits);
}

namespace {

constexpr std::string_view kEncoder = "EncodeBmp";

// The file and info headers of a w x h picture of `bpp` bits with `palette_entries`
// palette entries after them; false when the file would be too large for the format.
bool PutHeaders(uint32_t w, uint32_t h, uint32_t bpp, uint32_t palette_entries, const Image& settings,
                std::vector<uint8_t>& out, std::string& error) {
  const uint32_t stride = DibRowBytes(w, bpp);
  const uint64_t offset = kFileHeaderBytes + 40 + uint64_t(palette_entries) * 4;
  const uint64_t file_size = offset + uint64_t(stride) * h;
  if (file_size > UINT32_MAX || w > INT32_MAX || h > INT32_MAX) {
    return detail::FailEncode(error, kEncoder, "image too large");
  }
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, static_cast<uint32_t>(file_size));
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(offset));
  PutLe32(out, 40);
  PutLe32(out, w);
  PutLe32(out, h);  // positive: rows bottom-up, as stored
  PutLe16(out, 1);
  PutLe16(out, bpp);
  PutLe32(out, kRgb);
  PutLe32(out, uint32_t(stride) * h);
  PutLe32(out, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(settings.XDpi())));
  PutLe32(out, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(settings.YDpi())));
  PutLe32(out, palette_entries);
  PutLe32(out, 0);
  return true;
}

}  // namespace

bool EncodeBmp(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "empty image");
  const uint32_t w = image.Width(), h = image.Height();
  // A picture with transparency is written with 32 bits: blue, green, red, alpha.
  const uint32_t bpp = image.HasAlpha() ? 32 : image.Bpp();
  const uint32_t stride = DibRowBytes(w, bpp);
  const uint32_t palette_entries = bpp <= 8 ? (1u << bpp) : 0;
  const size_t start = out.size();
  if (!PutHeaders(w, h, bpp, palette_entries, image, out, error)) return false;
  out.reserve(out.size() + size_t(palette_entries) * 4 + size_t(stride) * h);
  AdviseHugePages(out.data() + start, out.capacity() - start);
  for (uint32_t i = 0; i < palette_entries; ++i) {
    const RgbQuad c = i < image.Palette().size() ? image.Palette()[i] : RgbQuad{};
    out.insert(out.end(), {c.blue, c.green, c.red, 0});
  }
  if (bpp != 32) {
    for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), image.Row(y), image.Row(y) + stride);
    return true;
  }
  // 32 bits: each row is assembled in a scratch row and appended, so the file's
  // memory is written once (sizing it first would zero it all before the rows).
  std::vector<uint8_t> row(stride);
  for (uint32_t y = 0; y < h; ++y) {
    WriteBgraRow(image, y, row.data());
    out.insert(out.end(), row.begin(), row.end());
  }
  return true;
}

bool EncodeBmpHeadersForRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                             std::string& error) {
  if (rows.bits == nullptr || rows.width == 0 || rows.height == 0 ||
      rows.pitch < size_t(rows.width) * 4) {
    return detail::FailEncode(error, kEncoder, "empty image");
  }
  return PutHeaders(rows.width, rows.height, 32, 0, settings, out, error);
}

bool ProbeBmp(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  const auto magic = in.Read<uint16_t>();
  DibHeader h;
  if (!magic || *magic != 0x4D42 || !in.Skip(12) || !ReadDibHeader(in, h)) return false;
  out = {Format::kBmp, "bmp", h.width, h.height, h.bpp};
  return true;
}

}  // namespace picodex::kit
