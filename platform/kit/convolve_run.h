// The inner loop of the kit's convolution for kernels whose sums stay within 16 bits:
// all taps of one output run in a single pass, in the widest vectors the processor
// has.
#ifndef PICODEX_PLATFORM_KIT_CONVOLVE_RUN_H_
#define PICODEX_PLATFORM_KIT_CONVOLVE_RUN_H_

#include <cstddef>
#include <cstdint>

namespace picodex::kit::detail {

// The most taps (non-zero weights) ConvolveRun16 takes in one pass.
inline constexpr int kMaxFusedTaps = 9;

// out[i] = clamp(S + offset) or clamp(offset - S) with `negate`, where
// S = sum of weights[t] * sources[t][i] over the taps, for i < n; clamped to 0..255.
// Every partial sum must fit 16 bits. Returns false, writing nothing, when `taps` is
// outside 1..kMaxFusedTaps.
bool ConvolveRun16(const uint8_t* const* sources, const int16_t* weights, int taps, size_t n,
                   bool negate, int16_t offset, uint8_t* out);

}  // namespace picodex::kit::detail

#endif  // PICODEX_PLATFORM_KIT_CONVOLVE_RUN_H_
