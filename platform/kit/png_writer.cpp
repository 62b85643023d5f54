#include "platform/kit/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/kit/codec_support.h"
#include "platform/kit/cpu_features.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/parallel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PICODEX_PNG_AVX2 1
#endif

namespace picodex::kit {
namespace png_filters {
namespace {

constexpr size_t kPixelBytes = 3;
static_assert(kRowMargin >= kPixelBytes);

std::atomic<bool> g_vectors_enabled{true};

// A filtered byte's cost in the minimum-sum choice: its distance from zero as a
// signed byte (0x80 counts 128).
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// The Paeth predictor as libpng writes it: of left, above and upper-left, the one
// closest to left + above - upper-left, ties in that order.
inline int PaethScalar(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filtered byte from the byte `x`, its left `a`, above `b` and upper-left `c`.
template <FilterType kType>
inline uint8_t ResidualScalar(int x, int a, int b, int c) {
  if constexpr (kType == kNone) return static_cast<uint8_t>(x);
  else if constexpr (kType == kSub) return static_cast<uint8_t>(x - a);
  else if constexpr (kType == kUp) return static_cast<uint8_t>(x - b);
  else if constexpr (kType == kAverage) return static_cast<uint8_t>(x - (a + b) / 2);
  else return static_cast<uint8_t>(x - PaethScalar(a, b, c));
}

// The portable loops, also the tails of the vector ones. They read the byte three
// places back without a test: the row margin makes it zero for the first pixel.
void SumsScalar(const uint8_t* row, const uint8_t* above, size_t from, size_t bytes,
                uint64_t sums[kFilterCount]) {
  for (size_t i = from; i < bytes; ++i) {
    const int x = row[i], a = row[i - kPixelBytes], b = above[i], c = above[i - kPixelBytes];
    sums[kNone] += Magnitude(ResidualScalar<kNone>(x, a, b, c));
    sums[kSub] += Magnitude(ResidualScalar<kSub>(x, a, b, c));
    sums[kUp] += Magnitude(ResidualScalar<kUp>(x, a, b, c));
    sums[kAverage] += Magnitude(ResidualScalar<kAverage>(x, a, b, c));
    sums[kPaeth] += Magnitude(ResidualScalar<kPaeth>(x, a, b, c));
  }
}

template <FilterType kType>
void FilterScalar(const uint8_t* row, const uint8_t* above, size_t from, size_t bytes, uint8_t* out) {
  for (size_t i = from; i < bytes; ++i) {
    out[i] = ResidualScalar<kType>(row[i], row[i - kPixelBytes], above[i], above[i - kPixelBytes]);
  }
}

void RgbFromBgrScalar(const uint8_t* bgr, uint8_t* rgb, size_t from, size_t bytes) {
  for (size_t i = from; i + 3 <= bytes; i += 3) rgb[i] = bgr[i + 2], rgb[i + 1] = bgr[i + 1], rgb[i + 2] = bgr[i];
}

void RgbFromBgrxScalar(const uint8_t* bgrx, uint8_t* rgb, uint32_t from, uint32_t width) {
  for (size_t x = from; x < width; ++x) {
    rgb[3 * x] = bgrx[4 * x + 2], rgb[3 * x + 1] = bgrx[4 * x + 1], rgb[3 * x + 2] = bgrx[4 * x];
  }
}

using FilterFunction = void (*)(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*);
constexpr FilterFunction kScalarFilters[kFilterCount] = {
    FilterScalar<kNone>, FilterScalar<kSub>, FilterScalar<kUp>, FilterScalar<kAverage>, FilterScalar<kPaeth>};

#ifdef PICODEX_PNG_AVX2

#define PICODEX_AVX2 __attribute__((target("avx2")))

PICODEX_AVX2 inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
PICODEX_AVX2 inline __m256i AbsDiff(__m256i x, __m256i y) {
  return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}
// All ones where x <= y, as unsigned bytes.
PICODEX_AVX2 inline __m256i LessEqual(__m256i x, __m256i y) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x); }

// (a + b) / 2 rounded down: the rounded-up byte average less the odd bit.
PICODEX_AVX2 inline __m256i AverageDown(__m256i a, __m256i b) {
  const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

// Paeth in bytes: |b - c| and |a - c| fit a byte; |a + b - 2c| is their sum when
// b - c and a - c have the same sign and their difference otherwise. A saturated sum
// (255 for anything above) still compares the same with the other two, both <= 255.
PICODEX_AVX2 inline __m256i PaethAvx2(__m256i a, __m256i b, __m256i c) {
  const __m256i pa = AbsDiff(b, c), pb = AbsDiff(a, c);
  const __m256i signs_differ = _mm256_xor_si256(LessEqual(c, b), LessEqual(c, a));
  const __m256i pc = _mm256_blendv_epi8(_mm256_adds_epu8(pa, pb), AbsDiff(pa, pb), signs_differ);
  const __m256i take_a = _mm256_and_si256(LessEqual(pa, pb), LessEqual(pa, pc));
  const __m256i b_or_c = _mm256_blendv_epi8(c, b, LessEqual(pb, pc));
  return _mm256_blendv_epi8(b_or_c, a, take_a);
}

template <FilterType kType>
PICODEX_AVX2 inline __m256i ResidualAvx2(__m256i x, __m256i a, __m256i b, __m256i c) {
  if constexpr (kType == kNone) return x;
  else if constexpr (kType == kSub) return _mm256_sub_epi8(x, a);
  else if constexpr (kType == kUp) return _mm256_sub_epi8(x, b);
  else if constexpr (kType == kAverage) return _mm256_sub_epi8(x, AverageDown(a, b));
  else return _mm256_sub_epi8(x, PaethAvx2(a, b, c));
}

// Byte magnitudes summed into the four 64-bit lanes of `sum`.
PICODEX_AVX2 inline __m256i AddMagnitudes(__m256i sum, __m256i residual) {
  return _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_abs_epi8(residual), _mm256_setzero_si256()));
}

PICODEX_AVX2 uint64_t LaneTotal(__m256i v) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Thirty-two bytes per step. Encoding needs no byte of the filtered row, only the
// raw rows, so the left neighbours are one load three bytes back.
PICODEX_AVX2 void SumsAvx2(const uint8_t* row, const uint8_t* above, size_t bytes, uint64_t sums[kFilterCount]) {
  __m256i total[kFilterCount];
  for (__m256i& t : total) t = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i x = Load(row + i), a = Load(row + i - kPixelBytes);
    const __m256i b = Load(above + i), c = Load(above + i - kPixelBytes);
    total[kNone] = AddMagnitudes(total[kNone], ResidualAvx2<kNone>(x, a, b, c));
    total[kSub] = AddMagnitudes(total[kSub], ResidualAvx2<kSub>(x, a, b, c));
    total[kUp] = AddMagnitudes(total[kUp], ResidualAvx2<kUp>(x, a, b, c));
    total[kAverage] = AddMagnitudes(total[kAverage], ResidualAvx2<kAverage>(x, a, b, c));
    total[kPaeth] = AddMagnitudes(total[kPaeth], ResidualAvx2<kPaeth>(x, a, b, c));
  }
  for (int t = 0; t < kFilterCount; ++t) sums[t] = LaneTotal(total[t]);
  SumsScalar(row, above, i, bytes, sums);
}

