// JPEG through libjpeg-turbo: decoding of grey, YCbCr, RGB, CMYK and YCCK files to
// 24-bit BGR, encoding of 24-bit and palette pictures.
//
// libjpeg reports fatal errors through error_exit, whose default calls exit(); ours
// longjmps back to the function that armed it. The objects owning libjpeg state live
// in the caller of that function, so the jump skips no destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/page_prefaulter.h"
#include "platform/kit/pixel_rows.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeJpeg";
constexpr std::string_view kEncoder = "EncodeJpeg";

// A progressive file may declare any number of scans, each a full pass over the
// coefficients; a few hundred bytes of hostile scan headers then cost minutes.
// Real encoders write about ten scans.
constexpr int kMaxScans = 500;

// Below this quality the default 4:2:0 chroma subsampling is kept; at and above it
// the encoder writes 4:4:4, since subsampling alone caps hard colour edges at
// about 28 dB whatever the quality.
constexpr int kFullChromaQuality = 90;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  int warnings = 0;
  // The first warning that means the pixels are not all the file's own.
  char damage[JMSG_LENGTH_MAX] = {};
  // Where the decoder stood when the data ran out (libjpeg then pads with grey).
  bool ran_out = false;
  JDIMENSION scanlines_when_ran_out = 0;
  int scan_when_ran_out = 0;
};

// Warnings about the entropy-coded data: the decoder filled in or skipped part of
// the picture. Others (an unknown JFIF revision or Adobe transform, a bad ICC
// segment, junk bytes it skipped between segments) leave every pixel the file's.
constexpr int kDamageWarnings[] = {
    JWRN_ARITH_BAD_CODE, JWRN_BOGUS_PROGRESSION, JWRN_HIT_MARKER,    JWRN_HUFF_BAD_CODE,
    JWRN_JPEG_EOF,       JWRN_MUST_RESYNC,       JWRN_NOT_SEQUENTIAL,
};

bool IsDamageWarning(int code) {
  return std::find(std::begin(kDamageWarnings), std::end(kDamageWarnings), code) !=
         std::end(kDamageWarnings);
}

ErrorManager& Errors(j_common_ptr cinfo) { return *reinterpret_cast<ErrorManager*>(cinfo->err); }

[[noreturn]] void OnFatalError(j_common_ptr cinfo) {
  ErrorManager& err = Errors(cinfo);
  (*cinfo->err->format_message)(cinfo, err.message);
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) SetLastSystemError(ENOMEM);
  std::longjmp(err.jump, 1);
}

// Warnings (level -1) mean corrupt or missing data; trace messages are dropped.
// Nothing is printed: the caller decides what a warning is worth.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  ErrorManager& err = Errors(cinfo);
  ++err.warnings;
  if (err.damage[0] == 0 && IsDamageWarning(cinfo->err->msg_code)) {
    (*cinfo->err->format_message)(cinfo, err.damage);
  }
  if (cinfo->is_decompressor && cinfo->err->msg_code == JWRN_JPEG_EOF && !err.ran_out) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    err.ran_out = true;
    err.scanlines_when_ran_out = dinfo->output_scanline;
    err.scan_when_ran_out = dinfo->input_scan_number;
  }
}

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number <= kMaxScans) return;
  ErrorManager& err = Errors(cinfo);
  std::snprintf(err.message, sizeof(err.message), "more than %d scans", kMaxScans);
  std::longjmp(err.jump, 1);
}

void ArmErrors(jpeg_error_mgr* pub) {
  jpeg_std_error(pub);
  pub->error_exit = OnFatalError;
  pub->emit_message = OnMessage;
}

// --- decoding -------------------------------------------------------------------

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager err;
  jpeg_progress_mgr progress{};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

int32_t DpiFromDensity(int unit, unsigned density) {
  if (unit == 1) return static_cast<int32_t>(density);
  if (unit == 2) return static_cast<int32_t>((density * 254 + 50) / 100);  // dots per cm
  return 0;  // unit 0: only an aspect ratio
}

