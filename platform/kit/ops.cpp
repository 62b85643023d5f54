// Pixel operations on whole pictures: creation from a host pixel array, colour depth
// changes, the kernel convolution and the grey conversion.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/kit/convolve_run.h"
#include "platform/kit/kit.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/parallel.h"
#include "platform/kit/pixel_rows.h"

// The convolution and grey loops are written for the auto-vectoriser; GCC only runs
// it with its full cost model from -O3 on, so these loops ask for it explicitly.
#if defined(__GNUC__) && !defined(__clang__)
#define PICODEX_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define PICODEX_HOT_LOOP
#endif

namespace picodex::kit {
namespace {

constexpr uint32_t kCubeRed = 6, kCubeGreen = 7, kCubeBlue = 6;
constexpr uint8_t kExtraGreys[] = {32, 96, 160, 224};
static_assert(kCubeRed * kCubeGreen * kCubeBlue + std::size(kExtraGreys) == 256);

uint8_t Level(uint32_t i, uint32_t levels) {
  return static_cast<uint8_t>((i * 255 + (levels - 1) / 2) / (levels - 1));
}

std::vector<RgbQuad> BuildStandardPalette() {
  std::vector<RgbQuad> palette;
  palette.reserve(256);
  for (uint32_t r = 0; r < kCubeRed; ++r) {
    for (uint32_t g = 0; g < kCubeGreen; ++g) {
      for (uint32_t b = 0; b < kCubeBlue; ++b) {
        palette.push_back(RgbQuad{Level(b, kCubeBlue), Level(g, kCubeGreen), Level(r, kCubeRed), 0});
      }
    }
  }
  for (uint8_t grey : kExtraGreys) palette.push_back(RgbQuad{grey, grey, grey, 0});
  return palette;
}

// Nearest palette entry for every colour quantised to 5 bits per channel; the
// error diffusion makes up for the quantisation.
constexpr int kLutBits = 5;
using NearestTable = std::array<uint8_t, 1u << (3 * kLutBits)>;

NearestTable BuildNearestTable(const std::vector<RgbQuad>& palette) {
  NearestTable table{};
  const int steps = 1 << kLutBits;
  for (int r = 0; r < steps; ++r) {
    for (int g = 0; g < steps; ++g) {
      for (int b = 0; b < steps; ++b) {
        const int cr = r * 255 / (steps - 1), cg = g * 255 / (steps - 1), cb = b * 255 / (steps - 1);
        int best = 0, best_distance = std::numeric_limits<int>::max();
        for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
          const int dr = cr - palette[i].red, dg = cg - palette[i].green, db = cb - palette[i].blue;
          const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
          if (distance < best_distance) best_distance = distance, best = i;
        }
        table[(r << (2 * kLutBits)) | (g << kLutBits) | b] = static_cast<uint8_t>(best);
      }
    }
  }
  return table;
}

const NearestTable& StandardNearestTable() {
  static const NearestTable table = BuildNearestTable(StandardPalette256());
  return table;
}

inline uint32_t NearestIndex(const NearestTable& table, int blue, int green, int red) {
  constexpr int shift = 8 - kLutBits;
  return table[((red >> shift) << (2 * kLutBits)) | ((green >> shift) << kLutBits) | (blue >> shift)];
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }


// Moves the alpha plane of `from` (same size) into `to`.
void CarryAlpha(Image& from, Image& to) {
  if (!from.HasAlpha()) return;
  to.AlphaCreate();
  if (!to.HasAlpha()) return;
  std::memcpy(to.AlphaRow(0), from.AlphaRow(0), size_t(to.Width()) * to.Height());
}

// Replaces the pixels of `image` with those of `result`, keeping the alpha plane and
// every setting of `image`.
void ReplacePixels(Image& image, Image& result) {
  CarryAlpha(image, result);
  image.SwapPixels(result);
}

// Floyd-Steinberg error diffusion in picture order (top row first), one error row
// for the current row and one for the next, each with a pixel of margin either side.
class ErrorRows {
 public:
  ErrorRows(uint32_t width, int channels)
      : channels_(channels), current_((width + 2) * channels, 0), next_((width + 2) * channels, 0) {}
  int* Current(uint32_t x) { return &current_[(x + 1) * channels_]; }
  int* Next(uint32_t x) { return &next_[(x + 1) * channels_]; }
  void Spread(uint32_t x, int channel, int error) {
    Current(x + 1)[channel] += error * 7;
    Next(x - 1)[channel] += error * 3;
    Next(x)[channel] += error * 5;
    Next(x + 1)[channel] += error;
  }
  void Advance() {
    current_.swap(next_);
    std::fill(next_.begin(), next_.end(), 0);
  }

