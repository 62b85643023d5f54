// ZSoft PCX: every layout of bits per plane and planes the format has (2 to 16
// colours as bit planes or packed, CGA four-colour, 256 colours, true colour with or
// without an alpha plane), run-length coded or raw; the encoder writes 24 bits as
// three run-length coded planes.
#include <algorithm>
#include <cstring>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

using detail::Fail;

constexpr std::string_view kCodec = "DecodePcx";
constexpr size_t kHeaderBytes = 128;
constexpr uint8_t kManufacturer = 0x0A;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr size_t kTrailingPaletteBytes = 1 + 768;
constexpr uint32_t kMaxRun = 63;
// Writers pad scan lines to an even (some to a 4-byte) length; more slack than this
// is a corrupt header, and refusing it bounds the buffer by the picture size.
constexpr uint32_t kMaxLinePadding = 32;

// Where a layout's colours come from.
enum class PaletteSource {
  kBlackWhite,  // monochrome: 0 black, 1 white, whatever the header holds
  kHeader,      // the 16-entry palette in the header
  kCga,         // the CGA hardware palette, selected by header bytes (see CgaPalette)
  kTrailer,     // 256 entries after the scan data, behind a 0x0C marker
  kNone,        // true colour
};

struct PcxLayout {
  uint8_t bits_per_plane;
  uint8_t planes;
  uint8_t out_bpp;
  PaletteSource palette;
};

constexpr PcxLayout kLayouts[] = {
    {1, 1, 1, PaletteSource::kBlackWhite},  // monochrome
    {1, 2, 4, PaletteSource::kHeader},      // 4 colours as two bit planes
    {1, 3, 4, PaletteSource::kHeader},      // 8 colours as three bit planes
    {1, 4, 4, PaletteSource::kHeader},      // 16 colours as four bit planes
    {2, 1, 4, PaletteSource::kCga},         // CGA 4 colours, two bits per pixel
    {4, 1, 4, PaletteSource::kHeader},      // 16 colours packed
    {8, 1, 8, PaletteSource::kTrailer},     // 256 colours
    {8, 3, 24, PaletteSource::kNone},       // true colour, red, green and blue planes
    {8, 4, 24, PaletteSource::kNone},       // true colour with an alpha plane
};

struct PcxHeader {
  uint8_t version = 0, encoding = 0;
  PcxLayout layout{};
  uint32_t width = 0, height = 0;
  uint16_t x_dpi = 0, y_dpi = 0;
  uint32_t bytes_per_line = 0;
  uint8_t header_palette[48];  // 16 entries of red, green, blue
};

bool ReadHeader(ByteReader& in, PcxHeader& h) {
  const auto manufacturer = in.Read<uint8_t>(), version = in.Read<uint8_t>(),
             encoding = in.Read<uint8_t>(), bits = in.Read<uint8_t>();
  const auto x_min = in.Read<uint16_t>(), y_min = in.Read<uint16_t>(), x_max = in.Read<uint16_t>(),
             y_max = in.Read<uint16_t>(), x_dpi = in.Read<uint16_t>(), y_dpi = in.Read<uint16_t>();
  const auto map = in.Bytes(48);
  in.Skip(1);  // reserved
  const auto planes = in.Read<uint8_t>();
  const auto bytes_per_line = in.Read<uint16_t>();
  if (!bytes_per_line || !in.Seek(kHeaderBytes)) return false;
  if (*manufacturer != kManufacturer || *version > 5 || *encoding > 1 || *x_max < *x_min ||
      *y_max < *y_min) {
    return false;
  }
  const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const PcxLayout& l) {
    return l.bits_per_plane == *bits && l.planes == *planes;
  });
  if (layout == std::end(kLayouts)) return false;
  h.version = *version;
  h.encoding = *encoding;
  h.layout = *layout;
  h.width = uint32_t(*x_max) - *x_min + 1;
  h.height = uint32_t(*y_max) - *y_min + 1;
  h.x_dpi = *x_dpi;
  h.y_dpi = *y_dpi;
  h.bytes_per_line = *bytes_per_line;
  std::memcpy(h.header_palette, map->data(), sizeof h.header_palette);
  const uint64_t needed = (uint64_t(h.width) * h.layout.bits_per_plane + 7) / 8;
  return h.bytes_per_line >= needed && h.bytes_per_line <= needed + kMaxLinePadding;
}

