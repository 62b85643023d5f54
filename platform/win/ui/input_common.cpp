// Synthetic mouse input the same on every platform: where a click at a point of a
// window goes, and clicks made of moves and button presses.
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {

namespace ui_internal {

HWND PointerTarget(HWND top, POINT client_point) {
  SetCursorPos(MapWindowPoint(top, nullptr, client_point));
  HWND target = GetCapture();
  if (!target) target = ChildWindowFromPoint(top, client_point);
  return target ? target : top;
}

}  // namespace ui_internal

void ClickAt(HWND top, POINT client_point) {
  SendMouse(top, WM_MOUSEMOVE, client_point);
  SendMouse(top, WM_LBUTTONDOWN, client_point);
  SendMouse(top, WM_LBUTTONUP, client_point);
}

void ClickControl(HWND control) {
  HWND top = ui_internal::TopLevelOf(control);
  RECT r;
  GetClientRect(control, &r);
  ClickAt(top, MapWindowPoint(control, top, {r.Width() / 2, r.Height() / 2}));
}

}  // namespace picodex::win
