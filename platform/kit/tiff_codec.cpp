// TIFF through libtiff, entirely in memory: the first page of any file libtiff
// reads, and encoding with the compressions the kit offers. Every handle gets its
// own error and warning handlers, so nothing reaches libtiff's process-wide ones
// (which print to stderr and belong to whoever else uses libtiff in the process).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <tiffio.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/parallel.h"
#include "platform/kit/tiff_lzw.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeTiff";
constexpr std::string_view kEncoder = "EncodeTiff";

// Strips of about this many bytes: large enough that per-strip overhead vanishes,
// small enough that a reader never holds much of the picture at once.
constexpr uint64_t kStripBytes = 64 * 1024;
// JPEG strips hold whole MCU rows: 16 lines with 2x2 chroma subsampling.
constexpr uint32_t kJpegStripMultiple = 16;

// Codec option -> Compression tag. The three fax schemes code 1-bit pages only.
struct CompressionChoice {
  uint32_t option;  // what the caller passes as the kit's TIFF codec option
  uint16_t tag;
  bool bilevel;
};
constexpr CompressionChoice kCompressions[] = {
    {COMPRESSION_NONE, COMPRESSION_NONE, false},
    {COMPRESSION_CCITTRLE, COMPRESSION_CCITTRLE, true},
    {COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX3, true},
    {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX4, true},
    {COMPRESSION_LZW, COMPRESSION_LZW, false},
    {COMPRESSION_JPEG, COMPRESSION_JPEG, false},
};
static_assert(std::ranges::is_sorted(kCompressions, {}, &CompressionChoice::option));
// The kit's default: lossless, and with the horizontal predictor smaller than raw.
constexpr CompressionChoice kDefaultCompression = {COMPRESSION_LZW, COMPRESSION_LZW, false};

CompressionChoice ChooseCompression(uint32_t option) {
  const auto* it = std::ranges::lower_bound(kCompressions, option, {}, &CompressionChoice::option);
  if (it != std::end(kCompressions) && it->option == option) return *it;
  return kDefaultCompression;
}

// --- memory I/O -------------------------------------------------------------------

// One memory "file": reads from `input`, or writes into `output` (growing it).
struct MemoryFile {
  Bytes input;
  std::vector<uint8_t>* output = nullptr;
  uint64_t position = 0;
  uint64_t Size() const { return output ? output->size() : input.size(); }
};

MemoryFile& File(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& f = File(handle);
  if (f.output || count < 0 || f.position >= f.input.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), f.input.size() - f.position);
  std::memcpy(buffer, f.input.data() + f.position, n);
  f.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& f = File(handle);
  if (!f.output || count < 0) return -1;
  const uint64_t end = f.position + uint64_t(count);
  if (end > f.output->size()) f.output->resize(end);
  std::memcpy(f.output->data() + f.position, buffer, size_t(count));
  f.position = end;
  return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& f = File(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f.position;
  if (whence == SEEK_END) base = f.Size();
  const uint64_t target = base + offset;  // toff_t is unsigned: negative moves wrap
  if (!f.output && target > f.input.size()) return static_cast<toff_t>(-1);
  f.position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return File(handle).Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// --- handles and errors ---------------------------------------------------------

struct ErrorText {
  std::string text;
};

int OnError(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* error = static_cast<ErrorText*>(user_data);
  if (error->text.empty()) {  // the first error says what went wrong; later ones follow from it
    char buffer[512];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    error->text = buffer;
  }
  return 1;  // handled: libtiff's global handler is not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffDeleter {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffDeleter>;

TiffPtr OpenMemory(MemoryFile& file, const char* mode, ErrorText& error, uint64_t max_alloc) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  if (max_alloc) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(max_alloc));
  return TiffPtr(TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                   SizeProc, MapProc, UnmapProc, options.get()));
}

// --- decoding -------------------------------------------------------------------

struct PageInfo {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool tiled = false;
};

PageInfo ReadPageInfo(TIFF* tif) {
  PageInfo p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = 0xFFFF;
  p.tiled = TIFFIsTiled(tif) != 0;
  return p;
}

bool IsPlainStrips(const PageInfo& p) {
  return !p.tiled && p.orientation == ORIENTATION_TOPLEFT && p.planar == PLANARCONFIG_CONTIG;
}

