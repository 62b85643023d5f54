// Pictures of windows on Windows: a window on the screen is painted and copied from
// its device context, frame and caption included, as the platform shows it; a
// hidden one is printed (WM_PRINT) window by window into a device-independent
// bitmap. The picture is written as a PNG file.
//
// Problems a person would see are noted as on every platform: text that does not
// fit its control ("clipped"), measured with the control's own font.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/win/file_replacement.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win {
using namespace ui_internal;
namespace {

// Children are printed after their parent and in reverse window order, so the
// first child ends on top, as the platform shows them.
void PrintChildren(::HWND parent, HDC dc, ::POINT parent_client_origin) {
  std::vector<::HWND> children;
  for (::HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    ::HWND child = *it;
    if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    ::RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<::POINT*>(&r), 2);
    const ::POINT origin{parent_client_origin.x + r.left, parent_client_origin.y + r.top};
    const int saved = ::SaveDC(dc);
    ::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    ::IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
    ::SendMessageW(child, WM_PRINT, reinterpret_cast<::WPARAM>(dc), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
    ::RestoreDC(dc, saved);
    // Where the child's client area starts inside its window rectangle.
    ::POINT client{0, 0};
    ::ClientToScreen(child, &client);
    ::RECT outer;
    ::GetWindowRect(child, &outer);
    PrintChildren(child, dc, {origin.x + client.x - outer.left, origin.y + client.y - outer.top});
  }
}

// Text wider or taller than the control that shows it.
void CollectClipped(::HWND hwnd, HDC dc, std::vector<RenderProblem>& problems) {
  for (::HWND c = ::GetWindow(hwnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    CollectClipped(c, dc, problems);
    if (!(::GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    const HWND ours = w32::Ours(c);
    const uint32_t style = StyleOf(ours);
    const bool is_static = HasClass(ours, kStaticClass) && (style & SS_TYPEMASK) <= SS_RIGHT;
    const bool is_button = HasClass(ours, kButtonClass) && !IsGroupBox(ours) && ButtonKind(ours) != BS_OWNERDRAW;
    if (!is_static && !is_button) continue;
    const std::u16string text = GetWindowText(ours);
    if (text.empty()) continue;
    ::RECT client;
    ::GetClientRect(c, &client);
    int width = client.right - client.left;
    if (is_button && !IsPushButton(ours)) width -= ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
    if (is_button && IsPushButton(ours)) width -= 4;
    const bool multiline = is_static || (style & BS_MULTILINE);
    UINT flags = DT_CALCRECT | (multiline ? DT_WORDBREAK : DT_SINGLELINE);
    if (is_static && (style & SS_NOPREFIX)) flags |= DT_NOPREFIX;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0));
    HGDIOBJ previous = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::RECT needed{0, 0, std::max(width, 1), 0};
    ::DrawTextW(dc, w32::W(text), static_cast<int>(text.size()), &needed, flags);
    ::SelectObject(dc, previous);
    if (needed.right > width + 1 || needed.bottom > (client.bottom - client.top) + 2) {
      problems.push_back({ours, "clipped", text});
    }
  }
}

// A PNG file of the picture: 8-bit RGBA rows in stored (uncompressed) deflate
// blocks, which every reader takes; screenshots of dialogs are small.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

std::vector<uint8_t> EncodePng(const RenderedWindow& picture) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(picture.height) * (1 + 4 * static_cast<size_t>(picture.width)));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.argb[static_cast<size_t>(y) * picture.width + x];
      raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                             static_cast<uint8_t>(p >> 24)});
    }
  }
  std::vector<uint8_t> deflated = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t block = std::min<size_t>(raw.size() - at, 0xFFFF);
    const bool last = at + block == raw.size();
    deflated.push_back(last ? 1 : 0);
    deflated.insert(deflated.end(), {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
                                     static_cast<uint8_t>(~block), static_cast<uint8_t>(~block >> 8)});
    deflated.insert(deflated.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + block));
    for (size_t i = at; i < at + block; ++i) {
      a = (a + raw[i]) % 65521;
      b = (b + a) % 65521;
    }
    at += block;
    if (last) break;
  }
  PutBigEndian(deflated, (b << 16) | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(picture.width));
  PutBigEndian(header, static_cast<uint32_t>(picture.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter choice, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", deflated);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

RenderedWindow RenderWindow(HWND top) {
  RenderedWindow out;
  if (!IsWindow(top)) return out;
  ::HWND h = w32::H(top);
  ::RECT outer;
  ::GetWindowRect(h, &outer);
  ::POINT client{0, 0};
  ::ClientToScreen(h, &client);
  const bool framed = !(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD);
  out.client_left = framed ? client.x - outer.left : 0;
  out.client_top = framed ? client.y - outer.top : 0;
  ::RECT inner;
  ::GetClientRect(h, &inner);
  out.width = framed ? outer.right - outer.left : inner.right;
  out.height = framed ? outer.bottom - outer.top : inner.bottom;
  if (out.width <= 0 || out.height <= 0) return out;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = -out.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !bitmap || !bits) {
    if (bitmap) ::DeleteObject(bitmap);
    if (dc) ::DeleteDC(dc);
    return {};
  }
  HGDIOBJ previous = ::SelectObject(dc, bitmap);
  const ::RECT all{0, 0, out.width, out.height};
  ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_BTNFACE));
  if (::IsWindowVisible(h)) {
    // What the window shows: painted now, then copied from its device context.
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC window_dc = ::GetWindowDC(h);
    const int x = framed ? 0 : out.client_left + (client.x - outer.left);
    const int y = framed ? 0 : out.client_top + (client.y - outer.top);
    ::BitBlt(dc, 0, 0, out.width, out.height, window_dc, x, y, SRCCOPY);
    ::ReleaseDC(h, window_dc);
  } else {
    // A hidden window is printed: the window, then its children over it.
    ::SendMessageW(h, WM_PRINT, reinterpret_cast<::WPARAM>(dc), (framed ? PRF_NONCLIENT : 0) | PRF_CLIENT | PRF_ERASEBKGND);
    PrintChildren(h, dc, {out.client_left, out.client_top});
  }
  ::GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.argb.size(); ++i) out.argb[i] = 0xFF000000u | (pixels[i] & 0x00FFFFFF);
  CollectClipped(h, dc, out.problems);
  ::SelectObject(dc, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return out;
}

bool RenderWindowToPng(HWND top, const std::string& path, std::vector<RenderProblem>* problems) {
  RenderedWindow rendered = RenderWindow(top);
  if (rendered.argb.empty()) return false;
  if (problems) *problems = rendered.problems;
  const std::vector<uint8_t> png = EncodePng(rendered);
  // Written like any other picture beside a user's files: whole, or not at all.
  FileReplacement file;
  return file.Begin(path) && file.Write(png) && file.Commit();
}

void PaintWindowTree(HWND top, Canvas& canvas) {
  if (!IsWindow(top) || !canvas.device_context()) return;
  HDC dc = static_cast<HDC>(canvas.device_context());
  ::SendMessageW(w32::H(top), WM_PRINT, reinterpret_cast<::WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  PrintChildren(w32::H(top), dc, {0, 0});
}

}  // namespace picodex::win