 private:
  int channels_;
  std::vector<int> current_, next_;
};

bool ReduceTo8(Image& image, bool dither) {
  const uint32_t w = image.Width(), h = image.Height();
  Image result;
  if (!result.Create(w, h, 8)) return false;
  result.Palette() = StandardPalette256();
  const std::vector<RgbQuad>& palette = result.Palette();
  const NearestTable& table = StandardNearestTable();
  ErrorRows errors(w, 3);
  for (uint32_t row = h; row-- > 0;) {
    const uint8_t* src = image.Row(row);
    uint8_t* dst = result.Row(row);
    for (uint32_t x = 0; x < w; ++x, src += 3) {
      int want[3] = {src[0], src[1], src[2]};
      if (dither) {
        for (int c = 0; c < 3; ++c) want[c] = Clamp255(want[c] + errors.Current(x)[c] / 16);
      }
      const uint32_t index = NearestIndex(table, want[0], want[1], want[2]);
      dst[x] = static_cast<uint8_t>(index);
      if (!dither) continue;
      const int got[3] = {palette[index].blue, palette[index].green, palette[index].red};
      for (int c = 0; c < 3; ++c) errors.Spread(x, c, want[c] - got[c]);
    }
    errors.Advance();
  }
  ReplacePixels(image, result);
  return true;
}

bool ReduceTo1(Image& image, bool dither) {
  const uint32_t w = image.Width(), h = image.Height();
  Image result;
  if (!result.Create(w, h, 1)) return false;
  result.Palette() = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  ErrorRows errors(w, 1);
  for (uint32_t row = h; row-- > 0;) {
    const uint8_t* src = image.Row(row);
    uint8_t* dst = result.Row(row);
    for (uint32_t x = 0; x < w; ++x, src += 3) {
      int want = static_cast<int>(GreyLevel(src[0], src[1], src[2]));
      if (dither) want = Clamp255(want + errors.Current(x)[0] / 16);
      const bool white = want >= 128;
      if (white) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      if (dither) errors.Spread(x, 0, want - (white ? 255 : 0));
    }
    errors.Advance();
  }
  ReplacePixels(image, result);
  return true;
}

// ---- Convolution ------------------------------------------------------------------
//
// For every pixel and channel: R = sum of K[r][q] * P(x + q - h, y + r - h) over the
// kernel positions inside the picture (y counts stored rows), Sc the sum of those
// weights, S the sum of all weights. The result is R + offset when the factor or Sc
// is 0, R / factor + offset when the whole kernel is inside, otherwise
// (R * S) / (Sc * factor) + offset, clamped to 0..255. Divisions truncate.
//
// The interior (whole kernel inside, Sc == S) runs tap by tap over whole rows into an
// accumulator row, which the compiler vectorises; the border of h pixels is computed
// pixel by pixel with bounds checks.
//
// The picture is filtered in place, row by row from stored row 0: each result row is
// built in a scratch row and then written over its source row, whose original is
// kept first in a ring of the last h + 1 rows, because the rows after it still read
// it. So the filter needs no second picture.
//
// Bands of rows are filtered side by side on several threads. A band reads h rows on
// either side of it that its neighbours overwrite, so those are copied before any
// band starts.

struct Kernel {
  std::span<const int32_t> weights;
  int32_t size = 0, half = 0, factor = 0, offset = 0, sum = 0;
};

int32_t FinishBorder(int32_t sum, int32_t weights_present, const Kernel& kn) {
  int64_t v;
  if (kn.factor == 0 || weights_present == 0) {
    v = int64_t(sum) + kn.offset;
  } else if (weights_present == kn.sum) {
    v = sum / kn.factor + kn.offset;
  } else {
    // 64-bit here: sum * S overflows 32 bits for kernels with large weights.
    v = (int64_t(sum) * kn.sum) / (int64_t(weights_present) * kn.factor) + kn.offset;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}

// The unfiltered rows of one band while the picture is overwritten: rows of the band
// not yet written come from the picture, rows already written from the ring of saved
// originals, and the neighbours' rows from copies made before any band started.
class OriginalRows {
 public:
  OriginalRows(Image& image, int32_t half, const Band& band)
      : image_(image), keep_(uint32_t(half) + 1), row_bytes_(size_t(image.Width()) * 3),
        band_(band), saved_(keep_ * row_bytes_), saved_up_to_(band.begin) {
    above_begin_ = band.begin - std::min<uint32_t>(band.begin, uint32_t(half));
    const uint32_t below_end = std::min<uint64_t>(uint64_t(band.end) + half, image.Height());
    above_.resize(size_t(band.begin - above_begin_) * row_bytes_);
    below_.resize(size_t(below_end - band.end) * row_bytes_);
    for (uint32_t y = above_begin_; y < band.begin; ++y) {
      std::memcpy(above_.data() + size_t(y - above_begin_) * row_bytes_, image.Row(y), row_bytes_);
    }
    for (uint32_t y = band.end; y < below_end; ++y) {
      std::memcpy(below_.data() + size_t(y - band.end) * row_bytes_, image.Row(y), row_bytes_);
    }
  }
  // Keeps the original of row y, which is about to be overwritten.
  void Save(uint32_t y) {
    std::memcpy(Slot(y), image_.Row(y), row_bytes_);
    saved_up_to_ = y + 1;
  }
  const uint8_t* Row(uint32_t y) const {
    if (y < band_.begin) return above_.data() + size_t(y - above_begin_) * row_bytes_;
    if (y >= band_.end) return below_.data() + size_t(y - band_.end) * row_bytes_;
    return y < saved_up_to_ ? Slot(y) : image_.Row(y);
  }

 private:
  uint8_t* Slot(uint32_t y) { return saved_.data() + size_t(y % keep_) * row_bytes_; }
  const uint8_t* Slot(uint32_t y) const { return saved_.data() + size_t(y % keep_) * row_bytes_; }

  Image& image_;
  uint32_t keep_;
  size_t row_bytes_;
  Band band_;
  std::vector<uint8_t> saved_;
  uint32_t saved_up_to_;
  uint32_t above_begin_ = 0;
  std::vector<uint8_t> above_, below_;  // rows [above_begin_, band.begin), [band.end, +half)
};

template <typename Rows>
void ConvolveBorderPixel(const Rows& src, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                         const Kernel& kn, uint8_t* out_row) {
  int32_t sum[3] = {0, 0, 0};
  int32_t present = 0;
  for (int32_t r = 0; r < kn.size; ++r) {
    const int64_t sy = int64_t(y) + r - kn.half;
    if (sy < 0 || sy >= h) continue;
    const uint8_t* row = src.Row(static_cast<uint32_t>(sy));
    for (int32_t q = 0; q < kn.size; ++q) {
      const int64_t sx = int64_t(x) + q - kn.half;
      if (sx < 0 || sx >= w) continue;
      const int32_t weight = kn.weights[size_t(r) * kn.size + q];
      const uint8_t* p = row + sx * 3;
      sum[0] += weight * p[0];
      sum[1] += weight * p[1];
      sum[2] += weight * p[2];
      present += weight;
    }
  }
  uint8_t* out = out_row + size_t(x) * 3;
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(FinishBorder(sum[c], present, kn));
}

// One tap over a run of bytes: acc[i] (+)= weight * src[i].
template <typename Acc>
PICODEX_HOT_LOOP void AccumulateTap(Acc* __restrict acc, const uint8_t* __restrict src, size_t n,
                                    Acc weight, bool first) {
  if (first) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(weight * src[i]);
  } else {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] + weight * src[i]);
  }
}