// Expands the whole scan data (all lines, all planes) into `scan`. Runs may cross
// line boundaries, as some writers produce them.
bool ExpandScanData(ByteReader& in, const PcxHeader& h, std::vector<uint8_t>& scan) {
  if (h.encoding == 0) {
    const auto raw = in.Bytes(scan.size());
    if (!raw) return false;
    std::memcpy(scan.data(), raw->data(), scan.size());
    return true;
  }
  size_t produced = 0;
  while (produced < scan.size()) {
    const auto byte = in.Read<uint8_t>();
    if (!byte) return false;
    if ((*byte & 0xC0) != 0xC0) {
      scan[produced++] = *byte;
      continue;
    }
    const auto value = in.Read<uint8_t>();
    if (!value) return false;
    const size_t count = std::min<size_t>(*byte & 0x3F, scan.size() - produced);
    std::memset(scan.data() + produced, *value, count);
    produced += count;
  }
  return true;
}

// The 16 colours of the CGA in the order of its intensity-red-green-blue pixel
// value, each written blue, green, red.
constexpr RgbQuad kCgaColours[16] = {
    {0x00, 0x00, 0x00, 0}, {0xAA, 0x00, 0x00, 0}, {0x00, 0xAA, 0x00, 0}, {0xAA, 0xAA, 0x00, 0},
    {0x00, 0x00, 0xAA, 0}, {0xAA, 0x00, 0xAA, 0}, {0x00, 0x55, 0xAA, 0}, {0xAA, 0xAA, 0xAA, 0},
    {0x55, 0x55, 0x55, 0}, {0xFF, 0x55, 0x55, 0}, {0x55, 0xFF, 0x55, 0}, {0xFF, 0xFF, 0x55, 0},
    {0x55, 0x55, 0xFF, 0}, {0xFF, 0x55, 0xFF, 0}, {0x55, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// A CGA picture does not store its colours: the header names them as the adapter's
// registers held them. The high nibble of the first palette byte is the background
// (pixel value 0), any of the 16 colours; the top three bits of the fourth byte are
// colour burst (set: burst off, which the adapter shows as cyan, red and white),
// palette (clear: green, red, brown; set: cyan, magenta, light grey) and intensity
// (the bright version of the three).
std::vector<RgbQuad> CgaPalette(const uint8_t* header_palette) {
  const uint32_t background = header_palette[0] >> 4;
  const uint8_t flags = header_palette[3];
  const bool burst_off = (flags & 0x80) != 0, palette_one = (flags & 0x40) != 0, bright = (flags & 0x20) != 0;
  uint32_t foreground[3] = {2, 4, 6};
  if (burst_off) {
    foreground[0] = 3, foreground[1] = 4, foreground[2] = 7;
  } else if (palette_one) {
    foreground[0] = 3, foreground[1] = 5, foreground[2] = 7;
  }
  std::vector<RgbQuad> palette(16, RgbQuad{0, 0, 0, 0});
  palette[0] = kCgaColours[background];
  for (int i = 0; i < 3; ++i) palette[i + 1] = kCgaColours[foreground[i] + (bright ? 8 : 0)];
  return palette;
}

void SetPalette(Bytes data, const PcxHeader& h, Image& out) {
  switch (h.layout.palette) {
    case PaletteSource::kBlackWhite:
      out.Palette() = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
      break;
    case PaletteSource::kHeader:
      for (size_t i = 0; i < 16; ++i) {
        const uint8_t* p = h.header_palette + 3 * i;
        out.Palette()[i] = RgbQuad{p[2], p[1], p[0], 0};
      }
      break;
    case PaletteSource::kCga:
      out.Palette() = CgaPalette(h.header_palette);
      break;
    case PaletteSource::kTrailer:
      // A file without its palette keeps the grey ramp.
      if (data.size() >= kHeaderBytes + kTrailingPaletteBytes &&
          data[data.size() - kTrailingPaletteBytes] == kPaletteMarker) {
        const uint8_t* p = data.data() + data.size() - 768;
        for (int i = 0; i < 256; ++i) out.Palette()[i] = RgbQuad{p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
      }
      break;
    case PaletteSource::kNone:
      break;
  }
}

// One scan line (all its planes, each `bytes_per_line` long) into stored row `stored_row`.
void ComposeRow(const PcxHeader& h, const uint8_t* line, Image& out, uint32_t stored_row) {
  const uint32_t bpl = h.bytes_per_line, w = h.width;
  const PcxLayout& l = h.layout;
  uint8_t* dst = out.Row(stored_row);
  if (l.planes == 1 && l.bits_per_plane == l.out_bpp) {
    std::memcpy(dst, line, std::min<size_t>(bpl, (uint64_t(w) * l.bits_per_plane + 7) / 8));
  } else if (l.planes == 1) {  // two bits a pixel, widened to the kit's four
    for (uint32_t x = 0; x < w; ++x) out.SetPixelIndex(x, stored_row, (line[x / 4] >> (6 - 2 * (x % 4))) & 3u);
  } else if (l.bits_per_plane == 1) {  // plane p holds bit p of each pixel's index
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t index = 0;
      for (uint32_t p = 0; p < l.planes; ++p) index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
      out.SetPixelIndex(x, stored_row, index);
    }
  } else {
    const uint8_t *red = line, *green = line + bpl, *blue = line + 2 * bpl;
    for (uint32_t x = 0; x < w; ++x, dst += 3) {
      dst[0] = blue[x];
      dst[1] = green[x];
      dst[2] = red[x];
    }
    if (l.planes == 4) std::memcpy(out.AlphaRow(stored_row), line + 3 * bpl, w);
  }
}

// Appends one plane line run-length coded; runs never cross the line.
void EncodeLine(const uint8_t* line, uint32_t length, std::vector<uint8_t>& out) {
  for (uint32_t i = 0; i < length;) {
    uint32_t run = 1;
    while (i + run < length && run < kMaxRun && line[i + run] == line[i]) ++run;
    if (run > 1 || (line[i] & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

}  // namespace

bool DecodePcx(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  PcxHeader h;
  if (!ReadHeader(in, h)) return Fail(out, kCodec, "not a supported PCX file");
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  const uint64_t line_bytes = uint64_t(h.bytes_per_line) * h.layout.planes;
  const uint64_t total = line_bytes * h.height;
  // Each coded pair yields at most 63 bytes: a larger claim cannot be in the file.
  if (total > uint64_t(in.Remaining()) * (h.encoding ? kMaxRun : 1)) return Fail(out, kCodec, "truncated scan data");
  std::vector<uint8_t> scan(total);
  if (!ExpandScanData(in, h, scan)) return Fail(out, kCodec, "truncated scan data");
  if (!out.Create(h.width, h.height, h.layout.out_bpp, limits)) return false;
  if (h.layout.planes == 4 && h.layout.out_bpp == 24) out.AlphaCreate();
  SetPalette(data, h, out);
  for (uint32_t y = 0; y < h.height; ++y) ComposeRow(h, scan.data() + y * line_bytes, out, h.height - 1 - y);
  out.SetXDpi(h.x_dpi);
  out.SetYDpi(h.y_dpi);
  return true;
}

bool EncodePcx(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  constexpr std::string_view kEncoder = "EncodePcx";
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "empty image");
  const uint32_t w = image.Width(), h = image.Height();
  if (w > 65536 || h > 65536) return detail::FailEncode(error, kEncoder, "image too large");
  const uint32_t bytes_per_line = w + (w & 1);  // lines are an even number of bytes
  std::vector<uint8_t> header(kHeaderBytes, 0);
  header[0] = kManufacturer;
  header[1] = 5;  // version 3.0 and later, with a palette-aware header
  header[2] = 1;  // run-length coded
  header[3] = 8;
  auto put16 = [&](size_t at, uint32_t v) {
    header[at] = static_cast<uint8_t>(v);
    header[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(8, w - 1);
  put16(10, h - 1);
  put16(12, static_cast<uint32_t>(std::clamp(image.XDpi(), 0, 65535)));
  put16(14, static_cast<uint32_t>(std::clamp(image.YDpi(), 0, 65535)));
  header[65] = 3;
  put16(66, bytes_per_line);
  put16(68, 1);  // colour palette
  out.insert(out.end(), header.begin(), header.end());
  std::vector<uint8_t> planes(size_t(bytes_per_line) * 3, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t stored = h - 1 - y;
    for (uint32_t x = 0; x < w; ++x) {
      const RgbQuad c = image.GetPixelColor(x, stored);
      planes[x] = c.red;
      planes[bytes_per_line + x] = c.green;
      planes[2 * bytes_per_line + x] = c.blue;
    }
    for (uint32_t p = 0; p < 3; ++p) EncodeLine(planes.data() + p * bytes_per_line, bytes_per_line, out);
  }
  return true;
}

bool ProbePcx(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  PcxHeader h;
  if (!ReadHeader(in, h)) return false;
  out = {Format::kPcx, "pcx", h.width, h.height, uint32_t(h.layout.bits_per_plane) * h.layout.planes};
  return true;
}

}  // namespace picodex::kit