// 1-bit pages (fax and scans) stay 1-bit: the rows match the kit's packed rows.
bool IsBilevel(const PageInfo& p) {
  return IsPlainStrips(p) && p.bits == 1 && p.samples == 1 &&
         (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK);
}

bool IsRgb8(const PageInfo& p) {
  return IsPlainStrips(p) && p.bits == 8 && p.samples == 3 && p.photometric == PHOTOMETRIC_RGB;
}

bool ReadBilevel(TIFF* tif, const PageInfo& p, Image& out, const DecodeLimits& limits) {
  if (!out.Create(p.width, p.height, 1, limits)) return false;
  const RgbQuad black{0, 0, 0, 0}, white{255, 255, 255, 0};
  const bool min_is_white = p.photometric == PHOTOMETRIC_MINISWHITE;
  out.Palette() = {min_is_white ? white : black, min_is_white ? black : white};
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(tif)) + 4);
  const size_t copy = std::min<size_t>(out.RowBytes(), (p.width + 7) / 8);
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    std::memcpy(out.Row(detail::StoredRow(out, y)), row.data(), copy);
  }
  return true;
}

bool ReadRgb8(TIFF* tif, const PageInfo& p, Image& out, const DecodeLimits& limits) {
  if (!out.Create(p.width, p.height, 24, limits)) return false;
  std::vector<uint8_t> row(std::max<size_t>(static_cast<size_t>(TIFFScanlineSize64(tif)),
                                            size_t(p.width) * 3));
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    const uint8_t* rgb = row.data();
    uint8_t* bgr = out.Row(detail::StoredRow(out, y));
    for (uint32_t x = 0; x < p.width; ++x, rgb += 3, bgr += 3) {
      bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
    }
  }
  return true;
}

struct RgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// libtiff hands alpha pictures over premultiplied (it premultiplies unassociated
// alpha itself); the kit keeps straight alpha.
uint8_t Unpremultiply(uint32_t c, uint32_t a) {
  if (a == 0 || a == 255) return static_cast<uint8_t>(c);
  return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

void StoreRgbaRows(const uint32_t* raster, uint32_t first_row, uint32_t rows, bool alpha,
                   Image& out) {
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t stored = detail::StoredRow(out, first_row + r);
    uint8_t* bgr = out.Row(stored);
    uint8_t* a_row = alpha ? out.AlphaRow(stored) : nullptr;
    const uint32_t* px = raster + size_t(r) * out.Width();
    for (uint32_t x = 0; x < out.Width(); ++x, bgr += 3) {
      const uint32_t a = TIFFGetA(px[x]);
      bgr[0] = alpha ? Unpremultiply(TIFFGetB(px[x]), a) : TIFFGetB(px[x]);
      bgr[1] = alpha ? Unpremultiply(TIFFGetG(px[x]), a) : TIFFGetG(px[x]);
      bgr[2] = alpha ? Unpremultiply(TIFFGetR(px[x]), a) : TIFFGetR(px[x]);
      if (a_row) a_row[x] = static_cast<uint8_t>(a);
    }
  }
}

// Rows per TIFFRGBAImageGet call: whole strips or tile rows (a band that starts
// inside a strip decodes that strip again), at least 64 rows.
uint32_t BandRows(TIFF* tif, const PageInfo& p) {
  uint32_t unit = 0;
  if (p.tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  unit = std::clamp<uint32_t>(unit, 1, p.height);
  const uint32_t band = std::max<uint32_t>(unit, (64 + unit - 1) / unit * unit);
  return std::min(band, p.height);
}

// Everything else (palette, grey, 16-bit, CMYK, YCbCr, LogLuv, tiles, separate
// planes, old-style JPEG, any orientation) through libtiff's RGBA conversion.
bool ReadViaRgba(TIFF* tif, const PageInfo& p, Image& out, const DecodeLimits& limits,
                 ErrorText& error) {
  char message[1024] = {};
  RgbaImage rgba;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba.img, tif, 0, message)) {
    error.text = message;
    return false;
  }
  rgba.begun = true;
  if (!out.Create(p.width, p.height, 24, limits)) return false;
  const bool alpha = rgba.img.alpha == EXTRASAMPLE_ASSOCALPHA || rgba.img.alpha == EXTRASAMPLE_UNASSALPHA;
  if (alpha) {
    out.AlphaCreate();
    if (!out.HasAlpha()) return false;
  }
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;
  // Bands need the file's rows in display order; other orientations in one piece.
  const uint32_t band = p.orientation == ORIENTATION_TOPLEFT ? BandRows(tif, p) : p.height;
  std::vector<uint32_t> raster(size_t(p.width) * band);
  for (uint32_t row = 0; row < p.height; row += band) {
    const uint32_t rows = std::min(band, p.height - row);
    rgba.img.row_offset = static_cast<int>(row);
    rgba.img.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba.img, raster.data(), p.width, rows)) return false;
    StoreRgbaRows(raster.data(), row, rows, alpha, out);
  }
  return true;
}

