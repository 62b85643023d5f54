// A message box the user can silence: with its check box ticked, the answer is
// stored in the registry (below the applications' shared key of a product
// generation) and later boxes of the same value name return it without showing
// anything. Its text may be rich text with links.
#ifndef PICODEX_SHARED_CONTROLS_CONDITIONAL_MESSAGE_BOX_H_
#define PICODEX_SHARED_CONTROLS_CONDITIONAL_MESSAGE_BOX_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/registry.h"
#include "platform/win/ui/ui.h"
#include "shared/controls/html_static.h"

namespace picodex::controls {

class CConditionalMessageBox {
 public:
  static constexpr int kCheckBoxId = 20504;  // also the string of its text
  static constexpr uint32_t kFlagShowCheckBox = 0x1;
  static constexpr uint32_t kFlagRichText = 0x2;

  // Reads the stored answer of `value_name` (scope 1: local machine, else current
  // user). A stored answer other than 0 and cancel silences the box.
  CConditionalMessageBox(std::u16string value_name, int32_t scope, int32_t generation, uint32_t flags);
  ~CConditionalMessageBox();
  CConditionalMessageBox(const CConditionalMessageBox&) = delete;
  CConditionalMessageBox& operator=(const CConditionalMessageBox&) = delete;

  // The stored answer without showing anything when silenced; otherwise shows the
  // box through the application and returns the button chosen, storing it when the
  // check box was ticked (never a cancel).
  int Show(std::u16string_view text, win::UINT style, uint32_t help_context = 0);

  uint32_t stored_answer() const { return stored_answer_; }
  bool suppressed() const { return suppressed_; }

  // Rich text as the box shows it: `plain` for the platform's text (line breaks,
  // no tags) and `html` for the rich text control.
  static void SplitRichText(std::u16string_view text, std::u16string* plain, std::u16string* html);

 private:
  win::HWND BuildBox(const win::MessageBoxRequest& request);
  void OnBoxInit(win::HWND box);
  void AddCheckBoxRow(win::HWND box);
  void StoreAnswer(int answer);

  std::u16string value_name_;
  win::HKEY key_ = nullptr;
  uint32_t stored_answer_ = 0;
  bool suppressed_ = false;
  bool show_check_box_ = false;
  bool rich_text_ = false;
  std::u16string plain_text_;
  std::u16string html_text_;
  CXHTMLStatic rich_text_control_;
};

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_CONDITIONAL_MESSAGE_BOX_H_
