#include "platform/kit/page_prefaulter.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "platform/kit/parallel.h"
#include "platform/win/memory.h"

namespace picodex::kit {
namespace {

// Pieces small enough that the writer, if it ever catches up, waits little for the
// piece it runs into, and large enough that the calls cost nothing next to the work.
constexpr size_t kPieceBytes = size_t{1} << 20;
// Below this a thread costs more than the page faults it saves.
constexpr size_t kMinBytes = size_t{4} << 20;

}  // namespace

void PagePrefaulter::Start(uint8_t* begin, uint8_t* end, Order order) {
  Stop();
  if (begin == nullptr || end <= begin || size_t(end - begin) < kMinBytes || ThreadLimit() < 2) return;
  stop_.store(false);
  writer_at_.store(0);
  try {
    thread_ = std::thread([this, begin, end, order] { Run(begin, end, order); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer meets the pages itself.
  }
}

void PagePrefaulter::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void PagePrefaulter::Run(uint8_t* begin, uint8_t* end, Order order) {
  // Pieces of whole pages, so that no page is left out between two.
  const uintptr_t page = win::PageSize();
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (last <= first) return;
  // The bytes of the range before the first whole page, in the writer's order.
  const size_t skipped = order == Order::kAscending ? first - reinterpret_cast<uintptr_t>(begin)
                                                    : reinterpret_cast<uintptr_t>(end) - last;
  begin = reinterpret_cast<uint8_t*>(first);
  end = reinterpret_cast<uint8_t*>(last);
  const size_t total = size_t(end - begin);
  for (size_t done = 0; done < total && !stop_.load(std::memory_order_relaxed);) {
    // Ahead of the writer, not behind it where it made the pages present itself.
    const size_t writer = writer_at_.load(std::memory_order_relaxed);
    if (writer > done + skipped) done = std::min(total, (writer - skipped + page - 1) & ~(page - 1));
    if (done >= total) break;
    const size_t n = std::min(kPieceBytes, total - done);
    uint8_t* piece = order == Order::kAscending ? begin + done : end - done - n;
    // A system that cannot do it for one piece cannot for the others either.
    if (!win::PopulatePages(piece, n)) return;
    done += n;
  }
}

}  // namespace picodex::kit
