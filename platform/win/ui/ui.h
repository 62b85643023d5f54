// The user-interface layer over the window tree: dialogs built from templates, the
// controls those dialogs use (push buttons, check boxes, radio buttons, group
// boxes, static texts, sliders, combo boxes), keyboard navigation, posted messages,
// modal loops, timers, focus, capture and cursors, and painting.
//
// Windows draw through a Canvas (platform/win/ui/canvas.h) handed to them in
// WM_PAINT's wParam. Two display back ends show a dialog: headless (render any
// window to a PNG file, drive it with messages and synthetic input) and X11 (a
// real window on the user's display). The same dialog code runs on both.
#ifndef PICODEX_PLATFORM_WIN_UI_UI_H_
#define PICODEX_PLATFORM_WIN_UI_UI_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/window.h"

namespace picodex::win {

class Canvas;

// Window classes.
inline constexpr std::string_view kDialogClass = "#32770";
inline constexpr std::string_view kButtonClass = "Button";
inline constexpr std::string_view kStaticClass = "Static";
inline constexpr std::string_view kTrackbarClass = "msctls_trackbar32";
inline constexpr std::string_view kComboBoxClass = "ComboBox";

// Styles.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t BS_AUTOCHECKBOX_MASK = 0xF;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_LEFT = 0x100;
inline constexpr uint32_t BS_RIGHT = 0x200;
inline constexpr uint32_t BS_CENTER = 0x300;
inline constexpr uint32_t BS_MULTILINE = 0x2000;
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_ICON = 0x3;  // the text names a system icon: "#32516"
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
inline constexpr uint32_t SS_NOTIFY = 0x100;
inline constexpr uint32_t SS_NOPREFIX = 0x80;
inline constexpr uint32_t TBS_HORZ = 0x0;
inline constexpr uint32_t TBS_NOTICKS = 0x10;

// The system icons a message box shows, by identifier.
inline constexpr int IDI_HAND = 32513, IDI_QUESTION = 32514, IDI_EXCLAMATION = 32515, IDI_ASTERISK = 32516;

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;  // wParam: Canvas*, drawing in client coordinates
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_HELP = 0x0053;  // lParam: HELPINFO*
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;  // wParam: MAKEWPARAM(id, code), lParam: control
inline constexpr UINT WM_TIMER = 0x0113;    // wParam: timer id
inline constexpr UINT WM_HSCROLL = 0x0114;  // wParam: LOWORD code, HIWORD position; lParam: control
inline constexpr UINT WM_UPDATEUISTATE = 0x0128;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;  // lParam: MAKELPARAM(x, y), client coordinates
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr UINT TBM_GETPOS = WM_USER + 0;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;    // wParam: redraw, lParam: position
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;  // wParam: redraw, lParam: MAKELPARAM(min, max)
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;

// Notification codes.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3;
inline constexpr UINT TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7;
inline constexpr UINT TB_ENDTRACK = 8;
inline constexpr int BST_UNCHECKED = 0, BST_CHECKED = 1;
inline constexpr LRESULT DC_HASDEFID = 0x534B;
inline constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTCHARS = 0x80, DLGC_BUTTON = 0x2000;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x40, DLGC_STATIC = 0x100;

// Virtual keys.
inline constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10;
inline constexpr UINT VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_F1 = 0x70;

inline constexpr WPARAM MakeWParam(unsigned low, unsigned high) {
  return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline constexpr LPARAM MakeLParam(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
inline constexpr unsigned LoWord(uintptr_t v) { return static_cast<unsigned>(v & 0xFFFF); }
inline constexpr unsigned HiWord(uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFF); }
inline constexpr int SignedLoWord(uintptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline constexpr int SignedHiWord(uintptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

// WM_HELP's description of what help was asked for.
inline constexpr int HELPINFO_WINDOW = 1;
inline constexpr int HELPINFO_MENUITEM = 2;
struct HELPINFO {
  int context_type = HELPINFO_WINDOW;
  int control_id = 0;
  HWND item = nullptr;
};

// Colours are 0x00BBGGRR.
using COLORREF = uint32_t;
inline constexpr COLORREF Rgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
inline constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15;
inline constexpr int COLOR_HIGHLIGHT = 13, COLOR_GRAYTEXT = 17, COLOR_BTNSHADOW = 16;
COLORREF GetSysColor(int index);

// A font as a window asks for it: `height` below 0 is the character height in
// pixels (as the platform's logical fonts give it), above 0 the cell height.
struct LogFont {
  std::u16string face = u"MS Shell Dlg";
  int height = -11;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  friend bool operator==(const LogFont&, const LogFont&) = default;
};
// The dialog font of a window: its own when set, else its nearest ancestor's.
LogFont GetWindowFont(HWND hwnd);
void SetWindowFont(HWND hwnd, const LogFont& font);
// Pixels for a point size at the layer's 96 dots per inch.
int PointsToPixels(int points);

// Posted messages and the message loop.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};
bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Takes the next posted message, if any.
bool PeekMessage(MSG* msg);
LRESULT DispatchMessage(const MSG& msg);
// Dispatches posted messages (also those posted meanwhile) until none is left;
// returns how many were dispatched. Messages to windows that died are dropped.
int PumpPostedMessages();

// Timers. They fire as WM_TIMER when the loop that runs the window checks them:
// the X11 back end by the clock, headless code by calling FireDueTimers with the
// time it pretends has passed.
bool SetTimer(HWND hwnd, uintptr_t id, UINT interval_ms);
bool KillTimer(HWND hwnd, uintptr_t id);
bool HasTimer(HWND hwnd, uintptr_t id);
// Advances the timer clock by `elapsed_ms` and sends WM_TIMER for every timer due.
int FireDueTimers(uint32_t elapsed_ms);
// Milliseconds until the next timer is due, or nullopt when none runs.
std::optional<uint32_t> NextTimerDue();

// Focus, capture, enabled state, cursors.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
using HCURSOR = const void*;
inline constexpr uintptr_t IDC_ARROW = 32512, IDC_HAND = 32649;
HCURSOR LoadCursor(uintptr_t id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Where the pointer is, in screen coordinates (as the last synthetic or real input
// left it).
struct POINT {
  int x = 0, y = 0;
};
POINT GetCursorPos();
// Maps a point from one window's client coordinates to another's (null: screen).
POINT MapWindowPoint(HWND from, HWND to, POINT point);
// The deepest visible child of `top` under a point in its client coordinates.
HWND ChildWindowFromPoint(HWND top, POINT point);
// Asks every window of the tree to draw again on the next frame.
void InvalidateRect(HWND hwnd);

// Dialog templates. Units are dialog units; the layer converts them with the
// metrics of the template's font.
struct DialogItemTemplate {
  int id = 0;
  std::string class_name;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::u16string text;
};
struct DialogTemplate {
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  std::u16string font_face = u"MS Shell Dlg";
  int font_points = 8;
  std::vector<DialogItemTemplate> items;
};
// Parses our template text (see resources/dialogs/README); nullopt with a message
// in `error` when a line is malformed.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error = nullptr);
// Template `id` from the module's RT_DIALOG resources.
std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, uint32_t id);

// Dialog units to pixels with the base units of the dialog's font.
struct DialogBaseUnits {
  int cx = 0, cy = 0;
};
DialogBaseUnits GetDialogBaseUnits(const LogFont& font);
bool MapDialogRect(HWND dialog, RECT* rect);

// A dialog procedure: returns non-zero when it handled the message.
using DialogProc = std::function<intptr_t(HWND, UINT, WPARAM, LPARAM)>;
// Creates the dialog and its controls (hidden), sends WM_INITDIALOG and sets the
// initial focus unless the procedure returned 0 after setting it itself.
HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param);
// Creates, shows and runs the dialog until EndDialog; returns EndDialog's result,
// or -1 when the dialog could not be created.
intptr_t DialogBoxIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param);
// Runs a shown dialog modally with the installed (or default) driver until it
// ends and returns its result; a dialog its driver left open gets Escape, and
// `unanswered` is the result when even that does not end it. The dialog stays.
intptr_t RunModalWindow(HWND dialog, intptr_t unanswered);
bool EndDialog(HWND dialog, intptr_t result);
// True once EndDialog was called for the dialog.
bool IsDialogEnded(HWND dialog, intptr_t* result = nullptr);
// Shows a dialog (WM_SHOWWINDOW) and makes it the active window.
void ShowDialog(HWND dialog);

// Dialog helpers.
bool SetDlgItemText(HWND dialog, int id, std::u16string_view text);
std::u16string GetDlgItemText(HWND dialog, int id);
bool CheckDlgButton(HWND dialog, int id, int check);
int IsDlgButtonChecked(HWND dialog, int id);
// Checks `check_id` and clears the other buttons from `first_id` to `last_id`.
bool CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
// The next or previous control with WS_TABSTOP (`in_group`: inside the WS_GROUP group).
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
// Keyboard handling of a dialog: Tab, arrows in groups, Enter, Escape, mnemonics,
// F1. True when the message was used.
bool IsDialogMessage(HWND dialog, const MSG& msg);

// Synthetic input, the way a person's input arrives: to the window under the
// pointer (or holding the capture) and to the window with the focus.
void SendMouse(HWND top, UINT msg, POINT client_point);
void ClickAt(HWND top, POINT client_point);
void ClickControl(HWND control);  // presses and releases the left button over its middle
void SendKey(HWND top, UINT vk, bool shift = false, bool alt = false);
void SendChar(HWND top, char16_t ch, bool alt = false);

// How a modal loop is run. A driver gets the dialog once it is shown and may drive
// it; when the driver returns and the dialog has not ended, it ends as if
// cancelled (Escape), so a dialog nobody can see never blocks.
using ModalDriver = std::function<void(HWND dialog)>;
// Installs a driver for this module's modal loops (tests); returns the previous.
ModalDriver SetModalDriver(ModalDriver driver);
// The driver chosen when none is installed: the host program's session script
// (see kHostUiSessionSymbol), else the X11 display when DISPLAY is set, else none.
ModalDriver DefaultModalDriver();

// A host program may describe how the plug-in's dialogs run by exporting this
// C function; it returns script text, one command a line:
//   display headless|x11      where the dialog is shown (default headless)
//   trackbar ID POS           move a slider as a drag would (with notifications)
//   check ID 0|1              click a check box until it has that state
//   click ID                  press and release the control
//   key NAME                  tab, shift+tab, enter, escape, space, left, right, ...
//   char C                    type a character (alt+C with "alt C")
//   screenshot FILE.png       render the dialog headless
//   timers MS                 let MS milliseconds of timer time pass
using HostUiSessionFn = const char* (*)();
inline constexpr const char* kHostUiSessionSymbol = "PicodexUiSession";
// Runs a session script on a shown dialog; false with `error` on a bad line.
bool RunUiScript(HWND dialog, std::string_view script, std::string* error = nullptr);

// Rendering. The whole top-level window (a caption bar and frame, then its client
// area) into 32-bit pixels; every problem a person would see is reported.
struct RenderProblem {
  HWND window = nullptr;
  std::string what;  // "clipped" or "missing glyph"
  std::u16string text;
};
struct RenderedWindow {
  int width = 0, height = 0;
  int client_left = 0, client_top = 0;  // where the client area starts
  std::vector<uint32_t> argb;           // top-down rows, 0xAARRGGBB
  std::vector<RenderProblem> problems;
};
RenderedWindow RenderWindow(HWND top);
bool RenderWindowToPng(HWND top, const std::string& path, std::vector<RenderProblem>* problems = nullptr);
// Draws the client area of `top` and its children onto a canvas.
void PaintWindowTree(HWND top, Canvas& canvas);

// Runs the dialog on the X11 display until it ends; false when no display opens.
// A dialog run from inside another (a message box over a settings dialog) stays
// above that one.
bool RunOnX11(HWND dialog, const std::string& display_name = {});

// The warning sound of a message box (its MB_ICON* value, 0 for the plain beep):
// the bell of the display a dialog of this thread is on; headless, nothing is
// heard. Every beep is counted, for those who check that it sounded.
void MessageBeep(UINT type);
uint32_t MessageBeepCount();

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_UI_UI_H_
