/*
 * Runs a weighted sum of several byte rows through a loop compiled separately for each tap count
 * and sign. ConvolveRun16 checks the tap count, then calls through a table of function pointers
 * that Runs builds on first use from either the AVX2 or the portable versions. Both kinds inline
 * the same Body, so they share one definition of the arithmetic and differ only in the
 * instructions used.
 */
#include "platform/kit/convolve_run.h"

#include <array>
#include <utility>

#include "platform/kit/cpu_features.h"

namespace picodex::kit::detail {
namespace {

// One body for every tap count and sign: the taps are spelled out by the index
// pack, so the compiler sees kTaps plain pointers and vectorises along the run; the
// target attributes below give it AVX2 lanes where the processor has them.
template <bool kNegate, size_t... T>
[[gnu::always_inline]] inline void Body(const uint8_t* const* sources, const int16_t* weights,
                                        size_t n, int16_t offset, uint8_t* __restrict out,
                                        std::index_sequence<T...>) {
  const std::array<const uint8_t*, sizeof...(T)> src{sources[T]...};
  const std::array<int16_t, sizeof...(T)> w{weights[T]...};
  for (size_t i = 0; i < n; ++i) {
    // The products add up as int, so the cast is where bits can be lost: nine taps of weight 14
    // reach at most 32130, but weight 15 could reach 34425, which wraps negative and with a zero
    // offset ends up as 0.
    const auto sum = static_cast<int16_t>((0 + ... + (w[T] * src[T][i])));
    int16_t v = kNegate ? static_cast<int16_t>(offset - sum) : static_cast<int16_t>(sum + offset);
    v = v < 0 ? int16_t{0} : v;
    out[i] = static_cast<uint8_t>(v > 255 ? int16_t{255} : v);
  }
}

using RunFn = void (*)(const uint8_t* const*, const int16_t*, size_t, int16_t, uint8_t*);

#if defined(__GNUC__) && !defined(__clang__)
#define PICODEX_VECTORISE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define PICODEX_VECTORISE
#endif

template <int kTaps, bool kNegate>
PICODEX_VECTORISE void RunPortable(const uint8_t* const* s, const int16_t* w, size_t n, int16_t o,
                                   uint8_t* out) {
  Body<kNegate>(s, w, n, o, out, std::make_index_sequence<size_t(kTaps)>());
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PICODEX_HAVE_AVX2_RUN 1
// Body has to be inlined here, since the target attribute covers only this function's own code.
// Runs picks this version only after CpuHasAvx2 has said yes.
template <int kTaps, bool kNegate>
PICODEX_VECTORISE __attribute__((target("avx2"))) void RunAvx2(const uint8_t* const* s,
                                                               const int16_t* w, size_t n,
                                                               int16_t o, uint8_t* out) {
  Body<kNegate>(s, w, n, o, out, std::make_index_sequence<size_t(kTaps)>());
}
#endif

// Table rows: tap count 1..kMaxFusedTaps; columns: add, negate.
using Table = std::array<std::array<RunFn, 2>, kMaxFusedTaps>;

// Expands I = 0..8 into the rows for 1..9 taps, so row 2 holds the three-tap pair.
template <template <int, bool> class Pick, size_t... I>
constexpr Table MakeTable(std::index_sequence<I...>) {
  return Table{{{Pick<int(I) + 1, false>::fn, Pick<int(I) + 1, true>::fn}...}};
}

template <int kTaps, bool kNegate>
struct PickPortable {
  static constexpr RunFn fn = &RunPortable<kTaps, kNegate>;
};
#ifdef PICODEX_HAVE_AVX2_RUN
template <int kTaps, bool kNegate>
struct PickAvx2 {
  static constexpr RunFn fn = &RunAvx2<kTaps, kNegate>;
};
#endif

const Table& Runs() {
  static const Table table = [] {
#ifdef PICODEX_HAVE_AVX2_RUN
    if (CpuHasAvx2()) return MakeTable<PickAvx2>(std::make_index_sequence<kMaxFusedTaps>());
#endif
    return MakeTable<PickPortable>(std::make_index_sequence<kMaxFusedTaps>());
  }();
  return table;
}

}  // namespace

bool ConvolveRun16(const uint8_t* const* sources, const int16_t* weights, int taps, size_t n,
                   bool negate, int16_t offset, uint8_t* out) {
  // Checked before the lookup, because a tap count of 0 would turn into a huge index after the
  // subtraction.
  if (taps < 1 || taps > kMaxFusedTaps) return false;
  Runs()[size_t(taps) - 1][negate ? 1 : 0](sources, weights, n, offset, out);
  return true;
}

}  // namespace picodex::kit::detail
