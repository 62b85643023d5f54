// Dialogs on Windows: made by the platform's dialog manager from templates in its
// binary form, run in its modal loop. A modal driver (a test's, or the session
// script of the host program) runs inside that loop once the dialog is shown, and
// a dialog it leaves open ends as Escape ends it, so a dialog nobody can see never
// blocks.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"
#include "platform/win/windows/window_records.h"

namespace picodex::win {
namespace {

struct DialogRecord {
  DialogProc proc;
  LPARAM init_param = 0;
  ModalDriver driver;  // runs inside the modal loop once the dialog is shown
  bool center = false;  // the template gives no position
  bool ended = false;
  intptr_t result = 0;
};
using DialogRecordPtr = std::shared_ptr<DialogRecord>;

std::unordered_map<::HWND, DialogRecordPtr>& Dialogs() {
  static auto* dialogs = new std::unordered_map<::HWND, DialogRecordPtr>;
  return *dialogs;
}

DialogRecord* Find(::HWND h) {
  auto it = Dialogs().find(h);
  return it == Dialogs().end() ? nullptr : it->second.get();
}

ModalDriver& InstalledDriver() {
  static ModalDriver driver;
  return driver;
}

ModalDriver ChosenDriver() { return InstalledDriver() ? InstalledDriver() : DefaultModalDriver(); }

// Asks a dialog in the modal loop to run its driver.
UINT RunDriverMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"PicodexRunModalDriver");
  return message;
}

void EnsureCommonControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    return ::InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)done;
}

// Escape, then (if that did not end it) the unanswered result.
void EndLeftOpen(HWND dialog, intptr_t unanswered) {
  if (!IsWindow(dialog) || IsDialogEnded(dialog)) return;
  SendKey(dialog, VK_ESCAPE);
  PumpPostedMessages();
  if (IsWindow(dialog) && !IsDialogEnded(dialog)) EndDialog(dialog, unanswered);
}

void RunDriver(HWND dialog, const ModalDriver& driver) {
  if (!IsWindowVisible(dialog)) ShowDialog(dialog);
  PumpPostedMessages();
  if (driver && IsWindow(dialog) && !IsDialogEnded(dialog)) driver(dialog);
  PumpPostedMessages();
}

