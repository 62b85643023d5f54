/*
 * Runs a modal dialog whose messages end in virtual handlers, and moves values between its
 * controls and fields. DoModal gives the platform a callback into Dispatch, which notes the window
 * at WM_INITDIALOG and lets OnMessage choose a handler. Initialisation loads the controls through
 * UpdateData(false); OK reads them back through UpdateData(true) before closing. The DDX
 * functions, meant to be called from a DoDataExchange override, each move one value in the
 * direction `save` gives.
 */
#include "platform/win/ui/cdialog.h"

#include "platform/win/app.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
using namespace ui_internal;

void DDX_Check(DataExchange& dx, int id, int& value) {
  HWND c = win::GetDlgItem(dx.dialog, id);
  if (!c) return;
  if (dx.save) value = static_cast<int>(SendMessage(c, BM_GETCHECK, 0, 0));
  else SendMessage(c, BM_SETCHECK, static_cast<WPARAM>(value ? BST_CHECKED : BST_UNCHECKED), 0);
}

void DDX_Radio(DataExchange& dx, int first_id, int& value) {
  HWND c = win::GetDlgItem(dx.dialog, first_id);
  if (!c) return;
  if (dx.save) value = -1;
  int index = 0;
  // The group runs from its first button to the next control that starts a
  // group; only radio buttons count.
  do {
    // The body runs before the WS_GROUP test because the first button normally carries that style
    // itself.
    if (IsRadio(c)) {
      if (dx.save && SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
      if (!dx.save) SendMessage(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      // Other controls in the group don't advance the index: radio, static, radio gives 0 and 1.
      ++index;
    }
    c = GetWindow(c, GW_HWNDNEXT);
  } while (c && !(StyleOf(c) & WS_GROUP));
}

void DDX_Slider(DataExchange& dx, int id, int& value) {
  HWND c = win::GetDlgItem(dx.dialog, id);
  if (!c) return;
  // Set the slider's range before loading: the trackbar in controls.cpp clamps, so 150 loaded into
  // its initial 0 to 100 is saved back as 100.
  if (dx.save) value = static_cast<int>(SendMessage(c, TBM_GETPOS, 0, 0));
  else SendMessage(c, TBM_SETPOS, 1, value);
}

void DDX_Text(DataExchange& dx, int id, std::u16string& value) {
  if (dx.save) value = GetDlgItemText(dx.dialog, id);
  else SetDlgItemText(dx.dialog, id, value);
}

CDialog::CDialog(uint32_t template_id, HWND parent) : template_id_(template_id), parent_(parent) {}
CDialog::~CDialog() = default;

intptr_t CDialog::DoModal() {
  const intptr_t result = DialogBoxFromResource(
      AfxGetResourceHandle(), template_id_, parent_,
      [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return Dispatch(hwnd, msg, wparam, lparam); }, 0);
  hwnd_ = nullptr;
  return result;
}

intptr_t CDialog::Dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Must precede OnMessage: OnInitDialog calls UpdateData, which does nothing without a window.
  if (msg == WM_INITDIALOG) hwnd_ = hwnd;
  // Handlers still see a valid hwnd_ during WM_DESTROY; it is cleared afterwards.
  if (msg == WM_DESTROY) {
    LRESULT ignored = 0;
    OnMessage(msg, wparam, lparam, ignored);
    hwnd_ = nullptr;
    return 0;
  }
  LRESULT result = 0;
  // WM_INITDIALOG keeps a 0 answer, which tells the platform that the handler set the focus
  // itself.
  if (!OnMessage(msg, wparam, lparam, result)) return 0;
  // A handled message whose answer is 0 must still not reach the default handling.
  return result ? result : (msg == WM_INITDIALOG ? 0 : 1);
}

bool CDialog::OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog() ? 1 : 0;
      return true;
    case WM_COMMAND:
      if (HiWord(wparam) != BN_CLICKED) return false;
      if (LoWord(wparam) == IDOK) OnOK();
      else if (LoWord(wparam) == IDCANCEL) OnCancel();
      else return false;
      return true;
    case WM_HSCROLL:
      OnHScroll(LoWord(wparam), HiWord(wparam), reinterpret_cast<HWND>(lparam));
      return false;  // the default handling follows
    default:
      return false;
  }
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool CDialog::UpdateData(bool save_and_validate) {
  if (!hwnd_) return false;
  DataExchange dx{hwnd_, save_and_validate};
  DoDataExchange(dx);
  return true;
}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { win::EndDialog(hwnd_, result); }

}  // namespace picodex::win
