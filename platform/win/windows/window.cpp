// The window tree on Windows: the platform's own windows, menus and message boxes.
// Our procedures (SetWindowProc) stand in front of a window's real procedure;
// what they leave goes on to it. WM_PAINT reaches them with a Canvas over the
// window's paint context, and WM_HELP with our HELPINFO, as on every platform.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "platform/win/window.h"
#include "platform/win/window_private.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win {
namespace {

struct WindowRecord {
  WNDPROC original = nullptr;  // the procedure we stand in front of
  WindowProc proc;
  std::shared_ptr<void> state;
  void* object = nullptr;
  HFONT font = nullptr;  // owned
  bool sheet = false;
  bool page = false;
  int page_count = 0;
};

// Windows belong to the thread that made them; the plug-in's windows all live on
// the host's user-interface thread.
std::unordered_map<::HWND, WindowRecord>& Records() {
  static auto* records = new std::unordered_map<::HWND, WindowRecord>;  // outlives late window messages
  return *records;
}

WindowRecord* Find(::HWND h) {
  auto it = Records().find(h);
  return it == Records().end() ? nullptr : &it->second;
}

// The help request being handed on, so that the real procedure behind ours gets
// the platform's description back.
thread_local const ::HELPINFO* t_real_help = nullptr;
thread_local const HELPINFO* t_our_help = nullptr;

::LRESULT CALLBACK Thunk(::HWND h, ::UINT msg, ::WPARAM wparam, ::LPARAM lparam);

WindowRecord& Ensure(::HWND h) {
  WindowRecord& record = Records()[h];
  if (!record.original) {
    record.original = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(h, GWLP_WNDPROC));
    ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Thunk));
  }
  return record;
}

WNDPROC OriginalOf(::HWND h) {
  if (const WindowRecord* record = Find(h); record && record->original) return record->original;
  return reinterpret_cast<WNDPROC>(::GetClassLongPtrW(h, GCLP_WNDPROC));
}

// Paints through our procedure on `dc`: the paint context of WM_PAINT, or the
// context WM_PRINTCLIENT hands over (a screenshot of the window).
LRESULT PaintThrough(const WindowProc& proc, ::HWND h, HDC dc) {
  Canvas canvas(static_cast<void*>(dc));
  return proc(w32::Ours(h), WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
}

::LRESULT CALLBACK Thunk(::HWND h, ::UINT msg, ::WPARAM wparam, ::LPARAM lparam) {
  WindowRecord* record = Find(h);
  if (!record) return ::DefWindowProcW(h, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    const WNDPROC original = record->original;
    const LRESULT result = ::CallWindowProcW(original, h, msg, wparam, lparam);
    if (WindowRecord* still = Find(h)) {
      if (still->font) ::DeleteObject(still->font);
      Records().erase(h);
    }
    return result;
  }
  if (!record->proc) return ::CallWindowProcW(record->original, h, msg, wparam, lparam);
  const WindowProc proc = record->proc;  // the procedure may replace itself while it runs
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(h, &ps);
      if (!dc) return 0;
      PaintThrough(proc, h, dc);
      ::EndPaint(h, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      return PaintThrough(proc, h, reinterpret_cast<HDC>(wparam));
    case WM_ERASEBKGND:
      return 1;  // our procedure fills what it paints
    case WM_HELP: {
      const auto* real = reinterpret_cast<const ::HELPINFO*>(lparam);
      if (!real) break;
      const HELPINFO ours = w32::FromRealHelpInfo(*real);
      const auto* saved_real = std::exchange(t_real_help, real);
      const auto* saved_ours = std::exchange(t_our_help, &ours);
      const LRESULT result = proc(w32::Ours(h), msg, wparam, reinterpret_cast<LPARAM>(&ours));
      t_real_help = saved_real;
      t_our_help = saved_ours;
      return result;
    }
    default:
      break;
  }
  return proc(w32::Ours(h), msg, wparam, lparam);
}

// Menus handed to us are the platform's.
::HMENU M(HMENU menu) { return static_cast<::HMENU>(menu); }

}  // namespace

