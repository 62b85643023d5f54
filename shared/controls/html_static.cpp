/*
 * Draws a static control's text as simple HTML and opens its links by mouse or space key. A paint
 * lays the window text out afresh and rebuilds the list of link areas; the hover timer, clicks and
 * the space key all work from that list, so they follow what was last drawn rather than text set
 * since. The timer starts with the first paint that finds a link and runs until the window is
 * destroyed or this object goes.
 */
#include "shared/controls/html_static.h"

#include <algorithm>

#include "platform/win/shell.h"
#include "platform/win/ui/canvas.h"
#include "shared/controls/open_link.h"
#include "shared/localization/ui_localization.h"

namespace picodex::controls {
namespace {

constexpr std::u16string_view kWebLinkLower = u"<a weblinkid=";
constexpr std::u16string_view kWebLinkUpper = u"<A WEBLINKID=";

struct ParsedInteger {
  int64_t value = 0;
  size_t length = 0;  // characters read, blanks and sign included
};

// Reads blanks, one optional sign, then digits, and stops at the first other character: " -12x"
// gives value -12 and length 4. Without a digit both are zero, even if blanks or a sign were
// passed.
ParsedInteger ParseInteger(std::u16string_view text) {
  ParsedInteger parsed;
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits_start = i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capped at every step, so a long row of digits can't overflow and the value fits the caller's
    // cast to int32_t.
    parsed.value = std::min<int64_t>(parsed.value * 10 + (text[i] - u'0'), INT32_MAX);
  }
  if (i == digits_start) return {};
  parsed.value = negative ? -parsed.value : parsed.value;
  parsed.length = i;
  return parsed;
}

std::string CurrentLanguageCode() {
  // Without a current localization the code is empty.
  const loc::CUserInterfaceLocalization* strategy = loc::GetCurrentLocalization();
  return strategy ? strategy->current_language().Code() : std::string();
}

win::POINT PointOf(win::LPARAM lparam) {
  const auto bits = static_cast<uintptr_t>(lparam);
  return {win::SignedLoWord(bits), win::SignedHiWord(bits)};
}

}  // namespace

std::u16string ConvertWebLinks(std::u16string_view text, std::string_view language_code) {
  std::u16string out(text);
  for (size_t i = out.find(u'<'); i != std::u16string::npos; i = out.find(u'<', i + 1)) {
    const std::u16string_view here = std::u16string_view(out).substr(i);
    if (!here.starts_with(kWebLinkLower) && !here.starts_with(kWebLinkUpper)) continue;
    const size_t close = here.find(u'>', kWebLinkLower.size());
    if (close == std::u16string_view::npos) continue;
    const ParsedInteger id = ParseInteger(here.substr(kWebLinkLower.size(), close - kWebLinkLower.size()));
    if (id.value == 0) continue;
    const std::u16string replacement =
        u"<a href=" + ResolveWebLink(static_cast<int32_t>(id.value), language_code);
    // Replaces the spelling and the number; ">" and whatever stands before it stay. In "<a
    // weblinkid=12>" that is 13 + 2 = 15 characters. `here` is a view into `out`, so it must not
    // be used after this.
    out.replace(i, kWebLinkLower.size() + id.length, replacement);
    // The search resumes just behind the replacement, so the inserted address is not scanned for
    // tags.
    i += replacement.size() - 1;
  }
  return out;
}

CXHTMLStatic::CXHTMLStatic()
    : background_colour_(win::GetSysColor(win::COLOR_BTNFACE)),
      text_colour_(win::GetSysColor(win::COLOR_WINDOWTEXT)),
      hand_cursor_(win::LoadCursor(win::IDC_HAND)) {}

CXHTMLStatic::~CXHTMLStatic() {
  // The window may be destroyed before this object.
  if (win::IsWindow(GetSafeHwnd())) win::KillTimer(GetSafeHwnd(), kHoverTimerId);
}

// The handler captures `this`, so the object must outlive the attachment. The font is read once,
// here, and later paints use that copy.
bool CXHTMLStatic::Attach(win::HWND hwnd) {
  if (!window_.Attach(hwnd, [this](win::UINT m, win::WPARAM w, win::LPARAM l) { return OnMessage(m, w, l); })) {
    return false;
  }
  win::SetWindowLong(hwnd, win::GWL_STYLE, win::GetWindowLong(hwnd, win::GWL_STYLE) | static_cast<int32_t>(win::SS_NOTIFY));
  font_ = win::GetWindowFont(hwnd);
  return true;
}

