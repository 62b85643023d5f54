// The window layer's questions about controls, the same whether the controls are
// ours (controls.cpp) or the platform's (windows/controls.cpp): they read only the
// class name, style and identifier every window has.
#include <algorithm>
#include <cctype>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win::ui_internal {

bool HasClass(HWND hwnd, std::string_view class_name) {
  const std::string name = GetClassName(hwnd);
  return name.size() == class_name.size() &&
         std::ranges::equal(name, class_name, [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}
uint32_t StyleOf(HWND hwnd) { return static_cast<uint32_t>(GetWindowLong(hwnd, GWL_STYLE)); }
int ControlId(HWND hwnd) { return GetWindowLong(hwnd, GWL_ID); }
uint32_t ButtonKind(HWND hwnd) { return HasClass(hwnd, kButtonClass) ? StyleOf(hwnd) & 0xF : 0xFFFFFFFF; }
bool IsRadio(HWND hwnd) {
  const uint32_t kind = ButtonKind(hwnd);
  return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}
bool IsCheckBox(HWND hwnd) {
  const uint32_t kind = ButtonKind(hwnd);
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == 0x5 || kind == 0x6;
}
bool IsPushButton(HWND hwnd) {
  const uint32_t kind = ButtonKind(hwnd);
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW;
}
bool IsGroupBox(HWND hwnd) { return ButtonKind(hwnd) == BS_GROUPBOX; }

void UncheckGroupSiblings(HWND radio) {
  HWND dialog = GetParent(radio);
  for (HWND other = GetNextDlgGroupItem(dialog, radio, false); other && other != radio;
       other = GetNextDlgGroupItem(dialog, other, false)) {
    if (ButtonKind(other) == BS_AUTORADIOBUTTON) SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

}  // namespace picodex::win::ui_internal
