// Bitmaps and memory device contexts over caller-owned 32-bit pixel buffers, and the
// stretch copy between them. Enough of the platform's drawing model for the plug-in
// to scale a host image through its bitmap handle.
//
// Coordinates are picture coordinates: (0, 0) is the top-left pixel. A bitmap knows
// how its buffer stores rows: bottom-up (buffer row 0 is the bottom row of the
// picture, like a device-independent bitmap and the host's images) or top-down.
#ifndef PICODEX_PLATFORM_WIN_GDI_H_
#define PICODEX_PLATFORM_WIN_GDI_H_

#include <cstdint>

#include "picodex/types.h"

namespace picodex::win {

using picodex::HBITMAP;
using HGDIOBJ = void*;
struct DeviceContext;
using HDC = DeviceContext*;

enum class RowOrder { kBottomUp, kTopDown };

// Stretch modes.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
// Raster operation: copy the source.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// A bitmap object describing `bits` (32 bits per pixel, `stride_bytes` per buffer
// row). The buffer is not copied and must outlive the bitmap. Null when the
// arguments cannot describe a buffer (non-positive size, stride below 4 * width).
HBITMAP CreateBitmapOverBuffer(uint8_t* bits, int32_t width, int32_t height, int32_t stride_bytes,
                               RowOrder order);

// Deletes a bitmap; fails while it is selected into a device context, or for a
// handle that is not a live bitmap.
bool DeleteObject(HGDIOBJ object);

// A memory device context; `reference` is ignored (every context is compatible with
// every other). It starts with a 1x1 placeholder bitmap selected, as on the platform.
HDC CreateCompatibleDC(HDC reference);
bool DeleteDC(HDC dc);

// Selects a bitmap into `dc` and returns the one it replaces (null on failure: a
// dead handle, or a bitmap already selected into another context).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Sets the stretch mode and returns the previous one (0 on failure).
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// Copies the source rectangle onto the destination rectangle, scaling. Under
// COLORONCOLOR (and every mode here) rows and columns are dropped or repeated,
// never blended: destination pixel x takes source column sx + floor(x * sw / dw).
// Pixels outside either bitmap are left alone. Only SRCCOPY is supported.
bool StretchBlt(HDC dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, HDC src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop);

// RAII owners.
class UniqueDc {
 public:
  explicit UniqueDc(HDC dc) : dc_(dc) {}
  UniqueDc(const UniqueDc&) = delete;
  UniqueDc& operator=(const UniqueDc&) = delete;
  ~UniqueDc() {
    if (dc_) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class UniqueBitmap {
 public:
  UniqueBitmap() = default;
  explicit UniqueBitmap(HBITMAP b) : bitmap_(b) {}
  UniqueBitmap(const UniqueBitmap&) = delete;
  UniqueBitmap& operator=(const UniqueBitmap&) = delete;
  UniqueBitmap(UniqueBitmap&& o) noexcept : bitmap_(o.bitmap_) { o.bitmap_ = nullptr; }
  UniqueBitmap& operator=(UniqueBitmap&& o) noexcept {
    if (this != &o) {
      Reset();
      bitmap_ = o.bitmap_;
      o.bitmap_ = nullptr;
    }
    return *this;
  }
  ~UniqueBitmap() { Reset(); }
  void Reset(HBITMAP b = nullptr) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = b;
  }
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_ = nullptr;
};

// Puts a context's previous bitmap back when a drawing step ends.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;
  ~ScopedSelect() {
    if (previous_) SelectObject(dc_, previous_);
  }
  bool ok() const { return previous_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_GDI_H_
