#include "shared/controls/message_box_window.h"

#include <algorithm>
#include <span>
#include <vector>

#include "shared/controls/text_measure.h"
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
  tmpl.cx = std::max(text_cx, buttons_cx) + 2 * kMargin;
  tmpl.cy = kMargin + text_cy + kMargin + kButtonHeight + kMargin;
  tmpl.items.push_back({kMessageBoxTextId, "Static", win::WS_CHILD | win::WS_VISIBLE | win::SS_LEFT | win::SS_NOPREFIX, 0,
                        kMargin, kMargin, text_cx, text_cy, request.text});
  int x = (tmpl.cx - buttons_cx) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const uint32_t kind = i == 0 ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON;
    tmpl.items.push_back({buttons[i].id, "Button", win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP | kind, 0, x,
                          kMargin + text_cy + kMargin, kButtonWidth, kButtonHeight, ButtonCaption(buttons[i].text)});
    x += kButtonWidth + kButtonGap;
  }
  return tmpl;
}

}  // namespace

win::HWND CreateMessageBoxWindow(const win::MessageBoxRequest& request, std::function<void(win::HWND box)> on_init) {
  auto proc = [on_init = std::move(on_init)](win::HWND box, win::UINT msg, win::WPARAM wparam, win::LPARAM) -> intptr_t {
    if (msg == win::WM_INITDIALOG) {
      if (on_init) on_init(box);
      return 1;
    }
    const int id = static_cast<int>(win::LoWord(wparam));
    if (msg == win::WM_COMMAND && win::HiWord(wparam) == win::BN_CLICKED && id >= win::IDOK && id <= 9) {
      win::EndDialog(box, id);
      return 1;
    }
    return 0;
  };
  const win::HWND box = win::CreateDialogIndirect(BuildTemplate(request), request.owner, std::move(proc), 0);
  if (box) win::ShowDialog(box);
  return box;
}

}  // namespace picodex::controls
