// PNG through libpng's low-level API (its simplified API mishandles 16-bit files).
// Every colour type, bit depth, tRNS and Adam7 file decodes; 24-bit and palette
// pictures encode; 24-bit pictures without alpha go through our own writer
// (png_writer.cpp), which filters the rows as libpng does, faster, and deflates
// large pictures on several threads. libpng reports errors by longjmp from its
// error callback: the owners of its structures live in the caller of the function
// that arms the jump.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string_view>

#include <png.h>
#include <zlib.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/png_writer.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodePng";
constexpr std::string_view kEncoder = "EncodePng";

// Speed against size, measured on a generated 6000x4000 photograph (smooth
// gradients plus +-3 noise; raw 72 MB) with libpng 1.6.39 / zlib 1.2.13, on a
// shared 2-core machine (load about 10, so only the ratios carry over):
//   level 6, adaptive filters (libpng's default)   21.7 s   20.3 MB
//   level 3, adaptive filters                       5.0 s   21.6 MB
//   level 2, adaptive filters                       5.6 s   24.0 MB
//   level 1, adaptive filters                       4.7 s   24.3 MB
//   level 2, Paeth only                             4.3 s   25.2 MB
//   level 2, Up only                                3.4 s   24.3 MB
//   level 1, no filter                              6.1 s   41.0 MB
// zlib's lazy matching (level 4 and up) is what costs: level 3 writes 4x faster
// than the default for 6% more bytes, while levels 1 and 2 save little more time
// and lose another 12%. Adaptive filtering beats every single filter by 12-17% in
// size. Hence level 3 with adaptive filters for true colour; palette and grey
// images take no filter, which suits indexed data (differences of indices mean
// nothing).
constexpr int kZlibLevel = kPngZlibLevel;  // 3; png_writer.cpp writes true colour with it too
constexpr int kTrueColourFilters = PNG_ALL_FILTERS;
constexpr int kIndexedFilters = PNG_FILTER_NONE;

struct Source {
  Bytes data;
  size_t position = 0;
  // How far the pixels got, for a file that breaks off: rows libpng finished (each
  // pass of an interlaced file counts its own), and whether those rows still sit
  // in the BGRA scratch picture of an interlaced file with alpha.
  uint64_t rows_done = 0;
  bool rows_in_scratch = false;
};

struct ErrorText {
  char text[200] = {};
  bool out_of_memory = false;
};

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::strncpy(error->text, message ? message : "error", sizeof(error->text) - 1);
  // libpng says "Out of memory", "Insufficient memory ..." when an allocation fails.
  if (message && (std::strstr(message, "memory") || std::strstr(message, "Memory"))) {
    error->out_of_memory = true;
    SetLastSystemError(ENOMEM);
  }
  png_longjmp(png, 1);
}

void OnRowDone(png_structp png, png_uint_32, int) {
  ++static_cast<Source*>(png_get_io_ptr(png))->rows_done;
}

void OnWarning(png_structp, png_const_charp) {}  // benign; nothing goes to stderr

void ReadFromSource(png_structp png, png_bytep target, size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->data.size() - source->position) png_error(png, "truncated file");
  std::memcpy(target, source->data.data() + source->position, count);
  source->position += count;
}

// --- decoding -------------------------------------------------------------------

struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// How a file's pixels land in the kit's image: its depth, and whether libpng
// hands over blue-green-red-alpha quadruples that are split afterwards.
struct Layout {
  uint32_t bpp = 24;
  bool with_alpha = false;
};

// Sets libpng's transforms for the file's colour type and picks the layout.
// Palette and grey files of 1, 4 and 8 bits keep their depth (they match the
// kit's packed rows bit for bit); 2-bit ones widen to 8; 16-bit samples are scaled
// (rounded, not truncated) to 8. Anything with an alpha channel or tRNS becomes
// 24 bits plus an alpha plane.
Layout ChooseLayout(png_structp png, png_infop info) {
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_scale_16(png);
  if (alpha) {
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return {24, true};
  }
  if (colour_type == PNG_COLOR_TYPE_RGB) {
    png_set_bgr(png);
    return {24, false};
  }
  if (bit_depth == 1 || bit_depth == 4) return {static_cast<uint32_t>(bit_depth), false};
  if (bit_depth == 2) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
    else png_set_expand_gray_1_2_4_to_8(png);
  }
  return {8, false};
}

void CopyPalette(png_structp png, png_infop info, Image& out) {
  png_colorp entries = nullptr;
  int count = 0;
  if (!png_get_PLTE(png, info, &entries, &count)) return;
  auto& palette = out.Palette();
  for (int i = 0; i < count && i < static_cast<int>(palette.size()); ++i) {
    palette[i] = RgbQuad{entries[i].blue, entries[i].green, entries[i].red, 0};
  }
}

void SplitBgra(const uint8_t* bgra, Image& out, uint32_t stored_row) {
  uint8_t* bgr = out.Row(stored_row);
  uint8_t* alpha = out.AlphaRow(stored_row);
  for (uint32_t x = 0; x < out.Width(); ++x, bgra += 4, bgr += 3) {
    bgr[0] = bgra[0], bgr[1] = bgra[1], bgr[2] = bgra[2];
    alpha[x] = bgra[3];
  }
}