// CMYK as stored, 4 bytes per pixel -> BGR. Adobe's writers (and every tool that
// follows them) store the inks inverted (0 = full ink) and mark the file with their
// APP14 segment; other CMYK files store ink amounts.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

// Where decoded rows go: the kit's own 24-bit picture, or 32-bit rows of a caller's.
class ScanlineSink {
 public:
  // The size is known; false stops the decode (the reason is set by the sink).
  virtual bool Begin(uint32_t width, uint32_t height) = 0;
  // Where top-down row y is to be decoded as blue-green-red pixels.
  virtual uint8_t* RowFor(uint32_t y) = 0;
  // Rows [first, end) hold their pixels.
  virtual void Done(uint32_t first, uint32_t end) = 0;

 protected:
  ~ScanlineSink() = default;
};

class ImageSink final : public ScanlineSink {
 public:
  ImageSink(Image& out, const DecodeLimits& limits) : out_(out), limits_(limits) {}
  bool Begin(uint32_t width, uint32_t height) override {
    return out_.Create(width, height, 24, limits_);
  }
  uint8_t* RowFor(uint32_t y) override { return out_.Row(detail::StoredRow(out_, y)); }
  void Done(uint32_t, uint32_t) override {}

 private:
  Image& out_;
  const DecodeLimits& limits_;
};

// Decodes a strip of rows at a time into a small buffer that stays in the cache,
// and widens each row into its place among the caller's 32-bit rows.
class BgrxSink final : public ScanlineSink {
 public:
  static constexpr uint32_t kStripRows = 16;

  explicit BgrxSink(const std::function<BgrxRows(uint32_t, uint32_t)>& rows_for)
      : rows_for_(rows_for) {}
  bool Begin(uint32_t width, uint32_t height) override {
    rows_ = rows_for_(width, height);
    if (rows_.bits == nullptr || rows_.width != width || rows_.height != height ||
        rows_.pitch < size_t(width) * 4) {
      return false;
    }
    row_bytes_ = size_t(width) * 3;
    strip_.resize(row_bytes_ * kStripRows);
    // The top row lies last in the buffer, and the decoder comes down from there.
    uint8_t* const end = rows_.bits + rows_.pitch * (height - 1) + size_t(width) * 4;
    prefaulter_.Start(rows_.bits, end, PagePrefaulter::Order::kDescending);
    return true;
  }
  uint8_t* RowFor(uint32_t y) override { return strip_.data() + (y % kStripRows) * row_bytes_; }
  void Done(uint32_t first, uint32_t end) override {
    for (uint32_t y = first; y < end; ++y) {
      ExpandBgrRow(RowFor(y), rows_.bits + size_t(rows_.height - 1 - y) * rows_.pitch, rows_.width);
    }
    prefaulter_.WriterAt(size_t(end) * rows_.pitch);
  }

 private:
  const std::function<BgrxRows(uint32_t, uint32_t)>& rows_for_;
  BgrxRows rows_;
  size_t row_bytes_ = 0;
  std::vector<uint8_t> strip_;
  PagePrefaulter prefaulter_;  // last: stopped before the rest goes
};

bool ReadScanlines(Decompressor& d, ScanlineSink& sink, std::vector<uint8_t>& cmyk_rows) {
  jpeg_decompress_struct& info = d.info;
  const bool cmyk = info.out_color_space == JCS_CMYK;
  const size_t cmyk_row_bytes = size_t(info.output_width) * 4;
  if (cmyk) cmyk_rows.resize(cmyk_row_bytes * BgrxSink::kStripRows);
  // Up to a strip at a time; a strip never wraps round the sink's buffer.
  JSAMPROW targets[BgrxSink::kStripRows];
  while (info.output_scanline < info.output_height) {
    const uint32_t first = info.output_scanline;
    const uint32_t wanted = std::min(info.output_height - first,
                                     BgrxSink::kStripRows - first % BgrxSink::kStripRows);
    for (uint32_t i = 0; i < wanted; ++i) {
      targets[i] = cmyk ? cmyk_rows.data() + i * cmyk_row_bytes : sink.RowFor(first + i);
    }
    const JDIMENSION got = jpeg_read_scanlines(&info, targets, wanted);
    if (got == 0) return false;
    if (cmyk) {
      for (uint32_t i = 0; i < got; ++i) {
        CmykRowToBgr(targets[i], sink.RowFor(first + i), info.output_width, info.saw_Adobe_marker);
      }
    }
    sink.Done(first, first + got);
  }
  return true;
}

