// Device-independent bitmaps inside metafile records, decoded to cairo surfaces.
// Uncompressed 1, 4, 8, 16, 24 and 32-bit rows, with bit-field masks; the rows
// must all be present before anything is allocated, so a record can never make us
// allocate more than a fixed multiple of its own size.
#include <algorithm>
#include <bit>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

// Turns a bitmap header, its colour table and its rows into an opaque cairo image. The header is
// parsed into a DibHeader, which then steers the checks, the palette and the pixel loop;
// DecodePackedDib only adds the step of finding where the rows start when everything lies in one
// block. Checks on layout, dimensions, row bytes and palette run before the surface is created,
// and PixelAt depends on them because it indexes rows and palette without testing.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr uint32_t kDibPalColors = 1;
constexpr uint32_t kCairoMaxDimension = 32767;

// Offsets count from the start of the header. The masks are filled only for the bit-field
// compressions; DecodeDib takes DefaultMasks for the rest.
struct DibHeader {
  uint32_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bpp = 0;
  uint32_t compression = kBiRgb;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  size_t palette_offset = 0;
  uint32_t palette_entries = 0;
  uint32_t entry_size = 4;
  size_t bits_offset = 0;  // in the packed form
};

// Expects the reader just past the size field. Both dimensions are unsigned here, so such a bitmap
// is always bottom-up, and its palette entries are 3 bytes without padding.
bool ReadCoreHeader(ByteReader& r, DibHeader& h) {
  const auto w = r.Read<uint16_t>(), ht = r.Read<uint16_t>();
  const bool planes_read = r.Skip(2);
  const auto bpp = r.Read<uint16_t>();
  if (!w || !ht || !planes_read || !bpp) return false;
  h.width = *w, h.height = *ht, h.bpp = *bpp;
  h.palette_offset = kCoreHeaderSize;
  h.entry_size = 3;
  h.palette_entries = h.bpp <= 8 ? 1u << h.bpp : 0;
  return true;
}

bool ReadInfoHeader(ByteReader& r, uint32_t header_size, DibHeader& h) {
  const auto w = r.Read<int32_t>(), ht = r.Read<int32_t>();
  const bool planes_read = r.Skip(2);
  const auto bpp = r.Read<uint16_t>();
  const auto compression = r.Read<uint32_t>();
  const bool sizes_read = r.Skip(12);  // image size, resolution
  const auto used = r.Read<uint32_t>();
  if (!w || !ht || !planes_read || !bpp || !compression || !sizes_read || !used) return false;
  // INT32_MIN has no positive counterpart, so negating it for the height below would overflow.
  if (*w <= 0 || *ht == 0 || *ht == INT32_MIN) return false;
  h.width = uint32_t(*w);
  h.top_down = *ht < 0;
  h.height = uint32_t(*ht < 0 ? -*ht : *ht);
  h.bpp = *bpp;
  h.compression = *compression;
  size_t masks_at = kInfoHeaderSize;
  size_t after_masks = header_size;
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    // Version 1 headers keep the masks after the header; later ones inside it.
    if (header_size == kInfoHeaderSize) {
      after_masks += h.compression == kBiBitfields ? 12 : 16;
    }
    // Offset 40 is right for both layouts: directly after a 40-byte header, or inside a longer
    // one. A fresh reader is used because the offset counts from the header's start.
    auto masks = ByteReader(r.Data()).SubReader(masks_at, 12);
    if (!masks) return false;
    for (uint32_t& m : h.masks) m = *masks->Read<uint32_t>();
  }
  if (*used > (1u << 16)) return false;  // a colour table larger than this is corrupt
  h.palette_offset = after_masks;
  // A zero count means a full table, such as 256 entries at 8 bits. At higher depths a non-zero
  // count still matters, because the table takes up room before the rows.
  h.palette_entries = *used != 0 ? *used : (h.bpp <= 8 ? 1u << h.bpp : 0);
  return true;
}

