// Pages of a caller's fresh buffer made present on a second processor while a decoder
// fills the buffer on the first. Untouched memory is only provided at its first
// write, page by page, with the writer stopped while the kernel clears each page: for
// a 24-megapixel picture in 32-bit pixels that is 23 000 stops and a fifth of the
// decoding time, which a thread of its own can take off the decoder's way.
#ifndef PICODEX_PLATFORM_KIT_PAGE_PREFAULTER_H_
#define PICODEX_PLATFORM_KIT_PAGE_PREFAULTER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace picodex::kit {

class PagePrefaulter {
 public:
  // The order in which the writer first goes through the buffer.
  enum class Order { kAscending, kDescending };

  PagePrefaulter() = default;
  ~PagePrefaulter() { Stop(); }
  PagePrefaulter(const PagePrefaulter&) = delete;
  PagePrefaulter& operator=(const PagePrefaulter&) = delete;

  // Starts making the pages of [begin, end) present, in the writer's order, from where
  // it starts. The content of the buffer is never changed, so the writer need not
  // wait for anything. Does nothing when the thread limit is 1 (kit::ThreadLimit), for
  // a buffer too small to be worth a thread, or when no thread can be started.
  void Start(uint8_t* begin, uint8_t* end, Order order);

  // The writer has come `bytes` into the range, in its order. When it has caught up
  // (the machine is busy, and clearing pages slow), the thread goes on ahead of it
  // rather than behind it, where the pages are there already.
  void WriterAt(size_t bytes) { writer_at_.store(bytes, std::memory_order_relaxed); }

  // Returns once the thread has ended (it stops at its next piece).
  void Stop();

 private:
  void Run(uint8_t* begin, uint8_t* end, Order order);

  std::atomic<bool> stop_{false};
  std::atomic<size_t> writer_at_{0};
  std::thread thread_;
};

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_PAGE_PREFAULTER_H_
