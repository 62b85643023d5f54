#include "platform/win/gdi.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

namespace picodex::win {

struct Bitmap {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride_bytes = 0;
  RowOrder order = RowOrder::kBottomUp;
  DeviceContext* selected_into = nullptr;
  uint32_t placeholder_pixel = 0;  // storage of a context's 1x1 stock bitmap

  // Start of picture row y (0 = top) in the buffer.
  uint8_t* RowStart(int32_t y) const {
    const int32_t buffer_row = order == RowOrder::kBottomUp ? height - 1 - y : y;
    return bits + static_cast<ptrdiff_t>(buffer_row) * stride_bytes;
  }
};

struct DeviceContext {
  Bitmap stock;
  Bitmap* selected = nullptr;
  int stretch_mode = BLACKONWHITE;
};

namespace {

// Live handles, so a stale or foreign handle is refused instead of followed.
struct Registry {
  std::mutex mutex;
  std::unordered_set<const void*> bitmaps;
  std::unordered_set<const void*> contexts;
};

}  // namespace
}  // namespace picodex::win

// This module's table of live handles. A program exports it (cmake/host.dynamic)
// so that every module of the process shares the program's table.
extern "C" __attribute__((visibility("default"))) void* PicodexGdiHandles() {
  static auto* registry = new picodex::win::Registry;  // never destroyed: handles may outlive statics
  return registry;
}

namespace picodex::win {
namespace {

// Drawing handles belong to the process, as the platform's are: the host draws its
// images' bitmaps and the plug-in, which carries its own copy of this layer,
// selects the same handles to scale them. Every copy therefore uses the table of
// the program when it exports one, else its own.
Registry& Handles() {
  static Registry* registry = [] {
    using HandlesFn = void* (*)();
    auto program = reinterpret_cast<HandlesFn>(dlsym(RTLD_DEFAULT, "PicodexGdiHandles"));
    return static_cast<Registry*>(program ? program() : PicodexGdiHandles());
  }();
  return *registry;
}

bool IsBitmap(const void* p) {
  std::lock_guard lock(Handles().mutex);
  return p && Handles().bitmaps.count(p) != 0;
}

bool IsContext(const void* p) {
  std::lock_guard lock(Handles().mutex);
  return p && Handles().contexts.count(p) != 0;
}

// Source coordinate for destination offset `d` of `dst_extent` (nearest by
// truncation: the deletion rule of COLORONCOLOR).
int64_t MapCoordinate(int64_t d, int64_t dst_extent, int64_t src_extent) {
  return d * src_extent / dst_extent;
}

}  // namespace

HBITMAP CreateBitmapOverBuffer(uint8_t* bits, int32_t width, int32_t height, int32_t stride_bytes,
                               RowOrder order) {
  if (!bits || width <= 0 || height <= 0 || stride_bytes / 4 < width) return nullptr;
  auto* b = new (std::nothrow) Bitmap{bits, width, height, stride_bytes, order};
  if (!b) return nullptr;
  std::lock_guard lock(Handles().mutex);
  Handles().bitmaps.insert(b);
  return b;
}

bool DeleteObject(HGDIOBJ object) {
  if (!IsBitmap(object)) return false;
  auto* b = static_cast<Bitmap*>(object);
  if (b->selected_into) return false;
  {
    std::lock_guard lock(Handles().mutex);
    Handles().bitmaps.erase(b);
  }
  delete b;
  return true;
}

HDC CreateCompatibleDC(HDC /*reference*/) {
  auto* dc = new (std::nothrow) DeviceContext;
  if (!dc) return nullptr;
  dc->stock.bits = reinterpret_cast<uint8_t*>(&dc->stock.placeholder_pixel);
  dc->stock.width = dc->stock.height = 1;
  dc->stock.stride_bytes = 4;
  dc->stock.selected_into = dc;
  dc->selected = &dc->stock;
  std::lock_guard lock(Handles().mutex);
  Handles().contexts.insert(dc);
  Handles().bitmaps.insert(&dc->stock);
  return dc;
}

bool DeleteDC(HDC dc) {
  if (!IsContext(dc)) return false;
  if (dc->selected && dc->selected != &dc->stock) dc->selected->selected_into = nullptr;
  {
    std::lock_guard lock(Handles().mutex);
    Handles().contexts.erase(dc);
    Handles().bitmaps.erase(&dc->stock);
  }
  delete dc;
  return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!IsContext(dc) || !IsBitmap(object)) return nullptr;
  auto* b = static_cast<Bitmap*>(object);
  if (b->selected_into && b->selected_into != dc) return nullptr;
  Bitmap* previous = dc->selected;
  previous->selected_into = nullptr;
  b->selected_into = dc;
  dc->selected = b;
  return previous;
}

int SetStretchBltMode(HDC dc, int mode) {
  if (!IsContext(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int previous = dc->stretch_mode;
  dc->stretch_mode = mode;
  return previous;
}

int GetStretchBltMode(HDC dc) { return IsContext(dc) ? dc->stretch_mode : 0; }

bool StretchBlt(HDC dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, HDC src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (!IsContext(dst) || !IsContext(src) || rop != SRCCOPY) return false;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  const Bitmap& to = *dst->selected;
  const Bitmap& from = *src->selected;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t ty = dy + y;
    const int64_t fy = sy + MapCoordinate(y, dh, sh);
    if (ty < 0 || ty >= to.height || fy < 0 || fy >= from.height) continue;
    uint8_t* out = to.RowStart(static_cast<int32_t>(ty));
    const uint8_t* in = from.RowStart(static_cast<int32_t>(fy));
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t tx = dx + x;
      const int64_t fx = sx + MapCoordinate(x, dw, sw);
      if (tx < 0 || tx >= to.width || fx < 0 || fx >= from.width) continue;
      std::memcpy(out + 4 * tx, in + 4 * fx, 4);
    }
  }
  return true;
}

}  // namespace picodex::win
