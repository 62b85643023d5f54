// TIFF encoding through libtiff, entirely in memory, with the compressions the kit
// offers. The decoder is tiff_decoder.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <tiffio.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/dither.h"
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

// What a file is written of: `depth` gives the depth and palette (the picture
// itself, or a stand-in of the depth that rows are reduced to), `settings` the
// options and resolution.
struct Picture {
  uint32_t width = 0, height = 0;
  const Image& depth;
  const Image& settings;
};

struct EncodePlan {
  CompressionChoice compression;
  RowForm form = RowForm::kRgb;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8, samples = 3;
};

EncodePlan PlanEncoding(const Picture& picture) {
  const Image& image = picture.depth;
  EncodePlan plan{ChooseCompression(picture.settings.CodecOption(Format::kTiff))};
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

void WriteTags(TIFF* tif, const Picture& picture, const EncodePlan& plan) {
  const Image& settings = picture.settings;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, plan.compression.tag);
  const bool jpeg_colour = plan.compression.tag == COMPRESSION_JPEG && plan.form == RowForm::kRgb;
  // libtiff's JPEG codec resets its quality when the compression is set: order matters.
  if (plan.compression.tag == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp<int>(settings.JpegQuality(), 1, 100));
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, jpeg_colour ? PHOTOMETRIC_YCBCR : plan.photometric);
  if (jpeg_colour) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (plan.photometric == PHOTOMETRIC_PALETTE) WriteColourMap(tif, picture.depth);
  // The horizontal predictor makes LZW pay on continuous-tone rows (49 MB instead of
  // 83.5 MB for a 24 MP photograph, raw being 72 MB); on indices it only adds noise.
  if (plan.compression.tag == COMPRESSION_LZW && plan.bits == 8) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  const uint64_t row_bytes = std::max<uint64_t>(1, (uint64_t(picture.width) * plan.bits * plan.samples + 7) / 8);
  uint32_t rows_per_strip = static_cast<uint32_t>(std::clamp<uint64_t>(kStripBytes / row_bytes, 1, picture.height));
  if (plan.compression.tag == COMPRESSION_JPEG) {
    rows_per_strip = (rows_per_strip + kJpegStripMultiple - 1) / kJpegStripMultiple * kJpegStripMultiple;
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  if (settings.XDpi() > 0 && settings.YDpi() > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(settings.XDpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(settings.YDpi()));
  }
}

// Black where a pixel's colour is darker than mid-grey. 1-bit pictures map each of
// their two palette entries; deeper ones are thresholded per pixel (whoever wants a
// dithered fax page reduces the picture to 1 bit first).
bool IsDark(RgbQuad c) { return 299u * c.red + 587u * c.green + 114u * c.blue < 128u * 1000u; }

// The file's rows, top row first, in the form the plan says.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Whether the rows must be asked for in order, one after another on one thread
  // (the error diffusion of a depth reduction carries from row to row).
  virtual bool Sequential() const = 0;
  // Row y into `dst` (at least the width times 3 bytes, plus 8); `scratch` is the
  // caller's, one per thread.
  virtual void Row(uint32_t y, uint8_t* dst, std::vector<uint8_t>& scratch) = 0;
};

class PictureSource final : public RowSource {
 public:
  PictureSource(const Image& image, const EncodePlan& plan) : image_(image), plan_(plan) {}
  bool Sequential() const override { return false; }

  void Row(uint32_t y, uint8_t* dst, std::vector<uint8_t>& scratch) override {
    const uint32_t stored = detail::StoredRow(image_, y);
    switch (plan_.form) {
      case RowForm::kRgb: detail::RowColours(image_, stored, dst, true, scratch); break;
      case RowForm::kGrey8: detail::RowGrey(image_, stored, dst, scratch); break;
      case RowForm::kPacked:
        std::memcpy(dst, image_.Row(stored), (size_t(image_.Width()) * image_.Bpp() + 7) / 8);
        break;
      case RowForm::kBilevel: BilevelRow(stored, dst); break;
    }
  }