void ReadResolution(TIFF* tif, Image& out) {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
  const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  auto to_dpi = [scale](float v) {
    const double dpi = v * scale;
    return dpi > 0 && dpi < 1e6 ? static_cast<int32_t>(dpi + 0.5) : 0;
  };
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) out.SetXDpi(to_dpi(x));
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) out.SetYDpi(to_dpi(y));
}

bool LooksLikeTiff(Bytes data) {
  if (data.size() < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
  const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return little || big;
}

bool DecodePage(TIFF* tif, Image& out, const DecodeLimits& limits, ErrorText& error) {
  const PageInfo page = ReadPageInfo(tif);
  if (!detail::FitsLimits(page.width, page.height, limits)) {
    error.text = "image size out of range";
    return false;
  }
  bool ok = false;
  if (IsBilevel(page)) ok = ReadBilevel(tif, page, out, limits);
  else if (IsRgb8(page)) ok = ReadRgb8(tif, page, out, limits);
  else ok = ReadViaRgba(tif, page, out, limits, error);
  if (ok) ReadResolution(tif, out);
  return ok;
}

// --- encoding -------------------------------------------------------------------

// How the picture's rows become the file's rows.
enum class RowForm { kRgb, kGrey8, kPacked, kBilevel };

struct EncodePlan {
  CompressionChoice compression;
  RowForm form = RowForm::kRgb;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8, samples = 3;
};

EncodePlan PlanEncoding(const Image& image) {
  EncodePlan plan{ChooseCompression(image.CodecOption(Format::kTiff))};
  if (plan.compression.bilevel) {
    plan.form = RowForm::kBilevel, plan.photometric = PHOTOMETRIC_MINISWHITE;
    plan.bits = 1, plan.samples = 1;
    return plan;
  }
  if (image.Bpp() == 24) return plan;
  const bool grey = detail::IsGreyPalette(image);
  if (plan.compression.tag == COMPRESSION_JPEG) {  // JPEG codes 8-bit samples only
    if (grey) plan.form = RowForm::kGrey8, plan.photometric = PHOTOMETRIC_MINISBLACK, plan.samples = 1;
    return plan;
  }
  plan.form = RowForm::kPacked, plan.bits = static_cast<uint16_t>(image.Bpp()), plan.samples = 1;
  plan.photometric = detail::IsGreyRampPalette(image) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
  return plan;
}

void WriteColourMap(TIFF* tif, const Image& image) {
  const uint32_t count = 1u << image.Bpp();
  std::vector<uint16_t> red(count), green(count), blue(count);
  for (uint32_t i = 0; i < count && i < image.Palette().size(); ++i) {
    const RgbQuad& c = image.Palette()[i];
    red[i] = uint16_t(c.red * 257), green[i] = uint16_t(c.green * 257), blue[i] = uint16_t(c.blue * 257);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

void WriteTags(TIFF* tif, const Image& image, const EncodePlan& plan) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.Width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.Height());
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, plan.compression.tag);
  const bool jpeg_colour = plan.compression.tag == COMPRESSION_JPEG && plan.form == RowForm::kRgb;
  // libtiff's JPEG codec resets its quality when the compression is set: order matters.
  if (plan.compression.tag == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp<int>(image.JpegQuality(), 1, 100));
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, jpeg_colour ? PHOTOMETRIC_YCBCR : plan.photometric);
  if (jpeg_colour) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (plan.photometric == PHOTOMETRIC_PALETTE) WriteColourMap(tif, image);
  // The horizontal predictor makes LZW pay on continuous-tone rows (49 MB instead of
  // 83.5 MB for a 24 MP photograph, raw being 72 MB); on indices it only adds noise.
  if (plan.compression.tag == COMPRESSION_LZW && plan.bits == 8) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  const uint64_t row_bytes = std::max<uint64_t>(1, (uint64_t(image.Width()) * plan.bits * plan.samples + 7) / 8);
  uint32_t rows_per_strip = static_cast<uint32_t>(std::clamp<uint64_t>(kStripBytes / row_bytes, 1, image.Height()));
  if (plan.compression.tag == COMPRESSION_JPEG) {
    rows_per_strip = (rows_per_strip + kJpegStripMultiple - 1) / kJpegStripMultiple * kJpegStripMultiple;
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  if (image.XDpi() > 0 && image.YDpi() > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.XDpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.YDpi()));
  }
}