namespace w32 {

void AdoptWindowFont(::HWND h, HFONT font) {
  WindowRecord& record = Ensure(h);
  if (record.font && record.font != font) ::DeleteObject(record.font);
  record.font = font;
}

HELPINFO FromRealHelpInfo(const ::HELPINFO& info) {
  HELPINFO ours;
  ours.context_type = info.iContextType;
  ours.control_id = info.iCtrlId;
  ours.item = info.hItemHandle;
  return ours;
}

::HELPINFO ToRealHelpInfo(const HELPINFO& info) {
  ::HELPINFO real{};
  real.cbSize = sizeof real;
  real.iContextType = info.context_type;
  real.iCtrlId = info.control_id;
  real.hItemHandle = static_cast<HANDLE>(info.item);
  ::GetCursorPos(&real.MousePos);
  return real;
}

}  // namespace w32

HWND CreateWindowEx(uint32_t ex_style, std::string_view class_name, std::u16string_view text, uint32_t style, int x,
                    int y, int width, int height, HWND parent, uintptr_t menu_or_id) {
  const std::u16string cls = Utf8ToUtf16(class_name);
  const std::u16string caption(text);
  ::HWND h = ::CreateWindowExW(ex_style, w32::W(cls), w32::W(caption), style, x, y, width, height, w32::H(parent),
                               reinterpret_cast<::HMENU>(menu_or_id), w32::ThisInstance(), nullptr);
  if (!h) return nullptr;
  // A child speaks in its dialog's font unless it is given one of its own.
  if ((style & WS_CHILD) && parent) {
    if (const LRESULT font = ::SendMessageW(w32::H(parent), WM_GETFONT, 0, 0)) {
      ::SendMessageW(h, WM_SETFONT, static_cast<::WPARAM>(font), FALSE);
    }
  }
  return w32::Ours(h);
}

bool DestroyWindow(HWND hwnd) { return hwnd && ::DestroyWindow(w32::H(hwnd)); }

bool IsWindow(HWND hwnd) { return hwnd && ::IsWindow(w32::H(hwnd)); }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(hwnd)) return 0;
  if (msg == WM_HELP && lparam) {
    // The platform's windows read the platform's description.
    const ::HELPINFO real = w32::ToRealHelpInfo(*reinterpret_cast<const HELPINFO*>(lparam));
    return ::SendMessageW(w32::H(hwnd), msg, wparam, reinterpret_cast<::LPARAM>(&real));
  }
  return ::SendMessageW(w32::H(hwnd), msg, wparam, lparam);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(hwnd)) return 0;
  ::HWND h = w32::H(hwnd);
  const WNDPROC original = OriginalOf(h);
  if (msg == WM_PAINT && wparam) {
    // Our WM_PAINT carries a canvas; the real procedure paints on its context.
    auto* canvas = reinterpret_cast<Canvas*>(wparam);
    return ::CallWindowProcW(original, h, WM_PRINTCLIENT, reinterpret_cast<::WPARAM>(canvas->device_context()),
                             PRF_CLIENT);
  }
  if (msg == WM_HELP && lparam) {
    if (t_our_help && lparam == reinterpret_cast<LPARAM>(t_our_help)) {
      return ::CallWindowProcW(original, h, msg, wparam, reinterpret_cast<::LPARAM>(t_real_help));
    }
    const ::HELPINFO real = w32::ToRealHelpInfo(*reinterpret_cast<const HELPINFO*>(lparam));
    return ::CallWindowProcW(original, h, msg, wparam, reinterpret_cast<::LPARAM>(&real));
  }
  return ::CallWindowProcW(original, h, msg, wparam, lparam);
}

WindowProc SetWindowProc(HWND hwnd, WindowProc proc) {
  if (!IsWindow(hwnd)) return {};
  return std::exchange(Ensure(w32::H(hwnd)).proc, std::move(proc));
}

namespace {

// Behaviours registered for classes the platform does not have: those classes are
// registered with the platform, and their windows run the behaviour.
std::vector<std::pair<std::u16string, WindowProc>>& ClassBehaviours() {
  static auto* behaviours = new std::vector<std::pair<std::u16string, WindowProc>>;
  return *behaviours;
}

::LRESULT CALLBACK BehaviourProc(::HWND h, ::UINT msg, ::WPARAM wparam, ::LPARAM lparam) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(h, name, 256);
  const std::u16string cls = w32::U16(name, static_cast<size_t>(std::max(length, 0)));
  for (const auto& [registered, behaviour] : ClassBehaviours()) {
    if (::CompareStringOrdinal(w32::W(registered), -1, w32::W(cls), -1, TRUE) != CSTR_EQUAL) continue;
    const WindowProc proc = behaviour;
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(h, &ps);
      if (dc) PaintThrough(proc, h, dc);
      ::EndPaint(h, &ps);
      return 0;
    }
    return proc(w32::Ours(h), msg, wparam, lparam);
  }
  return ::DefWindowProcW(h, msg, wparam, lparam);
}

}  // namespace

