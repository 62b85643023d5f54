/*
 * Keeps windows and menus as plain in-process objects in one handle table, and runs Win32-style
 * messages against them by direct calls. SendMessage tries the window's own procedure first;
 * otherwise DefWindowProc handles text, then property sheet and combo box messages, and last the
 * behaviour registered for the class. Handles are looked up again on each use, so a stale one
 * finds nothing. Procedures and page builders may destroy windows while they run, so a Window
 * pointer held across such a call has to be fetched again.
 */
#include "platform/win/window.h"

#include "platform/win/ui/ui.h"
#include "platform/win/window_private.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace picodex::win {
namespace {


// For a popup item both id and submenu hold the popup's handle. The item owns that submenu:
// DestroyMenu on the containing menu destroys it too.
struct MenuItem {
  UINT flags = 0;
  uintptr_t id = 0;
  HMENU submenu = nullptr;
  std::u16string text;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct ComboItem {
  std::u16string text;
  uintptr_t data = 0;
};

// pages and page_windows have the same length and share their index. active is -1 until a first
// page has been shown.
struct SheetState {
  std::vector<PropSheetPage> pages;
  std::vector<HWND> page_windows;  // null until the page was first activated
  int active = -1;
};

// Relatives are stored as handles, not pointers, so a link to a destroyed window looks up as null.
// A live window is listed in its live parent's children, which GetWindow and GetDlgItem rely on.
struct Window {
  std::string class_name;
  std::u16string text;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int32_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  HWND parent = nullptr;
  std::vector<HWND> children;  // in window order
  HMENU menu = nullptr;
  // When empty, messages go straight to DefWindowProc.
  WindowProc proc;
  // A raw pointer kept for the caller; the window does not free it.
  void* object = nullptr;
  std::vector<ComboItem> combo_items;
  int combo_selection = -1;
  std::unique_ptr<SheetState> sheet;
  bool is_property_page = false;
  std::shared_ptr<void> state;  // the class behaviour's own data
};

// Handles are numbers handed out once; windows and menus share the counter so a
// window handle is never also a menu handle.
struct HandleTable {
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  std::unordered_map<uintptr_t, std::unique_ptr<Menu>> menus;
  uintptr_t next = 0x10000;