template <FilterType kType>
PICODEX_AVX2 void FilterAvx2(const uint8_t* row, const uint8_t* above, size_t, size_t bytes, uint8_t* out) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i r = ResidualAvx2<kType>(Load(row + i), Load(row + i - kPixelBytes), Load(above + i),
                                          Load(above + i - kPixelBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
  }
  FilterScalar<kType>(row, above, i, bytes, out);
}

// Four pixels per 16-byte shuffle; each step stores 4 bytes past its 12, which the
// next step or the tail rewrites, and reads and writes nothing past the row.
PICODEX_AVX2 void RgbFromBgrAvx2(const uint8_t* bgr, uint8_t* rgb, size_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  size_t i = 0;
  for (; i + 16 <= bytes; i += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + i), _mm_shuffle_epi8(v, order));
  }
  RgbFromBgrScalar(bgr, rgb, i, bytes);
}

// Four pixels per 16-byte shuffle, as above: each step stores 4 bytes past its 12,
// which the next step or the tail rewrites.
PICODEX_AVX2 void RgbFromBgrxAvx2(const uint8_t* bgrx, uint8_t* rgb, uint32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; 3 * size_t(x) + 16 <= 3 * size_t(width); x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 4 * size_t(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * size_t(x)), _mm_shuffle_epi8(v, order));
  }
  RgbFromBgrxScalar(bgrx, rgb, x, width);
}

