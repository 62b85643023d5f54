// Keyboard handling of dialogs and synthetic input on Windows: the platform's
// dialog manager handles the keys (Tab, arrows, Enter, Escape, mnemonics, F1), and
// synthetic input goes to the platform's windows as its own input messages would,
// without moving the user's pointer or touching the keyboard.
#include <array>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win {
using namespace ui_internal;
namespace {

// The message the platform's keyboard input makes of F1 (not in every SDK header).
constexpr ::UINT kKeyF1 = 0x004D;

::MSG Real(const MSG& msg) { return {w32::H(msg.hwnd), msg.message, msg.wparam, msg.lparam, static_cast<DWORD>(::GetMessageTime()), {}}; }

// The key state the dialog manager reads (Shift with Tab) for one message.
class HeldKey {
 public:
  HeldKey(UINT vk, bool held) : held_(held) {
    if (!held_) return;
    ::GetKeyboardState(saved_.data());
    std::array<BYTE, 256> state = saved_;
    state[vk] |= 0x80;
    ::SetKeyboardState(state.data());
  }
  ~HeldKey() {
    if (held_) ::SetKeyboardState(saved_.data());
  }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

 private:
  bool held_;
  std::array<BYTE, 256> saved_{};
};

void Deliver(HWND top, const MSG& msg) {
  ::MSG real = Real(msg);
  if (IsWindow(top) && ::IsDialogMessageW(w32::H(top), &real)) return;
  ::TranslateMessage(&real);
  ::DispatchMessageW(&real);
}

// lParam of a key message: repeat count 1, and the context bit with Alt.
LPARAM KeyData(bool alt, bool up) {
  LPARAM data = 1;
  if (alt) data |= LPARAM{1} << 29;
  if (up) data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return data;
}

}  // namespace

bool IsDialogMessage(HWND dialog, const MSG& msg) {
  if (!IsWindow(dialog)) return false;
  ::MSG real = Real(msg);
  return ::IsDialogMessageW(w32::H(dialog), &real) != FALSE;
}

void SendMouse(HWND top, UINT msg, POINT client_point) {
  HWND target = PointerTarget(top, client_point);
  if (!IsWindowEnabled(target)) return;
  const POINT local = MapWindowPoint(top, target, client_point);
  ::SendMessageW(w32::H(target), WM_SETCURSOR, reinterpret_cast<::WPARAM>(w32::H(target)), MakeLParam(HTCLIENT, msg));
  const WPARAM buttons = (msg == WM_LBUTTONDOWN || (msg == WM_MOUSEMOVE && GetCapture())) ? MK_LBUTTON : 0;
  ::SendMessageW(w32::H(target), msg, buttons, MakeLParam(local.x, local.y));
  PumpPostedMessages();
}

void SendKey(HWND top, UINT vk, bool shift, bool alt) {
  HWND focus = GetFocus();
  HWND target = focus ? focus : top;
  {
    HeldKey held_shift(VK_SHIFT, shift);
    HeldKey held_alt(VK_MENU, alt);
    Deliver(top, {target, static_cast<UINT>(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), vk, KeyData(alt, false)});
    // F1 asks for help: the keyboard input of the platform turns it into WM_KEYF1,
    // whose default handling sends WM_HELP about the window with the focus.
    if (vk == VK_F1 && !alt && !shift && IsWindow(target)) ::SendMessageW(w32::H(target), kKeyF1, 0, 0);
    PumpPostedMessages();
    if (IsWindow(target)) Deliver(top, {target, static_cast<UINT>(alt ? WM_SYSKEYUP : WM_KEYUP), vk, KeyData(alt, true)});
  }
  PumpPostedMessages();
}

void SendChar(HWND top, char16_t ch, bool alt) {
  HWND focus = GetFocus();
  HeldKey held_alt(VK_MENU, alt);
  Deliver(top, {focus ? focus : top, static_cast<UINT>(alt ? WM_SYSCHAR : WM_CHAR), ch, KeyData(alt, false)});
  PumpPostedMessages();
}

}  // namespace picodex::win