// A dialog whose template gives no position appears over the middle of its owner,
// or of the screen's work area, as the platform's message boxes do.
void CenterDialog(::HWND h) {
  ::RECT area;
  ::HWND owner = ::GetWindow(h, GW_OWNER);
  if (!owner || !::IsWindowVisible(owner) || !::GetWindowRect(owner, &area)) {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  ::RECT r;
  ::GetWindowRect(h, &r);
  const int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
  const int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  ::SetWindowPos(h, nullptr, std::max(x, 0), std::max(y, 0), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Where an extended template puts the dialog's x and y.
constexpr size_t kTemplatePositionOffset = 18;

bool TemplateGivesNoPosition(std::span<const uint8_t> tmpl) {
  return tmpl.size() >= kTemplatePositionOffset + 4 &&
         std::all_of(tmpl.begin() + kTemplatePositionOffset, tmpl.begin() + kTemplatePositionOffset + 4,
                     [](uint8_t b) { return b == 0; });
}

INT_PTR CALLBACK DialogThunk(::HWND h, ::UINT msg, ::WPARAM wparam, ::LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    const DialogRecordPtr record = *reinterpret_cast<const DialogRecordPtr*>(lparam);
    Dialogs()[h] = record;
    if (record->center && !(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) CenterDialog(h);
    const intptr_t result = record->proc ? record->proc(w32::Ours(h), msg, wparam, record->init_param) : 1;
    if (record->driver) ::PostMessageW(h, RunDriverMessage(), 0, 0);
    return result;
  }
  const auto it = Dialogs().find(h);
  if (it == Dialogs().end()) return FALSE;
  const DialogRecordPtr record = it->second;  // the dialog may be destroyed meanwhile
  if (msg == RunDriverMessage()) {
    RunDriver(w32::Ours(h), record->driver);
    EndLeftOpen(w32::Ours(h), IDCANCEL);
    return TRUE;
  }
  if (msg == WM_NCDESTROY) {
    Dialogs().erase(h);
    return FALSE;
  }
  // Our dialog procedures paint nothing; the dialog manager draws the dialog.
  if (msg == WM_PAINT || msg == WM_PRINTCLIENT || msg == WM_ERASEBKGND || !record->proc) return FALSE;
  intptr_t result = 0;
  if (msg == WM_HELP && lparam) {
    const HELPINFO ours = w32::FromRealHelpInfo(*reinterpret_cast<const ::HELPINFO*>(lparam));
    result = record->proc(w32::Ours(h), msg, wparam, reinterpret_cast<LPARAM>(&ours));
  } else {
    result = record->proc(w32::Ours(h), msg, wparam, lparam);
  }
  if (result && ::IsWindow(h)) ::SetWindowLongPtrW(h, DWLP_MSGRESULT, result);
  return result;
}

// A static control that shows a system icon names it "#N" in its template text.
void LoadSystemIcons(::HWND dialog, const DialogTemplate& tmpl) {
  for (const DialogItemTemplate& item : tmpl.items) {
    if ((item.style & SS_TYPEMASK) != SS_ICON || item.text.size() < 2 || item.text[0] != u'#') continue;
    const int id = std::stoi(Utf16ToUtf8(item.text.substr(1)));
    if (HICON icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(id))) {
      ::SendDlgItemMessageW(dialog, item.id, STM_SETICON, reinterpret_cast<::WPARAM>(icon), 0);
    }
  }
}

// Shows the dialog and hands the thread's messages to it until it ends.
void RunForPerson(HWND dialog) {
  if (!IsWindowVisible(dialog)) ShowDialog(dialog);
  ::HWND h = w32::H(dialog);
  ::MSG msg;
  while (::IsWindow(h) && !IsDialogEnded(dialog)) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      break;
    }
    if (::IsDialogMessageW(h, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

HDC MeasuringDc() {
  static HDC dc = ::CreateCompatibleDC(nullptr);
  return dc;
}

}  // namespace

namespace w32 {

bool HaveModalDriver() { return static_cast<bool>(ChosenDriver()); }

intptr_t DialogBoxFromBytes(std::span<const uint8_t> tmpl, HWND parent, DialogProc proc, LPARAM init_param,
                            ::HINSTANCE resource_module, uint32_t resource_id) {
  EnsureCommonControls();
  auto record = std::make_shared<DialogRecord>();
  record->proc = std::move(proc);
  record->init_param = init_param;
  record->driver = ChosenDriver();
  record->center = TemplateGivesNoPosition(tmpl);
  const auto param = reinterpret_cast<::LPARAM>(&record);
  INT_PTR result = -1;
  if (resource_module) {
    result = ::DialogBoxParamW(resource_module, MAKEINTRESOURCEW(resource_id), H(parent), &DialogThunk, param);
  } else {
    // The template is aligned as the dialog manager wants it.
    std::vector<DWORD> aligned((tmpl.size() + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::copy(tmpl.begin(), tmpl.end(), reinterpret_cast<uint8_t*>(aligned.data()));
    result = ::DialogBoxIndirectParamW(ThisInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), H(parent),
                                       &DialogThunk, param);
  }
  PumpPostedMessages();
  return result;
}

}  // namespace w32

DialogBaseUnits GetDialogBaseUnits(const LogFont& font) {
  // The platform's rule: the average width of the 52 Latin letters, rounded, and
  // the height of the font's cell.
  Canvas canvas(static_cast<void*>(MeasuringDc()));
  canvas.SelectFont(font);
  const int width = canvas.GetTextExtent(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
  DialogBaseUnits units;
  units.cx = (width / 26 + 1) / 2;
  units.cy = canvas.GetTextMetrics().height;
  if (units.cx <= 0) units.cx = 6;
  if (units.cy <= 0) units.cy = 13;
  return units;
}

bool MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsWindow(dialog) || !rect) return false;
  ::RECT r{rect->left, rect->top, rect->right, rect->bottom};
  if (!::MapDialogRect(w32::H(dialog), &r)) return false;
  *rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param) {
  EnsureCommonControls();
  const std::vector<uint8_t> bytes = ui_internal::EncodeDialogTemplate(tmpl);
  std::vector<DWORD> aligned((bytes.size() + sizeof(DWORD) - 1) / sizeof(DWORD));
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(aligned.data()));
  auto record = std::make_shared<DialogRecord>();
  record->proc = std::move(proc);
  record->init_param = init_param;
  record->center = tmpl.x == 0 && tmpl.y == 0;
  ::HWND h = ::CreateDialogIndirectParamW(w32::ThisInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()),
                                          w32::H(parent), &DialogThunk, reinterpret_cast<::LPARAM>(&record));
  if (!h) return nullptr;
  LoadSystemIcons(h, tmpl);
  return w32::Ours(h);
}

void ShowDialog(HWND dialog) {
  if (!IsWindow(dialog)) return;
  ::ShowWindow(w32::H(dialog), SW_SHOWNORMAL);
  ::SetActiveWindow(w32::H(dialog));
}

bool EndDialog(HWND dialog, intptr_t result) {
  DialogRecord* record = Find(w32::H(dialog));
  if (!record) return false;
  record->ended = true;
  record->result = result;
  ::EndDialog(w32::H(dialog), result);
  return true;
}

bool IsDialogEnded(HWND dialog, intptr_t* result) {
  const DialogRecord* record = Find(w32::H(dialog));
  if (!record || !record->ended) return false;
  if (result) *result = record->result;
  return true;
}

ModalDriver SetModalDriver(ModalDriver driver) { return std::exchange(InstalledDriver(), std::move(driver)); }

intptr_t DialogBoxIndirect(const DialogTemplate& tmpl, HWND parent, DialogProc proc, LPARAM init_param) {
  const std::vector<uint8_t> bytes = ui_internal::EncodeDialogTemplate(tmpl);
  return w32::DialogBoxFromBytes(bytes, parent, std::move(proc), init_param);
}

intptr_t RunModalWindow(HWND dialog, intptr_t unanswered) {
  if (!IsWindow(dialog)) return unanswered;
  PumpPostedMessages();
  if (const ModalDriver driver = ChosenDriver()) {
    RunDriver(dialog, driver);
  } else {
    // A person answers: the owner waits, as under the platform's own modal loop.
    ::HWND owner = ::GetWindow(w32::H(dialog), GW_OWNER);
    const bool owner_was_enabled = owner && ::IsWindowEnabled(owner);
    if (owner_was_enabled) ::EnableWindow(owner, FALSE);
    RunForPerson(dialog);
    if (owner_was_enabled) ::EnableWindow(owner, TRUE);
  }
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
  return IsWindow(dialog) && ::CheckDlgButton(w32::H(dialog), id, static_cast<UINT>(check));
}

int IsDlgButtonChecked(HWND dialog, int id) {
  return IsWindow(dialog) ? static_cast<int>(::IsDlgButtonChecked(w32::H(dialog), id)) : 0;
}

bool CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  return IsWindow(dialog) && ::CheckRadioButton(w32::H(dialog), first_id, last_id, check_id);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  if (!IsWindow(dialog)) return nullptr;
  return w32::Ours(::GetNextDlgTabItem(w32::H(dialog), w32::H(control), previous));
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
  if (!IsWindow(dialog) || !IsWindow(control)) return nullptr;
  return w32::Ours(::GetNextDlgGroupItem(w32::H(dialog), w32::H(control), previous));
}