void RegisterClassBehaviour(std::string_view class_name, WindowProc behaviour) {
  const std::u16string cls = Utf8ToUtf16(class_name);
  for (auto& [name, proc] : ClassBehaviours()) {
    if (::CompareStringOrdinal(w32::W(name), -1, w32::W(cls), -1, TRUE) == CSTR_EQUAL) {
      proc = std::move(behaviour);
      return;
    }
  }
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(nullptr, w32::W(cls), &existing) || ::GetClassInfoExW(w32::ThisInstance(), w32::W(cls), &existing)) {
    return;  // the platform's own classes keep their own behaviour
  }
  ClassBehaviours().emplace_back(cls, std::move(behaviour));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &BehaviourProc;
  wc.hInstance = w32::ThisInstance();
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = w32::W(ClassBehaviours().back().first);
  ::RegisterClassExW(&wc);
}

void SetWindowState(HWND hwnd, std::shared_ptr<void> state) {
  if (IsWindow(hwnd)) Ensure(w32::H(hwnd)).state = std::move(state);
}

std::shared_ptr<void> GetWindowState(HWND hwnd) {
  const WindowRecord* record = Find(w32::H(hwnd));
  return record ? record->state : nullptr;
}

void SetWindowObject(HWND hwnd, void* object) {
  if (IsWindow(hwnd)) Ensure(w32::H(hwnd)).object = object;
}

void* GetWindowObject(HWND hwnd) {
  const WindowRecord* record = Find(w32::H(hwnd));
  return record ? record->object : nullptr;
}

HWND GetParent(HWND hwnd) { return IsWindow(hwnd) ? w32::Ours(::GetParent(w32::H(hwnd))) : nullptr; }

HWND GetWindow(HWND hwnd, UINT relation) {
  return IsWindow(hwnd) ? w32::Ours(::GetWindow(w32::H(hwnd), relation)) : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) { return IsWindow(dialog) ? w32::Ours(::GetDlgItem(w32::H(dialog), id)) : nullptr; }

int32_t GetWindowLong(HWND hwnd, int field) { return IsWindow(hwnd) ? ::GetWindowLongW(w32::H(hwnd), field) : 0; }

