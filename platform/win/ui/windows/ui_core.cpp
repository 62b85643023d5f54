// Posted messages, timers, focus, capture, cursors, enabled state, window fonts and
// the warning sound on Windows: the platform's own, with the layer's pretended timer
// clock (ui_core_common.cpp) beside the real one for scripts and tests, and a
// pointer position that synthetic input can set without moving the user's pointer.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win {
namespace {

struct UiState {
  // Nothing clears this once it is set, so GetCursorPos stops asking the platform from the first
  // synthetic position on.
  std::optional<POINT> synthetic_cursor;
  uint32_t beeps = 0;
};

UiState& State() {
  static UiState state;
  return state;
}

LogFont FromReal(const LOGFONTW& lf) {
  LogFont font;
  font.face = w32::U16(lf.lfFaceName, std::char_traits<wchar_t>::length(lf.lfFaceName));
  font.height = lf.lfHeight;
  // A LOGFONT weight of 0 means "don't care"; it is reported as 400, the normal weight.
  font.weight = lf.lfWeight ? static_cast<int>(lf.lfWeight) : 400;
  font.italic = lf.lfItalic != 0;
  font.underline = lf.lfUnderline != 0;
  font.strike_out = lf.lfStrikeOut != 0;
  return font;
}

}  // namespace

COLORREF GetSysColor(int index) { return ::GetSysColor(index); }

// A point is 1/72 inch and MulDiv rounds to the nearest pixel: at 96 dpi, 9 points give 12 and 8
// points (10.67) give 11. Without a screen DC, 96 dpi is assumed.
int PointsToPixels(int points) {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return ::MulDiv(points, dpi > 0 ? dpi : 96, 72);
}

// Asks the window for its font and, when it has none, climbs to its parent. A default LogFont
// comes back when no window on the way gives one.
LogFont GetWindowFont(HWND hwnd) {
  for (::HWND h = w32::H(hwnd); h && ::IsWindow(h);) {
    if (const auto font = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0))) {
      LOGFONTW lf{};
      if (::GetObjectW(font, sizeof lf, &lf)) return FromReal(lf);
    }
    // GetParent of a window that is not a child would give its owner, so the climb ends here.
    if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    h = ::GetParent(h);
  }
  return LogFont{};
}

void SetWindowFont(HWND hwnd, const LogFont& font) {
  if (!IsWindow(hwnd)) return;
  LOGFONTW lf{};
  lf.lfHeight = font.height;
  lf.lfWeight = font.weight;
  lf.lfItalic = font.italic;
  lf.lfUnderline = font.underline;
  lf.lfStrikeOut = font.strike_out;
  lf.lfCharSet = DEFAULT_CHARSET;
  // LF_FACESIZE is 32, so a longer face name is cut to 31 units; the zeroed structure supplies the
  // terminator.
  const size_t n = std::min<size_t>(font.face.size(), LF_FACESIZE - 1);
  std::copy_n(reinterpret_cast<const wchar_t*>(font.face.data()), n, lf.lfFaceName);
  HFONT made = ::CreateFontIndirectW(&lf);
  if (!made) return;
  ::SendMessageW(w32::H(hwnd), WM_SETFONT, reinterpret_cast<::WPARAM>(made), TRUE);
  // WM_SETFONT leaves ownership of the font with the sender, so the handle is passed on here,
  // after the window has switched to it.
  w32::AdoptWindowFont(w32::H(hwnd), made);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return IsWindow(hwnd) && ::PostMessageW(w32::H(hwnd), msg, wparam, lparam);
}