std::optional<DibHeader> ReadDibHeader(Bytes info, uint32_t color_usage) {
  ByteReader r(info);
  const auto size = r.Read<uint32_t>();
  if (!size) return std::nullopt;
  DibHeader h;
  if (*size == kCoreHeaderSize) {
    if (!ReadCoreHeader(r, h)) return std::nullopt;
  } else if (*size >= kInfoHeaderSize && *size <= info.size()) {
    if (!ReadInfoHeader(r, *size, h)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (h.bpp <= 8 && color_usage == kDibPalColors) return std::nullopt;  // needs the DC palette
  // Palette indices are 16 bits each. At these depths the size only serves to step over the table
  // to the rows.
  if (color_usage == kDibPalColors) h.entry_size = 2;
  h.bits_offset = h.palette_offset + size_t(h.palette_entries) * h.entry_size;
  return h;
}

bool ValidLayout(const DibHeader& h) {
  constexpr uint32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  if (std::ranges::find(kDepths, h.bpp) == std::end(kDepths)) return false;
  if (h.compression == kBiRgb) return true;
  return (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) &&
         (h.bpp == 16 || h.bpp == 32);
}

// Scales a masked channel to 8 bits.
uint8_t Channel(uint32_t value, uint32_t mask) {
  // An empty mask would lead to a shift by 32 and a division by zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  // The channel's full range maps onto 0 to 255: under mask 0x7C00 the value 0x4000 gives 16, and
  // 16 * 255 / 31 is 131. The 64-bit product keeps wide masks from overflowing.
  return uint8_t(uint64_t((value & mask) >> shift) * 255 / max);
}

std::array<uint32_t, 3> DefaultMasks(uint32_t bpp) {
  if (bpp == 16) return {0x7C00, 0x03E0, 0x001F};
  return {0xFF0000, 0x00FF00, 0x0000FF};
}

std::vector<uint32_t> ReadPalette(Bytes info, const DibHeader& h) {
  std::vector<uint32_t> palette;
  if (h.bpp > 8) return palette;
  const uint32_t n = std::min(h.palette_entries, 1u << h.bpp);
  auto r = ByteReader(info).SubReader(h.palette_offset, size_t(n) * h.entry_size);
  // An empty result at 8 bits or less tells DecodeDib that the table does not fit in the data.
  if (!r) return palette;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = *r->Read<uint8_t>(), g = *r->Read<uint8_t>(), red = *r->Read<uint8_t>();
    if (h.entry_size == 4) r->Skip(1);
    palette.push_back(0xFF000000u | uint32_t(red) << 16 | uint32_t(g) << 8 | b);
  }
  // Filling up to the full 2^bpp entries is what lets PixelAt look up any index unchecked.
  palette.resize(size_t(1) << h.bpp, 0xFF000000u);  // indices past the table are black
  return palette;
}

uint32_t PixelAt(std::span<const uint8_t> row, uint32_t x, const DibHeader& h,
                 const std::vector<uint32_t>& palette, const std::array<uint32_t, 3>& masks) {
  switch (h.bpp) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. The 4-bit
    // case likewise takes the high nibble first.
    case 1: return palette[(row[x / 8] >> (7 - x % 8)) & 1];
    case 4: return palette[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F];
    case 8: return palette[row[x]];
    case 24:
      return 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 |
             row[3 * x];
    default: break;
  }
  const uint32_t v = h.bpp == 16 ? uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8
                                 : uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 |
                                       uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 3]) << 24;
  return 0xFF000000u | uint32_t(Channel(v, masks[0])) << 16 | uint32_t(Channel(v, masks[1])) << 8 |
         Channel(v, masks[2]);
}

}  // namespace

SurfacePtr DecodeDib(Bytes info, Bytes bits, uint32_t color_usage, const DecodeLimits& limits) {
  const auto header = ReadDibHeader(info, color_usage);
  if (!header || !ValidLayout(*header)) return nullptr;
  const DibHeader& h = *header;
  if (h.width == 0 || h.height == 0 || h.width > kCairoMaxDimension ||
      h.height > kCairoMaxDimension || h.width > limits.max_dimension ||
      h.height > limits.max_dimension || uint64_t(h.width) * h.height > limits.max_pixels) {
    return nullptr;
  }
  const uint64_t row_bytes = DibRowBytes(h.width, h.bpp);
  // Every row must be present, so the subspan taken for each row below stays in range.
  if (row_bytes * h.height > bits.size()) return nullptr;
  const std::vector<uint32_t> palette = ReadPalette(info, h);
  if (h.bpp <= 8 && palette.empty()) return nullptr;
  const auto masks = h.compression == kBiRgb ? DefaultMasks(h.bpp) : h.masks;

  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(h.width), int(h.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards. The
  // stride must come from cairo, not from the width.
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (uint32_t y = 0; y < h.height; ++y) {
    // Output runs top to bottom, so for a bottom-up bitmap of height 3 the first output row reads
    // stored row 2.
    const uint32_t stored = h.top_down ? y : h.height - 1 - y;
    const auto row = bits.subspan(size_t(stored) * row_bytes, row_bytes);
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (uint32_t x = 0; x < h.width; ++x) out[x] = PixelAt(row, x, h, palette, masks);
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

SurfacePtr DecodePackedDib(Bytes packed, uint32_t color_usage, const DecodeLimits& limits) {
  const auto header = ReadDibHeader(packed, color_usage);
  // The header is read here only for bits_offset; DecodeDib parses it again and makes the
  // remaining checks.
  if (!header || header->bits_offset > packed.size()) return nullptr;
  return DecodeDib(packed, packed.subspan(header->bits_offset), color_usage, limits);
}

}  // namespace picodex::kit::metafile