enum class InteriorCase { kPlusOffset, kNegatePlusOffset, kDivide };

template <typename Acc>
PICODEX_HOT_LOOP void FinishInteriorRow(const Acc* __restrict acc, uint8_t* __restrict out,
                                        size_t n, InteriorCase mode, int32_t factor,
                                        int32_t offset) {
  const Acc lo = 0, hi = 255, off = static_cast<Acc>(offset);
  switch (mode) {
    case InteriorCase::kPlusOffset:
      for (size_t i = 0; i < n; ++i) {
        Acc v = static_cast<Acc>(acc[i] + off);
        v = v < lo ? lo : v;
        out[i] = static_cast<uint8_t>(v > hi ? hi : v);
      }
      break;
    case InteriorCase::kNegatePlusOffset:
      for (size_t i = 0; i < n; ++i) {
        Acc v = static_cast<Acc>(off - acc[i]);
        v = v < lo ? lo : v;
        out[i] = static_cast<uint8_t>(v > hi ? hi : v);
      }
      break;
    case InteriorCase::kDivide:
      for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(Clamp255(int32_t(acc[i]) / factor + offset));
      }
      break;
  }
}

// The interior run of row y in one pass over all taps, for 16-bit sums; false when
// the kernel has more taps than one pass takes.
template <typename Rows>
bool ConvolveFused(const Rows& src, const Kernel& kn, uint32_t x_begin, uint32_t y, size_t n,
                   InteriorCase mode, uint8_t* out_row) {
  std::array<const uint8_t*, detail::kMaxFusedTaps> sources{};
  std::array<int16_t, detail::kMaxFusedTaps> weights{};
  int taps = 0;
  for (int32_t r = 0; r < kn.size; ++r) {
    const uint8_t* row = src.Row(y + r - kn.half);
    for (int32_t q = 0; q < kn.size; ++q) {
      const int32_t weight = kn.weights[size_t(r) * kn.size + q];
      if (weight == 0) continue;
      if (taps == detail::kMaxFusedTaps) return false;
      sources[size_t(taps)] = row + (size_t(x_begin) + q - kn.half) * 3;
      weights[size_t(taps)] = static_cast<int16_t>(weight);
      ++taps;
    }
  }
  return detail::ConvolveRun16(sources.data(), weights.data(), taps, n,
                               mode == InteriorCase::kNegatePlusOffset,
                               static_cast<int16_t>(kn.offset), out_row + size_t(x_begin) * 3);
}