constexpr FilterFunction kAvx2Filters[kFilterCount] = {
    FilterAvx2<kNone>, FilterAvx2<kSub>, FilterAvx2<kUp>, FilterAvx2<kAverage>, FilterAvx2<kPaeth>};

bool UseAvx2() {
  static const bool has = CpuHasAvx2();
  return has && g_vectors_enabled.load(std::memory_order_relaxed);
}

#endif  // PICODEX_PNG_AVX2

}  // namespace

void FilterSums(const uint8_t* row, const uint8_t* above, size_t bytes, uint64_t sums[kFilterCount]) {
#ifdef PICODEX_PNG_AVX2
  if (UseAvx2()) return SumsAvx2(row, above, bytes, sums);
#endif
  std::fill(sums, sums + kFilterCount, uint64_t{0});
  SumsScalar(row, above, 0, bytes, sums);
}

void FilterRow(FilterType type, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
#ifdef PICODEX_PNG_AVX2
  if (UseAvx2()) return kAvx2Filters[type](row, above, 0, bytes, out);
#endif
  kScalarFilters[type](row, above, 0, bytes, out);
}

void RgbFromBgr(const uint8_t* bgr, uint8_t* rgb, size_t bytes) {
#ifdef PICODEX_PNG_AVX2
  if (UseAvx2()) return RgbFromBgrAvx2(bgr, rgb, bytes);
#endif
  RgbFromBgrScalar(bgr, rgb, 0, bytes);
}

void RgbFromBgrx(const uint8_t* bgrx, uint8_t* rgb, uint32_t width) {
#ifdef PICODEX_PNG_AVX2
  if (UseAvx2()) return RgbFromBgrxAvx2(bgrx, rgb, width);
#endif
  RgbFromBgrxScalar(bgrx, rgb, 0, width);
}

void UseVectorFiltersForTesting(bool enabled) { g_vectors_enabled = enabled; }

}  // namespace png_filters

namespace {

using namespace png_filters;

constexpr std::string_view kEncoder = "EncodePng";

// libpng's compression buffer (PNG_ZBUF_SIZE): each time it fills, libpng writes it
// out as one IDAT chunk, so files come out in chunks of this size.
constexpr size_t kIdatChunkBytes = 8192;
// libpng's deflate settings for image data: a 32 KB window (smaller for small
// pictures, below), memLevel 8.
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
// Uncompressed sizes above this keep the full window (libpng's bound).
constexpr size_t kSmallImageBytes = 16384;
constexpr uint32_t kMaxPngDimension = 0x7FFFFFFF;

using detail::PutBe32;

void AppendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  PutBe32(out, static_cast<uint32_t>(size));
  const auto* name = reinterpret_cast<const uint8_t*>(type);
  out.insert(out.end(), name, name + 4);
  uLong crc = crc32(0L, name, 4);
  if (size > 0) {
    out.insert(out.end(), data, data + size);
    crc = crc32(crc, data, static_cast<uInt>(size));
  }
  PutBe32(out, static_cast<uint32_t>(crc));
}

// libpng's estimate of the filtered data size; only sizes up to 16 KB matter.
size_t FilteredImageBytes(uint32_t width, uint32_t height) {
  const size_t row_bytes = size_t(width) * kPixelBytes;
  if (row_bytes >= 32768 || height >= 32768) return 0xFFFFFFFFu;
  return (row_bytes + 1) * height;
}

