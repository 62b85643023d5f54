// Picture buffers that start out zeroed without being written twice.
//
// A std::vector<uint8_t> of n zero bytes is first faulted in and zeroed by the
// kernel, then zeroed again by the vector. For a 24 MP picture that second pass and
// the page faults it sets off were a tenth of a whole conversion. ZeroedBuffer takes
// its memory from calloc, which hands out fresh mappings untouched (the kernel's zero
// pages), and its elements are default-initialised, so nothing writes them until the
// pixels do. A buffer is made at its full size and never shrunk and grown again
// (which would hand back old bytes), so every byte reads zero until written, as a
// value-initialised vector's would.
#ifndef PICODEX_PLATFORM_ZEROED_BUFFER_H_
#define PICODEX_PLATFORM_ZEROED_BUFFER_H_

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace picodex {

template <typename T>
struct ZeroingAllocator {
  using value_type = T;

  ZeroingAllocator() = default;
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }

  // Default-initialisation: the bytes calloc returned are already zero.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator&) { return true; }
};

using ZeroedBuffer = std::vector<uint8_t, ZeroingAllocator<uint8_t>>;

// Backs a buffer of at least two huge pages with transparent huge pages, where the
// system grants them on request: a 72 MB picture then costs a few dozen page faults
// instead of 18,000. Call it before the first write; it changes no content.
// Where there is no such advice (Windows grants large pages only to privileged
// processes that ask when allocating), it does nothing.
inline void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// `bytes` zero bytes in a new buffer, advised for huge pages before anything touches
// them. Throws std::bad_alloc when the memory is not there.
inline ZeroedBuffer MakeZeroedBuffer(size_t bytes) {
  ZeroedBuffer buffer;
  buffer.reserve(bytes);
  AdviseHugePages(buffer.data(), buffer.capacity());
  buffer.resize(bytes);  // default-initialised: still untouched
  return buffer;
}

}  // namespace picodex

#endif  // PICODEX_PLATFORM_ZEROED_BUFFER_H_