// The interior run [x_begin, x_end) of row y into out_row; acc is scratch.
template <typename Acc, typename Rows>
void ConvolveInteriorRow(const Rows& src, const Kernel& kn, uint32_t x_begin,
                         uint32_t x_end, uint32_t y, std::vector<Acc>& acc, uint8_t* out_row) {
  const size_t n = size_t(x_end - x_begin) * 3;
  acc.resize(n);
  InteriorCase mode = InteriorCase::kDivide;
  if (kn.factor == 0 || kn.sum == 0 || kn.factor == 1) mode = InteriorCase::kPlusOffset;
  if (kn.factor == -1 && kn.sum != 0) mode = InteriorCase::kNegatePlusOffset;
  if constexpr (std::is_same_v<Acc, int16_t>) {
    if (mode != InteriorCase::kDivide && ConvolveFused(src, kn, x_begin, y, n, mode, out_row)) return;
  }
  bool first = true;
  for (int32_t r = 0; r < kn.size; ++r) {
    const uint8_t* row = src.Row(y + r - kn.half);
    for (int32_t q = 0; q < kn.size; ++q) {
      const int32_t weight = kn.weights[size_t(r) * kn.size + q];
      if (weight == 0) continue;
      const uint8_t* start = row + (size_t(x_begin) + q - kn.half) * 3;
      AccumulateTap<Acc>(acc.data(), start, n, static_cast<Acc>(weight), first);
      first = false;
    }
  }
  if (first) std::fill(acc.begin(), acc.end(), Acc{0});
  FinishInteriorRow<Acc>(acc.data(), out_row + size_t(x_begin) * 3, n, mode, kn.factor, kn.offset);
}

struct Interior {
  uint32_t x_begin, x_end, y_begin, y_end;
  bool Contains(uint32_t y) const { return y >= y_begin && y < y_end && x_end > x_begin; }
};

// Result row y (width * 3 bytes) into out_row from the original rows `src`; acc is
// scratch. Rows is any source of original rows by stored row number.
template <typename Acc, typename Rows>
void ConvolveRow(const Rows& src, uint32_t w, uint32_t h, const Kernel& kn, const Interior& in,
                 uint32_t y, std::vector<Acc>& acc, uint8_t* out_row) {
  const bool interior_row = in.Contains(y);
  if (interior_row) ConvolveInteriorRow<Acc>(src, kn, in.x_begin, in.x_end, y, acc, out_row);
  for (uint32_t x = 0; x < w; ++x) {
    if (interior_row && x >= in.x_begin && x < in.x_end) {
      x = in.x_end - 1;  // skip the interior run of this row
      continue;
    }
    ConvolveBorderPixel(src, w, h, x, y, kn, out_row);
  }
}

