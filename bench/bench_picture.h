// The benchmarks' test picture: photograph-like content generated in code, the same
// on every machine.
#ifndef PICODEX_BENCH_BENCH_PICTURE_H_
#define PICODEX_BENCH_BENCH_PICTURE_H_

#include <cstdint>

#include "platform/kit/image.h"

namespace picodex::bench {

constexpr uint32_t kPhotoWidth = 6000;
constexpr uint32_t kPhotoHeight = 4000;

// Smooth colour gradients and low-frequency shapes with +-3 of sensor-like noise on
// every sample: compresses like a photograph, unlike flat synthetic patterns.
kit::Image MakePhotograph(uint32_t width = kPhotoWidth, uint32_t height = kPhotoHeight);

}  // namespace picodex::bench

#endif  // PICODEX_BENCH_BENCH_PICTURE_H_
