// What both forms of the layer's core share: the timers on the layer's own clock,
// which FireDueTimers advances (scripts and tests drive time by it on every
// platform; on Windows the platform's timers run beside it), and hit-testing by the
// window tree.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
namespace {

struct Timer {
  HWND hwnd;
  uintptr_t id;
  uint32_t interval_ms;
  uint64_t due_ms;
};

struct TimerClock {
  std::vector<Timer> timers;
  uint64_t clock_ms = 0;
};

TimerClock& Clock() {
  static TimerClock clock;
  return clock;
}

}  // namespace

namespace ui_internal {

void AddTimer(HWND hwnd, uintptr_t id, uint32_t interval_ms) {
  auto& c = Clock();
  c.timers.push_back({hwnd, id, interval_ms, c.clock_ms + interval_ms});
}

bool RemoveTimer(HWND hwnd, uintptr_t id) {
  return std::erase_if(Clock().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

bool FindTimer(HWND hwnd, uintptr_t id) {
  return std::ranges::any_of(Clock().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

}  // namespace ui_internal

int FireDueTimers(uint32_t elapsed_ms) {
  auto& c = Clock();
  c.clock_ms += elapsed_ms;
  std::erase_if(c.timers, [](const Timer& t) { return !IsWindow(t.hwnd); });
  std::vector<Timer> due;
  for (Timer& t : c.timers) {
    if (t.due_ms <= c.clock_ms) {
      due.push_back(t);
      t.due_ms = c.clock_ms + t.interval_ms;
    }
  }
  for (const Timer& t : due) {
    if (HasTimer(t.hwnd, t.id)) SendMessage(t.hwnd, WM_TIMER, t.id, 0);
  }
  return static_cast<int>(due.size());
}

std::optional<uint32_t> NextTimerDue() {
  auto& c = Clock();
  std::optional<uint32_t> next;
  for (const Timer& t : c.timers) {
    if (!IsWindow(t.hwnd)) continue;
    const uint32_t wait = t.due_ms > c.clock_ms ? static_cast<uint32_t>(t.due_ms - c.clock_ms) : 0;
    next = next ? std::min(*next, wait) : wait;
  }
  return next;
}

HWND ChildWindowFromPoint(HWND top, POINT point) {
  // The first child in window order is on top, as the platform hit-tests.
  for (HWND child = GetWindow(top, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!(static_cast<uint32_t>(GetWindowLong(child, GWL_STYLE)) & WS_VISIBLE)) continue;
    RECT r;
    GetWindowRect(child, &r);
    if (!r.Contains(point.x, point.y)) continue;
    // A group box frames other controls; it is hit only where nothing else is.
    if (ui_internal::IsGroupBox(child)) continue;
    HWND deeper = ChildWindowFromPoint(child, {point.x - r.left, point.y - r.top});
    return deeper ? deeper : child;
  }
  return nullptr;
}

}  // namespace picodex::win