namespace ui_internal {

// The dialog resource as the resource compiler wrote it is run by the dialog
// manager from the module the application framework made current (whose handle is
// the platform's module handle); a module that carries our text form has it
// converted first.
intptr_t DialogBoxFromResource(HMODULE module, uint32_t id, HWND parent, DialogProc proc, LPARAM init_param) {
  const auto bytes = FindResource(module, RT_DIALOG, id);
  if (!bytes) return -1;
  // A dialog given no parent belongs to the window the user is working in (the
  // host's), which waits while it runs, as the application framework arranges.
  if (!parent) {
    if (::HWND active = ::GetActiveWindow()) parent = w32::Ours(::GetAncestor(active, GA_ROOT));
  }
  if (IsBinaryDialogTemplate(*bytes)) {
    // The module is the platform's (its resource was found there): the dialog
    // manager loads the template from it by identifier.
    const auto instance = reinterpret_cast<::HINSTANCE>(const_cast<Module*>(module));
    return w32::DialogBoxFromBytes(*bytes, parent, std::move(proc), init_param, instance, id);
  }
  const auto tmpl = ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!tmpl) return -1;
  return DialogBoxIndirect(*tmpl, parent, std::move(proc), init_param);
}

}  // namespace ui_internal

// A session that asks for the dialog on the display: on Windows that is the user's
// desktop, where the dialog runs for a person until it ends.
bool RunOnX11(HWND dialog, const std::string&) {
  if (!IsWindow(dialog)) return false;
  RunForPerson(dialog);
  return true;
}

}  // namespace picodex::win
