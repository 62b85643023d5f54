#include "shared/controls/message_box_window.h"

#include <algorithm>
#include <span>
#include <vector>

#include "shared/controls/text_measure.h"
#include "platform/win/unicode.h"
#include "shared/localization/dictionary.h"

namespace picodex::controls {
namespace {

using win::DialogItemTemplate;

// Sizes in dialog units, as the platform's own message box lays itself out.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 6;
constexpr int kMaxTextWidth = 280;

struct BoxButton {
  int id;
  std::u16string_view text;
};
constexpr BoxButton kOk[] = {{win::IDOK, u"OK"}};
constexpr BoxButton kOkCancel[] = {{win::IDOK, u"OK"}, {win::IDCANCEL, u"Cancel"}};
constexpr BoxButton kAbortRetryIgnore[] = {{win::IDABORT, u"&Abort"}, {win::IDRETRY, u"&Retry"}, {win::IDIGNORE, u"&Ignore"}};
constexpr BoxButton kYesNoCancel[] = {{win::IDYES, u"&Yes"}, {win::IDNO, u"&No"}, {win::IDCANCEL, u"Cancel"}};
constexpr BoxButton kYesNo[] = {{win::IDYES, u"&Yes"}, {win::IDNO, u"&No"}};
constexpr BoxButton kRetryCancel[] = {{win::IDRETRY, u"&Retry"}, {win::IDCANCEL, u"Cancel"}};

// Indexed by the button bits of the style (MB_OK ... MB_RETRYCANCEL).
constexpr std::span<const BoxButton> kButtonsByStyle[] = {kOk, kOkCancel, kAbortRetryIgnore, kYesNoCancel, kYesNo, kRetryCancel};

// The icon of each MB_ICON* value, in the order of the values (0x10 to 0x40).
constexpr int kIconsByStyle[] = {win::IDI_HAND, win::IDI_QUESTION, win::IDI_EXCLAMATION, win::IDI_ASTERISK};
constexpr int kIconPixels = 32;

int IconFor(win::UINT style) {
  const win::UINT kind = (style & 0xF0) >> 4;
  return kind >= 1 && kind <= std::size(kIconsByStyle) ? kIconsByStyle[kind - 1] : 0;
}

std::span<const BoxButton> ButtonsFor(win::UINT style) {
  const win::UINT kind = style & 0xF;
  return kind < std::size(kButtonsByStyle) ? kButtonsByStyle[kind] : kButtonsByStyle[0];
}

// Button captions in the current language where the dictionary has them.
std::u16string ButtonCaption(std::u16string_view english) {
  std::u16string caption(english);
  loc::Translate(english, caption);
  return caption;
}

win::DialogTemplate BuildTemplate(const win::MessageBoxRequest& request) {
  win::DialogTemplate tmpl;
  tmpl.style = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
  tmpl.caption = request.caption;
  const win::LogFont font{tmpl.font_face, -win::PointsToPixels(tmpl.font_points)};
  const win::DialogBaseUnits units = win::GetDialogBaseUnits(font);
  const win::SIZE text_px = MeasureWrappedText(font, request.text, kMaxTextWidth * units.cx / 4);
  const int text_cx = (text_px.cx * 4 + units.cx - 1) / units.cx + 1;
  const int text_cy = (text_px.cy * 8 + units.cy - 1) / units.cy + 1;
  const auto buttons = ButtonsFor(request.style);
  const int buttons_cx = static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
  // The icon stands left of the text, which starts beside it.
  const int icon = IconFor(request.style);
  const int icon_cx = icon ? (kIconPixels * 4 + units.cx - 1) / units.cx : 0;
  const int icon_cy = icon ? (kIconPixels * 8 + units.cy - 1) / units.cy : 0;
  const int text_x = kMargin + (icon ? icon_cx + kMargin : 0);
  const int body_cy = std::max(text_cy, icon_cy);
  tmpl.cx = std::max(text_x + text_cx + kMargin, buttons_cx + 2 * kMargin);
  tmpl.cy = kMargin + body_cy + kMargin + kButtonHeight + kMargin;
  if (icon) {
    tmpl.items.push_back({kMessageBoxIconId, "Static", win::WS_CHILD | win::WS_VISIBLE | win::SS_ICON, 0, kMargin,
                          kMargin, icon_cx, icon_cy, u"#" + win::Utf8ToUtf16(std::to_string(icon))});
  }
  tmpl.items.push_back({kMessageBoxTextId, "Static", win::WS_CHILD | win::WS_VISIBLE | win::SS_LEFT | win::SS_NOPREFIX, 0,
                        text_x, kMargin, text_cx, text_cy, request.text});
  int x = (tmpl.cx - buttons_cx) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const uint32_t kind = i == 0 ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON;
    tmpl.items.push_back({buttons[i].id, "Button", win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP | kind, 0, x,
                          kMargin + body_cy + kMargin, kButtonWidth, kButtonHeight, ButtonCaption(buttons[i].text)});
    x += kButtonWidth + kButtonGap;
  }
  return tmpl;
}

}  // namespace

win::HWND CreateMessageBoxWindow(const win::MessageBoxRequest& request, std::function<void(win::HWND box)> on_init) {
  const bool has_only_ok = (request.style & 0xF) == win::MB_OK;
  auto proc = [on_init = std::move(on_init), has_only_ok](win::HWND box, win::UINT msg, win::WPARAM wparam, win::LPARAM) -> intptr_t {
    if (msg == win::WM_INITDIALOG) {
      if (on_init) on_init(box);
      return 1;
    }
    int id = static_cast<int>(win::LoWord(wparam));
    if (msg != win::WM_COMMAND || win::HiWord(wparam) != win::BN_CLICKED || id < win::IDOK || id > 9) return 0;
    // Escape and the close button ask for Cancel: a box without that button
    // answers as its close button does (OK alone), or not at all (Yes and No).
    if (id == win::IDCANCEL && !win::GetDlgItem(box, win::IDCANCEL)) {
      if (!has_only_ok) return 1;
      id = win::IDOK;
    }
    win::EndDialog(box, id);
    return 1;
  };
  const win::HWND box = win::CreateDialogIndirect(BuildTemplate(request), request.owner, std::move(proc), 0);
  if (!box) return nullptr;
  win::ShowDialog(box);
  // A box with an icon sounds as it appears, the warning its icon stands for.
  if (const win::UINT icon = request.style & 0xF0) win::MessageBeep(icon);
  return box;
}

namespace {
// Boxes that nobody extended look like the extended ones where they are shown.
win::HWND BuildPlainBox(const win::MessageBoxRequest& request) { return CreateMessageBoxWindow(request, {}); }
const bool kBuilderInstalled = (win::SetMessageBoxWindowBuilder(&BuildPlainBox), true);
}  // namespace

}  // namespace picodex::controls