// Runs libjpeg with its error jump armed. Locals here have trivial destructors.
// `out` takes the error text; the pixels go to `sink`.
bool RunDecode(Decompressor& d, Bytes data, Image& out, ScanlineSink& sink,
               const DecodeLimits& limits, std::vector<uint8_t>& cmyk_rows) {
  jpeg_decompress_struct& info = d.info;
  info.err = &d.err.pub;
  ArmErrors(&d.err.pub);
  if (setjmp(d.err.jump)) return detail::Fail(out, kDecoder, d.err.message);
  jpeg_create_decompress(&info);
  d.created = true;
  d.progress.progress_monitor = OnProgress;
  info.progress = &d.progress;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (!detail::FitsLimits(info.image_width, info.image_height, limits)) {
    return detail::Fail(out, kDecoder, "image size out of range");
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  if (!sink.Begin(info.output_width, info.output_height)) return false;
  if (!ReadScanlines(d, sink, cmyk_rows)) return detail::Fail(out, kDecoder, "no scanline");
  jpeg_finish_decompress(&info);
  return true;
}

// Truncated data is only a warning to libjpeg, which pads the missing part with
// grey. Such a picture is kept when something real was decoded: rows before the end,
// or (multi-scan files) at least one complete scan. Pure padding is a failure.
// (A scan number above 1 exists only in multi-scan files.)
bool NothingDecoded(const Decompressor& d) {
  return d.err.ran_out && d.err.scanlines_when_ran_out == 0 && d.err.scan_when_ran_out <= 1;
}

bool IsJpegSignature(Bytes data) { return data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8; }

// --- encoding -------------------------------------------------------------------

// The encoder's output goes through a small buffer onto the end of the caller's byte
// vector, which starts with room for a good JPEG of the picture (pages that a vector
// reserves but nothing writes cost nothing). libjpeg's own memory destination starts
// at 4 KB and copies the whole file at every doubling, and its result then had to be
// copied once more.
constexpr size_t kChunkBytes = 64 * 1024;

struct VectorDestination {
  jpeg_destination_mgr pub{};
  std::vector<uint8_t>* out = nullptr;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(kChunkBytes);
};

VectorDestination& Destination(j_compress_ptr cinfo) {
  return *reinterpret_cast<VectorDestination*>(cinfo->dest);
}

// Appends the first `bytes` of the buffer to the output. Out of memory ends the
// encoding through libjpeg's error exit (outside the handler: it jumps).
void Flush(j_compress_ptr cinfo, size_t bytes) {
  VectorDestination& dest = Destination(cinfo);
  bool out_of_memory = false;
  try {
    dest.out->insert(dest.out->end(), dest.chunk.begin(), dest.chunk.begin() + std::ptrdiff_t(bytes));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest.pub.next_output_byte = dest.chunk.data();
  dest.pub.free_in_buffer = dest.chunk.size();
}

void InitDestination(j_compress_ptr cinfo) {
  VectorDestination& dest = Destination(cinfo);
  // A quarter of the picture's samples (32-bit rows carry three colours too).
  const size_t samples = std::min(cinfo->input_components, 3);
  const size_t guess = size_t(cinfo->image_width) * cinfo->image_height * samples / 4;
  try {
    dest.out->reserve(dest.out->size() + guess);
  } catch (const std::bad_alloc&) {
    // the vector grows as it fills instead
  }
  dest.pub.next_output_byte = dest.chunk.data();
  dest.pub.free_in_buffer = dest.chunk.size();
}

boolean EmptyDestination(j_compress_ptr cinfo) {
  Flush(cinfo, kChunkBytes);  // libjpeg calls this only with the whole buffer full
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  Flush(cinfo, kChunkBytes - Destination(cinfo).pub.free_in_buffer);
}

struct Compressor {
  jpeg_compress_struct info{};
  ErrorManager err;
  VectorDestination destination;
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
  }
};

void SetEncoderOptions(const Image& image, jpeg_compress_struct& info) {
  const int quality = image.JpegQuality() == 0 ? 1 : std::min<int>(image.JpegQuality(), 100);
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Baseline files keep the standard Huffman tables of the defaults. Optimised
  // tables would make a photograph about 10% smaller (4.7 MB instead of 5.2 MB at
  // q80 for 24 MP; the pixels are the same either way), but libjpeg can only count
  // the symbols with every coefficient of the picture held at once: 72 MB more for
  // 24 MP, beside the host's picture, and a second pass over them, which together
  // doubled the encoder's time. (Progressive files always get tables of their own.)
  if (quality >= kFullChromaQuality) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  if (image.CodecOption(Format::kJpeg) & kJpegCodecProgressive) jpeg_simple_progression(&info);
  if (image.XDpi() > 0 && image.YDpi() > 0) {
    info.density_unit = 1;  // dots per inch
    info.X_density = static_cast<UINT16>(std::min(image.XDpi(), 65535));
    info.Y_density = static_cast<UINT16>(std::min(image.YDpi(), 65535));
  }
}

// Where the encoder's rows come from: the kit picture (settings and pixels), or
// 32-bit rows of the caller's with the settings of a picture beside them.
struct EncodeSource {
  const Image& settings;
  const BgrxRows* rows = nullptr;
  uint32_t Width() const { return rows ? rows->width : settings.Width(); }
  uint32_t Height() const { return rows ? rows->height : settings.Height(); }
  const uint8_t* BgrxRow(uint32_t top_down_row) const {
    return rows->bits + size_t(rows->height - 1 - top_down_row) * rows->pitch;
  }
};

// Whether every pixel of a 24-bit picture has equal blue, green and red. A colour
// picture answers within its first row, so the scan costs only grey ones a pass.
bool AllPixelsGrey(const EncodeSource& source) {
  for (uint32_t y = 0; y < source.Height(); ++y) {
    const bool grey = source.rows ? IsGreyBgrxRow(source.BgrxRow(y), source.Width())
                                  : IsGreyRow(source.settings.Row(y), source.Width());
    if (!grey) return false;
  }
  return true;
}

void WriteScanlines(const EncodeSource& source, jpeg_compress_struct& info,
                    std::vector<uint8_t>& row, std::vector<uint8_t>& indices) {
  const Image& image = source.settings;
  const bool grey = info.in_color_space == JCS_GRAYSCALE;
  row.resize(size_t(source.Width()) * 3);
  while (info.next_scanline < info.image_height) {
    JSAMPROW target = row.data();
    if (source.rows) {
      const uint8_t* bgrx = source.BgrxRow(info.next_scanline);
      if (grey) {
        BlueOfBgrxRow(bgrx, row.data(), source.Width());
      } else {
        target = const_cast<uint8_t*>(bgrx);  // libjpeg only reads input rows
      }
      jpeg_write_scanlines(&info, &target, 1);
      continue;
    }
    const uint32_t stored = detail::StoredRow(image, info.next_scanline);
    if (image.Bpp() == 24 && grey) {
      BlueRow(image.Row(stored), row.data(), image.Width());
    } else if (image.Bpp() == 24) {
      // libjpeg only reads input rows, so the stored row is passed as it is.
      target = const_cast<uint8_t*>(image.Row(stored));
    } else if (grey) {
      detail::RowGrey(image, stored, row.data(), indices);
    } else {
      detail::RowColours(image, stored, row.data(), false, indices);
    }
    jpeg_write_scanlines(&info, &target, 1);
  }
}

bool RunEncode(Compressor& c, const EncodeSource& source, std::string& error,
               std::vector<uint8_t>& row, std::vector<uint8_t>& indices) {
  const Image& image = source.settings;
  jpeg_compress_struct& info = c.info;
  info.err = &c.err.pub;
  ArmErrors(&c.err.pub);
  if (setjmp(c.err.jump)) return detail::FailEncode(error, kEncoder, c.err.message);
  jpeg_create_compress(&info);
  c.created = true;
  c.destination.pub.init_destination = InitDestination;
  c.destination.pub.empty_output_buffer = EmptyDestination;
  c.destination.pub.term_destination = TermDestination;
  info.dest = &c.destination.pub;
  info.image_width = source.Width();
  info.image_height = source.Height();
  // A grey picture (a grey palette, or 24 bits whose every pixel is grey) becomes a
  // one-component JPEG: a third of the data to code, and every decoder shows it
  // the same.
  const bool grey = !source.rows && image.Bpp() <= 8 ? detail::IsGreyPalette(image)
                                                      : AllPixelsGrey(source);
  // 32-bit rows go to libjpeg as they are; it skips the fourth bytes.
  info.input_components = grey ? 1 : source.rows ? 4 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : source.rows ? JCS_EXT_BGRX : JCS_EXT_BGR;
  SetEncoderOptions(image, info);
  jpeg_start_compress(&info, TRUE);
  WriteScanlines(source, info, row, indices);
  jpeg_finish_compress(&info);
  return true;
}

bool Encode(const EncodeSource& source, std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> row, indices;
  Compressor c;
  c.destination.out = &out;
  const size_t before = out.size();
  if (!RunEncode(c, source, error, row, indices)) {
    out.resize(before);  // what was there before, nothing of the failed file
    return false;
  }
  return true;
}

}  // namespace

