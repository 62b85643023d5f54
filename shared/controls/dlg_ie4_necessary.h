// Shown when compiled help cannot be opened because no program is associated with
// it: says what is needed and offers a link to where it can be had.
#ifndef PICODEX_SHARED_CONTROLS_DLG_IE4_NECESSARY_H_
#define PICODEX_SHARED_CONTROLS_DLG_IE4_NECESSARY_H_

#include "platform/win/ui/cdialog.h"
#include "shared/controls/hyperlink_button.h"

namespace picodex::controls {

class CDlgIE4Necessary : public win::CDialog {
 public:
  static constexpr uint32_t kTemplateId = 20000;
  static constexpr int kDownloadLinkId = 20032;

  explicit CDlgIE4Necessary(win::HWND parent);

  const CHyperLinkButton& download_link() const { return download_link_; }

 protected:
  bool OnInitDialog() override;
  bool OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam, win::LRESULT& result) override;

 private:
  CHyperLinkButton download_link_;
};

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_DLG_IE4_NECESSARY_H_