void SplitBgraPicture(const std::vector<png_bytep>& rows, Image& out);

// Rows with alpha arrive as BGRA. A non-interlaced file goes row by row through one
// scratch row; an interlaced one needs the whole BGRA picture while passes fill it.
void ReadAlphaRows(png_structp png, png_infop info, Image& out, std::vector<uint8_t>& scratch,
                   std::vector<png_bytep>& rows) {
  const size_t row_bytes = size_t(out.Width()) * 4;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!interlaced) {
    scratch.resize(row_bytes);
    for (uint32_t y = 0; y < out.Height(); ++y) {
      png_read_row(png, scratch.data(), nullptr);
      SplitBgra(scratch.data(), out, detail::StoredRow(out, y));
    }
    return;
  }
  scratch.resize(row_bytes * out.Height());
  rows.resize(out.Height());
  for (uint32_t y = 0; y < out.Height(); ++y) rows[y] = scratch.data() + row_bytes * y;
  static_cast<Source*>(png_get_io_ptr(png))->rows_in_scratch = true;
  png_read_image(png, rows.data());
  SplitBgraPicture(rows, out);
}

void SplitBgraPicture(const std::vector<png_bytep>& rows, Image& out) {
  for (uint32_t y = 0; y < out.Height() && y < rows.size(); ++y) {
    SplitBgra(rows[y], out, detail::StoredRow(out, y));
  }
}

// A file that breaks off or fails a checksum inside the pixel data keeps the rows
// decoded before that place, as viewers show it; the rest stays black. With no
// row decoded, or when memory ran out, it fails.
bool KeepPartialPicture(const Source& source, const ErrorText& error, Image& out,
                        const std::vector<png_bytep>& rows) {
  if (error.out_of_memory || source.rows_done == 0 || !out.IsValid()) {
    return detail::Fail(out, kDecoder, error.out_of_memory ? detail::kOutOfMemory : error.text);
  }
  if (source.rows_in_scratch) SplitBgraPicture(rows, out);
  out.NoteDamage(error.text);
  return true;
}

bool RunDecode(ReadHandles& h, Source& source, ErrorText& error, Image& out,
               const DecodeLimits& limits, std::vector<uint8_t>& scratch,
               std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(h.png))) return KeepPartialPicture(source, error, out, rows);
  png_set_read_fn(h.png, &source, ReadFromSource);
  png_set_read_status_fn(h.png, OnRowDone);
  png_set_user_limits(h.png, limits.max_dimension, limits.max_dimension);
  png_read_info(h.png, h.info);
  const uint32_t width = png_get_image_width(h.png, h.info);
  const uint32_t height = png_get_image_height(h.png, h.info);
  if (!detail::FitsLimits(width, height, limits)) {
    return detail::Fail(out, kDecoder, "image size out of range");
  }
  const Layout layout = ChooseLayout(h.png, h.info);
  png_set_interlace_handling(h.png);
  png_read_update_info(h.png, h.info);
  if (!out.Create(width, height, layout.bpp, limits)) return false;
  if (png_get_color_type(h.png, h.info) == PNG_COLOR_TYPE_PALETTE && !layout.with_alpha) {
    CopyPalette(h.png, h.info, out);
  }
  if (layout.with_alpha) {
    out.AlphaCreate();
    if (!out.HasAlpha()) return detail::Fail(out, kDecoder, "out of memory");
    ReadAlphaRows(h.png, h.info, out, scratch, rows);
  } else {
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = out.Row(detail::StoredRow(out, y));
    png_read_image(h.png, rows.data());
  }
  png_uint_32 x_ppu = 0, y_ppu = 0;
  int unit = 0;
  if (png_get_pHYs(h.png, h.info, &x_ppu, &y_ppu, &unit) && unit == PNG_RESOLUTION_METER) {
    out.SetXDpi(detail::DpiFromPixelsPerMetre(x_ppu));
    out.SetYDpi(detail::DpiFromPixelsPerMetre(y_ppu));
  }
  // png_read_end is skipped on purpose: chunks after the pixels carry nothing the
  // kit keeps, and a damaged trailer must not cost a good picture.
  return true;
}

