// Splitting work into bands of rows and running them on threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kit/parallel.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::ScopedThreadCount;

TEST(ThreadLimit, ComesFromTheEnvironmentOrTheProcessors) {
  const struct {
    const char* value;
    unsigned expected;  // 0: the processors available
  } cases[] = {{nullptr, 0}, {"", 0}, {"3", 3}, {"1", 1}, {"0", 0}, {"-2", 0},
               {"2x", 0},    {"100000", 64}};
  ScopedThreadCount none(nullptr);
  const unsigned processors = ThreadLimit();
  EXPECT_GE(processors, 1u);
  for (const auto& c : cases) {
    const ScopedThreadCount threads(c.value);
    EXPECT_EQ(ThreadLimit(), c.expected == 0 ? processors : c.expected) << (c.value ? c.value : "unset");
  }
}

TEST(PlanBands, CoversEveryItemOnceInAtMostOneBandPerThread) {
  const ScopedThreadCount threads("4");
  const struct {
    uint32_t count, min_per_band;
    size_t bands;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {10, 1, 4}, {10, 3, 3}, {10, 20, 1}, {4001, 1000, 4}, {7, 0, 4}};
  for (const auto& c : cases) {
    const std::vector<Band> bands = PlanBands(c.count, c.min_per_band);
    ASSERT_EQ(bands.size(), c.bands) << c.count << "/" << c.min_per_band;
    uint32_t next = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].index, i);
      EXPECT_EQ(bands[i].begin, next);
      EXPECT_GT(bands[i].end, bands[i].begin);
      next = bands[i].end;
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(RunBands, RunsEachBandOnceWithTheFirstOnTheCallersThread) {
  const ScopedThreadCount threads("3");
  const std::vector<Band> bands = PlanBands(90, 1);
  ASSERT_EQ(bands.size(), 3u);
  std::vector<std::atomic<int>> runs(bands.size());
  std::thread::id first_band_thread;
  RunBands(bands, [&](const Band& band) {
    ++runs[band.index];
    if (band.index == 0) first_band_thread = std::this_thread::get_id();
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(first_band_thread, std::this_thread::get_id());
}

TEST(RunBands, PassesAnExceptionOnOnlyAfterEveryBandFinished) {
  const ScopedThreadCount threads("3");
  const std::vector<Band> bands = PlanBands(3, 1);
  std::atomic<int> finished{0};
  EXPECT_THROW(RunBands(bands,
                        [&](const Band& band) {
                          if (band.index == 1) throw std::runtime_error("band failed");
                          ++finished;
                        }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
}  // namespace picodex::kit