// Filters the rows of one band in place; Acc is the accumulator type of the interior
// runs.
template <typename Acc>
void ConvolveBand(Image& image, const Kernel& kn, const Interior& in, OriginalRows& src,
                  const Band& band) {
  const uint32_t w = image.Width(), h = image.Height();
  std::vector<uint8_t> out_row(size_t(w) * 3);
  std::vector<Acc> acc;
  for (uint32_t y = band.begin; y < band.end; ++y) {
    ConvolveRow<Acc>(src, w, h, kn, in, y, acc, out_row.data());
    src.Save(y);
    uint8_t* row = image.Row(y);
    std::memcpy(row, out_row.data(), out_row.size());
    // Row padding of a filtered picture is zero, as in a newly created one.
    std::memset(row + out_row.size(), 0, image.RowBytes() - out_row.size());
  }
}

template <typename Acc>
void ConvolveInPlace(Image& image, const Kernel& kn, const Interior& in) {
  // A band is no shorter than the rows its neighbours' copies span.
  const uint32_t min_rows = std::max<uint32_t>(uint32_t(kn.size), MinRowsPerBand(image.Width()));
  const std::vector<Band> bands = PlanBands(image.Height(), min_rows);
  std::vector<OriginalRows> originals;
  originals.reserve(bands.size());
  for (const Band& band : bands) originals.emplace_back(image, kn.half, band);
  RunBands(bands, [&](const Band& band) {
    ConvolveBand<Acc>(image, kn, in, originals[band.index], band);
  });
}

// Interior bounds along one axis: positions whose whole kernel span lies inside.
void InteriorRange(uint32_t length, const Kernel& kn, uint32_t& begin, uint32_t& end) {
  const int64_t b = kn.half, e = int64_t(length) - (kn.size - 1 - kn.half);
  begin = static_cast<uint32_t>(b);
  end = static_cast<uint32_t>(std::max<int64_t>(b, e));
}

// ---- Convolution between 32-bit pictures -----------------------------------------
//
// The same arithmetic with the source and the result kept apart as 32-bit rows (a
// host's buffers): each band reads the rows it needs, its kernel's margin included,
// straight from the source, so bands share nothing and no whole 24-bit picture is
// made. The rows in the kernel's reach are packed to 24 bits into a ring as the band
// moves down, and each result row is widened into the target as soon as it is done.

// The source rows a band's current result row reads, packed to 24 bits: a ring of
// the kernel's height, stored row y in slot y % size.
class PackedWindow {
 public:
  PackedWindow(const BgrxRows& source, const Kernel& kn, uint32_t first_row)
      : source_(source), size_(uint32_t(kn.size)), half_(uint32_t(kn.half)),
        row_bytes_(size_t(source.width) * 3), ring_(size_ * row_bytes_),
        next_(first_row - std::min(first_row, half_)) {}
  // Packs what result row y reads and the ring does not hold yet.
  void MoveTo(uint32_t y) {
    const uint64_t end = std::min<uint64_t>(uint64_t(y) + size_ - half_, source_.height);
    for (; next_ < end; ++next_) {
      PackBgraRow(source_.bits + size_t(next_) * source_.pitch, Slot(next_), source_.width);
    }
  }
  const uint8_t* Row(uint32_t y) const { return ring_.data() + size_t(y % size_) * row_bytes_; }

 private:
  uint8_t* Slot(uint32_t y) { return ring_.data() + size_t(y % size_) * row_bytes_; }

  const BgrxRows& source_;
  uint32_t size_, half_;
  size_t row_bytes_;
  std::vector<uint8_t> ring_;
  uint32_t next_;  // the first source row not packed yet
};

template <typename Acc>
void ConvolveRows(const BgrxRows& source, const BgrxRows& target, const Kernel& kn,
                  const Interior& in) {
  const uint32_t w = source.width, h = source.height;
  ForEachBand(h, MinRowsPerBand(w), [&](const Band& band) {
    PackedWindow window(source, kn, band.begin);
    std::vector<uint8_t> out_row(size_t(w) * 3);
    std::vector<Acc> acc;
    for (uint32_t y = band.begin; y < band.end; ++y) {
      window.MoveTo(y);
      ConvolveRow<Acc>(window, w, h, kn, in, y, acc, out_row.data());
      ExpandBgrRow(out_row.data(), target.bits + size_t(y) * target.pitch, w);
    }
  });
}