 private:
  void BilevelRow(uint32_t stored, uint8_t* dst) const {
    const uint32_t width = image_.Width();
    std::memset(dst, 0, (width + 7) / 8);
    for (uint32_t x = 0; x < width; ++x) {
      if (IsDark(image_.GetPixelColor(x, stored))) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }

  const Image& image_;
  const EncodePlan& plan_;
};

// 32-bit rows (stored row r at bits + r * pitch, bottom-up as the kit's), as the
// picture CreateFromArray makes of them gives its rows, after the depth reduction
// when there is one.
class BgrxSource final : public RowSource {
 public:
  BgrxSource(const BgrxRows& rows, const EncodePlan& plan, Reduction reduction)
      : rows_(rows), plan_(plan) {
    if (reduction.bpp == 1) reducer_.emplace(rows.width, 1, reduction.dither);
  }
  bool Sequential() const override { return reducer_.has_value(); }

  void Row(uint32_t y, uint8_t* dst, std::vector<uint8_t>& scratch) override {
    const uint8_t* src = rows_.bits + size_t(rows_.height - 1 - y) * rows_.pitch;
    const uint32_t width = rows_.width;
    if (!reducer_) {
      if (plan_.form == RowForm::kBilevel) {
        std::memset(dst, 0, (width + 7) / 8);
        for (uint32_t x = 0; x < width; ++x, src += 4) {
          if (IsDark(RgbQuad{src[0], src[1], src[2], 0})) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
      } else {  // 24 bits are written as RGB
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
          dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
        }
      }
      return;
    }
    // Black and white, with white as 1 (the reduced picture's palette is black, white).
    const size_t bytes = (size_t(width) + 7) / 8;
    scratch.resize(bytes);
    reducer_->Next(src, PixelStride::kBgrx, scratch.data());
    switch (plan_.form) {
      case RowForm::kBilevel:  // black as 1, the bits past the last pixel 0
        for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~scratch[i]);
        if (width % 8 != 0) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
        break;
      case RowForm::kPacked: std::memcpy(dst, scratch.data(), bytes); break;
      case RowForm::kGrey8:
        for (uint32_t x = 0; x < width; ++x) dst[x] = (scratch[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        break;
      case RowForm::kRgb: break;  // a black-and-white picture is never written as colour
    }
  }

 private:
  const BgrxRows& rows_;
  const EncodePlan& plan_;
  std::optional<RowReducer> reducer_;
};

bool WriteRows(TIFF* tif, const Picture& picture, RowSource& source) {
  // A fresh copy per row: TIFFWriteScanline works in the caller's buffer (the
  // predictor and byte swapping run in place).
  std::vector<uint8_t> row(size_t(picture.width) * 3 + 8), scratch;
  for (uint32_t y = 0; y < picture.height; ++y) {
    source.Row(y, row.data(), scratch);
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
// byte for byte, and no more than a round of coded strips is held at once. Rows that
// must be made in order are made for the whole round first, on the caller's thread.
class LzwStripCoder {
 public:
  LzwStripCoder(TIFF* tif, const Picture& picture, const EncodePlan& plan, RowSource& source)
      : picture_(picture), plan_(plan), source_(source),
        row_bytes_(static_cast<size_t>(TIFFScanlineSize64(tif))) {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    rows_per_strip_ = std::clamp<uint32_t>(rows, 1, picture.height);
    strip_count_ = (picture.height + rows_per_strip_ - 1) / rows_per_strip_;
  }

  bool Write(TIFF* tif) {
    const unsigned threads = ThreadLimit();
    workers_.resize(threads);
    const uint32_t round = threads * kStripsPerThreadAndRound;
    const bool in_order = source_.Sequential();
    coded_.resize(round);
    if (in_order) inputs_.resize(round);
    for (uint32_t first = 0; first < strip_count_; first += round) {
      const uint32_t count = std::min(round, strip_count_ - first);
      for (uint32_t i = 0; in_order && i < count; ++i) MakeStrip(workers_[0], first + i, inputs_[i]);
      RunBands(PlanBands(count, kStripsPerThreadAndRound / 2), [&](const Band& band) {
        Worker& worker = workers_[band.index];
        for (uint32_t i = band.begin; i < band.end; ++i) {
          if (!in_order) MakeStrip(worker, first + i, worker.strip);
          const std::span<const uint8_t> bytes = worker.coder.EncodeStrip(in_order ? inputs_[i] : worker.strip);
          coded_[i].assign(bytes.begin(), bytes.end());
        }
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

  // The strip's rows as the coder takes them: predicted when the Predictor tag is
  // written (8-bit samples).
  void MakeStrip(Worker& worker, uint32_t index, std::vector<uint8_t>& strip) {
    const uint32_t first = index * rows_per_strip_;
    const uint32_t rows = std::min(rows_per_strip_, picture_.height - first);
    const bool predict = plan_.bits == 8;
    worker.row.resize(std::max(size_t(picture_.width) * 3 + 8, row_bytes_));
    strip.resize(row_bytes_ * rows);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = strip.data() + size_t(r) * row_bytes_;
      source_.Row(first + r, worker.row.data(), worker.scratch);
      if (predict) HorizontalDifference8(worker.row.data(), picture_.width, plan_.samples, dst);
      else std::memcpy(dst, worker.row.data(), row_bytes_);
    }
  }

  const Picture& picture_;
  const EncodePlan& plan_;
  RowSource& source_;
  size_t row_bytes_;
  uint32_t rows_per_strip_ = 1, strip_count_ = 0;
  std::vector<Worker> workers_;
  std::vector<std::vector<uint8_t>> inputs_;  // the round's strips, when made in order
  std::vector<std::vector<uint8_t>> coded_;   // the round's strips, in order
};

// Writes the whole file into `sink`.
bool EncodeInto(const Picture& picture, const EncodePlan& plan, RowSource& source, FileSink& sink,
                std::string& error) {
  detail::TiffMemoryFile file{{}, &sink};
  detail::TiffErrorText tiff_error;
  detail::TiffPtr tif = detail::OpenTiffMemory(file, "w", tiff_error, 0);
  if (!tif) return detail::FailEncode(error, kEncoder, "cannot create: " + tiff_error.text);
  WriteTags(tif.get(), picture, plan);
  bool rows_ok = false;
  if (plan.compression.tag == COMPRESSION_LZW) {
    LzwStripCoder coder(tif.get(), picture, plan, source);
    rows_ok = coder.Write(tif.get());
  } else {
    rows_ok = WriteRows(tif.get(), picture, source);
  }
  const bool flushed = rows_ok && TIFFFlush(tif.get()) == 1;
  tif.reset();
  if (!rows_ok || !flushed || !tiff_error.text.empty()) {
    return detail::FailEncode(error, kEncoder, tiff_error.text.empty() ? "write failed" : tiff_error.text);
  }
  return true;
}

}  // namespace

// An alpha plane is not written: the writer removes it first, and neither JPEG nor
// the fax schemes could carry it.
bool EncodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  const Picture picture{image.Width(), image.Height(), image, image};
  const EncodePlan plan = PlanEncoding(picture);
  PictureSource source(image, plan);
  MemorySink file;
  if (!EncodeInto(picture, plan, source, file, error)) return false;
  detail::AppendFile(out, file.Contents());
  return true;
}

bool EncodeTiffFromRows(const BgrxRows& rows, const Image& settings, Reduction reduction, FileSink& sink,
                        std::string& error) {
  if (!rows.bits || rows.width == 0 || rows.height == 0 || rows.pitch < size_t(rows.width) * 4) {
    return detail::FailEncode(error, kEncoder, "no image");
  }
  if (reduction.bpp != 0 && reduction.bpp != 1) {
    return detail::FailEncode(error, kEncoder, "depth reduction not offered");
  }
  // The depth of the picture the rows stand for: 24 bits, or 1 bit with black and
  // white as its palette (a new 1-bit picture's grey ramp).
  Image depth;
  if (reduction.bpp == 1 && !depth.Create(1, 1, 1)) return detail::FailEncode(error, kEncoder, "out of memory");
  if (reduction.bpp == 0 && !depth.Create(1, 1, 24)) return detail::FailEncode(error, kEncoder, "out of memory");
  const Picture picture{rows.width, rows.height, depth, settings};
  const EncodePlan plan = PlanEncoding(picture);
  BgrxSource source(rows, plan, reduction);
  return EncodeInto(picture, plan, source, sink, error);
}

}  // namespace picodex::kit
