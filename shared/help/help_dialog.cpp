/*
 * Keeps a set of the live help dialogs' windows and answers their help and shortcut messages. A
 * window enters the set at WM_INITDIALOG and leaves it at WM_DESTROY, and both messages still go
 * on to CDialog. Showing the dialog posts a message to itself, whose handler fixes the shortcuts
 * with the set as its test for help dialogs.
 */
#include "shared/help/help_dialog.h"

#include <set>

#include "platform/win/app.h"
#include "shared/localization/shortcut_fixer.h"

namespace picodex::help {
namespace {

std::set<win::HWND>& HelpDialogWindows() {
  static std::set<win::HWND> windows;
  return windows;
}

// Context help of a control is asked for with its identifier in the high range.
constexpr uintptr_t kControlHelpBit = 0x80000000;

}  // namespace

CHelpDialog::CHelpDialog(uint32_t template_id, win::HWND parent) : CDialog(template_id, parent) {}

CHelpDialog::~CHelpDialog() { loc::ClearShortcutFixer(); }

bool CHelpDialog::IsHelpDialogWindow(win::HWND hwnd) { return HelpDialogWindows().contains(hwnd); }

bool CHelpDialog::OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam, win::LRESULT& result) {
  switch (msg) {
    case win::WM_INITDIALOG:
      HelpDialogWindows().insert(hwnd_);
      break;
    case win::WM_DESTROY:
      HelpDialogWindows().erase(hwnd_);
      break;
    case win::WM_HELP: {
      const auto* info = reinterpret_cast<const win::HELPINFO*>(lparam);
      if (info && info->context_type == win::HELPINFO_WINDOW) {
        if (win::CWinApp* app = win::AfxGetApp()) {
          // Control 5, for example, is asked for as 0x80000005.
          app->WinHelp(static_cast<uint32_t>(info->control_id) | kControlHelpBit, 0);
        }
      }
      // The request counts as handled even when no help was opened, so CDialog never sees it.
      result = 1;
      return true;
    }
    case win::WM_SHOWWINDOW:
      // Posted rather than called, so the fixing runs from the message queue after the current
      // message; hiding the window posts nothing.
      if (wparam) win::PostMessage(hwnd_, loc::kMsgFixShortcuts, 0, 0);
      break;
    case loc::kMsgFixShortcuts:
      loc::HandleFixShortcutsMessage(hwnd_, &CHelpDialog::IsHelpDialogWindow);
      result = 1;
      return true;
    default:
      break;
  }
  return CDialog::OnMessage(msg, wparam, lparam, result);
}

}  // namespace picodex::help
