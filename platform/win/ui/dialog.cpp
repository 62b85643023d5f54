// Dialogs: creation from templates, the default dialog behaviour, modal loops and
// keyboard navigation.
#include <cairo.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <cwctype>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/fonts.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
namespace ui_internal {
namespace {

// Per-dialog state behind DialogStateOf. EndDialog fills `ended` and `result` without touching the
// window, so the result has to be read while the dialog still exists.
struct DialogState {
  DialogProc proc;
  DialogBaseUnits units;
  int default_id = IDOK;
  bool ended = false;
  intptr_t result = 0;
};

// The class check has to come first because StateOf is told the type rather than asked for it.
// Callers take null to mean "not a dialog".
DialogState* DialogStateOf(HWND dialog) {
  if (!HasClass(dialog, kDialogClass)) return nullptr;
  return &StateOf<DialogState>(dialog);
}

// An empty driver means none is installed, and RunModalWindow then uses the default one. The
// reference lets SetModalDriver swap the value in place.
ModalDriver& InstalledDriver() {
  static ModalDriver driver;
  return driver;
}

// The product is formed in double, so it cannot overflow int, and halves round away from zero: 7 *
// 6 / 4 = 10.5 gives 11, and -7 gives -11.
int MulDiv(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Looks at the control's own style bits and not at its parent's, so CreateDialogIndirect can pick
// a first tab stop while the dialog is still hidden.
bool Usable(HWND hwnd) {
  const uint32_t style = StyleOf(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

}  // namespace

LRESULT DialogDefaultBehaviour(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  DialogState* state = DialogStateOf(hwnd);
  if (!state) return 0;
  switch (msg) {
    case WM_PAINT: {
      RECT r;
      GetClientRect(hwnd, &r);
      // WM_PAINT carries the Canvas to draw on in `wparam`.
      reinterpret_cast<Canvas*>(wparam)->FillRect(r, GetSysColor(COLOR_BTNFACE));
      return 0;
    }
    case DM_GETDEFID:
      // The id is in the low word and DC_HASDEFID in the high word, so a caller must split the
      // result before using the id.
      return static_cast<LRESULT>(MakeWParam(static_cast<unsigned>(state->default_id), DC_HASDEFID));
    case DM_SETDEFID:
      state->default_id = static_cast<int>(wparam);
      return 1;
    case WM_CLOSE:
      // Closing neither ends nor destroys the dialog. It becomes a click on Cancel, and the dialog
      // procedure decides whether to call EndDialog.
      SendMessage(hwnd, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    default:
      return 0;
  }
}

}  // namespace ui_internal

using namespace ui_internal;

DialogBaseUnits GetDialogBaseUnits(const LogFont& font) {
  // The platform's rule: the average width of the 52 Latin letters, rounded,
  // and the height of the font's cell.
  const double width = fonts::Shape(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").width;
  const fonts::Metrics m = fonts::LatinMetrics(font);
  DialogBaseUnits units;
  // Dividing by 26 gives twice the average of 52 letters, and adding 1 before halving rounds it: a
  // width of 340 gives 13, then 14 / 2 = 7.
  units.cx = (static_cast<int>(width) / 26 + 1) / 2;
  units.cy = static_cast<int>(std::lround(m.ascent + m.descent));
  // A font that could not be loaded measures 0 in both directions; these fallbacks keep template
  // coordinates from collapsing to nothing.
  if (units.cx <= 0) units.cx = 6;
  if (units.cy <= 0) units.cy = 13;
  return units;
}

// Converts in place with the units stored at creation. With units of 6 by 13, a right edge of 50
// becomes 75 and a bottom of 14 becomes 23 (22.75 rounded).
bool MapDialogRect(HWND dialog, RECT* rect) {
  DialogState* state = DialogStateOf(dialog);
  if (!state || !rect) return false;
  const DialogBaseUnits u = state->units;
  *rect = {MulDiv(rect->left, u.cx, 4), MulDiv(rect->top, u.cy, 8), MulDiv(rect->right, u.cx, 4),
           MulDiv(rect->bottom, u.cy, 8)};
  return true;
}

// Builds the dialog hidden, then its controls, and sends WM_INITDIALOG last so that the procedure
// finds every control in place. Showing it is left to the caller.
HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param) {
  EnsureClassesRegistered();
  LogFont font;
  font.face = tmpl.font_face;
  // The minus sign marks the value as an em height; a positive one would be read as the cell
  // height.
  font.height = -PointsToPixels(tmpl.font_points);
  const DialogBaseUnits units = GetDialogBaseUnits(font);
  auto px = [&](int v, bool horizontal) { return MulDiv(v, horizontal ? units.cx : units.cy, horizontal ? 4 : 8); };
  HWND dialog = CreateWindowEx(0, kDialogClass, tmpl.caption, tmpl.style & ~WS_VISIBLE, px(tmpl.x, true),
                               px(tmpl.y, false), px(tmpl.cx, true), px(tmpl.cy, false), parent, 0);
  if (!dialog) return nullptr;
  SetWindowFont(dialog, font);
  DialogState& state = StateOf<DialogState>(dialog);
  state.proc = std::move(proc);
  state.units = units;
  for (const DialogItemTemplate& item : tmpl.items) {
    const int left = px(item.x, true), top = px(item.y, false);
    // Edges are converted and then subtracted, so neighbours meet without gaps. With a unit width
    // of 6, x 5 and cx 5 give edges 8 and 15, and a control at x 10 also starts at 15.
    const int right = px(item.x + item.cx, true), bottom = px(item.y + item.cy, false);
    HWND control = CreateWindowEx(item.ex_style, item.class_name, item.text, item.style | WS_CHILD | WS_VISIBLE,
                                  left, top, right - left, bottom - top, dialog, static_cast<uintptr_t>(item.id));
    // With several default push buttons the last one wins; with none, IDOK stays.
    if (ButtonKind(control) == BS_DEFPUSHBUTTON) state.default_id = item.id;
  }
  // The dialog procedure sees every message first; what it leaves goes to the
  // dialog's default behaviour.
  SetWindowProc(dialog, [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    DialogState* s = DialogStateOf(hwnd);
    if (s && s->proc) {
      // The call runs on a copy, so it does not depend on the dialog's state outliving whatever
      // the procedure does, such as destroying the dialog.
      const DialogProc p = s->proc;
      // Zero means "not handled", so a procedure that answers 0 still gets the default behaviour.
      if (const intptr_t handled = p(hwnd, msg, wparam, lparam)) return handled;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
  });
  HWND first = GetNextDlgTabItem(dialog, nullptr, false);
  const LRESULT set_focus =
      SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
  // The procedure may have destroyed the dialog during WM_INITDIALOG, and a dead handle must not
  // be returned.
  if (!IsWindow(dialog)) return nullptr;
  // A nonzero answer asks for the default focus; zero leaves the focus where the procedure put it.
  if (set_focus && first) SetFocus(first);
  return dialog;
}

void ShowDialog(HWND dialog) {
  ShowWindow(dialog, true);
  SendMessage(dialog, WM_SHOWWINDOW, 1, 0);
}

// Only records the answer; DialogBoxIndirect destroys the window later. A second call overwrites
// the first result.
bool EndDialog(HWND dialog, intptr_t result) {
  DialogState* state = DialogStateOf(dialog);
  if (!state) return false;
  state->ended = true;
  state->result = result;
  return true;
}

bool IsDialogEnded(HWND dialog, intptr_t* result) {
  DialogState* state = DialogStateOf(dialog);
  if (!state || !state->ended) return false;
  if (result) *result = state->result;
  return true;
}

// Returns the previous driver so that the caller can put it back afterwards.
ModalDriver SetModalDriver(ModalDriver driver) { return std::exchange(InstalledDriver(), std::move(driver)); }

intptr_t DialogBoxIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param) {
  HWND dialog = CreateDialogIndirect(tmpl, parent, std::move(proc), init_param);
  if (!dialog) return -1;
  ShowDialog(dialog);
  // The result is fetched before DestroyWindow because it is stored in the dialog's own state.
  const intptr_t result = RunModalWindow(dialog, IDCANCEL);
  DestroyWindow(dialog);
  PumpPostedMessages();
  return result;
}

namespace ui_internal {

intptr_t DialogBoxFromResource(HMODULE module, uint32_t id, HWND parent, DialogProc proc, LPARAM init_param) {
  const auto tmpl = LoadDialogTemplate(module, id);
  if (!tmpl) return -1;
  return DialogBoxIndirect(*tmpl, parent, std::move(proc), init_param);
}

}  // namespace ui_internal

intptr_t RunModalWindow(HWND dialog, intptr_t unanswered) {
  PumpPostedMessages();
  const ModalDriver driver = InstalledDriver() ? InstalledDriver() : DefaultModalDriver();
  // The pump above may already have ended or destroyed the dialog, in which case the driver must
  // not run.
  if (driver && IsWindow(dialog) && !IsDialogEnded(dialog)) driver(dialog);
  PumpPostedMessages();
  // Nobody will answer a dialog its driver left open: it ends as Escape ends it.
  if (IsWindow(dialog) && !IsDialogEnded(dialog)) {
    SendKey(dialog, VK_ESCAPE);
    PumpPostedMessages();
  }
  intptr_t result = unanswered;
  if (!IsDialogEnded(dialog, &result)) result = unanswered;
  return result;
}

bool SetDlgItemText(HWND dialog, int id, std::u16string_view text) { return SetWindowText(GetDlgItem(dialog, id), text); }
std::u16string GetDlgItemText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

bool CheckDlgButton(HWND dialog, int id, int check) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return false;
  SendMessage(button, BM_SETCHECK, static_cast<WPARAM>(check), 0);
  return true;
}

// A missing button reads as 0, the same as an unchecked one.
int IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button ? static_cast<int>(SendMessage(button, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the range are included and absent ids are skipped. A `check_id` outside the range
// clears the whole group.
bool CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  for (int id = first_id; id <= last_id; ++id) {
    if (HWND b = GetDlgItem(dialog, id)) SendMessage(b, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return true;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> stops;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  // No starting control means entering the dialog from outside: at the first stop going forward,
  // at the last going back.
  if (!control) return previous ? stops.back() : stops.front();
  // A control without a tab stop of its own (a radio button reached by arrows)
  // counts from its place in window order.
  std::vector<HWND> order;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(c);
  auto at = std::ranges::find(order, control);
  if (at == order.end()) return stops.front();
  const size_t n = order.size();
  size_t i = static_cast<size_t>(at - order.begin());
  for (size_t step = 1; step <= n; ++step) {
    // Adding n before subtracting keeps the unsigned index from wrapping. With n = 4 and i = 1,
    // going back visits 0, 3, 2, 1; the final step is the control itself, so a lone tab stop
    // returns itself.
    const size_t j = previous ? (i + n - step) % n : (i + step) % n;
    if ((StyleOf(order[j]) & WS_TABSTOP) && Usable(order[j])) return order[j];
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> order;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(c);
  auto at = std::ranges::find(order, control);
  if (at == order.end()) return nullptr;
  // The group: back to the control that starts it, forward to the next start.
  size_t first = static_cast<size_t>(at - order.begin());
  while (first > 0 && !(StyleOf(order[first]) & WS_GROUP)) --first;
  size_t last = static_cast<size_t>(at - order.begin());
  while (last + 1 < order.size() && !(StyleOf(order[last + 1]) & WS_GROUP)) ++last;
  const size_t n = last - first + 1;
  const size_t i = static_cast<size_t>(at - order.begin()) - first;
  for (size_t step = 1; step <= n; ++step) {
    // Wraps inside the group. With groups starting at 0, 2 and 5 and the control at 3, first = 2,
    // n = 3 and i = 1, so going forward tries 4, then 2. Tab stops are not required here.
    const size_t j = first + (previous ? (i + n - step) % n : (i + step) % n);
    if (Usable(order[j])) return order[j];
  }
  return control;
}

}  // namespace picodex::win
