// A push button drawn as a link: coloured, underlined text that opens its target
// when clicked and turns to the visited colour once opened.
#ifndef PICODEX_SHARED_CONTROLS_HYPERLINK_BUTTON_H_
#define PICODEX_SHARED_CONTROLS_HYPERLINK_BUTTON_H_

#include <string>

#include "platform/win/ui/ui.h"
#include "shared/controls/window_subclass.h"

namespace picodex::controls {

class CHyperLinkButton {
 public:
  CHyperLinkButton();
  virtual ~CHyperLinkButton();
  CHyperLinkButton(const CHyperLinkButton&) = delete;
  CHyperLinkButton& operator=(const CHyperLinkButton&) = delete;

  // Takes over a dialog's button: tab stop, drawn by this object, target and
  // caption filled from each other when one is empty, sized to its caption.
  bool SubclassDlgItem(int id, win::HWND parent);
  win::HWND GetSafeHwnd() const { return window_.hwnd(); }

  // Set before attaching (or at any time for the target).
  void SetTarget(std::u16string target) { target_ = std::move(target); }
  void SetNotifyParent(bool notify) { notify_parent_ = notify; }
  void SetThroughShell(bool through_shell) { through_shell_ = through_shell; }
  void SetUnderline(bool underline) { underline_ = underline; }
  void SetFitToText(bool fit) { fit_to_text_ = fit; }

  const std::u16string& target() const { return target_; }
  const std::u16string& tool_tip() const { return tool_tip_; }
  // The window that shows the tool tip (a sibling drawn above the dialog's
  // controls) after the pointer rested on the button; null otherwise.
  win::HWND tool_tip_window() const { return tip_window_.hwnd(); }
  static constexpr uintptr_t kToolTipTimer = 1;
  static constexpr win::UINT kToolTipDelayMs = 500;
  bool visited() const { return visited_; }
  bool hovering() const { return hovering_; }
  win::COLORREF CurrentColour() const;

  // What a click does: notify the parent, or open the target (a failure is shown
  // in a message box and leaves the link unvisited).
  void Click();

  static constexpr win::COLORREF kLinkColour = 0x00EE0000;
  static constexpr win::COLORREF kVisitedColour = 0x008B1A55;

 private:
  std::optional<win::LRESULT> OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  void Paint(win::Canvas& canvas);
  void FitToCaption();
  void OnMouseMove(win::POINT point);
  void ShowToolTip();
  void HideToolTip();

  WindowSubclass window_;
  WindowSubclass tip_window_;  // the tool tip while it is shown
  win::POINT last_mouse_;      // client coordinates
  std::u16string target_;
  std::u16string tool_tip_;
  win::COLORREF hover_colour_;
  bool hovering_ = false;
  bool visited_ = false;
  bool underline_ = true;
  bool fit_to_text_ = true;
  bool notify_parent_ = false;
  bool through_shell_ = false;
  bool pressed_ = false;
  bool in_click_ = false;
  win::HCURSOR hand_cursor_ = nullptr;
  win::RECT initial_rect_;
};

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_HYPERLINK_BUTTON_H_
