// Input as a person gives it: the mouse goes to the window under the pointer (or
// the one holding the capture), keys to the dialog's keyboard handling and then
// to the window with the focus.
#include <algorithm>
#include <cwctype>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
using namespace ui_internal;
namespace {

// Turns synthetic mouse, key and character input into window messages. SendKey and SendChar
// address a message to the focused window, offer it to IsDialogMessage and dispatch it only when
// that returns false; SendMouse skips the dialog's handling and sends straight to its target.
// IsDialogMessage parts key presses, which move the focus or click, from characters, which are
// matched against mnemonics. The senders pump posted messages after the input, so its effects are
// worked off before the next one.
bool Usable(HWND hwnd) {
  const uint32_t style = StyleOf(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The control that owns a focus inside `dialog`, or null.
HWND FocusIn(HWND dialog) {
  HWND focus = GetFocus();
  // Climbs from the focused window, so a control nested in another child counts, and so does the
  // dialog itself.
  for (HWND w = focus; w; w = GetParent(w)) {
    if (w == dialog) return focus;
  }
  return nullptr;
}

// Tabbing into a group of radio buttons lands on the checked one.
HWND CheckedRadioOfGroup(HWND dialog, HWND radio) {
  if (!IsRadio(radio)) return radio;
  // Goes round the group once, beginning with `radio` itself; back at the start, none is checked
  // and the button tabbed to keeps the focus.
  for (HWND c = radio;;) {
    if (IsRadio(c) && SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED) return c;
    c = GetNextDlgGroupItem(dialog, c, false);
    if (!c || c == radio) return radio;
  }
}

void MoveFocusByTab(HWND dialog, bool previous) {
  HWND next = GetNextDlgTabItem(dialog, FocusIn(dialog), previous);
  if (next) SetFocus(CheckedRadioOfGroup(dialog, next));
}

// Arrow keys walk the group; an automatic radio button is checked when reached.
void MoveFocusInGroup(HWND dialog, bool previous) {
  HWND focus = FocusIn(dialog);
  if (!focus) return;
  HWND next = GetNextDlgGroupItem(dialog, focus, previous);
  if (!next || next == focus) return;
  SetFocus(next);
  // Other kinds of item only get the focus, so an arrow can reach a push button without pressing
  // it.
  if (ButtonKind(next) == BS_AUTORADIOBUTTON) ClickButton(next);
}

void PressDefault(HWND dialog) {
  HWND focus = FocusIn(dialog);
  // A focused push button comes before the default one.
  if (focus && IsPushButton(focus)) {
    ClickButton(focus);
    return;
  }
  const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  // The reply has DC_HASDEFID in its high word and the id in its low word: 0x534B0005 gives 5,
  // while 0 falls back to IDOK.
  const int id = HiWord(static_cast<uintptr_t>(def)) == DC_HASDEFID ? static_cast<int>(LoWord(static_cast<uintptr_t>(def))) : IDOK;
  HWND button = GetDlgItem(dialog, id);
  // A disabled default button swallows Enter. With no such control the command is still sent, with
  // a null lParam.
  if (button && !IsWindowEnabled(button)) return;
  SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<unsigned>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

char16_t MnemonicOf(HWND hwnd) {
  const std::u16string text = GetWindowText(hwnd);
  const MnemonicText mt = StripMnemonic(text);
  // 0 means no mnemonic. It never matches a typed character, because IsDialogMessage uses up those
  // below 0x20 before the search.
  return mt.underline >= 0 ? static_cast<char16_t>(std::towlower(mt.text[static_cast<size_t>(mt.underline)])) : 0;
}

// A mnemonic activates its control: buttons are clicked, a label or a group box
// hands the focus to the next control that takes it.
bool ActivateMnemonic(HWND dialog, char16_t ch) {
  const char16_t wanted = static_cast<char16_t>(std::towlower(ch));
  std::vector<HWND> order;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(c);
  HWND focus = FocusIn(dialog);
  auto at = std::ranges::find(order, focus);
  // The search starts behind the focus and wraps, so repeated presses step through controls
  // sharing a letter: with the focus at 2 of 5 the order is 3, 4, 0, 1, 2. A focus that is not a
  // direct child starts it at 0.
  const size_t start = at == order.end() ? 0 : static_cast<size_t>(at - order.begin()) + 1;
  for (size_t k = 0; k < order.size(); ++k) {
    HWND c = order[(start + k) % order.size()];
    if (!Usable(c) || MnemonicOf(c) != wanted) continue;
    // With SS_NOPREFIX an ampersand is plain text, not a mnemonic.
    if (HasClass(c, kStaticClass) && (StyleOf(c) & SS_NOPREFIX)) continue;
    if (HasClass(c, kButtonClass) && !IsGroupBox(c)) {
      SetFocus(c);
      ClickButton(c);
      return true;
    }
    if (HWND next = GetNextDlgTabItem(dialog, c, false)) SetFocus(CheckedRadioOfGroup(dialog, next));
    return true;
  }
  return false;
}

bool WantsKey(HWND focus, UINT vk) {
  if (!focus) return false;
  const LRESULT code = SendMessage(focus, WM_GETDLGCODE, vk, 0);
  const bool arrow = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN;
  // Only arrows can be claimed by the control; Tab, Enter and Escape stay with the dialog whatever
  // it answers.
  return arrow && (code & DLGC_WANTARROWS);
}

bool HandleKeyDown(HWND dialog, const MSG& msg) {
  const UINT vk = static_cast<UINT>(msg.wparam);
  HWND focus = FocusIn(dialog);
  if (WantsKey(focus, vk)) return false;
  // Bit 0 of lparam carries the shift state, as SendKey packs it; on the platform it belongs to
  // the repeat count.
  const bool shift = (msg.lparam & 1) != 0;
  switch (vk) {
    case VK_TAB:
      MoveFocusByTab(dialog, shift);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      MoveFocusInGroup(dialog, vk == VK_LEFT || vk == VK_UP);
      return true;
    case VK_RETURN:
      PressDefault(dialog);
      return true;
    case VK_ESCAPE:
      SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return true;
    case VK_SPACE:
      if (focus && HasClass(focus, kButtonClass) && !IsGroupBox(focus)) {
        ClickButton(focus);
        return true;
      }
      return false;
    case VK_F1: {
      // Lives on the stack, so the pointer is good only while the WM_HELP handler runs.
      HELPINFO info;
      info.context_type = HELPINFO_WINDOW;
      info.item = focus ? focus : dialog;
      info.control_id = focus ? ControlId(focus) : 0;
      SendMessage(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool IsDialogMessage(HWND dialog, const MSG& msg) {
  if (!IsWindow(dialog)) return false;
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) return HandleKeyDown(dialog, msg);
  if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
    const char16_t ch = static_cast<char16_t>(msg.wparam);
    if (ch < 0x20) return true;  // control characters were keys already
    HWND focus = FocusIn(dialog);
    // A control that takes characters gets the plain ones; those typed with Alt still go to the
    // mnemonics.
    if (msg.message == WM_CHAR && focus && (SendMessage(focus, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS)) return false;
    return ActivateMnemonic(dialog, ch);
  }
  return false;
}

void SendMouse(HWND top, UINT msg, POINT client_point) {
  // This also moves the cursor position, even if the target then proves disabled and the message
  // is dropped.
  HWND target = PointerTarget(top, client_point);
  if (!IsWindowEnabled(target)) return;
  const POINT local = MapWindowPoint(top, target, client_point);
  SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), 0);
  SendMessage(target, msg, 0, MakeLParam(local.x, local.y));
  PumpPostedMessages();
}

void SendKey(HWND top, UINT vk, bool shift, bool alt) {
  HWND focus = GetFocus();
  MSG msg{focus ? focus : top, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, shift ? 1 : 0};
  if (!IsDialogMessage(top, msg)) DispatchMessage(msg);
  PumpPostedMessages();
  // The key-up goes to the window addressed at key-down, even if the focus has moved, unless
  // handling the key destroyed it.
  if (IsWindow(msg.hwnd)) SendMessage(msg.hwnd, WM_KEYUP, vk, 0);
  PumpPostedMessages();
}

void SendChar(HWND top, char16_t ch, bool alt) {
  HWND focus = GetFocus();
  MSG msg{focus ? focus : top, alt ? WM_SYSCHAR : WM_CHAR, ch, 0};
  if (!IsDialogMessage(top, msg)) DispatchMessage(msg);
  PumpPostedMessages();
}

}  // namespace picodex::win
