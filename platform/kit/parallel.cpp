#include "platform/kit/parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/win/system_info.h"

namespace picodex::kit {
namespace {

// More threads than this gain nothing on memory-bound pixel loops and only cost
// stacks; it also bounds what a stray PICODEX_THREADS value can ask for.
constexpr unsigned kMaxThreads = 64;

// The positive number in PICODEX_THREADS, or 0 when it is unset or not one.
unsigned ThreadLimitFromEnvironment() {
  const char* text = std::getenv(kThreadLimitVariable);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1) return 0;
  return static_cast<unsigned>(std::min<long>(value, kMaxThreads));
}

}  // namespace

unsigned ThreadLimit() {
  if (const unsigned wanted = ThreadLimitFromEnvironment(); wanted > 0) return wanted;
  return std::clamp(win::ProcessorsAvailable(), 1u, kMaxThreads);
}

std::vector<Band> PlanBands(uint32_t count, uint32_t min_per_band) {
  if (count == 0) return {};
  const uint32_t by_size = std::max<uint32_t>(1, count / std::max<uint32_t>(1, min_per_band));
  const uint32_t n = std::min<uint32_t>(ThreadLimit(), by_size);
  std::vector<Band> bands(n);
  for (uint32_t i = 0; i < n; ++i) {
    bands[i].begin = static_cast<uint32_t>(uint64_t(count) * i / n);
    bands[i].end = static_cast<uint32_t>(uint64_t(count) * (i + 1) / n);
    bands[i].index = i;
  }
  return bands;
}

void RunBands(std::span<const Band> bands, const std::function<void(const Band&)>& work) {
  if (bands.empty()) return;
  std::vector<std::exception_ptr> failures(bands.size());
  auto run = [&](size_t i) {
    try {
      work(bands[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t started = 1;  // band 0 is the caller's
  try {
    threads.reserve(bands.size() - 1);
    for (; started < bands.size(); ++started) threads.emplace_back(run, started);
  } catch (const std::exception&) {
    // No more threads to be had: the caller runs what was not handed out.
  }
  run(0);
  for (size_t i = started; i < bands.size(); ++i) run(i);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace picodex::kit
