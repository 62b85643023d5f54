// The base class of the plug-in's settings dialogs: help requests about a control
// go to the application's help, and once shown the dialog has its mnemonics fixed.
#ifndef PICODEX_SHARED_HELP_HELP_DIALOG_H_
#define PICODEX_SHARED_HELP_HELP_DIALOG_H_

#include "platform/win/ui/cdialog.h"

namespace picodex::help {

class CHelpDialog : public win::CDialog {
 public:
  CHelpDialog(uint32_t template_id, win::HWND parent);
  ~CHelpDialog() override;

  // True while `hwnd` is the window of a CHelpDialog.
  static bool IsHelpDialogWindow(win::HWND hwnd);

 protected:
  bool OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam, win::LRESULT& result) override;
};

}  // namespace picodex::help

#endif  // PICODEX_SHARED_HELP_HELP_DIALOG_H_