bool PeekMessage(MSG* msg) {
  ::MSG real;
  // The filter leaves keyboard, mouse and paint messages in the queue; besides posted messages it
  // lets timers and hotkeys through.
  if (!msg || !::PeekMessageW(&real, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) return false;
  *msg = {w32::Ours(real.hwnd), real.message, real.wParam, real.lParam};
  return true;
}

LRESULT DispatchMessage(const MSG& msg) {
  const ::MSG real{w32::H(msg.hwnd), msg.message, msg.wparam, msg.lparam, 0, {}};
  return ::DispatchMessageW(&real);
}

namespace w32 {

int PumpThreadMessages() {
  int count = 0;
  ::MSG msg;
  // A bound keeps a window that posts to itself on every message from spinning.
  while (count < 100000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++count;
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      // Going on would fetch the quit message just posted again, round after round.
      break;
    }
    ::HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // The dialog manager works on the top-level window, even when the message is for a control
    // deep inside. What it takes is already handled and must not be dispatched again.
    if (root && ::IsDialogMessageW(root, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return count;
}

}  // namespace w32

int PumpPostedMessages() { return w32::PumpThreadMessages(); }

bool SetTimer(HWND hwnd, uintptr_t id, UINT interval_ms) {
  if (!IsWindow(hwnd)) return false;
  // An earlier timer with this id goes first, from the platform and from the layer's record, so a
  // failure below leaves neither behind.
  KillTimer(hwnd, id);
  // The platform raises shorter intervals to 10 ms itself; doing it here, 5 to 10 say, keeps the
  // layer's record in step with the real timer.
  const uint32_t interval = std::max<UINT>(interval_ms, 10);
  if (!::SetTimer(w32::H(hwnd), id, interval, nullptr)) return false;
  ui_internal::AddTimer(hwnd, id, interval);
  return true;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  if (IsWindow(hwnd)) ::KillTimer(w32::H(hwnd), id);
  // The result comes from the layer's record, which is dropped even when the window is already
  // gone.
  return ui_internal::RemoveTimer(hwnd, id);
}

bool HasTimer(HWND hwnd, uintptr_t id) { return IsWindow(hwnd) && ui_internal::FindTimer(hwnd, id); }

HWND SetFocus(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) return GetFocus();
  return w32::Ours(::SetFocus(w32::H(hwnd)));
}

HWND GetFocus() { return w32::Ours(::GetFocus()); }

HWND SetCapture(HWND hwnd) { return w32::Ours(::SetCapture(w32::H(hwnd))); }
bool ReleaseCapture() { return ::ReleaseCapture() != FALSE; }
HWND GetCapture() { return w32::Ours(::GetCapture()); }

// True means the window was disabled before the call, not that the call succeeded.
bool EnableWindow(HWND hwnd, bool enable) { return IsWindow(hwnd) && ::EnableWindow(w32::H(hwnd), enable); }
bool IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && ::IsWindowEnabled(w32::H(hwnd)); }

HCURSOR LoadCursor(uintptr_t id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }
HCURSOR SetCursor(HCURSOR cursor) { return ::SetCursor(static_cast<::HCURSOR>(const_cast<void*>(cursor))); }
HCURSOR GetCursor() { return ::GetCursor(); }

POINT GetCursorPos() {
  if (State().synthetic_cursor) return *State().synthetic_cursor;
  ::POINT p{};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

namespace ui_internal {
void SetCursorPos(POINT point) { State().synthetic_cursor = point; }
}  // namespace ui_internal

POINT MapWindowPoint(HWND from, HWND to, POINT point) {
  ::POINT p{point.x, point.y};
  ::MapWindowPoints(w32::H(from), w32::H(to), &p, 1);
  return {p.x, p.y};
}

void InvalidateRect(HWND hwnd) {
  if (IsWindow(hwnd)) ::RedrawWindow(w32::H(hwnd), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MessageBeep(UINT type) {
  ++State().beeps;
  ::MessageBeep(type);
}

uint32_t MessageBeepCount() { return State().beeps; }

ModalDriver DefaultModalDriver() {
  // The plug-in carries its own copy of this layer; a host program that drives
  // dialogs says so through the function it exports. Without one a person runs
  // the dialog in the platform's modal loop.
  if (auto session = w32::HostProgramFunction<HostUiSessionFn>(kHostUiSessionSymbol)) {
    if (const char* script = session()) {
      // The driver captures its own copy of the script, so it does not depend on how long the host
      // keeps the returned pointer valid.
      const std::string text(script);
      return [text](HWND dialog) { RunUiScript(dialog, text); };
    }
  }
  return nullptr;
}

}  // namespace picodex::win
