// Splitting work into bands of rows and running them on threads.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kit/page_prefaulter.h"
#include "platform/kit/parallel.h"
#include "platform/win/memory.h"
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

// Fresh memory as a host's picture buffer starts: no page present until written.
class FreshMapping {
 public:
  explicit FreshMapping(size_t bytes) : bytes_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~FreshMapping() {
    if (data_) munmap(data_, bytes_);
  }
  FreshMapping(const FreshMapping&) = delete;
  FreshMapping& operator=(const FreshMapping&) = delete;
  uint8_t* data() const { return data_; }
  // Whether page `index` is present.
  bool Present(size_t index) const {
    unsigned char state = 0;
    return mincore(data_ + index * win::PageSize(), win::PageSize(), &state) == 0 && (state & 1);
  }

 private:
  uint8_t* data_;
  size_t bytes_;
};

// Every whole page of the range is made present in either order, what was written
// before or is written meanwhile stays (a writer that reports where it is, as a
// decoder does, has the rest made ahead of it), and the pages at ragged ends are left
// alone.
TEST(PagePrefaulter, MakesPagesPresentAndKeepsEveryByte) {
  const size_t page = win::PageSize();
  const size_t pages = (size_t{6} << 20) / page;  // above the size worth a thread
  {
    FreshMapping probe(page);
    ASSERT_NE(probe.data(), nullptr);
    if (!win::PopulatePages(probe.data(), page)) GTEST_SKIP() << "the system provides pages only when touched";
  }
  const ScopedThreadCount threads("2");
  for (const auto order : {PagePrefaulter::Order::kAscending, PagePrefaulter::Order::kDescending}) {
    SCOPED_TRACE(order == PagePrefaulter::Order::kAscending ? "ascending" : "descending");
    FreshMapping buffer(pages * page);
    ASSERT_NE(buffer.data(), nullptr);
    auto mark = [&](size_t index) { return static_cast<uint8_t>(index * 7 + 1); };
    const bool ascending = order == PagePrefaulter::Order::kAscending;
    // The k-th page in the writer's order, and whether the writer comes to it.
    auto nth = [&](size_t k) { return ascending ? k : pages - 1 - k; };
    auto writes = [&](size_t i) { return (ascending ? i : pages - 1 - i) < pages / 2; };
    for (size_t i = 0; i < pages; i += 5) buffer.data()[i * page + 3] = mark(i);  // written before
    {
      PagePrefaulter prefaulter;
      // Ragged ends: the first and last pages hold other data than the range's.
      prefaulter.Start(buffer.data() + 100, buffer.data() + pages * page - 100, order);
      // Meanwhile a writer goes through the first half, saying where it is.
      for (size_t k = 1; k < pages / 2; ++k) {
        buffer.data()[nth(k) * page + 9] = mark(nth(k));
        prefaulter.WriterAt((k + 1) * page - 100);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (size_t i = 1; i + 1 < pages;) {
        if (buffer.Present(i)) {
          ++i;
        } else {
          ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "page " << i << " never came";
          std::this_thread::yield();
        }
      }
    }
    for (size_t i = 0; i < pages; ++i) {
      for (size_t at : {size_t{3}, size_t{9}, page - 1}) {
        const bool written = (at == 3 && i % 5 == 0) || (at == 9 && writes(i) && i != nth(0));
        ASSERT_EQ(buffer.data()[i * page + at], written ? mark(i) : 0) << "page " << i << ", byte " << at;
      }
    }
  }
}

// With one thread allowed, or a buffer too small for a thread, nothing is started.
TEST(PagePrefaulter, OneThreadOrASmallBufferStartsNothing) {
  const size_t page = win::PageSize();
  const struct {
    const char* threads;
    size_t bytes;
  } cases[] = {{"1", size_t{6} << 20}, {"2", size_t{1} << 20}};
  for (const auto& c : cases) {
    const ScopedThreadCount threads(c.threads);
    FreshMapping buffer(c.bytes);
    ASSERT_NE(buffer.data(), nullptr);
    {
      PagePrefaulter prefaulter;
      prefaulter.Start(buffer.data(), buffer.data() + c.bytes, PagePrefaulter::Order::kAscending);
    }
    for (size_t i = 0; i < c.bytes / page; ++i) ASSERT_FALSE(buffer.Present(i)) << c.threads << ", page " << i;
  }
}

}  // namespace
}  // namespace picodex::kit
