// A static text control that draws a small subset of HTML (see html_layout.h) with
// clickable links: the pointer turns into a hand over a link, a click or the space
// key opens it.
#ifndef PICODEX_SHARED_CONTROLS_HTML_STATIC_H_
#define PICODEX_SHARED_CONTROLS_HTML_STATIC_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ui/ui.h"
#include "shared/controls/html_layout.h"
#include "shared/controls/window_subclass.h"

namespace picodex::controls {

class CXHTMLStatic {
 public:
  struct LinkArea {
    win::RECT rect;  // client coordinates
    std::u16string target;
  };

  // The hover check runs on this timer while links are shown.
  static constexpr uintptr_t kHoverTimerId = 1;
  static constexpr win::UINT kHoverTimerMs = 80;

  CXHTMLStatic();
  virtual ~CXHTMLStatic();
  CXHTMLStatic(const CXHTMLStatic&) = delete;
  CXHTMLStatic& operator=(const CXHTMLStatic&) = delete;

  // Takes over a static control: clicks are reported (the notify style) and the
  // control's font becomes this object's own.
  bool Attach(win::HWND hwnd);
  bool SubclassDlgItem(int id, win::HWND parent) { return Attach(win::GetDlgItem(parent, id)); }
  win::HWND GetSafeHwnd() const { return window_.hwnd(); }

  // Sets the window text with every "<a weblinkid=N>" turned into
  // "<a href=ADDRESS>" for the current language (an empty address when the
  // identifier is unknown).
  void SetWindowTextWithLinks(std::u16string_view text);

  void SetTextColour(win::COLORREF colour) { text_colour_ = colour; }
  void SetBackgroundColour(win::COLORREF colour) { background_colour_ = colour; }

  // What the last paint drew, and where its links are.
  const std::vector<HtmlSegment>& painted_segments() const { return painted_; }
  const std::vector<LinkArea>& link_areas() const { return link_areas_; }
  bool hovering() const { return hovering_; }

 private:
  std::optional<win::LRESULT> OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  void Paint(win::Canvas& canvas);
  void OnHoverTimer();
  void OpenLinkAt(win::POINT point) const;
  void OpenTarget(const std::u16string& target) const;

  WindowSubclass window_;
  win::COLORREF background_colour_;
  win::COLORREF text_colour_;
  win::LogFont font_;
  std::vector<HtmlSegment> painted_;
  std::vector<LinkArea> link_areas_;
  bool hovering_ = false;
  bool timer_running_ = false;
  win::HCURSOR hand_cursor_ = nullptr;
  win::HCURSOR saved_cursor_ = nullptr;
  bool cursor_saved_ = false;
};

// The text with every "<a weblinkid=N>" (N not 0) turned into "<a href=ADDRESS>",
// ADDRESS from ResolveWebLink for `language_code`.
std::u16string ConvertWebLinks(std::u16string_view text, std::string_view language_code);

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_HTML_STATIC_H_
