// Posted messages, timers, focus, capture, cursors, enabled state, window fonts, and
// the choice of the driver of a modal loop.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <deque>
#include <map>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
namespace {

// One instance serves the whole process. The handles in it are not cleared when their windows are
// destroyed, so GetFocus, GetCapture and PumpPostedMessages each ask IsWindow before they use one.
struct UiState {
  std::deque<MSG> posted;
  HWND focus = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  POINT cursor_pos;
  std::map<HWND, LogFont> fonts;
};

UiState& State() {
  static UiState state;
  return state;
}

// Cursors are identified by their resource number; the back end shows them.
constexpr uintptr_t kCursorIds[] = {IDC_ARROW, IDC_HAND};

struct SysColour {
  int index;
  COLORREF colour;
};
constexpr SysColour kSysColours[] = {
    {COLOR_WINDOW, Rgb(255, 255, 255)},       {COLOR_WINDOWTEXT, Rgb(0, 0, 0)},
    {COLOR_HIGHLIGHT, Rgb(0, 120, 215)},      {COLOR_BTNFACE, Rgb(240, 240, 240)},
    {COLOR_BTNSHADOW, Rgb(160, 160, 160)},    {COLOR_GRAYTEXT, Rgb(109, 109, 109)},
};

}  // namespace

// An index missing from the table gives 0, which is black, the same value as COLOR_WINDOWTEXT.
COLORREF GetSysColor(int index) {
  for (const SysColour& c : kSysColours) {
    if (c.index == index) return c.colour;
  }
  return 0;
}

// Converts at 96 pixels and 72 points to the inch; adding 36, half the divisor, rounds to the
// nearest pixel for sizes of zero or more. 9 points give 900 / 72 = 12, and 8 points give 804 / 72
// = 11.
int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

// The nearest window up the parent chain with a font of its own decides, so a font set on a dialog
// also serves its controls.
LogFont GetWindowFont(HWND hwnd) {
  auto& fonts = State().fonts;
  for (HWND w = hwnd; w; w = GetParent(w)) {
    auto it = fonts.find(w);
    if (it != fonts.end()) return it->second;
  }
  return LogFont{};
}

void SetWindowFont(HWND hwnd, const LogFont& font) {
  auto& fonts = State().fonts;
  // This is the one place where entries of destroyed windows are dropped; without it the map would
  // grow with each window given a font.
  std::erase_if(fonts, [](const auto& entry) { return !IsWindow(entry.first); });
  if (IsWindow(hwnd)) fonts[hwnd] = font;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(hwnd)) return false;
  State().posted.push_back({hwnd, msg, wparam, lparam});
  return true;
}

bool PeekMessage(MSG* msg) {
  auto& posted = State().posted;
  if (posted.empty() || !msg) return false;
  *msg = posted.front();
  posted.pop_front();
  return true;
}

LRESULT DispatchMessage(const MSG& msg) { return SendMessage(msg.hwnd, msg.message, msg.wparam, msg.lparam); }

// Messages posted by a handler join the back of the queue and go out in the same call. Whatever is
// left when the bound is reached waits for the next call.
int PumpPostedMessages() {
  int count = 0;
  MSG msg;
  // A bound keeps a window that posts to itself on every message from spinning.
  while (count < 100000 && PeekMessage(&msg)) {
    // The window may have been destroyed since PostMessage accepted the message; such a message is
    // dropped and not counted.
    if (!IsWindow(msg.hwnd)) continue;
    DispatchMessage(msg);
    ++count;
  }
  return count;
}

bool SetTimer(HWND hwnd, uintptr_t id, UINT interval_ms) {
  if (!IsWindow(hwnd)) return false;
  // AddTimer appends without looking for a duplicate, so the old timer goes first; setting an id
  // again restarts its interval.
  KillTimer(hwnd, id);
  // An interval of 0 becomes 10; otherwise FireDueTimers would find the timer due on every call.
  ui_internal::AddTimer(hwnd, id, std::max<UINT>(interval_ms, 10));
  return true;
}