// The smallest window (at least 512 bytes) that holds a small picture's data plus
// the 262 bytes of lookahead deflate wants: what libpng asks zlib for.
int WindowBitsFor(size_t image_bytes) {
  int bits = kWindowBits;
  if (image_bytes > kSmallImageBytes) return bits;
  for (size_t half_window = size_t{1} << (bits - 1); image_bytes + 262 <= half_window; half_window >>= 1) --bits;
  return bits;
}

// libpng then marks the zlib header with the window a reader needs, which leaves out
// deflate's lookahead: rewrites the window field of the first two stream bytes and
// their check bits.
void NarrowZlibHeader(uint8_t* header, size_t image_bytes) {
  if (image_bytes > kSmallImageBytes) return;
  unsigned cmf = header[0];
  if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half_window = 1u << (info + 7);
  if (image_bytes > half_window) return;
  do {
    half_window >>= 1;
    --info;
  } while (info > 0 && image_bytes <= half_window);
  cmf = (cmf & 0x0F) | (info << 4);
  unsigned flags = header[1] & 0xE0;
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  header[0] = static_cast<uint8_t>(cmf);
  header[1] = static_cast<uint8_t>(flags);
}

// The file's bytes on their way to the sink, handed over whenever kSinkBytes have
// gathered: a file goes out in few writes and is never held whole.
class Output {
 public:
  explicit Output(const ByteSink& sink) : sink_(sink) { bytes_.reserve(kSinkBytes + kIdatChunkBytes + 64); }

  std::vector<uint8_t>& Bytes() { return bytes_; }

  // Hands the gathered bytes over once there are enough of them, or all of them
  // with `all`. False when the sink refused them.
  bool Pass(bool all = false) {
    if (bytes_.empty() || (!all && bytes_.size() < kSinkBytes)) return true;
    const bool taken = sink_(bytes_);
    bytes_.clear();
    return taken;
  }

 private:
  static constexpr size_t kSinkBytes = 256 * 1024;
  const ByteSink& sink_;
  std::vector<uint8_t> bytes_;
};

// What coding returns when the sink refused the bytes; zlib itself never returns it
// from deflate.
constexpr int kSinkRefused = Z_ERRNO;

// The zlib stream cut into IDAT chunks of kIdatChunkBytes as it comes.
class IdatChunks {
 public:
  explicit IdatChunks(Output& file) : file_(file) {}

  bool Add(const uint8_t* data, size_t size) {
    while (size > 0) {
      const size_t part = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, part);
      used_ += part;
      data += part;
      size -= part;
      if (used_ == buffer_.size() && !Emit()) return false;
    }
    return true;
  }

  bool Finish() { return used_ == 0 || Emit(); }

 private:
  bool Emit() {
    AppendChunk(file_.Bytes(), "IDAT", buffer_.data(), used_);
    used_ = 0;
    return file_.Pass();
  }

  Output& file_;
  std::array<uint8_t, kIdatChunkBytes> buffer_{};
  size_t used_ = 0;
};