  // Adds before returning, so the first handle is 0x10004 and null is not handed out.
  uintptr_t NewHandle() { return next += 4; }
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Null for an unknown or destroyed handle. The map holds unique_ptrs, so the result stays valid
// when other windows are added, but not once this window is destroyed.
Window* Get(HWND hwnd) {
  auto& windows = Handles().windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

Menu* GetMenuObject(HMENU menu) {
  auto& menus = Handles().menus;
  auto it = menus.find(reinterpret_cast<uintptr_t>(menu));
  return it == menus.end() ? nullptr : it->second.get();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool IsComboClass(const Window& w) {
  return EqualNoCase(w.class_name, "ComboBox") || EqualNoCase(w.class_name, "ComboBoxEx32");
}

// A null pointer reads as empty text; any other must point to zero-terminated UTF-16.
std::u16string_view TextArg(LPARAM lparam) {
  const auto* p = reinterpret_cast<const char16_t*>(lparam);
  return p ? std::u16string_view(p) : std::u16string_view();
}

// Copies `text` with a terminator into a buffer of `capacity` characters.
LRESULT CopyOut(std::u16string_view text, LPARAM lparam, size_t capacity) {
  auto* out = reinterpret_cast<char16_t*>(lparam);
  if (!out || capacity == 0) return 0;
  // One place is kept for the terminator: "Save as" with capacity 5 becomes "Save" and returns 4.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = u'\0';
  return static_cast<LRESULT>(n);
}

// An index of -1 turns into a huge unsigned number here and so fails the test.
bool ValidIndex(const std::vector<ComboItem>& items, WPARAM index) {
  return index < items.size();
}

LRESULT ComboProc(Window& w, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto& items = w.combo_items;
  switch (msg) {
    case CB_ADDSTRING:
      items.push_back({std::u16string(TextArg(lparam)), 0});
      return static_cast<LRESULT>(items.size() - 1);
    case CB_INSERTSTRING: {
      // A negative position appends. A position equal to the count is also valid and does the
      // same.
      const size_t at = static_cast<intptr_t>(wparam) < 0 ? items.size() : wparam;
      if (at > items.size()) return CB_ERR;
      items.insert(items.begin() + static_cast<ptrdiff_t>(at), {std::u16string(TextArg(lparam)), 0});
      return static_cast<LRESULT>(at);
    }
    case CB_DELETESTRING:
      if (!ValidIndex(items, wparam)) return CB_ERR;
      items.erase(items.begin() + static_cast<ptrdiff_t>(wparam));
      if (w.combo_selection >= static_cast<int>(items.size())) w.combo_selection = -1;
      return static_cast<LRESULT>(items.size());
    case CB_GETCOUNT:
      return static_cast<LRESULT>(items.size());
    case CB_GETCURSEL:
      return w.combo_selection;
    case CB_SETCURSEL:
      // Sending -1 is the usual way to clear the selection, and it returns CB_ERR even though the
      // clearing worked.
      if (!ValidIndex(items, wparam)) {
        w.combo_selection = -1;
        return CB_ERR;
      }
      w.combo_selection = static_cast<int>(wparam);
      return w.combo_selection;
    case CB_GETLBTEXT:
      if (!ValidIndex(items, wparam)) return CB_ERR;
      // The message carries no buffer size, so the whole text is written; the caller must provide
      // CB_GETLBTEXTLEN plus one characters.
      return CopyOut(items[wparam].text, lparam, items[wparam].text.size() + 1);
    case CB_GETLBTEXTLEN:
      return ValidIndex(items, wparam) ? static_cast<LRESULT>(items[wparam].text.size()) : CB_ERR;
    case CB_RESETCONTENT:
      items.clear();
      w.combo_selection = -1;
      return 0;
    case CB_GETITEMDATA:
      return ValidIndex(items, wparam) ? static_cast<LRESULT>(items[wparam].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!ValidIndex(items, wparam)) return CB_ERR;
      items[wparam].data = static_cast<uintptr_t>(lparam);
      return 0;
    default:
      return 0;
  }
}

// Creates the page window the first time, then shows it in place of the active one.
LRESULT SheetSetCurSel(HWND sheet_hwnd, WPARAM index) {
  // The caller must pass a live sheet window; SheetProc, the one caller, is reached only when
  // sheet is set.
  Window* w = Get(sheet_hwnd);
  SheetState& s = *w->sheet;
  if (index >= s.pages.size()) return 0;
  // Covers a page that was never opened and one that has since been destroyed; either is built
  // afresh.
  if (!IsWindow(s.page_windows[index])) {
    HWND page = CreateWindowEx(0, "#32770", s.pages[index].title, WS_CHILD, 0, 0, 0, 0,
                               sheet_hwnd, 0);
    Get(page)->is_property_page = true;
    // Stored before build runs, so page code that asks the sheet for its own index or selects
    // itself finds this window and no second one is created.
    s.page_windows[index] = page;
    if (s.pages[index].build) s.pages[index].build(page);
    if (!IsWindow(sheet_hwnd)) return 0;  // the page's code may close the sheet
  }
  // Nothing is hidden on the first activation, when active is -1, or when the current page is
  // selected again.
  if (s.active >= 0 && static_cast<size_t>(s.active) != index) {
    ShowWindow(s.page_windows[static_cast<size_t>(s.active)], false);
  }
  ShowWindow(s.page_windows[index], true);
  s.active = static_cast<int>(index);
  return 1;
}

LRESULT SheetProc(HWND hwnd, Window& w, UINT msg, WPARAM wparam) {
  SheetState& s = *w.sheet;
  switch (msg) {
    case PSM_SETCURSEL:
      return SheetSetCurSel(hwnd, wparam);
    case PSM_GETCURRENTPAGEHWND:
      return s.active < 0 ? 0 : reinterpret_cast<LRESULT>(s.page_windows[static_cast<size_t>(s.active)]);
    case PSM_HWNDTOINDEX: {
      auto it = std::ranges::find(s.page_windows, reinterpret_cast<HWND>(wparam));
      return it == s.page_windows.end() ? -1 : it - s.page_windows.begin();
    }
    case PSM_INDEXTOHWND:
      // Returns 0 for a page that has not been opened yet as well as for an index out of range.
      return wparam < s.page_windows.size() ? reinterpret_cast<LRESULT>(s.page_windows[wparam]) : 0;
    default:
      return 0;
  }
}

std::vector<std::pair<std::string, WindowProc>>& ClassBehaviours() {
  static std::vector<std::pair<std::string, WindowProc>> behaviours;
  return behaviours;
}

// The pointer refers into the table and can dangle after the next registration, so callers copy
// the procedure before running it.
const WindowProc* FindClassBehaviour(std::string_view class_name) {
  for (const auto& [name, proc] : ClassBehaviours()) {
    if (EqualNoCase(name, class_name)) return &proc;
  }
  return nullptr;
}

}  // namespace

// Fails only when a parent is given that doesn't exist. No message is sent on creation. Any window
// with a parent joins its children, popups included, and is destroyed along with it.
HWND CreateWindowEx(uint32_t ex_style, std::string_view class_name, std::u16string_view text,
                    uint32_t style, int x, int y, int width, int height, HWND parent,
                    uintptr_t menu_or_id) {
  Window* parent_window = nullptr;
  if (parent) {
    parent_window = Get(parent);
    if (!parent_window) return nullptr;
  }
  auto w = std::make_unique<Window>();
  w->class_name = class_name;
  w->text = text;
  w->style = style;
  w->ex_style = ex_style;
  w->x = x, w->y = y, w->width = width, w->height = height;
  w->parent = parent;
  // menu_or_id has two meanings: a child window takes it as its id, any other window as a menu
  // handle, which is ignored unless it names a live menu.
  if (style & WS_CHILD) {
    w->id = static_cast<int32_t>(menu_or_id);
  } else if (GetMenuObject(reinterpret_cast<HMENU>(menu_or_id))) {
    w->menu = reinterpret_cast<HMENU>(menu_or_id);
  }
  auto& table = Handles();
  HWND hwnd = reinterpret_cast<HWND>(table.NewHandle());
  table.windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(w));
  if (parent_window) parent_window->children.push_back(hwnd);
  return hwnd;
}

// WM_DESTROY is sent while the children still exist, so a handler can still read them. Then the
// children go, and the window itself last.
bool DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  Window* w = Get(hwnd);
  if (!w) return true;  // destroyed while handling WM_DESTROY
  // A copy, because each destroyed child erases itself from the parent's list during the loop.
  const std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyWindow(child);
  // The children's handlers may have destroyed this window in the meantime.
  w = Get(hwnd);
  if (!w) return true;
  if (Window* parent = Get(w->parent)) std::erase(parent->children, hwnd);
  // A top-level window owns its menu, so the caller must not go on using the handle afterwards.
  if (w->menu && !(w->style & WS_CHILD)) DestroyMenu(w->menu);
  Handles().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
  return true;
}

bool IsWindow(HWND hwnd) { return Get(hwnd) != nullptr; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (w->proc) {
    WindowProc proc = w->proc;  // the procedure may replace itself while it runs
    return proc(hwnd, msg, wparam, lparam);
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The default for windows without a procedure, and where a procedure can pass on what it doesn't
// handle. Text messages are answered first, so class behaviours don't see them.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      w->text = TextArg(lparam);
      return 1;
    case WM_GETTEXT:
      return CopyOut(w->text, lparam, wparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    default:
      break;
  }
  // Sheets are recognised by their state, not their class, because pages are created with the same
  // "#32770" class.
  if (w->sheet && msg >= PSM_SETCURSEL && msg <= PSM_INDEXTOHWND) return SheetProc(hwnd, *w, msg, wparam);
  if (IsComboClass(*w) && msg >= CB_ADDSTRING && msg <= CB_SETITEMDATA) return ComboProc(*w, msg, wparam, lparam);
  if (const WindowProc* behaviour = FindClassBehaviour(w->class_name)) {
    const WindowProc proc = *behaviour;  // registration may grow the table meanwhile
    return proc(hwnd, msg, wparam, lparam);
  }
  return 0;
}

// A class has one behaviour, and registering again under any letter case replaces it. Lookup
// happens for each message, so windows that already exist are affected too.
void RegisterClassBehaviour(std::string_view class_name, WindowProc behaviour) {
  for (auto& [name, proc] : ClassBehaviours()) {
    if (EqualNoCase(name, class_name)) {
      proc = std::move(behaviour);
      return;
    }
  }
  ClassBehaviours().emplace_back(std::string(class_name), std::move(behaviour));
}

void SetWindowState(HWND hwnd, std::shared_ptr<void> state) {
  if (Window* w = Get(hwnd)) w->state = std::move(state);
}

// The returned shared_ptr keeps the state alive even if the window is destroyed while the caller
// is using it.
std::shared_ptr<void> GetWindowState(HWND hwnd) {
  Window* w = Get(hwnd);
  return w ? w->state : nullptr;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = Get(hwnd);
  if (!w || !rect) return false;
  *rect = {w->x, w->y, w->x + w->width, w->y + w->height};
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = Get(hwnd);
  if (!w || !rect) return false;
  *rect = {0, 0, w->width, w->height};
  return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height) {
  Window* w = Get(hwnd);
  if (!w) return false;
  // Negative sizes are stored as 0, so a move can't leave right below left.
  w->x = x, w->y = y, w->width = std::max(width, 0), w->height = std::max(height, 0);
  return true;
}

int32_t GetWindowExStyle(HWND hwnd) {
  Window* w = Get(hwnd);
  return w ? static_cast<int32_t>(w->ex_style) : 0;
}

// Returns the previous procedure so that a replacement can chain to it. It is empty if none was
// set, in which case DefWindowProc is the one to call.
WindowProc SetWindowProc(HWND hwnd, WindowProc proc) {
  Window* w = Get(hwnd);
  if (!w) return {};
  return std::exchange(w->proc, std::move(proc));
}

HWND GetParent(HWND hwnd) {
  Window* w = Get(hwnd);
  return w ? w->parent : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = Get(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  Window* parent = Get(w->parent);
  // A window without a live parent has no siblings here, even if other top-level windows exist.
  if (!parent || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV)) return nullptr;
  auto& siblings = parent->children;
  auto it = std::ranges::find(siblings, hwnd);
  if (relation == GW_HWNDNEXT) return it + 1 < siblings.end() ? *(it + 1) : nullptr;
  return it == siblings.begin() ? nullptr : *(it - 1);
}

// Searches direct children only and returns the first in window order when ids repeat.
HWND GetDlgItem(HWND dialog, int id) {
  Window* w = Get(dialog);
  if (!w) return nullptr;
  for (HWND child : w->children) {
    if (Get(child)->id == id) return child;
  }
  return nullptr;
}

int32_t GetWindowLong(HWND hwnd, int field) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (field == GWL_STYLE) return static_cast<int32_t>(w->style);
  if (field == GWL_ID) return w->id;
  return 0;
}

// Returns the old value, and 0 for a dead handle or unknown field, so 0 alone doesn't tell failure
// from an old value of 0.
int32_t SetWindowLong(HWND hwnd, int field, int32_t value) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (field == GWL_STYLE) return static_cast<int32_t>(std::exchange(w->style, static_cast<uint32_t>(value)));
  if (field == GWL_ID) return std::exchange(w->id, value);
  return 0;
}

std::string GetClassName(HWND hwnd, size_t max_chars) {
  Window* w = Get(hwnd);
  if (!w || max_chars == 0) return {};
  // max_chars includes room for a terminator: 5 turns "ComboBox" into "Comb".
  return w->class_name.substr(0, max_chars - 1);
}

// Asks through messages instead of reading the field, so a window procedure can supply its own
// text.
std::u16string GetWindowText(HWND hwnd) {
  const auto length = SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const auto copied = SendMessage(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // The count comes from a procedure that may return anything, so it is clamped to the length
  // announced before. For "OK" the buffer has 3 units and 2 are kept.
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
}

bool SetWindowText(HWND hwnd, std::u16string_view text) {
  if (!IsWindow(hwnd)) return false;
  // The view need not end in a zero, but the receiver of WM_SETTEXT reads up to one.
  const std::u16string terminated(text);
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str())) != 0;
}

