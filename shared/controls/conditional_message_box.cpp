/*
 * Shows a message box once and remembers the button in a registry value when the user ticks a
 * check box. The constructor opens the key and reads the earlier answer, which decides whether
 * Show displays a box or returns at once. To show one, Show registers two callbacks for the next
 * message box: the first builds the window and adapts it (rich text, then the check box row), the
 * second reads the tick and destroys the window. Without a usable key the box still works but
 * remembers nothing.
 */
#include "shared/controls/conditional_message_box.h"

#include <algorithm>
#include <vector>

#include "platform/win/app.h"
#include "shared/controls/message_box_window.h"
#include "shared/controls/text_measure.h"
#include "shared/localization/ui_localization.h"
#include "shared/sxs/sxs_config.h"

namespace picodex::controls {
namespace {

// Layout of the check box row, in dialog units.
constexpr int kMargin = 7;
constexpr int kCheckMarkWidth = 12;
constexpr int kCheckBoxHeight = 14;
constexpr int kAddedHeight = 21;
// The standard controls of a message box that make room for the check box.
constexpr int kLastStandardButtonId = 9;
constexpr int kHelpButtonId = 51966;

// One handle serves both the read in the constructor and the later write in StoreAnswer, so the
// write right is requested up front.
constexpr win::REGSAM kAnswerKeyAccess = win::KEY_READ | win::KEY_CREATE_SUB_KEY | win::KEY_SET_VALUE;

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  // The search resumes behind the inserted text: replacing "\n" by "\n " would otherwise find the
  // same line break again and never end.
  for (size_t i = text.find(from); i != std::u16string::npos; i = text.find(from, i + to.size())) {
    text.replace(i, from.size(), to);
  }
}

// Every tag, "<" to the next ">" (or to the end), taken out.
std::u16string WithoutTags(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != u'<') {
      out += text[i++];
      continue;
    }
    const size_t close = text.find(u'>', i);
    // A "<" that is never closed drops the rest, so "1 < 2" becomes "1 ".
    if (close == std::u16string_view::npos) break;
    i = close + 1;
  }
  return out;
}

bool IsStandardControl(win::HWND control) {
  const int id = win::GetWindowLong(control, win::GWL_ID);
  return (id >= win::IDOK && id <= kLastStandardButtonId) || id == kHelpButtonId;
}

}  // namespace

CConditionalMessageBox::CConditionalMessageBox(std::u16string value_name, int32_t scope, int32_t generation,
                                               uint32_t flags)
    : value_name_(std::move(value_name)),
      show_check_box_((flags & kFlagShowCheckBox) != 0),
      rich_text_((flags & kFlagRichText) != 0) {
  std::u16string path;
  try {
    sxs::CSxsConfig config(false);
    path = config.ResolveRegistryPath(scope, sxs::kKindSharedForApplications, 0, u"", generation);
  } catch (...) {
    return;  // no place to remember answers: the box is always shown
  }
  const win::HKEY root = scope == sxs::kRootLocalMachine ? win::HKEY_LOCAL_MACHINE : win::HKEY_CURRENT_USER;
  // Creates the key if it does not exist yet, so constructing the object can write to the registry
  // even when no answer is ever stored.
  if (win::RegCreateKeyEx(root, path.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE, kAnswerKeyAccess, nullptr, &key_,
                          nullptr) != win::ERROR_SUCCESS) {
    // A null key tells the destructor and StoreAnswer that there is nothing to close or write to.
    key_ = nullptr;
    return;
  }
  win::DWORD type = 0;
  uint32_t value = 0;
  win::DWORD size = sizeof(value);
  // A value of another type or size is ignored and leaves the stored answer at 0, which counts as
  // no answer.
  if (win::RegQueryValueEx(key_, value_name_.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size) ==
          win::ERROR_SUCCESS &&
      type == win::REG_DWORD && size == sizeof(value)) {
    stored_answer_ = value;
  }
  suppressed_ = stored_answer_ != 0 && stored_answer_ != static_cast<uint32_t>(win::IDCANCEL);
}

CConditionalMessageBox::~CConditionalMessageBox() {
  if (key_) win::RegCloseKey(key_);
}

void CConditionalMessageBox::SplitRichText(std::u16string_view text, std::u16string* plain, std::u16string* html) {
  std::u16string spaced(text);
  // Order matters: the HTML copy is taken before "<br>" becomes a line break in the plain text,
  // and tags are stripped last. "a\nb<br>c" gives plain "a\n b\nc\n" and html "a<br> b<br>c".
  ReplaceAll(spaced, u"\n", u"\n ");
  std::u16string rich = spaced;
  ReplaceAll(rich, u"\n", u"<br>");
  ReplaceAll(spaced, u"<br>", u"\n");
  spaced += u'\n';
  *plain = WithoutTags(spaced);
  *html = std::move(rich);
}