// The two bytes zlib puts before a stream of these settings (no preset dictionary).
std::array<uint8_t, 2> ZlibHeader(int window_bits, int strategy) {
  unsigned header = (Z_DEFLATED + ((window_bits - 8) << 4)) << 8;
  unsigned level_flags = 3;
  if (strategy >= Z_HUFFMAN_ONLY || kPngZlibLevel < 2) level_flags = 0;
  else if (kPngZlibLevel < 6) level_flags = 1;
  else if (kPngZlibLevel == 6) level_flags = 2;
  header |= level_flags << 6;
  header += 31 - header % 31;
  return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

// libpng leaves out of a one-row picture the filters that look at the row above,
// and out of a one-pixel-wide one those that look left.
unsigned AllowedFilters(uint32_t width, uint32_t height) {
  unsigned allowed = 0x1F;
  if (height == 1) allowed &= ~((1u << kUp) | (1u << kAverage) | (1u << kPaeth));
  if (width == 1) allowed &= ~((1u << kSub) | (1u << kAverage) | (1u << kPaeth));
  return allowed ? allowed : 1u << kNone;
}

// The smallest sum wins; on a tie, the lower filter type.
FilterType ChooseFilter(const uint64_t sums[kFilterCount], unsigned allowed) {
  FilterType best = kNone;
  uint64_t best_sum = UINT64_MAX;
  for (int t = 0; t < kFilterCount; ++t) {
    if ((allowed & (1u << t)) && sums[t] < best_sum) best = static_cast<FilterType>(t), best_sum = sums[t];
  }
  return best;
}

// Where the pixels come from: a 24-bit kit picture, or 32-bit rows of the caller's
// whose fourth bytes are not looked at. Both hold their rows bottom-up.
struct PixelSource {
  const Image* image = nullptr;
  const BgrxRows* rows = nullptr;
  uint32_t width = 0, height = 0;
  int32_t x_dpi = 0, y_dpi = 0;

  static PixelSource Of(const Image& image) {
    return {&image, nullptr, image.Width(), image.Height(), image.XDpi(), image.YDpi()};
  }
  static PixelSource Of(const BgrxRows& rows, const Image& settings) {
    return {nullptr, &rows, rows.width, rows.height, settings.XDpi(), settings.YDpi()};
  }

  void RgbRow(uint32_t top_down_row, uint8_t* rgb) const {
    const uint32_t stored = height - 1 - top_down_row;
    if (image) return RgbFromBgr(image->Row(stored), rgb, size_t(width) * kPixelBytes);
    RgbFromBgrx(rows->bits + size_t(stored) * rows->pitch, rgb, width);
  }
};

void AppendHeader(const PixelSource& source, std::vector<uint8_t>& file) {
  static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  file.insert(file.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> data;
  PutBe32(data, source.width);
  PutBe32(data, source.height);
  data.insert(data.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  AppendChunk(file, "IHDR", data.data(), data.size());
  if (source.x_dpi > 0 && source.y_dpi > 0) {
    data.clear();
    PutBe32(data, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(source.x_dpi)));
    PutBe32(data, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(source.y_dpi)));
    data.push_back(1);  // per metre
    AppendChunk(file, "pHYs", data.data(), data.size());
  }
}

// The filter step from a given row down: two raw RGB rows (this one and the one
// above, each after a zero margin) swap roles from row to row. A row's filter
// depends on nothing but it and the row above, so any run of rows can be filtered
// on its own.
class RowFilter {
 public:
  explicit RowFilter(const PixelSource& source)
      : source_(source),
        row_bytes_(size_t(source.width) * kPixelBytes),
        raw_(2 * (kRowMargin + row_bytes_), 0),
        allowed_(AllowedFilters(source.width, source.height)) {}

  // The bytes a row takes in the image data: its filter type, then its filtered bytes.
  size_t FilteredBytes() const { return row_bytes_ + 1; }

  // The next rows to filter begin with top-down row `first`.
  void SeekTo(uint32_t first) {
    row_ = raw_.data() + kRowMargin;
    above_ = row_ + row_bytes_ + kRowMargin;
    if (first == 0) {
      std::fill(above_, above_ + row_bytes_, uint8_t{0});
    } else {
      source_.RgbRow(first - 1, above_);
    }
    next_row_ = first;
  }

  // The next row's FilteredBytes() bytes into `out`.
  void Next(uint8_t* out) {
    source_.RgbRow(next_row_++, row_);
    uint64_t sums[kFilterCount];
    FilterSums(row_, above_, row_bytes_, sums);
    const FilterType type = ChooseFilter(sums, allowed_);
    out[0] = type;
    FilterRow(type, row_, above_, row_bytes_, out + 1);
    std::swap(row_, above_);
  }

 private:
  const PixelSource& source_;
  const size_t row_bytes_;
  std::vector<uint8_t> raw_;
  uint8_t* row_ = nullptr;
  uint8_t* above_ = nullptr;
  const unsigned allowed_;
  uint32_t next_row_ = 0;
};

// The image data is deflated in segments of whole rows, each on its own deflate
// stream: a picture of one segment is the single stream libpng writes; a larger one
// has its segments coded side by side on several threads and joined into one
// stream. Each segment but the last ends on a byte boundary (a sync flush) and the
// next starts with the 32 KB before it as its dictionary, so matches reach across
// the seam as in one stream and the file grows only by a few bytes per segment.
// Where segments begin depends on the row length alone, never on the number of
// threads, so the bytes do not either.
constexpr size_t kSegmentBytes = size_t{1} << 20;
// Deflate's window: the most a match reaches back, and so the dictionary's size.
constexpr size_t kDictionaryBytes = size_t{1} << kWindowBits;

struct SegmentPlan {
  uint32_t height = 0;
  size_t filtered_bytes = 0;  // per row
  uint32_t rows_per_segment = 0;
  uint32_t segments = 0;
  uint32_t dictionary_rows = 0;  // rows before a segment that hold its dictionary
  size_t image_bytes = 0;  // libpng's estimate, which sets the window of small pictures
  int window_bits = kWindowBits;
  int strategy = Z_FILTERED;

  explicit SegmentPlan(const PixelSource& source)
      : height(source.height), filtered_bytes(size_t(source.width) * kPixelBytes + 1) {
    rows_per_segment = static_cast<uint32_t>(std::clamp<size_t>(kSegmentBytes / filtered_bytes, 1, height));
    segments = static_cast<uint32_t>((uint64_t{height} + rows_per_segment - 1) / rows_per_segment);
    dictionary_rows = static_cast<uint32_t>((kDictionaryBytes + filtered_bytes - 1) / filtered_bytes);
    image_bytes = FilteredImageBytes(source.width, source.height);
    window_bits = WindowBitsFor(image_bytes);
    strategy = AllowedFilters(source.width, source.height) == (1u << kNone) ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  }

  uint32_t FirstRow(uint32_t segment) const { return segment * rows_per_segment; }
  uint32_t EndRow(uint32_t segment) const { return std::min(height, FirstRow(segment) + rows_per_segment); }
};

// One segment coded: its raw deflate data (the first `size` bytes of `bytes`, which
// keeps its length from segment to segment so that it is cleared only as it grows)
// and the checksum of its filtered bytes.
struct CodedSegment {
  std::vector<uint8_t> bytes;
  size_t size = 0;
  uLong adler = 0;
  size_t filtered_size = 0;
  int result = Z_OK;
};

// Filters and deflates one segment. Each segment gets a fresh deflate stream, so
// that nothing left from another segment (the window's bytes past the data, which
// deflate may look at near the end) can make its bytes depend on which thread
// coded which segments before.
class SegmentCoder {
 public:
  SegmentCoder(const PixelSource& source, const SegmentPlan& plan) : filter_(source), plan_(plan) {}
  ~SegmentCoder() { End(); }
  SegmentCoder(const SegmentCoder&) = delete;
  SegmentCoder& operator=(const SegmentCoder&) = delete;

  void Code(uint32_t segment, CodedSegment& out) {
    const uint32_t first = plan_.FirstRow(segment), end = plan_.EndRow(segment);
    const uint32_t from = segment == 0 ? first : first - std::min(first, plan_.dictionary_rows);
    const size_t row = plan_.filtered_bytes;
    filtered_.resize(size_t(end - from) * row);
    filter_.SeekTo(from);
    for (uint32_t y = from; y < end; ++y) filter_.Next(filtered_.data() + size_t(y - from) * row);
    const uint8_t* data = filtered_.data() + size_t(first - from) * row;
    const size_t dictionary = std::min(kDictionaryBytes, size_t(first - from) * row);

    out.size = 0;
    out.filtered_size = size_t(end - first) * row;
    out.adler = adler32_z(adler32_z(0, nullptr, 0), data, out.filtered_size);
    out.result = Start(data - dictionary, dictionary);
    // Rows go in one call each, as libpng feeds them.
    for (uint32_t y = first; y < end && out.result == Z_OK; ++y, data += row) {
      out.result = Run(data, row, Z_NO_FLUSH, out);
    }
    if (out.result == Z_OK) {
      out.result = Run(nullptr, 0, segment + 1 == plan_.segments ? Z_FINISH : Z_SYNC_FLUSH, out);
    }
    End();
  }

 private:
  int Start(const uint8_t* dictionary, size_t size) {
    End();
    stream_ = z_stream{};
    int result = deflateInit2(&stream_, kPngZlibLevel, Z_DEFLATED, -plan_.window_bits, kMemLevel, plan_.strategy);
    started_ = result == Z_OK;
    if (result == Z_OK && size > 0) result = deflateSetDictionary(&stream_, dictionary, static_cast<uInt>(size));
    return result;
  }

  void End() {
    if (started_) deflateEnd(&stream_);
    started_ = false;
  }

  int Run(const uint8_t* data, size_t size, int flush, CodedSegment& out) {
    for (;;) {
      const size_t part = std::min<size_t>(size, UINT_MAX);
      const int result = RunPart(data, part, size > part ? Z_NO_FLUSH : flush, out);
      data += part;
      size -= part;
      if (result != Z_OK || size == 0) return result;
    }
  }

  int RunPart(const uint8_t* data, size_t size, int flush, CodedSegment& out) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (out.bytes.size() - out.size < kIdatChunkBytes) {
        out.bytes.resize(std::max(out.bytes.size() * 2, size_t{1} << 16));
      }
      const uInt room = static_cast<uInt>(std::min<size_t>(out.bytes.size() - out.size, UINT_MAX));
      stream_.next_out = out.bytes.data() + out.size;
      stream_.avail_out = room;
      const int result = deflate(&stream_, flush);
      out.size += room - stream_.avail_out;
      if (result == Z_STREAM_END) return Z_OK;
      if (result != Z_OK && result != Z_BUF_ERROR) return result;
      // Done when deflate had room left over: all input taken, a flush complete.
      if (stream_.avail_out > 0 && stream_.avail_in == 0 && flush != Z_FINISH) return Z_OK;
      if (result == Z_BUF_ERROR && stream_.avail_out > 0) return result;  // no progress possible
    }
  }

  RowFilter filter_;
  const SegmentPlan& plan_;
  std::vector<uint8_t> filtered_;
  z_stream stream_{};
  bool started_ = false;
};

