// The controls of dialogs on Windows are the platform's own (buttons, statics,
// sliders, combo boxes from its common controls); what stays here is how the window
// layer finds a top-level window, clicks a button and loads those controls. Its
// questions about a control are controls_common.cpp's.
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win::ui_internal {

HWND TopLevelOf(HWND hwnd) {
  return IsWindow(hwnd) ? w32::Ours(::GetAncestor(w32::H(hwnd), GA_ROOT)) : nullptr;
}

// The platform's button does what a click does, automatic check and radio
// behaviour and the notification included.
void ClickButton(HWND button) {
  if (IsWindowEnabled(button)) ::SendMessageW(w32::H(button), BM_CLICK, 0, 0);
}

void EnsureClassesRegistered() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    return ::InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)done;
}

}  // namespace picodex::win::ui_internal