void CXHTMLStatic::SetWindowTextWithLinks(std::u16string_view text) {
  // The language is the one current at this call; a later change needs the original text set
  // again.
  win::SetWindowText(GetSafeHwnd(), ConvertWebLinks(text, CurrentLanguageCode()));
}

std::optional<win::LRESULT> CXHTMLStatic::OnMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_PAINT:
      Paint(*reinterpret_cast<win::Canvas*>(wparam));
      return 0;
    case win::WM_TIMER:
      if (wparam != kHoverTimerId) return std::nullopt;
      OnHoverTimer();
      return 0;
    case win::WM_SETCURSOR:
      if (hovering_) return 1;  // the hand stays
      return std::nullopt;
    case win::WM_LBUTTONUP:
      OpenLinkAt(PointOf(lparam));
      return std::nullopt;  // the click is still reported to the parent
    case win::WM_KEYDOWN:
      if (wparam != win::VK_SPACE) return std::nullopt;
      // Areas are stored in drawing order, so this is the first link of the text.
      if (!link_areas_.empty()) OpenTarget(link_areas_.front().target);
      return 0;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      win::InvalidateRect(GetSafeHwnd());
      return std::nullopt;
    case win::WM_DESTROY:
      win::KillTimer(GetSafeHwnd(), kHoverTimerId);
      // Cleared with the timer, since Paint starts one only while this is false.
      timer_running_ = false;
      return std::nullopt;
    case win::WM_UPDATEUISTATE:
      return 0;  // keyboard cues are never hidden here
    default:
      return std::nullopt;
  }
}

// Areas of an earlier paint are dropped: after a new text they would open the
// old text's links.
void CXHTMLStatic::Paint(win::Canvas& canvas) {
  win::RECT client;
  win::GetClientRect(GetSafeHwnd(), &client);
  canvas.FillRect(client, background_colour_);
  const auto measure = [&canvas](const win::LogFont& font, std::u16string_view text) {
    canvas.SelectFont(font);
    win::SIZE size = canvas.GetTextExtent(text);
    // A line is at least as high as the font, even where the text's own extent is smaller.
    size.cy = std::max(size.cy, canvas.GetTextMetrics().height);
    return size;
  };
  painted_ = LayoutHtml(win::GetWindowText(GetSafeHwnd()), {client, font_, text_colour_, background_colour_}, measure);
  link_areas_.clear();
  for (const HtmlSegment& segment : painted_) {
    // Measuring left another font selected, perhaps that of a different run.
    canvas.SelectFont(segment.font);
    canvas.SetTextColor(segment.colour);
    canvas.TextOut(segment.rect.left, segment.rect.top, segment.text);
    // A link that wraps over two lines gives two areas with the same target.
    if (segment.link) link_areas_.push_back({segment.rect, segment.link_target});
  }
  if (!link_areas_.empty() && !timer_running_) {
    // Holds what SetTimer returned, so a failed start is tried again at the next paint.
    timer_running_ = win::SetTimer(GetSafeHwnd(), kHoverTimerId, kHoverTimerMs);
  }
}

void CXHTMLStatic::OnHoverTimer() {
  const win::POINT cursor = win::MapWindowPoint(nullptr, GetSafeHwnd(), win::GetCursorPos());
  const bool over_link = std::ranges::any_of(link_areas_, [&](const LinkArea& a) { return a.rect.Contains(cursor.x, cursor.y); });
  if (over_link && hand_cursor_) {
    const win::HCURSOR previous = win::SetCursor(hand_cursor_);
    // Saved on the first tick over a link only; on later ticks the previous cursor is the hand
    // itself.
    if (!cursor_saved_) {
      saved_cursor_ = previous;
      cursor_saved_ = true;
    }
    hovering_ = true;
    return;
  }
  hovering_ = false;
  // Restores once per hover; further ticks away from links leave the cursor alone.
  if (cursor_saved_) {
    win::SetCursor(saved_cursor_);
    cursor_saved_ = false;
    saved_cursor_ = nullptr;
    win::InvalidateRect(GetSafeHwnd());
  }
}

void CXHTMLStatic::OpenLinkAt(win::POINT point) const {
  const auto area = std::ranges::find_if(link_areas_, [&](const LinkArea& a) { return a.rect.Contains(point.x, point.y); });
  if (area != link_areas_.end()) OpenTarget(area->target);
}

// What opening a link returns is not reported by this control.
void CXHTMLStatic::OpenTarget(const std::u16string& target) const {
  OpenLink(target, win::SW_SHOWNORMAL, false);
}

}  // namespace picodex::controls