// --- encoding -------------------------------------------------------------------

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandles() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void AppendToVector(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

void SetHeader(const Image& image, png_structp png, png_infop info) {
  const bool true_colour = image.Bpp() == 24;
  int colour_type = PNG_COLOR_TYPE_PALETTE;
  if (true_colour) colour_type = image.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  else if (detail::IsGreyRampPalette(image)) colour_type = PNG_COLOR_TYPE_GRAY;
  const int bit_depth = true_colour ? 8 : static_cast<int>(image.Bpp());
  png_set_IHDR(png, info, image.Width(), image.Height(), bit_depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color entries[256] = {};
    const int count = std::min<int>(static_cast<int>(image.Palette().size()), 1 << bit_depth);
    for (int i = 0; i < count; ++i) {
      const RgbQuad& c = image.Palette()[i];
      entries[i] = png_color{c.red, c.green, c.blue};
    }
    png_set_PLTE(png, info, entries, count > 0 ? count : 1);
  }
  if (image.XDpi() > 0 && image.YDpi() > 0) {
    png_set_pHYs(png, info, detail::PixelsPerMetreFromDpi(image.XDpi()),
                 detail::PixelsPerMetreFromDpi(image.YDpi()), PNG_RESOLUTION_METER);
  }
  png_set_compression_level(png, kZlibLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, true_colour ? kTrueColourFilters : kIndexedFilters);
}

void WriteRows(const Image& image, png_structp png, std::vector<uint8_t>& scratch) {
  const bool with_alpha = image.Bpp() == 24 && image.HasAlpha();
  if (image.Bpp() == 24) png_set_bgr(png);
  if (with_alpha) scratch.resize(size_t(image.Width()) * 4);
  for (uint32_t y = 0; y < image.Height(); ++y) {
    const uint32_t stored = detail::StoredRow(image, y);
    if (!with_alpha) {
      // libpng copies each row before filtering it, so the stored row goes as it is.
      png_write_row(png, const_cast<uint8_t*>(image.Row(stored)));
      continue;
    }
    const uint8_t* bgr = image.Row(stored);
    const uint8_t* alpha = image.AlphaRow(stored);
    for (uint32_t x = 0; x < image.Width(); ++x) {
      std::memcpy(&scratch[size_t(x) * 4], bgr + size_t(x) * 3, 3);
      scratch[size_t(x) * 4 + 3] = alpha[x];
    }
    png_write_row(png, scratch.data());
  }
}

bool RunEncode(WriteHandles& h, ErrorText& error, const Image& image, std::vector<uint8_t>& file,
               std::vector<uint8_t>& scratch) {
  if (setjmp(png_jmpbuf(h.png))) return false;
  png_set_write_fn(h.png, &file, AppendToVector, FlushNothing);
  SetHeader(image, h.png, h.info);
  png_write_info(h.png, h.info);
  WriteRows(image, h.png, scratch);
  png_write_end(h.png, h.info);
  return true;
}

// libpng asks for a chunk's data whole, so a file that breaks off inside its pixel
// data chunk would give not one row of it. For such a file: a copy whose last chunk
// is shortened to the bytes there are, with a checksum that fits them; libpng then
// decodes them and fails on the missing rest, which the decoder reports as damage.
// Empty when no IDAT chunk is cut short.
std::vector<uint8_t> IdatCutShort(Bytes data) {
  size_t at = 8;  // after the signature
  while (at + 8 <= data.size()) {
    const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                            uint32_t(data[at + 2]) << 8 | data[at + 3];
    const size_t available = data.size() - at - 8;
    if (uint64_t{length} + 4 <= available) {
      at += size_t{length} + 12;
      continue;
    }
    if (std::memcmp(&data[at + 4], "IDAT", 4) != 0 || available == 0) return {};
    const size_t kept = std::min<size_t>(length, available);
    std::vector<uint8_t> copy(data.begin(), data.begin() + static_cast<ptrdiff_t>(at + 8 + kept));
    for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<uint8_t>(kept >> (24 - 8 * i));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &copy[at + 4], static_cast<uInt>(kept + 4)));
    for (int shift = 24; shift >= 0; shift -= 8) copy.push_back(static_cast<uint8_t>(crc >> shift));
    return copy;
  }
  return {};
}

}  // namespace

bool DecodePng(Bytes data, Image& out, const DecodeLimits& limits) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    return detail::Fail(out, kDecoder, "not a PNG file");
  }
  const std::vector<uint8_t> mended = IdatCutShort(data);
  Source source{mended.empty() ? data : Bytes(mended), 0};
  ErrorText error;
  std::vector<uint8_t> scratch;
  std::vector<png_bytep> rows;
  ReadHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (h.png) h.info = png_create_info_struct(h.png);
  if (!h.png || !h.info) return detail::Fail(out, kDecoder, "out of memory");
  if (!RunDecode(h, source, error, out, limits, scratch, rows)) {
    out.Destroy();  // keeps the error text
    return false;
  }
  return true;
}

// The libpng path for every picture EncodePng takes.
bool EncodePngThroughLibpng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  ErrorText text;
  std::vector<uint8_t> file, scratch;
  WriteHandles h;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, OnError, OnWarning);
  if (h.png) h.info = png_create_info_struct(h.png);
  if (!h.png || !h.info) return detail::FailEncode(error, kEncoder, "out of memory");
  if (!RunEncode(h, text, image, file, scratch)) return detail::FailEncode(error, kEncoder, text.text);
  detail::AppendFile(out, file);
  return true;
}

// 24-bit pictures become RGB (RGBA when the picture carries an alpha plane);
// palette pictures become palette PNGs of the same depth, or grey PNGs when the
// palette is the plain grey ramp. A palette picture's alpha plane is not written.
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  if (image.Bpp() == 24 && !image.HasAlpha()) return EncodeTrueColourPng(image, out, error);
  return EncodePngThroughLibpng(image, out, error);
}

}  // namespace picodex::kit