int CConditionalMessageBox::Show(std::u16string_view text, win::UINT style, uint32_t help_context) {
  if (suppressed_) return static_cast<int>(stored_answer_);
  std::u16string shown(text);
  if (rich_text_) {
    SplitRichText(text, &plain_text_, &html_text_);
    shown = plain_text_;
  }
  bool ticked = false;
  // The second callback writes to the local variable by reference, so the hook must not outlive
  // this call; the reset below ensures that.
  win::HookNextMessageBox({[this](const win::MessageBoxRequest& request) { return BuildBox(request); },
                           [&ticked](win::HWND box, int) {
                             if (!box) return;
                             // The tick has to be read before the window and its check box are
                             // destroyed.
                             ticked = win::IsDlgButtonChecked(box, kCheckBoxId) == win::BST_CHECKED;
                             win::DestroyWindow(box);
                           }});
  const int answer = win::AfxMessageBox(shown, style, help_context);
  win::HookNextMessageBox({});  // in case the application showed no box
  suppressed_ = ticked;
  if (ticked && answer != win::IDCANCEL) StoreAnswer(answer);
  return answer;
}

win::HWND CConditionalMessageBox::BuildBox(const win::MessageBoxRequest& request) {
  return CreateMessageBoxWindow(request, [this](win::HWND box) { OnBoxInit(box); });
}

void CConditionalMessageBox::OnBoxInit(win::HWND box) {
  if (rich_text_) {
    for (win::HWND child = win::GetWindow(box, win::GW_CHILD); child; child = win::GetWindow(child, win::GW_HWNDNEXT)) {
      // The text control is recognised by its caption, which must equal the plain text passed to
      // the application; the first match is replaced.
      if (win::GetWindowText(child) != plain_text_) continue;
      if (rich_text_control_.Attach(child)) rich_text_control_.SetWindowTextWithLinks(html_text_);
      break;
    }
  }
  AddCheckBoxRow(box);
}

// Widens the box when the check box row needs it and, with the check box, makes
// it taller; the buttons move right by half the widening and down by the added
// height, and the check box takes the place of the topmost of them.
void CConditionalMessageBox::AddCheckBoxRow(win::HWND box) {
  const win::LogFont font = win::GetWindowFont(box);
  const win::DialogBaseUnits units = win::GetDialogBaseUnits(font);
  // Dialog units are quarters of the base width and eighths of the base height: with base units of
  // 8 by 16, the margin of 7 is 14 pixels and the added height of 21 is 42.
  const auto dx = [&](int du) { return du * units.cx / 4; };
  const auto dy = [&](int du) { return du * units.cy / 8; };
  std::u16string check_text;
  loc::LoadLocalizedString(check_text, static_cast<uint32_t>(kCheckBoxId));
  const int check_width = MeasureText(font, check_text).cx + dx(kCheckMarkWidth);
  const int row_width = check_width + 2 * dx(kMargin);
  win::RECT client, frame;
  win::GetClientRect(box, &client);
  win::GetWindowRect(box, &frame);
  // A client width of 300 and a row of 340 widen the box by 40 and shift the buttons by 20,
  // keeping them centred.
  const int widen = std::max(0, row_width - client.Width());
  const int added_height = show_check_box_ ? dy(kAddedHeight) : 0;
  if (widen > 0 || added_height > 0) {
    win::MoveWindow(box, frame.left, frame.top, client.Width() + widen, client.Height() + added_height);
  }
  int topmost = client.bottom;
  for (win::HWND c = win::GetWindow(box, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (!IsStandardControl(c)) continue;
    win::RECT r;
    win::GetWindowRect(c, &r);
    // Uses the position before the move, so the check box lands in the space the buttons leave.
    // Without standard buttons it stays at the old client bottom.
    topmost = std::min(topmost, r.top);
    win::MoveWindow(c, r.left + widen / 2, r.top + added_height, r.Width(), r.Height());
  }
  if (!show_check_box_) return;
  const win::HWND check = win::CreateWindowEx(
      0, win::kButtonClass, check_text, win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP | win::BS_AUTOCHECKBOX,
      dx(kMargin), topmost, check_width, dy(kCheckBoxHeight), box, static_cast<uintptr_t>(kCheckBoxId));
  // The width was measured with this font; another one could cut the text off.
  if (check) win::SetWindowFont(check, font);
}

void CConditionalMessageBox::StoreAnswer(int answer) {
  if (!key_) return;
  const auto value = static_cast<uint32_t>(answer);
  win::RegSetValueEx(key_, value_name_.c_str(), 0, win::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), sizeof(value));
}

}  // namespace picodex::controls