// Black where a pixel's colour is darker than mid-grey. 1-bit pictures map each of
// their two palette entries; deeper ones are thresholded per pixel (whoever wants a
// dithered fax page reduces the picture to 1 bit first).
bool IsDark(RgbQuad c) { return 299u * c.red + 587u * c.green + 114u * c.blue < 128u * 1000u; }

void BilevelRow(const Image& image, uint32_t stored, uint8_t* dst, std::vector<uint8_t>& scratch) {
  const uint32_t width = image.Width();
  std::memset(dst, 0, (width + 7) / 8);
  for (uint32_t x = 0; x < width; ++x) {
    if (IsDark(image.GetPixelColor(x, stored))) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
}

void FileRow(const Image& image, const EncodePlan& plan, uint32_t y, uint8_t* dst,
             std::vector<uint8_t>& scratch) {
  const uint32_t stored = detail::StoredRow(image, y);
  switch (plan.form) {
    case RowForm::kRgb: detail::RowColours(image, stored, dst, true, scratch); break;
    case RowForm::kGrey8: detail::RowGrey(image, stored, dst, scratch); break;
    case RowForm::kPacked: std::memcpy(dst, image.Row(stored), (size_t(image.Width()) * image.Bpp() + 7) / 8); break;
    case RowForm::kBilevel: BilevelRow(image, stored, dst, scratch); break;
  }
}

bool WriteRows(TIFF* tif, const Image& image, const EncodePlan& plan) {
  // A fresh copy per row: TIFFWriteScanline works in the caller's buffer (the
  // predictor and byte swapping run in place).
  std::vector<uint8_t> row(size_t(image.Width()) * 3 + 8), scratch;
  for (uint32_t y = 0; y < image.Height(); ++y) {
    FileRow(image, plan, y, row.data(), scratch);
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return true;
}

// LZW strips are coded here and written raw: libtiff's own LZW coder takes well over
// twice as long. The tags and the strip layout are the ones libtiff would write, and
// so are the compressed bytes as far as measured.
//
// Each strip is a code stream of its own, so strips are coded side by side on every
// thread, a round of strips at a time, and written in order: the file is the same
// byte for byte, and no more than a round of coded strips is held at once.
class LzwStripCoder {
 public:
  LzwStripCoder(TIFF* tif, const Image& image, const EncodePlan& plan)
      : image_(image), plan_(plan), row_bytes_(static_cast<size_t>(TIFFScanlineSize64(tif))) {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    rows_per_strip_ = std::clamp<uint32_t>(rows, 1, image.Height());
    strip_count_ = (image.Height() + rows_per_strip_ - 1) / rows_per_strip_;
  }

  bool Write(TIFF* tif) {
    const unsigned threads = ThreadLimit();
    workers_.resize(threads);
    const uint32_t round = threads * kStripsPerThreadAndRound;
    coded_.resize(round);
    for (uint32_t first = 0; first < strip_count_; first += round) {
      const uint32_t count = std::min(round, strip_count_ - first);
      RunBands(PlanBands(count, kStripsPerThreadAndRound / 2), [&](const Band& band) {
        Worker& worker = workers_[band.index];
        for (uint32_t i = band.begin; i < band.end; ++i) CodeStrip(worker, first + i, coded_[i]);
      });
      for (uint32_t i = 0; i < count; ++i) {
        // libtiff takes a non-const buffer but only reads it.
        if (TIFFWriteRawStrip(tif, first + i, coded_[i].data(), tmsize_t(coded_[i].size())) < 0) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // Strips of 64 KB: a round holds about a megabyte of input per thread.
  static constexpr uint32_t kStripsPerThreadAndRound = 16;

  struct Worker {
    TiffLzwEncoder coder;
    std::vector<uint8_t> row, scratch, strip;
  };

  void CodeStrip(Worker& worker, uint32_t index, std::vector<uint8_t>& coded) {
    const uint32_t first = index * rows_per_strip_;
    const uint32_t rows = std::min(rows_per_strip_, image_.Height() - first);
    const bool predict = plan_.bits == 8;  // the Predictor tag is written for 8-bit samples
    worker.row.resize(std::max(size_t(image_.Width()) * 3 + 8, row_bytes_));
    worker.strip.resize(row_bytes_ * rows_per_strip_);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = worker.strip.data() + size_t(r) * row_bytes_;
      FileRow(image_, plan_, first + r, worker.row.data(), worker.scratch);
      if (predict) HorizontalDifference8(worker.row.data(), image_.Width(), plan_.samples, dst);
      else std::memcpy(dst, worker.row.data(), row_bytes_);
    }
    const std::span<const uint8_t> bytes =
        worker.coder.EncodeStrip({worker.strip.data(), size_t(rows) * row_bytes_});
    coded.assign(bytes.begin(), bytes.end());
  }

  const Image& image_;
  const EncodePlan& plan_;
  size_t row_bytes_;
  uint32_t rows_per_strip_ = 1, strip_count_ = 0;
  std::vector<Worker> workers_;
  std::vector<std::vector<uint8_t>> coded_;  // the round's strips, in order
};

bool WriteLzwStrips(TIFF* tif, const Image& image, const EncodePlan& plan) {
  LzwStripCoder coder(tif, image, plan);
  return coder.Write(tif);
}

}  // namespace

bool DecodeTiff(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!LooksLikeTiff(data)) return detail::Fail(out, kDecoder, "not a TIFF file");
  MemoryFile file{data};
  ErrorText error;
  // No single allocation beyond what the largest allowed picture needs at 16 bits
  // per sample and four samples; libtiff would otherwise trust strip sizes.
  const uint64_t max_alloc = std::max<uint64_t>(uint64_t(64) << 20, limits.max_pixels * 8);
  TiffPtr tif = OpenMemory(file, "rm", error, max_alloc);
  if (!tif) return detail::Fail(out, kDecoder, error.text.empty() ? "cannot open" : error.text);
  if (!DecodePage(tif.get(), out, limits, error)) {
    std::string text = error.text.empty() ? out.LastError() : error.text;
    out.Destroy();
    return detail::Fail(out, kDecoder, text.empty() ? "cannot decode" : text);
  }
  return true;
}

// An alpha plane is not written: the writer removes it first, and neither JPEG nor
// the fax schemes could carry it.
bool EncodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  const EncodePlan plan = PlanEncoding(image);
  std::vector<uint8_t> file_bytes;
  MemoryFile file{{}, &file_bytes};
  ErrorText tiff_error;
  TiffPtr tif = OpenMemory(file, "w", tiff_error, 0);
  if (!tif) return detail::FailEncode(error, kEncoder, "cannot create: " + tiff_error.text);
  WriteTags(tif.get(), image, plan);
  const bool rows_ok = plan.compression.tag == COMPRESSION_LZW ? WriteLzwStrips(tif.get(), image, plan)
                                                               : WriteRows(tif.get(), image, plan);
  const bool flushed = rows_ok && TIFFFlush(tif.get()) == 1;
  tif.reset();
  if (!rows_ok || !flushed || !tiff_error.text.empty()) {
    return detail::FailEncode(error, kEncoder, tiff_error.text.empty() ? "write failed" : tiff_error.text);
  }
  detail::AppendFile(out, file_bytes);
  return true;
}

}  // namespace picodex::kit