int32_t SetWindowLong(HWND hwnd, int field, int32_t value) {
  if (!IsWindow(hwnd)) return 0;
  const int32_t previous = ::SetWindowLongW(w32::H(hwnd), field, value);
  // A changed frame or button kind shows at once.
  if (field == GWL_STYLE) {
    ::SetWindowPos(w32::H(hwnd), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ::InvalidateRect(w32::H(hwnd), nullptr, TRUE);
  }
  return previous;
}

std::string GetClassName(HWND hwnd, size_t max_chars) {
  if (!IsWindow(hwnd) || max_chars == 0) return {};
  wchar_t name[257] = {};
  const int length = ::GetClassNameW(w32::H(hwnd), name, 257);
  const std::string utf8 = Utf16ToUtf8(w32::U16(name, static_cast<size_t>(std::max(length, 0))));
  return utf8.substr(0, max_chars - 1);
}

std::u16string GetWindowText(HWND hwnd) {
  if (!IsWindow(hwnd)) return {};
  const auto length = ::SendMessageW(w32::H(hwnd), WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const auto copied =
      ::SendMessageW(w32::H(hwnd), WM_GETTEXT, static_cast<::WPARAM>(text.size()), reinterpret_cast<::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<::LRESULT>(copied, 0, length)));
  return text;
}

bool SetWindowText(HWND hwnd, std::u16string_view text) {
  if (!IsWindow(hwnd)) return false;
  const std::u16string terminated(text);
  return ::SetWindowTextW(w32::H(hwnd), w32::W(terminated)) != FALSE;
}

bool ShowWindow(HWND hwnd, bool show) {
  return IsWindow(hwnd) && ::ShowWindow(w32::H(hwnd), show ? SW_SHOW : SW_HIDE) != FALSE;
}

bool IsWindowVisible(HWND hwnd) { return IsWindow(hwnd) && ::IsWindowVisible(w32::H(hwnd)); }

// A child's rectangle is in its parent's client coordinates; a top-level window's
// is its client area on the screen, so that sizes mean the same here as on every
// platform (the frame and caption are the platform's).
bool GetWindowRect(HWND hwnd, RECT* rect) {
  if (!IsWindow(hwnd) || !rect) return false;
  ::HWND h = w32::H(hwnd);
  ::RECT r;
  if (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(nullptr, ::GetParent(h), reinterpret_cast<::POINT*>(&r), 2);
  } else {
    ::GetClientRect(h, &r);
    ::MapWindowPoints(h, nullptr, reinterpret_cast<::POINT*>(&r), 2);
  }
  *rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  if (!IsWindow(hwnd) || !rect) return false;
  ::RECT r;
  ::GetClientRect(w32::H(hwnd), &r);
  *rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height) {
  if (!IsWindow(hwnd)) return false;
  ::HWND h = w32::H(hwnd);
  const auto style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
  if (style & WS_CHILD) return ::MoveWindow(h, x, y, std::max(width, 0), std::max(height, 0), TRUE);
  // The client area goes to (x, y) with the size asked for, the frame around it
  // as thick as it is now.
  ::RECT outer, client;
  ::GetWindowRect(h, &outer);
  ::GetClientRect(h, &client);
  ::POINT origin{0, 0};
  ::ClientToScreen(h, &origin);
  const int left = x - (origin.x - outer.left);
  const int top = y - (origin.y - outer.top);
  const int extra_w = (outer.right - outer.left) - (client.right - client.left);
  const int extra_h = (outer.bottom - outer.top) - (client.bottom - client.top);
  return ::MoveWindow(h, left, top, std::max(width, 0) + extra_w, std::max(height, 0) + extra_h, TRUE);
}

int32_t GetWindowExStyle(HWND hwnd) { return IsWindow(hwnd) ? ::GetWindowLongW(w32::H(hwnd), GWL_EXSTYLE) : 0; }

// Property sheets: the platform's, modeless; each page is an empty dialog that
// its builder fills when the sheet first shows it.
namespace {

struct PageSetup {
  std::function<void(HWND page)> build;
  std::u16string title;
};

// An empty page template: a child dialog of the sheet's font.
struct alignas(4) EmptyPageTemplate {
  DLGTEMPLATE tmpl;
  WORD menu = 0, cls = 0, title = 0;
};

INT_PTR CALLBACK PageProc(::HWND h, ::UINT msg, ::WPARAM, ::LPARAM lparam) {
  if (msg != WM_INITDIALOG) return FALSE;
  const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
  Ensure(h).page = true;
  if (const auto* setup = reinterpret_cast<const PageSetup*>(page->lParam); setup && setup->build) {
    setup->build(w32::Ours(h));
  }
  return TRUE;
}

}  // namespace

HWND CreatePropertySheet(HWND parent, std::u16string_view caption, std::vector<PropSheetPage> pages) {
  static EmptyPageTemplate empty_page = [] {
    EmptyPageTemplate t{};
    t.tmpl.style = WS_CHILD | DS_CONTROL;
    t.tmpl.cx = 200;
    t.tmpl.cy = 100;
    return t;
  }();
  // The page setups live as long as the process may still show a page.
  auto* setups = new std::vector<PageSetup>;
  std::vector<PROPSHEETPAGEW> sheet_pages;
  setups->reserve(pages.size());
  for (PropSheetPage& page : pages) setups->push_back({std::move(page.build), std::move(page.title)});
  for (PageSetup& setup : *setups) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    p.hInstance = w32::ThisInstance();
    p.pResource = &empty_page.tmpl;
    p.pszTitle = w32::W(setup.title);
    p.pfnDlgProc = &PageProc;
    p.lParam = reinterpret_cast<::LPARAM>(&setup);
    sheet_pages.push_back(p);
  }
  const std::u16string title(caption);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
  header.hwndParent = w32::H(parent);
  header.hInstance = w32::ThisInstance();
  header.pszCaption = w32::W(title);
  header.nPages = static_cast<UINT>(sheet_pages.size());
  header.ppsp = sheet_pages.data();
  const auto sheet = reinterpret_cast<::HWND>(::PropertySheetW(&header));
  if (!sheet || sheet == reinterpret_cast<::HWND>(-1)) return nullptr;
  WindowRecord& record = Ensure(sheet);
  record.sheet = true;
  record.page_count = static_cast<int>(sheet_pages.size());
  return w32::Ours(sheet);
}

