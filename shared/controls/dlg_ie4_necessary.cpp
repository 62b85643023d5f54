#include "shared/controls/dlg_ie4_necessary.h"

namespace picodex::controls {

CDlgIE4Necessary::CDlgIE4Necessary(win::HWND parent) : CDialog(kTemplateId, parent) {}

// The link gets no target of its own: its caption is what it opens.
bool CDlgIE4Necessary::OnInitDialog() {
  const bool result = CDialog::OnInitDialog();
  download_link_.SubclassDlgItem(kDownloadLinkId, hwnd_);
  return result;
}

// The keyboard presses the focused link through the dialog, which hands the
// click back to the link.
bool CDlgIE4Necessary::OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam, win::LRESULT& result) {
  if (msg == win::WM_COMMAND && win::LoWord(wparam) == kDownloadLinkId && win::HiWord(wparam) == win::BN_CLICKED) {
    download_link_.Click();
    result = 0;
    return true;
  }
  return CDialog::OnMessage(msg, wparam, lparam, result);
}

}  // namespace picodex::controls