bool KillTimer(HWND hwnd, uintptr_t id) { return ui_internal::RemoveTimer(hwnd, id); }

bool HasTimer(HWND hwnd, uintptr_t id) { return ui_internal::FindTimer(hwnd, id); }

HWND SetFocus(HWND hwnd) {
  auto& s = State();
  HWND previous = IsWindow(s.focus) ? s.focus : nullptr;
  if (hwnd && !IsWindow(hwnd)) return previous;
  if (previous == hwnd) return previous;
  // Recorded before either message is sent, so a WM_KILLFOCUS handler that calls GetFocus already
  // sees the new window.
  s.focus = hwnd;
  if (previous) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  HWND focus = State().focus;
  return IsWindow(focus) ? focus : nullptr;
}

HWND SetCapture(HWND hwnd) { return std::exchange(State().capture, hwnd); }
bool ReleaseCapture() {
  State().capture = nullptr;
  return true;
}
HWND GetCapture() {
  HWND capture = State().capture;
  return IsWindow(capture) ? capture : nullptr;
}

// The result is whether the window was disabled before the call, not whether the call succeeded.
bool EnableWindow(HWND hwnd, bool enable) {
  const uint32_t style = static_cast<uint32_t>(GetWindowLong(hwnd, GWL_STYLE));
  const bool was_disabled = (style & WS_DISABLED) != 0;
  SetWindowLong(hwnd, GWL_STYLE, static_cast<int32_t>(enable ? style & ~WS_DISABLED : style | WS_DISABLED));
  return was_disabled;
}

bool IsWindowEnabled(HWND hwnd) {
  return IsWindow(hwnd) && !(static_cast<uint32_t>(GetWindowLong(hwnd, GWL_STYLE)) & WS_DISABLED);
}

HCURSOR LoadCursor(uintptr_t id) {
  // The loop must bind by reference: the handle is the address of the table entry, so equal ids
  // give equal handles.
  for (const uintptr_t& known : kCursorIds) {
    if (known == id) return &known;
  }
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(State().cursor, cursor); }
HCURSOR GetCursor() { return State().cursor ? State().cursor : LoadCursor(IDC_ARROW); }

POINT GetCursorPos() { return State().cursor_pos; }

namespace ui_internal {
void SetCursorPos(POINT p) { State().cursor_pos = p; }
}  // namespace ui_internal

POINT MapWindowPoint(HWND from, HWND to, POINT point) {
  auto to_screen = [](HWND w, POINT p) {
    for (; w; w = GetParent(w)) {
      RECT r;
      GetWindowRect(w, &r);
      p.x += r.left;
      p.y += r.top;
      // A child's rectangle is relative to its parent, but a window without WS_CHILD is placed on
      // the screen, so the sum ends there. Point (3, 4) in a child at (10, 20) of a top-level
      // window at (100, 50) becomes (113, 74).
      if (!(static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & WS_CHILD)) break;
    }
    return p;
  };
  POINT screen = from ? to_screen(from, point) : point;
  if (!to) return screen;
  // The screen position of the target's own origin is the offset to take away.
  const POINT origin = to_screen(to, {0, 0});
  return {screen.x - origin.x, screen.y - origin.y};
}

void InvalidateRect(HWND) {
  // Every frame is drawn whole; there is no update region to keep.
}

ModalDriver DefaultModalDriver() {
  // The plug-in carries its own copy of this layer; a host program that drives
  // dialogs says so through the symbol it exports.
  if (auto session = reinterpret_cast<HostUiSessionFn>(dlsym(RTLD_DEFAULT, kHostUiSessionSymbol))) {
    const char* script = session();
    if (script) {
      // The driver captures its own copy, so it does not depend on how long the host keeps its
      // string.
      const std::string text(script);
      return [text](HWND dialog) { RunUiScript(dialog, text); };
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return [](HWND dialog) { RunOnX11(dialog); };
  return nullptr;
}

}  // namespace picodex::win
