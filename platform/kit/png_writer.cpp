#include "platform/kit/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/kit/codec_support.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/cpu_features.h"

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

// The image data as a deflate stream cut into IDAT chunks as they fill.
class IdatWriter {
 public:
  IdatWriter(std::vector<uint8_t>& file, size_t image_bytes) : file_(file), image_bytes_(image_bytes) {}
  ~IdatWriter() {
    if (started_) deflateEnd(&stream_);
  }
  IdatWriter(const IdatWriter&) = delete;
  IdatWriter& operator=(const IdatWriter&) = delete;

  int Start(int strategy) {
    const int result = deflateInit2(&stream_, kPngZlibLevel, Z_DEFLATED, WindowBitsFor(image_bytes_),
                                    kMemLevel, strategy);
    started_ = result == Z_OK;
    ResetOutput();
    return result;
  }

  // Rows go in one call each without flushing, as libpng feeds them.
  int Write(const uint8_t* data, size_t size) {
    while (size > 0) {
      const uInt part = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
      stream_.next_in = const_cast<Bytef*>(data);
      stream_.avail_in = part;
      if (const int result = Run(Z_NO_FLUSH); result != Z_OK) return result;
      data += part;
      size -= part;
    }
    return Z_OK;
  }

  int Finish() { return Run(Z_FINISH); }

  const char* Message() const { return stream_.msg; }

 private:
  int Run(int flush) {
    for (;;) {
      const int result = deflate(&stream_, flush);
      if (result == Z_STREAM_END) {
        EmitChunk(kIdatChunkBytes - stream_.avail_out);
        return Z_OK;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) return result;
      if (stream_.avail_out == 0) {
        EmitChunk(kIdatChunkBytes);
        continue;
      }
      if (flush == Z_NO_FLUSH && stream_.avail_in == 0) return Z_OK;
      if (result == Z_BUF_ERROR) return result;  // no progress possible
    }
  }

  void EmitChunk(size_t size) {
    if (size > 0) {
      if (!wrote_idat_) NarrowZlibHeader(buffer_.data(), image_bytes_);
      AppendChunk(file_, "IDAT", buffer_.data(), size);
      wrote_idat_ = true;
    }
    ResetOutput();
  }

  void ResetOutput() {
    stream_.next_out = buffer_.data();
    stream_.avail_out = static_cast<uInt>(buffer_.size());
  }

  std::vector<uint8_t>& file_;
  const size_t image_bytes_;
  z_stream stream_{};
  bool started_ = false;
  bool wrote_idat_ = false;
  std::array<uint8_t, kIdatChunkBytes> buffer_{};
};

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

void AppendHeader(const Image& image, std::vector<uint8_t>& file) {
  static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  file.insert(file.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> data;
  PutBe32(data, image.Width());
  PutBe32(data, image.Height());
  data.insert(data.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  AppendChunk(file, "IHDR", data.data(), data.size());
  if (image.XDpi() > 0 && image.YDpi() > 0) {
    data.clear();
    PutBe32(data, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(image.XDpi())));
    PutBe32(data, static_cast<uint32_t>(detail::PixelsPerMetreFromDpi(image.YDpi())));
    data.push_back(1);  // per metre
    AppendChunk(file, "pHYs", data.data(), data.size());
  }
}

// Two raw RGB rows (this one and the one above, each after a zero margin) swap
// roles from row to row; one filtered row goes to deflate at a time.
int WriteRows(const Image& image, IdatWriter& idat) {
  const uint32_t width = image.Width(), height = image.Height();
  const size_t row_bytes = size_t(width) * kPixelBytes;
  const size_t stride = kRowMargin + row_bytes;
  std::vector<uint8_t> raw(2 * stride, 0);
  std::vector<uint8_t> filtered(row_bytes + 1);
  uint8_t* row = raw.data() + kRowMargin;
  uint8_t* above = raw.data() + stride + kRowMargin;
  const unsigned allowed = AllowedFilters(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    RgbFromBgr(image.Row(detail::StoredRow(image, y)), row, row_bytes);
    uint64_t sums[kFilterCount];
    FilterSums(row, above, row_bytes, sums);
    const FilterType type = ChooseFilter(sums, allowed);
    filtered[0] = type;
    FilterRow(type, row, above, row_bytes, filtered.data() + 1);
    if (const int result = idat.Write(filtered.data(), filtered.size()); result != Z_OK) return result;
    std::swap(row, above);
  }
  return idat.Finish();
}

bool FailZlib(std::string& error, int result, const char* message) {
  if (result == Z_MEM_ERROR) return detail::FailEncode(error, kEncoder, "out of memory");
  std::string text = "zlib: ";
  text += message ? message : zError(result);
  return detail::FailEncode(error, kEncoder, text);
}

bool Encode(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (image.Width() > kMaxPngDimension || image.Height() > kMaxPngDimension) {
    return detail::FailEncode(error, kEncoder, "image too large for PNG");
  }
  std::vector<uint8_t> file;
  AppendHeader(image, file);
  const unsigned allowed = AllowedFilters(image.Width(), image.Height());
  IdatWriter idat(file, FilteredImageBytes(image.Width(), image.Height()));
  int result = idat.Start(allowed == (1u << kNone) ? Z_DEFAULT_STRATEGY : Z_FILTERED);
  if (result == Z_OK) result = WriteRows(image, idat);
  if (result != Z_OK) return FailZlib(error, result, idat.Message());
  AppendChunk(file, "IEND", nullptr, 0);
  detail::AppendFile(out, file);
  return true;
}

}  // namespace

bool EncodeTrueColourPng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  try {
    return Encode(image, out, error);
  } catch (const std::bad_alloc&) {
    return detail::FailEncode(error, kEncoder, "out of memory");
  }
}

}  // namespace picodex::kit
