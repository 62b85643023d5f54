// The application framework's dialog class: a dialog from a template of the
// current resource module, run modally, with virtual handlers for initialisation,
// OK, Cancel, commands and scroll messages, and data exchange with its controls.
#ifndef PICODEX_PLATFORM_WIN_UI_CDIALOG_H_
#define PICODEX_PLATFORM_WIN_UI_CDIALOG_H_

#include <cstdint>
#include <string>

#include "platform/win/ui/ui.h"

namespace picodex::win {

// One transfer between a dialog's controls and its fields: `save` moves control
// states into the fields, otherwise fields into the controls.
struct DataExchange {
  HWND dialog;
  bool save;
};
void DDX_Check(DataExchange& dx, int id, int& value);
// The index of the checked radio button among the radio buttons of the group that
// starts at `first_id` (-1 when none is checked); loading checks the button at
// `value` and clears the others.
void DDX_Radio(DataExchange& dx, int first_id, int& value);
void DDX_Slider(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, std::u16string& value);

class CDialog {
 public:
  CDialog(uint32_t template_id, HWND parent);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog; IDOK, IDCANCEL or what EndDialog gave; -1 when the template
  // is missing.
  intptr_t DoModal();
  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetDlgItem(int id) const { return win::GetDlgItem(hwnd_, id); }
  uint32_t template_id() const { return template_id_; }

 protected:
  // Default: loads the fields into the controls; true lets the platform set focus.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx) {}
  bool UpdateData(bool save_and_validate = true);
  // Default: UpdateData(true), then EndDialog(IDOK).
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnHScroll(UINT code, UINT pos, HWND scroll_bar) {}
  // Every message comes here first; return true when it was handled, with the
  // result in `result`. Default: the handlers above.
  virtual bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void EndDialog(int result);

  HWND hwnd_ = nullptr;

 private:
  intptr_t Dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  uint32_t template_id_;
  HWND parent_;
};

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_UI_CDIALOG_H_
