// Bitmaps, memory device contexts and the stretch copy on Windows: the platform's
// GDI. Bitmap handles are real GDI bitmaps, so a host's own bitmaps work as they
// are; a bitmap made over a caller's pixel buffer is a device-independent bitmap
// of the same size and row order whose pixels follow the buffer: they are copied
// in when the bitmap is selected or drawn from, and out after it is drawn on.
//
// The stretch copy is the platform's: under COLORONCOLOR it drops or repeats rows
// and columns as every platform does, but which ones it picks may differ from the
// rule of our own drawing (floor(x * sw / dw)) by one where the ratio rounds.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/win/gdi.h"
#include "platform/win/windows/win32.h"

namespace picodex::win {

struct DeviceContext {
  ::HDC real = nullptr;
};

namespace {

struct Binding {
  uint8_t* bits = nullptr;
  int32_t width = 0, height = 0, stride_bytes = 0;
  uint8_t* dib_bits = nullptr;  // rows of width * 4 bytes, in the buffer's row order
};

// Live contexts and buffer bindings, shared by every module of the process: the
// host makes its images' bitmaps and the plug-in, which carries its own copy of
// this layer, selects the same handles to scale them.
struct Registry {
  std::mutex mutex;
  std::unordered_set<const void*> contexts;
  std::unordered_map<::HBITMAP, Binding> bindings;
  // Which bitmap each of our contexts holds: a selected bitmap is never deleted,
  // whether or not the platform would defer the deletion instead of refusing it.
  std::unordered_map<const void*, ::HGDIOBJ> selected;
};

Registry& Handles() {
  static Registry* registry = [] {
    // A named mapping private to this process holds the address of the table of
    // the module that came first.
    wchar_t name[64];
    ::wsprintfW(name, L"Local\\PicodexGdiHandles-%lu", ::GetCurrentProcessId());
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(void*), name);
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    auto* slot = mapping ? static_cast<Registry**>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(void*)))
                         : nullptr;
    if (!slot) return new Registry;  // never destroyed: handles may outlive statics
    if (existed && *slot) return *slot;
    *slot = new Registry;
    return *slot;  // the mapping stays open for the life of the process
  }();
  return *registry;
}

bool IsContext(const void* p) {
  std::lock_guard lock(Handles().mutex);
  return p && Handles().contexts.count(p) != 0;
}

Binding* BindingOf(::HBITMAP bitmap) {
  std::lock_guard lock(Handles().mutex);
  auto it = Handles().bindings.find(bitmap);
  return it == Handles().bindings.end() ? nullptr : &it->second;
}

void CopyIn(const Binding& b) {
  const size_t row = static_cast<size_t>(b.width) * 4;
  for (int32_t y = 0; y < b.height; ++y) {
    std::memcpy(b.dib_bits + row * static_cast<size_t>(y), b.bits + static_cast<ptrdiff_t>(y) * b.stride_bytes, row);
  }
}

void CopyOut(const Binding& b) {
  ::GdiFlush();
  const size_t row = static_cast<size_t>(b.width) * 4;
  for (int32_t y = 0; y < b.height; ++y) {
    std::memcpy(b.bits + static_cast<ptrdiff_t>(y) * b.stride_bytes, b.dib_bits + row * static_cast<size_t>(y), row);
  }
}

::HBITMAP SelectedBitmap(HDC dc) { return static_cast<::HBITMAP>(::GetCurrentObject(dc->real, OBJ_BITMAP)); }

}  // namespace

HBITMAP CreateBitmapOverBuffer(uint8_t* bits, int32_t width, int32_t height, int32_t stride_bytes, RowOrder order) {
  if (!bits || width <= 0 || height <= 0 || stride_bytes / 4 < width) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = order == RowOrder::kBottomUp ? height : -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* dib_bits = nullptr;
  ::HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &dib_bits, nullptr, 0);
  if (!bitmap || !dib_bits) {
    if (bitmap) ::DeleteObject(bitmap);
    return nullptr;
  }
  Binding binding{bits, width, height, stride_bytes, static_cast<uint8_t*>(dib_bits)};
  CopyIn(binding);
  std::lock_guard lock(Handles().mutex);
  Handles().bindings[bitmap] = binding;
  return bitmap;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object) return false;
  std::lock_guard lock(Handles().mutex);
  for (const auto& [dc, held] : Handles().selected) {
    if (held == object) return false;
  }
  if (!::DeleteObject(static_cast<::HGDIOBJ>(object))) return false;
  Handles().bindings.erase(static_cast<::HBITMAP>(object));
  return true;
}

HDC CreateCompatibleDC(HDC /*reference*/) {
  ::HDC real = ::CreateCompatibleDC(nullptr);
  if (!real) return nullptr;
  auto* dc = new (std::nothrow) DeviceContext{real};
  if (!dc) {
    ::DeleteDC(real);
    return nullptr;
  }
  ::SetStretchBltMode(real, BLACKONWHITE);
  std::lock_guard lock(Handles().mutex);
  Handles().contexts.insert(dc);
  return dc;
}

bool DeleteDC(HDC dc) {
  if (!IsContext(dc)) return false;
  {
    std::lock_guard lock(Handles().mutex);
    Handles().contexts.erase(dc);
    Handles().selected.erase(dc);
  }
  ::DeleteDC(dc->real);
  delete dc;
  return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!IsContext(dc) || !object || ::GetObjectType(static_cast<::HGDIOBJ>(object)) != OBJ_BITMAP) return nullptr;
  if (const Binding* b = BindingOf(static_cast<::HBITMAP>(object))) CopyIn(*b);
  ::HGDIOBJ previous = ::SelectObject(dc->real, static_cast<::HGDIOBJ>(object));
  if (previous) {
    std::lock_guard lock(Handles().mutex);
    Handles().selected[dc] = static_cast<::HGDIOBJ>(object);
  }
  return previous;
}

int SetStretchBltMode(HDC dc, int mode) {
  if (!IsContext(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return ::SetStretchBltMode(dc->real, mode);
}

int GetStretchBltMode(HDC dc) { return IsContext(dc) ? ::GetStretchBltMode(dc->real) : 0; }

bool StretchBlt(HDC dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, HDC src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh, uint32_t rop) {
  if (!IsContext(dst) || !IsContext(src) || rop != SRCCOPY) return false;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  // The buffers may have changed since the bitmaps were selected.
  const Binding* from = BindingOf(SelectedBitmap(src));
  const Binding* to = BindingOf(SelectedBitmap(dst));
  if (from) CopyIn(*from);
  if (to && to != from) CopyIn(*to);
  const bool ok = ::StretchBlt(dst->real, dx, dy, dw, dh, src->real, sx, sy, sw, sh, rop) != FALSE;
  if (to) CopyOut(*to);
  return ok;
}

}  // namespace picodex::win