// Returns whether the window was visible before, not whether the call succeeded. Only the style
// bit changes; no message is sent.
bool ShowWindow(HWND hwnd, bool show) {
  Window* w = Get(hwnd);
  if (!w) return false;
  const bool was_visible = (w->style & WS_VISIBLE) != 0;
  w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
  return was_visible;
}

// Every window from this one up to the first non-child must have WS_VISIBLE. A page shown in a
// hidden sheet is therefore not visible, nor is a child whose parent is gone.
bool IsWindowVisible(HWND hwnd) {
  for (Window* w = Get(hwnd); w; w = Get(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

void SetWindowObject(HWND hwnd, void* object) {
  if (Window* w = Get(hwnd)) w->object = object;
}

void* GetWindowObject(HWND hwnd) {
  Window* w = Get(hwnd);
  return w ? w->object : nullptr;
}

// The sheet starts hidden. Its first page is built before this returns, and that page's code may
// close the sheet, so the returned handle can already be dead.
HWND CreatePropertySheet(HWND parent, std::u16string_view caption, std::vector<PropSheetPage> pages) {
  HWND sheet = CreateWindowEx(0, "#32770", caption, WS_POPUP, 0, 0, 0, 0, parent, 0);
  if (!sheet) return nullptr;
  auto state = std::make_unique<SheetState>();
  // Sized before pages is moved from on the next line.
  state->page_windows.assign(pages.size(), nullptr);
  state->pages = std::move(pages);
  const bool has_pages = !state->pages.empty();
  // Must be in place before PSM_SETCURSEL is sent, since DefWindowProc routes sheet messages by
  // it.
  Get(sheet)->sheet = std::move(state);
  if (has_pages) SendMessage(sheet, PSM_SETCURSEL, 0, 0);  // a sheet opens on its first page
  return sheet;
}

bool IsPropertySheet(HWND hwnd) {
  Window* w = Get(hwnd);
  return w && w->sheet;
}

bool IsPropertyPage(HWND hwnd) {
  Window* w = Get(hwnd);
  return w && w->is_property_page;
}

// Counts all pages, including those not opened yet.
int PropSheetPageCount(HWND sheet) {
  Window* w = Get(sheet);
  return w && w->sheet ? static_cast<int>(w->sheet->pages.size()) : 0;
}

HMENU CreateMenu() {
  auto& table = Handles();
  const uintptr_t handle = table.NewHandle();
  table.menus.emplace(handle, std::make_unique<Menu>());
  return reinterpret_cast<HMENU>(handle);
}

HMENU CreatePopupMenu() { return CreateMenu(); }

bool DestroyMenu(HMENU menu) {
  Menu* m = GetMenuObject(menu);
  if (!m) return false;
  // The items are taken out and the handle erased before the submenus are followed, so a menu that
  // contains itself finds its handle gone and the recursion ends.
  const std::vector<MenuItem> items = std::move(m->items);
  Handles().menus.erase(reinterpret_cast<uintptr_t>(menu));
  for (const MenuItem& item : items) {
    if (item.submenu) DestroyMenu(item.submenu);
  }
  return true;
}

bool IsMenu(HMENU menu) { return GetMenuObject(menu) != nullptr; }

namespace {

std::optional<MenuItem> MakeItem(UINT flags, uintptr_t id_or_popup, std::u16string_view text) {
  // MF_BYPOSITION tells how a position argument is read and is no property of the item, so it is
  // not stored.
  MenuItem item{flags & ~MF_BYPOSITION, id_or_popup, nullptr, std::u16string(text)};
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(id_or_popup);
    // A popup item must name a live menu; otherwise there is no item and the calling function
    // returns false.
    if (!IsMenu(item.submenu)) return std::nullopt;
  }
  if (flags & MF_SEPARATOR) item.text.clear();
  return item;
}

}  // namespace

bool AppendMenu(HMENU menu, UINT flags, uintptr_t id_or_popup, std::u16string_view text) {
  Menu* m = GetMenuObject(menu);
  auto item = MakeItem(flags, id_or_popup, text);
  if (!m || !item) return false;
  m->items.push_back(std::move(*item));
  return true;
}

// Items are addressed by position only; a call without MF_BYPOSITION is refused.
bool ModifyMenu(HMENU menu, UINT position, UINT flags, uintptr_t id_or_popup, std::u16string_view text) {
  Menu* m = GetMenuObject(menu);
  if (!m || !(flags & MF_BYPOSITION) || position >= m->items.size()) return false;
  auto item = MakeItem(flags, id_or_popup, text);
  if (!item) return false;
  const HMENU old_submenu = m->items[position].submenu;
  m->items[position] = std::move(*item);
  // The replaced submenu is destroyed because nothing else owns it, unless the same handle was put
  // back, as when only a popup's title changes.
  if (old_submenu && old_submenu != m->items[position].submenu) DestroyMenu(old_submenu);
  return true;
}

// -1 means there is no such menu, 0 an empty one.
int GetMenuItemCount(HMENU menu) {
  Menu* m = GetMenuObject(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

std::u16string GetMenuString(HMENU menu, UINT position, size_t max_chars) {
  Menu* m = GetMenuObject(menu);
  if (!m || position >= m->items.size() || max_chars == 0) return {};
  return m->items[position].text.substr(0, max_chars - 1);
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = GetMenuObject(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFF;
  const MenuItem& item = m->items[static_cast<size_t>(position)];
  // A submenu item has no command id, so it gives the same 0xFFFFFFFF as a bad position;
  // GetSubMenu tells the two apart.
  return item.submenu ? 0xFFFFFFFF : static_cast<UINT>(item.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = GetMenuObject(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].submenu;
}

UINT GetMenuState(HMENU menu, UINT position, UINT flags) {
  Menu* m = GetMenuObject(menu);
  if (!m || !(flags & MF_BYPOSITION) || position >= m->items.size()) return 0xFFFFFFFF;
  return m->items[position].flags;
}

HMENU GetMenu(HWND hwnd) {
  Window* w = Get(hwnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

// Null detaches the current menu. The old menu is not destroyed here, so the caller must keep its
// handle and free it.
bool SetMenu(HWND hwnd, HMENU menu) {
  Window* w = Get(hwnd);
  if (!w || (w->style & WS_CHILD) || (menu && !IsMenu(menu))) return false;
  w->menu = menu;
  return true;
}

namespace window_internal {

HostMessageBoxFn FindHostMessageBox() {
  // Looks the symbol up among the modules loaded in the process, so the host need not provide it;
  // null means it wasn't found.
  return reinterpret_cast<HostMessageBoxFn>(dlsym(RTLD_DEFAULT, kHostMessageBoxSymbol));
}

int AnswerUnhandledMessageBox(const MessageBoxRequest& request) { return UnattendedAnswer(request.style); }

}  // namespace window_internal

}  // namespace picodex::win