// The kernel of a convolution, and whether its sums fit 16 bits; false when the
// kernel is not one Filter takes.
bool MakeKernel(std::span<const int32_t> kernel, int32_t k, int32_t factor, int32_t offset,
                Kernel& kn, bool& fits16) {
  if (k < 1 || k > 255 || kernel.size() != size_t(k) * size_t(k)) return false;
  int64_t sum = 0, magnitude = 0;
  for (int32_t weight : kernel) {
    sum += weight;
    magnitude += std::abs(int64_t(weight));
  }
  // Every sum of weighted samples must fit the 32-bit arithmetic the filter is defined in.
  if (magnitude * 255 + std::abs(int64_t(offset)) > std::numeric_limits<int32_t>::max()) return false;
  kn = Kernel{kernel, k, k / 2, factor, offset, static_cast<int32_t>(sum)};
  // 16-bit lanes hold twice as many samples per vector; they suffice whenever no
  // sum can leave the 16-bit range and no division is needed.
  fits16 = magnitude * 255 + std::abs(int64_t(offset)) <= 32767 &&
           (factor == 0 || factor == 1 || factor == -1 || sum == 0);
  return true;
}

Interior InteriorOf(uint32_t width, uint32_t height, const Kernel& kn) {
  Interior in{};
  InteriorRange(width, kn, in.x_begin, in.x_end);
  InteriorRange(height, kn, in.y_begin, in.y_end);
  return in;
}

// Whether two sets of rows share any byte.
bool Overlap(const BgrxRows& a, const BgrxRows& b) {
  const auto span = [](const BgrxRows& r) {
    const auto begin = reinterpret_cast<uintptr_t>(r.bits);
    return std::pair{begin, begin + (size_t(r.height) - 1) * r.pitch + size_t(r.width) * 4};
  };
  const auto [a_begin, a_end] = span(a);
  const auto [b_begin, b_end] = span(b);
  return a_begin < b_end && b_begin < a_end;
}

// Whether `source` and `target` are two whole, separate pictures of one size.
bool RowsFit(const BgrxRows& source, const BgrxRows& target) {
  const auto whole = [](const BgrxRows& r) {
    return r.bits != nullptr && r.width > 0 && r.height > 0 && r.pitch / 4 >= r.width;
  };
  return whole(source) && whole(target) && source.width == target.width &&
         source.height == target.height && !Overlap(source, target);
}

}  // namespace

const std::vector<RgbQuad>& StandardPalette256() {
  static const std::vector<RgbQuad> palette = BuildStandardPalette();
  return palette;
}

bool CreateFromArray(Image& image, const uint8_t* bits, uint32_t width, uint32_t height,
                     uint32_t bpp, uint32_t pitch_bytes, bool flip, FourthByte fourth_byte) {
  if (bits == nullptr || (bpp != 32 && bpp != 24)) return false;
  const uint32_t bytes_per_pixel = bpp / 8;
  if (uint64_t(pitch_bytes) < uint64_t(width) * bytes_per_pixel) return false;
  Image result;
  if (!result.Create(width, height, 24)) return false;
  const bool alpha = bpp == 32 && fourth_byte == FourthByte::kAlpha;
  if (alpha) {
    result.AlphaCreate(0);  // every byte is written below
    if (!result.HasAlpha()) return false;
  }
  ForEachBand(height, MinRowsPerBand(width), [&](const Band& band) {
    for (uint32_t r = band.begin; r < band.end; ++r) {
      const uint8_t* src = bits + size_t(r) * pitch_bytes;
      const uint32_t stored = flip ? height - 1 - r : r;
      uint8_t* dst = result.Row(stored);
      if (bpp == 24) {
        std::memcpy(dst, src, size_t(width) * 3);
      } else if (alpha) {
        SplitBgraRow(src, dst, result.AlphaRow(stored), width);
      } else {
        PackBgraRow(src, dst, width);
      }
    }
  });
  image.SwapPixels(result);
  image.SetError({});
  return true;
}

