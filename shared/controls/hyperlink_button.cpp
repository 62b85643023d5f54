/*
 * Turns a dialog's button into link text that opens a target or notifies the parent. Attaching
 * settles style, target, caption, font and size in that order, because the size is measured from
 * the final caption and font. Mouse moves drive the hover state: entering takes the mouse capture
 * and starts a one-shot timer for the tool tip, leaving undoes both. Mouse clicks and BM_CLICK end
 * in the same click routine.
 */
#include "shared/controls/hyperlink_button.h"

#include <algorithm>
#include <utility>

#include "platform/win/app.h"
#include "platform/win/shell.h"
#include "platform/win/ui/canvas.h"
#include "shared/controls/open_link.h"
#include "shared/controls/text_measure.h"
#include "shared/localization/dictionary.h"

namespace picodex::controls {
namespace {

constexpr uint32_t kButtonKindMask = 0xF;
// BS_CENTER is the left and right bits together, so it masks the whole horizontal alignment.
constexpr uint32_t kAlignmentMask = win::BS_CENTER;

win::POINT PointOf(win::LPARAM lparam) {
  const auto bits = static_cast<uintptr_t>(lparam);
  // Signed, because captured moves can lie left of or above the button: 0xFFFF is -1, not 65535.
  return {win::SignedLoWord(bits), win::SignedHiWord(bits)};
}

std::u16string Translated(std::u16string_view english) {
  // Starts as the English text, which remains if Translate writes nothing.
  std::u16string text(english);
  loc::Translate(english, text);
  return text;
}

}  // namespace

CHyperLinkButton::CHyperLinkButton()
    : hover_colour_(win::GetSysColor(win::COLOR_HIGHLIGHT)), hand_cursor_(win::LoadCursor(win::IDC_HAND)) {}

CHyperLinkButton::~CHyperLinkButton() {
  // The tip is a child of the dialog, not of the button, so it has to be removed separately.
  HideToolTip();
  if (hovering_ && win::GetCapture() == GetSafeHwnd()) win::ReleaseCapture();
}

bool CHyperLinkButton::SubclassDlgItem(int id, win::HWND parent) {
  const win::HWND hwnd = win::GetDlgItem(parent, id);
  if (!window_.Attach(hwnd, [this](win::UINT m, win::WPARAM w, win::LPARAM l) { return OnMessage(m, w, l); })) {
    return false;
  }
  const auto style = static_cast<uint32_t>(win::GetWindowLong(hwnd, win::GWL_STYLE));
  // The old kind is cleared first because kinds are numbers, not flags: a radio button's 4 ORed
  // with owner-draw's 0xB would give 0xF.
  win::SetWindowLong(hwnd, win::GWL_STYLE,
                     static_cast<int32_t>((style & ~kButtonKindMask) | win::BS_OWNERDRAW | win::WS_TABSTOP));
  // A target set before attaching wins over the caption. If both are empty they stay so, and no
  // tip is shown.
  if (target_.empty()) target_ = win::GetWindowText(hwnd);
  if (win::GetWindowText(hwnd).empty()) win::SetWindowText(hwnd, target_);
  if (underline_) {
    win::LogFont font = win::GetWindowFont(hwnd);
    font.underline = true;
    win::SetWindowFont(hwnd, font);
  }
  win::GetWindowRect(hwnd, &initial_rect_);
  if (fit_to_text_) FitToCaption();
  // A copy: a target set later changes what a click opens, not the tip.
  tool_tip_ = target_;
  return true;
}

// Keeps the caption where the button's alignment put it: left-aligned text keeps
// its left edge, right-aligned its right edge, centred text its centre.
void CHyperLinkButton::FitToCaption() {
  const win::HWND hwnd = GetSafeHwnd();
  // The caption is drawn with its mnemonic marks interpreted, so it is measured without them.
  const win::SIZE text = MeasureText(win::GetWindowFont(hwnd), win::StripMnemonic(win::GetWindowText(hwnd)).text);
  win::RECT r = initial_rect_;
  const uint32_t alignment = static_cast<uint32_t>(win::GetWindowLong(hwnd, win::GWL_STYLE)) & kAlignmentMask;
  const int width = text.cx + 2;
  const int height = std::max(text.cy, 1);
  int left = r.left;
  // For a button from 10 to 110 and a new width of 40, left alignment keeps 10, right gives 110 -
  // 40 = 70 and centre 10 + (100 - 40) / 2 = 40. No alignment bits count as centred, as on a push
  // button.
  if (alignment == win::BS_RIGHT) left = r.right - width;
  else if (alignment == win::BS_CENTER || alignment == 0) left = r.left + (r.Width() - width) / 2;
  const int top = r.top + (r.Height() - height) / 2;
  win::MoveWindow(hwnd, left, top, width, height);
  win::GetWindowRect(hwnd, &initial_rect_);
}

win::COLORREF CHyperLinkButton::CurrentColour() const {
  // Hovering hides the visited colour until the pointer leaves.
  if (hovering_) return hover_colour_;
  return visited_ ? kVisitedColour : kLinkColour;
}

std::optional<win::LRESULT> CHyperLinkButton::OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_PAINT:
      Paint(*reinterpret_cast<win::Canvas*>(wparam));
      return 0;
    case win::WM_SETCURSOR:
      if (hand_cursor_) win::SetCursor(hand_cursor_);
      return 1;
    case win::WM_MOUSEMOVE:
      OnMouseMove(PointOf(lparam));
      return 0;
    case win::WM_LBUTTONDOWN:
      pressed_ = true;
      win::SetFocus(GetSafeHwnd());
      return 0;
    case win::WM_LBUTTONUP: {
      const win::POINT p = PointOf(lparam);
      win::RECT client;
      win::GetClientRect(GetSafeHwnd(), &client);
      // Needs a press that began on this button and a release inside it. The flag is cleared
      // either way, so releasing outside cancels the click.
      if (std::exchange(pressed_, false) && client.Contains(p.x, p.y)) Click();
      return 0;
    }
    case win::BM_CLICK:
      Click();
      return 0;
    case win::WM_TIMER:
      if (wparam != kToolTipTimer) return std::nullopt;
      // Windows timers repeat; killing it at the first tick makes the delay one-shot.
      win::KillTimer(GetSafeHwnd(), kToolTipTimer);
      if (hovering_) ShowToolTip();
      return 0;
    case win::WM_DESTROY:
      win::KillTimer(GetSafeHwnd(), kToolTipTimer);
      HideToolTip();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void CHyperLinkButton::OnMouseMove(win::POINT point) {
  const win::HWND hwnd = GetSafeHwnd();
  win::RECT client;
  win::GetClientRect(hwnd, &client);
  const bool inside = client.Contains(point.x, point.y);
  // Updated on every move, so the tip opens at the latest position, not where the pointer entered.
  last_mouse_ = point;
  // Acts on the change only, so the tip's delay runs from entry and further moves don't restart
  // it.
  if (inside && !hovering_) {
    hovering_ = true;
    win::InvalidateRect(hwnd);
    // With the capture, moves outside the button still arrive here; without it, leaving would go
    // unnoticed.
    win::SetCapture(hwnd);
    win::SetTimer(hwnd, kToolTipTimer, kToolTipDelayMs);
  } else if (!inside && hovering_) {
    hovering_ = false;
    win::InvalidateRect(hwnd);
    win::ReleaseCapture();
    win::KillTimer(hwnd, kToolTipTimer);
    HideToolTip();
  }
}

// The tip: the target in the pale yellow box below the pointer, kept inside the
// dialog.
void CHyperLinkButton::ShowToolTip() {
  constexpr int kPadding = 3, kBelowPointer = 20;
  const win::HWND hwnd = GetSafeHwnd();
  const win::HWND parent = win::GetParent(hwnd);
  if (tool_tip_.empty() || !parent || tip_window_.hwnd()) return;
  const win::LogFont font = win::GetWindowFont(hwnd);
  win::LogFont plain = font;
  plain.underline = false;
  const win::SIZE text = MeasureText(plain, tool_tip_);
  const int width = text.cx + 2 * kPadding, height = text.cy + 2 * kPadding;
  win::RECT area;
  win::GetClientRect(parent, &area);
  const win::POINT at = win::MapWindowPoint(hwnd, parent, last_mouse_);
  // With a dialog 300 wide, a tip of 120 and the pointer at 250, x is min(250, 180) = 180. A tip
  // wider than the dialog starts at 0.
  const int x = std::max(0, std::min(at.x, area.right - width));
  int y = at.y + kBelowPointer;
  // No room below, so it goes above the pointer: at y 190, height 19 and bottom 200, 190 + 20 + 19
  // = 229 is too low, giving 190 - 19 - 2 = 169.
  if (y + height > area.bottom) y = std::max(0, at.y - height - 2);
  // SS_NOPREFIX, like DT_NOPREFIX below, keeps an "&" in an address visible.
  const win::HWND tip = win::CreateWindowEx(0, win::kStaticClass, tool_tip_, win::WS_CHILD | win::WS_VISIBLE | win::SS_NOPREFIX,
                                            x, y, width, height, parent, 0);
  if (!tip) return;
  win::SetWindowFont(tip, plain);
  // The handler captures the tip's handle, not this object.
  tip_window_.Attach(tip, [tip](win::UINT msg, win::WPARAM wparam, win::LPARAM) -> std::optional<win::LRESULT> {
    if (msg != win::WM_PAINT) return std::nullopt;
    win::Canvas& canvas = *reinterpret_cast<win::Canvas*>(wparam);
    win::RECT r;
    win::GetClientRect(tip, &r);
    canvas.FillRect(r, win::Rgb(255, 255, 225));
    canvas.FrameRect(r, win::Rgb(118, 118, 118));
    canvas.SelectFont(win::GetWindowFont(tip));
    canvas.SetTextColor(win::GetSysColor(win::COLOR_WINDOWTEXT));
    win::RECT text_rect = {r.left + kPadding, r.top + kPadding, r.right - kPadding, r.bottom - kPadding};
    canvas.DrawText(win::GetWindowText(tip), &text_rect, win::DT_SINGLELINE | win::DT_NOPREFIX);
    return 0;
  });
  win::InvalidateRect(parent);
}

void CHyperLinkButton::HideToolTip() {
  const win::HWND tip = tip_window_.hwnd();
  if (!tip) return;
  tip_window_.Detach();
  // The dialog may have destroyed the tip already. Its parent is read before destruction, to
  // repaint what the tip covered.
  if (win::IsWindow(tip)) {
    const win::HWND parent = win::GetParent(tip);
    win::DestroyWindow(tip);
    if (parent) win::InvalidateRect(parent);
  }
}

void CHyperLinkButton::Paint(win::Canvas& canvas) {
  const win::HWND hwnd = GetSafeHwnd();
  win::RECT client;
  win::GetClientRect(hwnd, &client);
  canvas.SelectFont(win::GetWindowFont(hwnd));
  canvas.SetTextColor(CurrentColour());
  win::RECT text = client;
  canvas.DrawText(win::GetWindowText(hwnd), &text, win::DT_SINGLELINE | win::DT_VCENTER | win::DT_LEFT);
  if (win::GetFocus() == hwnd) canvas.FocusRect(client);
}

void CHyperLinkButton::Click() {
  // Stays set while the message box is open too, so a second click is ignored until the first one
  // ends.
  if (std::exchange(in_click_, true)) return;  // a parent that reflects the command back
  HideToolTip();
  const win::HWND hwnd = GetSafeHwnd();
  if (notify_parent_) {
    const int id = win::GetWindowLong(hwnd, win::GWL_ID);
    win::SendMessage(win::GetParent(hwnd), win::WM_COMMAND, win::MakeWParam(static_cast<unsigned>(id), win::BN_CLICKED),
                     reinterpret_cast<win::LPARAM>(hwnd));
    in_click_ = false;
    return;
  }
  const intptr_t result = OpenLink(target_, win::SW_SHOWNORMAL, through_shell_);
  // As with ShellExecute, values above 32 mean success.
  if (result <= 32) {
    win::MessageBeep(win::MB_ICONWARNING);
    win::AfxMessageBox(Translated(u"Unable to open hyperlink:\n\n") + LinkFailureReason(result),
                       win::MB_OK | win::MB_ICONWARNING);
  } else {
    visited_ = true;
    win::InvalidateRect(hwnd);
  }
  in_click_ = false;
}

}  // namespace picodex::controls