bool DecodeJpeg(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!IsJpegSignature(data)) return detail::Fail(out, kDecoder, "not a JPEG file");
  std::vector<uint8_t> cmyk_rows;
  Decompressor d;
  ImageSink sink(out, limits);
  if (!RunDecode(d, data, out, sink, limits, cmyk_rows)) {
    out.Destroy();
    return false;
  }
  if (NothingDecoded(d)) {
    out.Destroy();
    return detail::Fail(out, kDecoder, "no image data before the end of the file");
  }
  // Damaged data is not an error to libjpeg either: the picture stands, marked.
  if (d.err.damage[0] != 0) out.NoteDamage(d.err.damage);
  out.SetXDpi(DpiFromDensity(d.info.density_unit, d.info.X_density));
  out.SetYDpi(DpiFromDensity(d.info.density_unit, d.info.Y_density));
  return true;
}

bool DecodeJpegIntoRows(Bytes data,
                        const std::function<BgrxRows(uint32_t width, uint32_t height)>& rows_for,
                        RowsLoad& found, const DecodeLimits& limits, std::string& error) {
  Image errors;  // carries the error text only
  if (!IsJpegSignature(data)) {
    error = "DecodeJpeg: not a JPEG file";
    return false;
  }
  std::vector<uint8_t> cmyk_rows;
  Decompressor d;
  BgrxSink sink(rows_for);
  if (!RunDecode(d, data, errors, sink, limits, cmyk_rows) || NothingDecoded(d)) {
    error = errors.LastError();
    return false;
  }
  found.damage = d.err.damage;
  found.x_dpi = DpiFromDensity(d.info.density_unit, d.info.X_density);
  found.y_dpi = DpiFromDensity(d.info.density_unit, d.info.Y_density);
  return true;
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  return Encode(EncodeSource{image}, out, error);
}

bool EncodeJpegFromRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                        std::string& error) {
  if (rows.bits == nullptr || rows.width == 0 || rows.height == 0 ||
      rows.pitch < size_t(rows.width) * 4) {
    return detail::FailEncode(error, kEncoder, "no image");
  }
  return Encode(EncodeSource{settings, &rows}, out, error);
}

}  // namespace picodex::kit