bool IncreaseBpp(Image& image, uint32_t bpp) {
  if (!image.IsValid() || bpp != 24) return false;
  if (image.Bpp() == 24) return true;
  const uint32_t w = image.Width(), h = image.Height();
  Image result;
  if (!result.Create(w, h, 24)) return false;
  std::array<RgbQuad, 256> palette{};
  const std::vector<RgbQuad>& own = image.Palette();
  std::copy_n(own.begin(), std::min<size_t>(own.size(), palette.size()), palette.begin());
  const uint32_t bpp_in = image.Bpp(), mask = (1u << bpp_in) - 1, per_byte = 8 / bpp_in;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = image.Row(y);
    uint8_t* dst = result.Row(y);
    for (uint32_t x = 0; x < w; ++x, dst += 3) {
      const uint32_t shift = 8 - bpp_in * (x % per_byte + 1);
      const RgbQuad& c = palette[(src[x / per_byte] >> shift) & mask];
      dst[0] = c.blue;
      dst[1] = c.green;
      dst[2] = c.red;
    }
  }
  ReplacePixels(image, result);
  return true;
}

bool DecreaseBpp(Image& image, uint32_t bpp, bool dither) {
  if (!image.IsValid() || (bpp != 8 && bpp != 1)) return false;
  if (image.Bpp() != 24 && !IncreaseBpp(image, 24)) return false;
  return bpp == 8 ? ReduceTo8(image, dither) : ReduceTo1(image, dither);
}

bool Filter(Image& image, std::span<const int32_t> kernel, int32_t k, int32_t factor,
            int32_t offset) {
  Kernel kn;
  bool fits16 = false;
  if (!image.IsValid() || !MakeKernel(kernel, k, factor, offset, kn, fits16)) return false;
  if (image.Bpp() != 24 && !IncreaseBpp(image, 24)) return false;
  const Interior in = InteriorOf(image.Width(), image.Height(), kn);
  if (fits16) {
    ConvolveInPlace<int16_t>(image, kn, in);
  } else {
    ConvolveInPlace<int32_t>(image, kn, in);
  }
  return true;
}

bool FilterRows(const BgrxRows& source, const BgrxRows& target, std::span<const int32_t> kernel,
                int32_t k, int32_t factor, int32_t offset) {
  Kernel kn;
  bool fits16 = false;
  if (!RowsFit(source, target) || !MakeKernel(kernel, k, factor, offset, kn, fits16)) return false;
  const Interior in = InteriorOf(source.width, source.height, kn);
  try {
    if (fits16) {
      ConvolveRows<int16_t>(source, target, kn, in);
    } else {
      ConvolveRows<int32_t>(source, target, kn, in);
    }
  } catch (const std::bad_alloc&) {
    return false;  // a band's few rows of scratch were not there
  }
  return true;
}

bool GrayScale(Image& image) {
  if (!image.IsValid()) return false;
  const uint32_t w = image.Width(), h = image.Height();
  Image result;
  if (!result.Create(w, h, 8)) return false;  // grey ramp palette
  if (image.Bpp() == 24) {
    ForEachBand(h, MinRowsPerBand(w), [&](const Band& band) {
      for (uint32_t y = band.begin; y < band.end; ++y) GreyRow(image.Row(y), result.Row(y), w);
    });
  } else {
    std::array<uint8_t, 256> grey_of_index{};
    const std::vector<RgbQuad>& palette = image.Palette();
    for (size_t i = 0; i < std::min<size_t>(palette.size(), 256); ++i) {
      grey_of_index[i] = static_cast<uint8_t>(GreyLevel(palette[i].blue, palette[i].green, palette[i].red));
    }
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* dst = result.Row(y);
      for (uint32_t x = 0; x < w; ++x) dst[x] = grey_of_index[image.GetPixelIndex(x, y)];
    }
  }
  ReplacePixels(image, result);
  return true;
}

bool GrayScaleRows(const BgrxRows& source, const BgrxRows& target) {
  if (!RowsFit(source, target)) return false;
  const uint32_t w = source.width;
  try {
    ForEachBand(source.height, MinRowsPerBand(w), [&](const Band& band) {
      std::vector<uint8_t> bgr(size_t(w) * 3), grey(w);
      for (uint32_t y = band.begin; y < band.end; ++y) {
        PackBgraRow(source.bits + size_t(y) * source.pitch, bgr.data(), w);
        GreyRow(bgr.data(), grey.data(), w);
        ExpandGreyRow(grey.data(), target.bits + size_t(y) * target.pitch, w);
      }
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace picodex::kit