// Segments coded on up to ThreadLimit() threads, the caller's among them, and
// handed to the output in order by the caller alone (so that a sink's errno stays
// the caller's). At most kSlotsPerThread segments per thread are coded ahead of the
// output, which bounds the memory whatever the picture's size.
class SegmentedDeflate {
 public:
  SegmentedDeflate(const PixelSource& source, const SegmentPlan& plan, unsigned threads)
      : source_(source), plan_(plan), slots_(size_t(threads) * kSlotsPerThread) {}

  ~SegmentedDeflate() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  SegmentedDeflate(const SegmentedDeflate&) = delete;
  SegmentedDeflate& operator=(const SegmentedDeflate&) = delete;

  // Starts up to `count` helper threads; fewer when the system gives fewer.
  void StartHelpers(unsigned count) {
    try {
      for (unsigned i = 0; i < count; ++i) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // The threads there are do the work.
    }
  }

  // Codes every segment and passes the zlib stream on to `idat`.
  int Run(IdatChunks& idat) {
    std::array<uint8_t, 2> header = ZlibHeader(plan_.window_bits, plan_.strategy);
    NarrowZlibHeader(header.data(), plan_.image_bytes);
    if (!idat.Add(header.data(), header.size())) return kSinkRefused;
    uLong adler = adler32_z(0, nullptr, 0);
    SegmentCoder coder(source_, plan_);
    for (uint32_t segment = 0; segment < plan_.segments; ++segment) {
      CodedSegment& coded = Slot(segment);
      std::unique_lock<std::mutex> lock(mutex_);
      while (!Ready(segment)) {
        if (next_ < plan_.segments && next_ - emitted_ < slots_.size()) {
          const uint32_t mine = next_++;
          lock.unlock();
          coder.Code(mine, Slot(mine));
          lock.lock();
          MarkReady(mine);
        } else {
          changed_.wait(lock);
        }
      }
      lock.unlock();
      if (coded.result != Z_OK) return coded.result;
      if (!idat.Add(coded.bytes.data(), coded.size)) return kSinkRefused;
      adler = adler32_combine(adler, coded.adler, static_cast<z_off_t>(coded.filtered_size));
      lock.lock();
      ready_[segment % slots_.size()] = false;
      emitted_ = segment + 1;
      lock.unlock();
      changed_.notify_all();
    }
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    return idat.Add(trailer, sizeof trailer) ? Z_OK : kSinkRefused;
  }

