// The window tree: windows with a class name, style, text, control identifier,
// children in order and an optional menu; the built-in behaviour of combo boxes and
// property sheets; menus with items and pop-ups; message boxes. Handles are opaque
// numbers checked on every call, so a stale handle is refused, never followed.
//
// The names and numbers are the platform's own (HWND, WM_SETTEXT, CB_ADDSTRING ...)
// so that code written against it reads like code for the platform.
#ifndef PICODEX_PLATFORM_WIN_WINDOW_H_
#define PICODEX_PLATFORM_WIN_WINDOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picodex/types.h"

// How a host program exports the functions that the plug-in, which carries its own
// copy of this layer, looks up in it (kHostMessageBoxSymbol, kHostUiSessionSymbol).
#if defined(_WIN32)
#define PICODEX_HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define PICODEX_HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace picodex::win {

using picodex::HWND;
using HMENU = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT = uint32_t;

// Window styles.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

// Button styles (the low four bits).
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;

// Combo-box styles.
inline constexpr uint32_t CBS_SIMPLE = 0x1;
inline constexpr uint32_t CBS_DROPDOWN = 0x2;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;

// Messages.
inline constexpr UINT WM_SETTEXT = 0x000C;         // lParam: const char16_t*, zero-terminated
inline constexpr UINT WM_GETTEXT = 0x000D;         // wParam: buffer size in chars, lParam: char16_t*
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT CB_ADDSTRING = 0x0143;       // lParam: const char16_t*; returns the index
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;       // wParam: index, lParam: char16_t* big enough
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;            // wParam: page index
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr UINT PSM_HWNDTOINDEX = WM_USER + 129;          // wParam: page window
inline constexpr UINT PSM_INDEXTOHWND = WM_USER + 130;          // wParam: page index

// GetWindow relations and GetWindowLong fields.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_CHILD = 5;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_ID = -12;

// A window procedure that sees every message first; it passes on what it does not
// handle by returning DefWindowProc(...).
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Creates a window of `class_name` (compared without regard to case where the
// platform does). `parent` may be null for a top-level window; for a child window
// (WS_CHILD) `menu_or_id` is its control identifier, else a menu handle or 0.
HWND CreateWindowEx(uint32_t ex_style, std::string_view class_name, std::u16string_view text,
                    uint32_t style, int x, int y, int width, int height, HWND parent,
                    uintptr_t menu_or_id);
// Destroys the window, its children and its menu.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The built-in handling of the window's class.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Installs `proc` in front of the class behaviour; returns the previous one.
WindowProc SetWindowProc(HWND hwnd, WindowProc proc);

HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int32_t GetWindowLong(HWND hwnd, int field);
int32_t SetWindowLong(HWND hwnd, int field, int32_t value);
// The class name, cut to `max_chars` - 1 characters like a fixed buffer would.
std::string GetClassName(HWND hwnd, size_t max_chars = 256);
std::u16string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::u16string_view text);
bool ShowWindow(HWND hwnd, bool show);
bool IsWindowVisible(HWND hwnd);

// Geometry. A child's rectangle is in its parent's client coordinates, a top-level
// window's in screen coordinates; a window's size is its client size (the frame
// and caption belong to whoever draws the window on a screen).
struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
bool GetWindowRect(HWND hwnd, RECT* rect);
bool GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
bool MoveWindow(HWND hwnd, int x, int y, int width, int height);
int32_t GetWindowExStyle(HWND hwnd);

// The built-in behaviour of a window class (buttons, statics, sliders, dialogs) that
// the user-interface layer adds: DefWindowProc calls it for every message it does
// not handle itself. Class names compare without regard to case.
void RegisterClassBehaviour(std::string_view class_name, WindowProc behaviour);

// Per-window state of the class behaviour, freed with the window.
void SetWindowState(HWND hwnd, std::shared_ptr<void> state);
std::shared_ptr<void> GetWindowState(HWND hwnd);

// The program object bound to a window (a control wrapper of a dialog), or null.
void SetWindowObject(HWND hwnd, void* object);
void* GetWindowObject(HWND hwnd);

// Property sheets: a window of the dialog class whose pages are created the first
// time they are activated (PSM_SETCURSEL), as children of the sheet.
struct PropSheetPage {
  std::u16string title;
  std::function<void(HWND page)> build;  // fills a freshly created page window
};
HWND CreatePropertySheet(HWND parent, std::u16string_view caption,
                         std::vector<PropSheetPage> pages);
bool IsPropertySheet(HWND hwnd);
bool IsPropertyPage(HWND hwnd);
int PropSheetPageCount(HWND sheet);

// Menus.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// `id_or_popup` is the command identifier, or the submenu's handle with MF_POPUP.
bool AppendMenu(HMENU menu, UINT flags, uintptr_t id_or_popup, std::u16string_view text);
// Replaces the item at `position` (MF_BYPOSITION only). A pop-up item replaced by
// another submenu destroys its old one; passing the same submenu keeps it.
bool ModifyMenu(HMENU menu, UINT position, UINT flags, uintptr_t id_or_popup,
                std::u16string_view text);
int GetMenuItemCount(HMENU menu);  // -1 for an invalid menu
// The item text by position, at most `max_chars` - 1 characters; empty when none.
std::u16string GetMenuString(HMENU menu, UINT position, size_t max_chars = 1024);
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for pop-ups and bad positions
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT position, UINT flags);  // 0xFFFFFFFF when absent
HMENU GetMenu(HWND hwnd);
bool SetMenu(HWND hwnd, HMENU menu);

// Message boxes. The box goes to the handler a host or a test installed; without
// one, to a host program that exports `PicodexShowMessageBox` (see
// kHostMessageBoxSymbol); without either, the box is answered as if the user
// closed it. A host whose dialogs are on a display answers kShowBoxOnDisplay: the
// box is then shown as a window where the dialogs are (see
// SetMessageBoxWindowBuilder) and runs modally like them.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT style;
  uint32_t help_context;
  // The window that shows the box when its caller built one (see
  // HookNextMessageBox); a handler may drive or render it. Null otherwise.
  HWND window = nullptr;
};
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Signature of the host program's exported handler (C linkage).
using HostMessageBoxFn = int32_t (*)(const char16_t* text, const char16_t* caption, uint32_t style,
                                     uint32_t help_context);
inline constexpr const char* kHostMessageBoxSymbol = "PicodexShowMessageBox";
// The host's answer that asks for the box on the display the dialogs use.
inline constexpr int32_t kShowBoxOnDisplay = -2;
// Builds the window of a box that its caller did not extend (icon, text, buttons);
// installed by the code that owns the box's look.
using MessageBoxWindowBuilder = std::function<HWND(const MessageBoxRequest&)>;
MessageBoxWindowBuilder SetMessageBoxWindowBuilder(MessageBoxWindowBuilder builder);
// The answer of a box nobody can see (the one its close button gives).
int UnattendedAnswer(UINT style);

// Installs the handler of this module; returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT style,
               uint32_t help_context = 0);

// A caller that extends the next message box of this thread (adds controls, draws
// its text richly) gets the box as a window of its own: `create` builds it from the
// request before the box is answered, and `destroy` takes it down afterwards with
// the answer. The hook is used once; `create` may return null to show no window.
struct MessageBoxWindowHook {
  std::function<HWND(const MessageBoxRequest&)> create;
  std::function<void(HWND window, int answer)> destroy;
};
void HookNextMessageBox(MessageBoxWindowHook hook);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_WINDOW_H_
