// The built-in controls: push buttons, check boxes, radio buttons, group boxes,
// static texts, sliders and combo boxes, drawn in a plain flat style.
#include <algorithm>
#include <utility>
#include <mutex>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
namespace ui_internal {
namespace {

constexpr COLORREF kBorder = Rgb(112, 112, 112);
// Also the border of a button that has the focus, default or not.
constexpr COLORREF kDefaultBorder = Rgb(0, 120, 215);
constexpr COLORREF kButtonFill = Rgb(225, 225, 225);
constexpr COLORREF kPressedFill = Rgb(204, 228, 247);
constexpr COLORREF kGroupLine = Rgb(220, 220, 220);
constexpr COLORREF kChannel = Rgb(231, 234, 234);
constexpr COLORREF kThumb = Rgb(0, 122, 217);

// What a button remembers beyond its window style. `pressed` lasts from mouse down to mouse up,
// while `check` changes through BM_SETCHECK.
struct ButtonState {
  int check = BST_UNCHECKED;
  bool pressed = false;
};

// `page` is the step of Page Up and Page Down. The handlers clamp `pos` again whenever it or an
// end of the range changes.
struct TrackbarState {
  int min = 0, max = 100, pos = 0;
  int page = 20;
  bool dragging = false;
};

COLORREF TextColour(HWND hwnd) {
  return IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
}

// WM_PAINT carries a Canvas pointer in wparam here, so whoever sends it must pass a canvas that
// lives until the call returns.
Canvas& CanvasArg(WPARAM wparam) { return *reinterpret_cast<Canvas*>(wparam); }

RECT ClientRect(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

void PaintPushButton(HWND hwnd, Canvas& canvas) {
  const RECT r = ClientRect(hwnd);
  const ButtonState& state = StateOf<ButtonState>(hwnd);
  const bool is_default = ButtonKind(hwnd) == BS_DEFPUSHBUTTON;
  canvas.FillRect(r, state.pressed ? kPressedFill : kButtonFill);
  canvas.FrameRect(r, is_default || GetFocus() == hwnd ? kDefaultBorder : kBorder);
  // A second frame one pixel further in makes the default button's border two pixels thick.
  if (is_default) canvas.FrameRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kDefaultBorder);
  canvas.SelectFont(GetWindowFont(hwnd));
  canvas.SetTextColor(TextColour(hwnd));
  RECT text = {r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
  canvas.DrawText(GetWindowText(hwnd), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (GetFocus() == hwnd) canvas.FocusRect({r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
}

// Check boxes and radio buttons: the mark at the left, the text beside it,
// wrapped when the style asks for several lines, centred vertically.
void PaintCheckOrRadio(HWND hwnd, Canvas& canvas, bool radio) {
  const RECT r = ClientRect(hwnd);
  const int box = 13;
  // Centres the mark: in a client height of 20 it starts (20 - 13) / 2 = 3 pixels down.
  const int top = r.top + (r.Height() - box) / 2;
  const RECT mark = {r.left, top, r.left + box, top + box};
  const ButtonState& state = StateOf<ButtonState>(hwnd);
  const COLORREF ink = TextColour(hwnd);
  if (radio) {
    canvas.FillEllipse(mark, GetSysColor(COLOR_WINDOW));
    canvas.FrameEllipse(mark, ink);
    if (state.check == BST_CHECKED) canvas.FillEllipse({mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3}, ink);
  } else {
    canvas.FillRect(mark, GetSysColor(COLOR_WINDOW));
    canvas.FrameRect(mark, ink);
    if (state.check == BST_CHECKED) {
      // The tick is a six-point outline in offsets that fit the 13-pixel box, so a change of `box`
      // needs new points.
      canvas.FillPolygon({{mark.left + 2, mark.top + 6}, {mark.left + 5, mark.top + 9}, {mark.left + 10, mark.top + 3},
                          {mark.left + 11, mark.top + 5}, {mark.left + 5, mark.top + 11}, {mark.left + 2, mark.top + 8}},
                         ink);
    }
  }
  canvas.SelectFont(GetWindowFont(hwnd));
  canvas.SetTextColor(ink);
  const std::u16string text = GetWindowText(hwnd);
  RECT text_rect = {r.left + box + 4, r.top, r.right, r.bottom};
  const bool multiline = (StyleOf(hwnd) & BS_MULTILINE) != 0;
  UINT flags = multiline ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
  if (multiline) {
    // Measured on a copy, because DT_CALCRECT overwrites the right and bottom of the rectangle it
    // is given.
    RECT need = text_rect;
    canvas.DrawText(text, &need, flags | DT_CALCRECT);
    // Wrapped text is centred by moving its top: 26 pixels of text in a height of 40 start 7 down.
    // Text taller than the control starts at the top, so its first line stays visible.
    text_rect.top = r.top + std::max(0, (r.Height() - need.Height()) / 2);
  }
  canvas.DrawText(text, &text_rect, flags);
  if (GetFocus() == hwnd) {
    // Around the whole of the text as drawn, marks above and below the line included.
    const RECT ink = canvas.TextBounds(text, text_rect, flags);
    // Leaves one pixel of air at the left, right and bottom, but stays inside the client
    // rectangle, outside which the canvas would clip the dots away.
    canvas.FocusRect({std::max(ink.left - 1, r.left), std::max(ink.top, r.top), std::min(ink.right + 1, r.right),
                      std::min(ink.bottom + 1, r.bottom)});
  }
}

void PaintGroupBox(HWND hwnd, Canvas& canvas) {
  const RECT r = ClientRect(hwnd);
  canvas.SelectFont(GetWindowFont(hwnd));
  const TextMetrics tm = canvas.GetTextMetrics();
  // The frame's top edge runs through the middle of the caption: with a text height of 16 it lies
  // 8 pixels down.
  const int line_y = r.top + tm.height / 2;
  canvas.FrameRect({r.left, line_y, r.right, r.bottom}, kGroupLine);
  const std::u16string text = GetWindowText(hwnd);
  // Without a caption the top edge stays unbroken.
  if (text.empty()) return;
  // Measured without the "&" markers, which DrawText doesn't show either; counting them would make
  // the gap too wide.
  const int width = canvas.GetTextExtent(StripMnemonic(text).text).cx;
  // The gap starts 2 pixels before the text and ends 2 after it: a caption 40 wide clears 6 to 50
  // and is drawn from 8. A long caption is stopped 2 pixels short of the right edge.
  RECT label = {r.left + 6, r.top, std::min(r.left + 8 + width + 2, r.right - 2), r.top + tm.height};
  // Wipes out the line behind the caption, so it must come after the frame and before the text.
  canvas.FillRect(label, GetSysColor(COLOR_BTNFACE));
  label.left += 2;
  canvas.SetTextColor(TextColour(hwnd));
  canvas.DrawText(text, &label, DT_SINGLELINE);
}

// The system icons, drawn as the familiar signs: a red disc with a cross, a blue
// disc with a question mark or an "i", a yellow triangle with "!".
struct SystemIcon {
  // The key of the binary search in PaintIcon; rows must be in ascending order of it.
  int id;
  COLORREF fill;
  bool triangle;
  std::u16string_view sign;
  COLORREF sign_colour;
};
constexpr SystemIcon kSystemIcons[] = {
    {IDI_HAND, Rgb(232, 17, 35), false, u"\u00D7", Rgb(255, 255, 255)},
    {IDI_QUESTION, Rgb(0, 99, 177), false, u"?", Rgb(255, 255, 255)},
    {IDI_EXCLAMATION, Rgb(252, 209, 22), true, u"!", Rgb(0, 0, 0)},
    {IDI_ASTERISK, Rgb(0, 99, 177), false, u"i", Rgb(255, 255, 255)},
};
// A row added out of order stops the build instead of making the lookup miss icons.
static_assert(std::ranges::is_sorted(kSystemIcons, {}, &SystemIcon::id));

void PaintIcon(HWND hwnd, Canvas& canvas) {
  // The window text names the icon as "#" and a decimal number: "#12" gives 12. Reading stops at
  // the first character that is not a digit, and text without the "#" leaves id at 0.
  const std::u16string name = GetWindowText(hwnd);
  int id = 0;
  for (size_t i = 1; i < name.size() && name[0] == u'#' && name[i] >= u'0' && name[i] <= u'9'; ++i) {
    id = id * 10 + (name[i] - u'0');
  }
  const auto icon = std::ranges::lower_bound(kSystemIcons, id, {}, &SystemIcon::id);
  // lower_bound gives the first id not below the one sought, so equality must still be checked. An
  // unknown id draws nothing.
  if (icon == std::end(kSystemIcons) || icon->id != id) return;
  const RECT r = ClientRect(hwnd);
  // The icon is a square on the shorter side, placed at the top left rather than stretched.
  const int size = std::min(r.Width(), r.Height());
  RECT box = {r.left, r.top, r.left + size, r.top + size};
  if (icon->triangle) {
    canvas.FillPolygon({{box.left + size / 2, box.top}, {box.right, box.bottom - 1}, {box.left, box.bottom - 1}},
                       icon->fill);
  } else {
    canvas.FillEllipse(box, icon->fill);
  }
  // A negative height asks for the size of the characters without internal leading; an icon of 32
  // gives -20.
  canvas.SelectFont({u"DejaVu Sans", -(size * 5 / 8), 700});
  canvas.SetTextColor(icon->sign_colour);
  // Moves the sign down to where the triangle is wider. As the bottom stays put, a shift of 5 for
  // a 32-pixel icon lowers the centre by about half that.
  if (icon->triangle) box.top += size / 6;
  canvas.DrawText(icon->sign, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void PaintStatic(HWND hwnd, Canvas& canvas) {
  if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON) {
    PaintIcon(hwnd, canvas);
    return;
  }
  RECT r = ClientRect(hwnd);
  canvas.SelectFont(GetWindowFont(hwnd));
  canvas.SetTextColor(TextColour(hwnd));
  const uint32_t style = StyleOf(hwnd);
  // Static text wraps by default. Left alignment needs no flag, since DT_LEFT is 0.
  UINT flags = DT_WORDBREAK;
  if ((style & 0x3) == SS_CENTER) flags |= DT_CENTER;
  if ((style & 0x3) == SS_RIGHT) flags |= DT_RIGHT;
  if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  canvas.DrawText(GetWindowText(hwnd), &r, flags);
}

// Serves every kind of button, from group box to push button; the style decides what is painted. A
// click changes the check state by way of ClickButton, which sends BM_SETCHECK back here.
LRESULT ButtonBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ButtonState& state = StateOf<ButtonState>(hwnd);
  switch (msg) {
    case WM_PAINT:
      if (IsGroupBox(hwnd)) PaintGroupBox(hwnd, CanvasArg(wparam));
      else if (IsRadio(hwnd) || IsCheckBox(hwnd)) PaintCheckOrRadio(hwnd, CanvasArg(wparam), IsRadio(hwnd));
      else if (ButtonKind(hwnd) != BS_OWNERDRAW) PaintPushButton(hwnd, CanvasArg(wparam));
      return 0;
    case BM_GETCHECK:
      return state.check;
    case BM_SETCHECK:
      state.check = static_cast<int>(wparam);
      return 0;
    case BM_GETSTATE:
      // Combines the check state with 4 for pressed and 8 for focused, so a checked button with
      // the focus gives 1 + 8 = 9.
      return state.check | (state.pressed ? 4 : 0) | (GetFocus() == hwnd ? 8 : 0);
    case BM_SETSTYLE:
      // Replaces just the four bits that ButtonKind reads; the window styles above them, such as
      // WS_GROUP, must survive.
      SetWindowLong(hwnd, GWL_STYLE, static_cast<int32_t>((StyleOf(hwnd) & ~0xFu) | (wparam & 0xF)));
      return 0;
    case BM_CLICK:
      ClickButton(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      // A group box takes neither focus nor capture, and as `pressed` stays false, the release
      // does nothing either.
      if (IsGroupBox(hwnd)) return 0;
      state.pressed = true;
      // With the capture, the release arrives here even when the pointer has left the button, so
      // `pressed` doesn't stick.
      SetCapture(hwnd);
      SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // The pressed state and the capture are given up before ClickButton, because the parent's
      // handler may open or close a dialog. Nothing after the click touches `state`.
      const bool was_pressed = std::exchange(state.pressed, false);
      if (GetCapture() == hwnd) ReleaseCapture();
      const RECT r = ClientRect(hwnd);
      // Releasing outside the button cancels the click. The words are read as signed since
      // captured coordinates can be negative: 0xFFFB means 5 pixels left of the control.
      if (was_pressed && r.Contains(SignedLoWord(static_cast<uintptr_t>(lparam)), SignedHiWord(static_cast<uintptr_t>(lparam)))) {
        ClickButton(hwnd);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      if (IsRadio(hwnd)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    default:
      return 0;
  }
}

LRESULT StaticBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_PAINT) PaintStatic(hwnd, CanvasArg(wparam));
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  return 0;
}

// The slider's channel runs between two thumb half-widths from either end.
constexpr int kThumbWidth = 10;

// Maps a client x to the nearest position; adding half the channel length before dividing does the
// rounding. In a client 114 wide the channel runs from 7 to 107, so with a range of 0 to 10, x =
// 62 gives (55 * 10 + 50) / 100 = 6, while 61 gives 5.
int TrackbarPosFromX(HWND hwnd, const TrackbarState& t, int x) {
  const RECT r = ClientRect(hwnd);
  const int left = r.left + kThumbWidth / 2 + 2, right = r.right - kThumbWidth / 2 - 2;
  // A control too narrow for a channel, or an empty range, would otherwise divide by zero or clamp
  // between crossed bounds.
  if (right <= left || t.max <= t.min) return t.min;
  const int clamped = std::clamp(x, left, right);
  return t.min + ((clamped - left) * (t.max - t.min) + (right - left) / 2) / (right - left);
}

// The reverse of TrackbarPosFromX, for painting, with the same channel ends; change both together.
// With a channel from 7 to 107 and a range of 0 to 10, position 6 is drawn at 67.
int TrackbarXFromPos(HWND hwnd, const TrackbarState& t) {
  const RECT r = ClientRect(hwnd);
  const int left = r.left + kThumbWidth / 2 + 2, right = r.right - kThumbWidth / 2 - 2;
  if (t.max <= t.min) return left;
  const int pos = std::clamp(t.pos, t.min, t.max);
  return left + (pos - t.min) * (right - left) / (t.max - t.min);
}

void PaintTrackbar(HWND hwnd, Canvas& canvas) {
  const TrackbarState& t = StateOf<TrackbarState>(hwnd);
  const RECT r = ClientRect(hwnd);
  const int mid = r.top + r.Height() / 2;
  canvas.FillRect({r.left + 4, mid - 2, r.right - 4, mid + 2}, kChannel);
  canvas.FrameRect({r.left + 4, mid - 2, r.right - 4, mid + 2}, Rgb(214, 214, 214));
  const int x = TrackbarXFromPos(hwnd, t);
  // The thumb reaches at most 9 pixels either side of the middle; a control 16 high gets 7.
  const int half_height = std::min(r.Height() / 2 - 1, 9);
  canvas.FillRect({x - kThumbWidth / 2, mid - half_height, x + kThumbWidth / 2, mid + half_height},
                  IsWindowEnabled(hwnd) ? kThumb : GetSysColor(COLOR_BTNSHADOW));
  if (GetFocus() == hwnd) canvas.FocusRect(r);
}

// Packs the code in the low word and the position in the high word, as CDialog::OnMessage unpacks
// them. The word holds 16 bits, so for a larger range the parent should ask with TBM_GETPOS.
void NotifyScroll(HWND hwnd, UINT code, int pos) {
  SendMessage(GetParent(hwnd), WM_HSCROLL, MakeWParam(code, static_cast<unsigned>(pos)), reinterpret_cast<LPARAM>(hwnd));
}

// Used for keyboard moves. The parent is told even when clamping leaves the thumb where it was.
// t.pos is read afresh for the second message, so a position set by the parent's first handler is
// the one reported at the end.
void MoveTrackbar(HWND hwnd, int pos, UINT code) {
  TrackbarState& t = StateOf<TrackbarState>(hwnd);
  t.pos = std::clamp(pos, t.min, t.max);
  NotifyScroll(hwnd, code, t.pos);
  NotifyScroll(hwnd, TB_ENDTRACK, t.pos);
}

// Keys a slider understands, as (key, step sign, notification); Home and End jump.
struct TrackbarKey {
  UINT vk;
  int direction;  // -1 towards min, +1 towards max
  // Steps by the trackbar's page size instead of 1.
  bool page;
  UINT code;
};
constexpr TrackbarKey kTrackbarKeys[] = {
    {VK_LEFT, -1, false, TB_LINEUP}, {VK_UP, -1, false, TB_LINEUP},       {VK_RIGHT, 1, false, TB_LINEDOWN},
    {VK_DOWN, 1, false, TB_LINEDOWN}, {VK_PRIOR, -1, true, TB_PAGEUP},    {VK_NEXT, 1, true, TB_PAGEDOWN},
};

LRESULT TrackbarKeyDown(HWND hwnd, UINT vk) {
  TrackbarState& t = StateOf<TrackbarState>(hwnd);
  if (vk == VK_HOME) MoveTrackbar(hwnd, t.min, TB_TOP);
  if (vk == VK_END) MoveTrackbar(hwnd, t.max, TB_BOTTOM);
  for (const TrackbarKey& k : kTrackbarKeys) {
    // MoveTrackbar clamps the sum: Page Down from 90 with a page of 20 and a maximum of 100 stops
    // at 100. Keys not in the table do nothing.
    if (k.vk == vk) MoveTrackbar(hwnd, t.pos + k.direction * (k.page ? t.page : 1), k.code);
  }
  return 0;
}

LRESULT TrackbarBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TrackbarState& t = StateOf<TrackbarState>(hwnd);
  // Meaningful for mouse messages alone; others carry something else in lparam. Signed, because a
  // drag can leave the control on the left.
  const int x = SignedLoWord(static_cast<uintptr_t>(lparam));
  switch (msg) {
    case WM_PAINT:
      PaintTrackbar(hwnd, CanvasArg(wparam));
      return 0;
    case TBM_GETPOS:
      return t.pos;
    case TBM_GETRANGEMIN:
      return t.min;
    case TBM_GETRANGEMAX:
      return t.max;
    case TBM_SETPOS:
      // Sends no WM_HSCROLL, so loading a dialog's fields doesn't look like a move by the user.
      t.pos = std::clamp(static_cast<int>(lparam), t.min, t.max);
      return 0;
    case TBM_SETRANGE:
      // Both ends travel as signed 16-bit words; wider ranges need TBM_SETRANGEMIN and
      // TBM_SETRANGEMAX.
      t.min = SignedLoWord(static_cast<uintptr_t>(lparam));
      t.max = SignedHiWord(static_cast<uintptr_t>(lparam));
      t.pos = std::clamp(t.pos, t.min, t.max);
      return 0;
    case TBM_SETRANGEMIN:
      t.min = static_cast<int>(lparam);
      // The ends may arrive one at a time, so the new minimum can pass the old maximum. Going from
      // 0..100 to 200..300, the minimum comes first and pos becomes 200; std::max keeps the bounds
      // given to std::clamp in order.
      t.pos = std::clamp(t.pos, t.min, std::max(t.min, t.max));
      return 0;
    case TBM_SETRANGEMAX:
      t.max = static_cast<int>(lparam);
      // The mirror case: a maximum of -10 set while the minimum is still 0 puts pos at -10.
      t.pos = std::clamp(t.pos, std::min(t.min, t.max), t.max);
      return 0;
    case TBM_SETPAGESIZE:
      // Answers with the previous page size, as the message is defined.
      return std::exchange(t.page, static_cast<int>(lparam));
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      SetCapture(hwnd);
      t.dragging = true;
      // A press anywhere brings the thumb to the pointer and starts a drag, rather than moving by
      // a page.
      t.pos = TrackbarPosFromX(hwnd, t, x);
      NotifyScroll(hwnd, TB_THUMBTRACK, t.pos);
      return 0;
    case WM_MOUSEMOVE:
      if (t.dragging) {
        t.pos = TrackbarPosFromX(hwnd, t, x);
        NotifyScroll(hwnd, TB_THUMBTRACK, t.pos);
      }
      return 0;
    case WM_LBUTTONUP:
      // A release without a press here sends no notifications.
      if (!t.dragging) return 0;
      t.dragging = false;
      ReleaseCapture();
      // Reports the final position first, then the end of the move, which keyboard moves also send
      // last.
      NotifyScroll(hwnd, TB_THUMBPOSITION, t.pos);
      NotifyScroll(hwnd, TB_ENDTRACK, t.pos);
      return 0;
    case WM_KEYDOWN:
      return TrackbarKeyDown(hwnd, static_cast<UINT>(wparam));
    case WM_GETDLGCODE:
      // Asks the dialog to pass on the arrow keys, which would otherwise move the focus between
      // controls.
      return DLGC_WANTARROWS;
    default:
      return 0;
  }
}

// Paints the closed box and keeps no state: the selection and its text are asked of the window
// with CB_ messages at each paint.
LRESULT ComboBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_PAINT) return 0;
  Canvas& canvas = CanvasArg(wparam);
  RECT r = ClientRect(hwnd);
  // The comma expression selects the font first, as the metrics are those of the selected font.
  const TextMetrics tm = (canvas.SelectFont(GetWindowFont(hwnd)), canvas.GetTextMetrics());
  // A text height of 16 gives a box of at most 24.
  r.bottom = std::min(r.bottom, r.top + tm.height + 8);  // the closed box; the list drops below
  canvas.FillRect(r, GetSysColor(COLOR_WINDOW));
  canvas.FrameRect(r, kBorder);
  const int arrow_x = r.right - 12, mid = r.top + r.Height() / 2;
  canvas.FillPolygon({{arrow_x - 4, mid - 2}, {arrow_x + 4, mid - 2}, {arrow_x, mid + 2}}, TextColour(hwnd));
  const LRESULT sel = SendMessage(hwnd, CB_GETCURSEL, 0, 0);
  // A negative answer means that nothing is selected; the box stays empty.
  if (sel < 0) return 0;
  const LRESULT len = SendMessage(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
  // One character more than the length, for the terminator that CB_GETLBTEXT writes; the resize
  // below drops it again. An error length counts as 0.
  std::u16string text(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
  SendMessage(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
  canvas.SetTextColor(TextColour(hwnd));
  // Ends 2 pixels short of the arrow's left corner.
  RECT text_rect = {r.left + 3, r.top, arrow_x - 6, r.bottom};
  canvas.DrawText(text, &text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  return 0;
}

}  // namespace

// Climbs from a control to the window that holds it. A window without WS_CHILD ends the climb even
// if it has an owner, which GetParent would return for a popup. Null gives null.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (StyleOf(hwnd) & WS_CHILD) && GetParent(hwnd)) hwnd = GetParent(hwnd);
  return hwnd;
}

// The common path for mouse clicks and BM_CLICK. The check state changes before the parent is
// told, so its WM_COMMAND handler already reads the new state. Kinds other than the two automatic
// ones just notify and leave the mark to the parent.
void ClickButton(HWND button) {
  if (!IsWindowEnabled(button)) return;
  const uint32_t kind = ButtonKind(button);
  if (kind == BS_AUTOCHECKBOX) {
    const LRESULT checked = SendMessage(button, BM_GETCHECK, 0, 0);
    // Any state other than checked turns into checked.
    SendMessage(button, BM_SETCHECK, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  }
  if (kind == BS_AUTORADIOBUTTON) {
    SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
    // Clears the other automatic radio buttons of the group, so that one stays checked.
    UncheckGroupSiblings(button);
  }
  SendMessage(GetParent(button), WM_COMMAND, MakeWParam(static_cast<unsigned>(ControlId(button)), BN_CLICKED),
              reinterpret_cast<LPARAM>(button));
}

LRESULT DialogDefaultBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

void EnsureClassesRegistered() {
  // Repeated calls register the classes once, and a thread that calls during the first
  // registration waits until it is done.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClassBehaviour(kButtonClass, ButtonBehaviour);
    RegisterClassBehaviour(kStaticClass, StaticBehaviour);
    RegisterClassBehaviour(kTrackbarClass, TrackbarBehaviour);
    RegisterClassBehaviour(kComboBoxClass, ComboBehaviour);
    RegisterClassBehaviour(kDialogClass, DialogDefaultBehaviour);
  });
}

}  // namespace ui_internal
}  // namespace picodex::win