 private:
  static constexpr unsigned kSlotsPerThread = 2;

  void Help() {
    try {
      SegmentCoder coder(source_, plan_);
      for (;;) {
        uint32_t mine = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stopped_ || next_ >= plan_.segments || next_ - emitted_ < slots_.size(); });
          if (stopped_ || next_ >= plan_.segments) return;
          mine = next_++;
        }
        CodedSegment& slot = Slot(mine);
        try {
          coder.Code(mine, slot);
        } catch (const std::bad_alloc&) {
          slot.result = Z_MEM_ERROR;
        }
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          MarkReady(mine);
        }
        changed_.notify_all();
      }
    } catch (const std::bad_alloc&) {
      // This thread could not set up its coder: the others take its share.
    }
  }

  CodedSegment& Slot(uint32_t segment) { return slots_[segment % slots_.size()]; }
  bool Ready(uint32_t segment) const { return ready_[segment % slots_.size()]; }
  void MarkReady(uint32_t segment) { ready_[segment % slots_.size()] = true; }

  const PixelSource& source_;
  const SegmentPlan& plan_;
  std::vector<CodedSegment> slots_;
  std::vector<bool> ready_ = std::vector<bool>(slots_.size(), false);  // coded, not yet output
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t next_ = 0;     // the next segment nobody has taken
  uint32_t emitted_ = 0;  // segments handed to the output
  bool stopped_ = false;
};

