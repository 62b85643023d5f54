// TIFF encoding through libtiff, entirely in memory, with the compressions the kit
// offers. The decoder is tiff_decoder.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <tiffio.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/parallel.h"
#include "platform/kit/tiff_lzw.h"
#include "platform/kit/tiff_memory_io.h"

namespace picodex::kit {
namespace {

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

// An alpha plane is not written: the writer removes it first, and neither JPEG nor
// the fax schemes could carry it.
bool EncodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  const EncodePlan plan = PlanEncoding(image);
  std::vector<uint8_t> file_bytes;
  detail::TiffMemoryFile file{{}, &file_bytes};
  detail::TiffErrorText tiff_error;
  detail::TiffPtr tif = detail::OpenTiffMemory(file, "w", tiff_error, 0);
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