bool IsPropertySheet(HWND hwnd) {
  const WindowRecord* record = Find(w32::H(hwnd));
  return record && record->sheet && IsWindow(hwnd);
}

bool IsPropertyPage(HWND hwnd) {
  const WindowRecord* record = Find(w32::H(hwnd));
  return record && record->page && IsWindow(hwnd);
}

int PropSheetPageCount(HWND sheet) {
  const WindowRecord* record = Find(w32::H(sheet));
  return record && record->sheet ? record->page_count : 0;
}

// Menus.
HMENU CreateMenu() { return ::CreateMenu(); }
HMENU CreatePopupMenu() { return ::CreatePopupMenu(); }
bool DestroyMenu(HMENU menu) { return menu && ::DestroyMenu(M(menu)); }
bool IsMenu(HMENU menu) { return menu && ::IsMenu(M(menu)); }

bool AppendMenu(HMENU menu, UINT flags, uintptr_t id_or_popup, std::u16string_view text) {
  if (!IsMenu(menu)) return false;
  const std::u16string item(text);
  return ::AppendMenuW(M(menu), flags, id_or_popup, (flags & MF_SEPARATOR) ? nullptr : w32::W(item)) != FALSE;
}

bool ModifyMenu(HMENU menu, UINT position, UINT flags, uintptr_t id_or_popup, std::u16string_view text) {
  if (!IsMenu(menu) || !(flags & MF_BYPOSITION)) return false;
  const std::u16string item(text);
  return ::ModifyMenuW(M(menu), position, flags, id_or_popup, (flags & MF_SEPARATOR) ? nullptr : w32::W(item)) != FALSE;
}

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? ::GetMenuItemCount(M(menu)) : -1; }

std::u16string GetMenuString(HMENU menu, UINT position, size_t max_chars) {
  if (!IsMenu(menu) || max_chars == 0) return {};
  std::wstring text(max_chars, L'\0');
  const int length = ::GetMenuStringW(M(menu), position, text.data(), static_cast<int>(max_chars), MF_BYPOSITION);
  return length > 0 ? w32::U16(text.data(), static_cast<size_t>(length)) : std::u16string();
}

UINT GetMenuItemID(HMENU menu, int position) { return IsMenu(menu) ? ::GetMenuItemID(M(menu), position) : 0xFFFFFFFF; }

HMENU GetSubMenu(HMENU menu, int position) { return IsMenu(menu) ? ::GetSubMenu(M(menu), position) : nullptr; }

UINT GetMenuState(HMENU menu, UINT position, UINT flags) {
  if (!IsMenu(menu) || !(flags & MF_BYPOSITION)) return 0xFFFFFFFF;
  return ::GetMenuState(M(menu), position, flags);
}

HMENU GetMenu(HWND hwnd) { return IsWindow(hwnd) ? ::GetMenu(w32::H(hwnd)) : nullptr; }

bool SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd) || (menu && !IsMenu(menu))) return false;
  return ::SetMenu(w32::H(hwnd), M(menu)) != FALSE;
}

// Message boxes.
namespace window_internal {

HostMessageBoxFn FindHostMessageBox() { return w32::HostProgramFunction<HostMessageBoxFn>(kHostMessageBoxSymbol); }

int AnswerUnhandledMessageBox(const MessageBoxRequest& request) {
  // A box its caller extended, or one a session script is to answer, is a dialog
  // of ours; any other is the platform's own message box.
  if (request.window || w32::HaveModalDriver()) return ShowBoxWindow(request);
  return ::MessageBoxW(w32::H(request.owner), w32::W(request.text), w32::W(request.caption), request.style);
}

}  // namespace window_internal

}  // namespace picodex::win