int WriteImageData(const PixelSource& source, Output& file) {
  const SegmentPlan plan(source);
  const unsigned threads = std::max(1u, std::min<unsigned>(ThreadLimit(), plan.segments));
  IdatChunks idat(file);
  {
    SegmentedDeflate deflate(source, plan, threads);
    deflate.StartHelpers(threads - 1);
    if (const int result = deflate.Run(idat); result != Z_OK) return result;
  }
  return idat.Finish() ? Z_OK : kSinkRefused;
}

bool Fail(std::string& error, int result) {
  if (result == Z_MEM_ERROR) return detail::FailEncode(error, kEncoder, "out of memory");
  if (result == kSinkRefused) return detail::FailEncode(error, kEncoder, "cannot write the file");
  return detail::FailEncode(error, kEncoder, std::string("zlib: ") + zError(result));
}

bool Encode(const PixelSource& source, const ByteSink& sink, std::string& error) {
  if (source.width > kMaxPngDimension || source.height > kMaxPngDimension) {
    return detail::FailEncode(error, kEncoder, "image too large for PNG");
  }
  Output file(sink);
  AppendHeader(source, file.Bytes());
  if (const int result = WriteImageData(source, file); result != Z_OK) return Fail(error, result);
  AppendChunk(file.Bytes(), "IEND", nullptr, 0);
  if (!file.Pass(true)) return Fail(error, kSinkRefused);
  return true;
}

bool EncodeCatchingShortage(const PixelSource& source, const ByteSink& sink, std::string& error) {
  try {
    return Encode(source, sink, error);
  } catch (const std::bad_alloc&) {
    return detail::FailEncode(error, kEncoder, "out of memory");
  }
}

}  // namespace

bool EncodeTrueColourPng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> file;
  const ByteSink append = [&file](std::span<const uint8_t> bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
    return true;
  };
  if (!EncodeCatchingShortage(PixelSource::Of(image), append, error)) return false;
  detail::AppendFile(out, file);
  return true;
}

bool EncodeTrueColourPngFromRows(const BgrxRows& rows, const Image& settings, const ByteSink& sink,
                                 std::string& error) {
  if (rows.bits == nullptr || rows.width == 0 || rows.height == 0 || rows.pitch < size_t(rows.width) * 4) {
    return detail::FailEncode(error, kEncoder, "no image");
  }
  return EncodeCatchingShortage(PixelSource::Of(rows, settings), sink, error);
}

}  // namespace picodex::kit
