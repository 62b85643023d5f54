// Pixel work spread over the processor's cores in bands of rows (or strips, or any
// run of independent items). Each band writes only its own part of the result, so
// the outcome is the same byte for byte whatever the number of threads.
#ifndef PICODEX_PLATFORM_KIT_PARALLEL_H_
#define PICODEX_PLATFORM_KIT_PARALLEL_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace picodex::kit {

// The environment variable that sets the threads of one process ("1": everything on
// the caller's thread). Unset, the kit uses every processor it may run on; a batch of
// worker processes sets it so that workers times threads stays within them.
inline constexpr char kThreadLimitVariable[] = "PICODEX_THREADS";

// PICODEX_THREADS when it holds a positive number (at most 64), otherwise the
// processors this process may run on; at least 1. Read on every call, so that a
// forked worker can change it.
unsigned ThreadLimit();

struct Band {
  uint32_t begin = 0, end = 0;  // items [begin, end)
  uint32_t index = 0;           // position among the bands of one plan
};

// Rows of `width` pixels that make a band worth a thread of its own: about a quarter
// of a million pixels, below which starting the thread costs more than it saves.
constexpr uint32_t MinRowsPerBand(uint32_t width) {
  return width >= (1u << 18) ? 1u : (1u << 18) / (width == 0 ? 1u : width);
}

// Splits [0, count) into at most ThreadLimit() contiguous bands of at least
// `min_per_band` items each (one band when the work is small).
std::vector<Band> PlanBands(uint32_t count, uint32_t min_per_band);

// Runs `work` once per band, the first band on the caller's thread and the others on
// threads of their own, and returns when all are done. An exception thrown by a band
// is thrown again here after every band has finished. When no thread can be started
// the bands run one after another on the caller's thread.
void RunBands(std::span<const Band> bands, const std::function<void(const Band&)>& work);

inline void ForEachBand(uint32_t count, uint32_t min_per_band,
                        const std::function<void(const Band&)>& work) {
  const std::vector<Band> bands = PlanBands(count, min_per_band);
  RunBands(bands, work);
}

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PARALLEL_H_
