// Session scripts: a host program's way to drive the plug-in's dialogs without a
// person (see ui.h).
#include <charconv>
#include <sstream>

#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"

namespace picodex::win {
using namespace ui_internal;
namespace {

// Runs a text script against an open dialog. RunUiScript feeds it line by line to RunLine, which
// splits off a verb and up to two words and acts through synthetic input, the timer clock or the
// renderer; the first failing line ends the run. Posted messages are pumped after each line, so
// the next one meets a settled dialog. A display line only sets a flag: the X11 loop starts after
// the last line, if the dialog is still open.
struct KeyName {
  std::string_view name;
  UINT vk;
  bool shift;
};
constexpr KeyName kKeyNames[] = {
    {"tab", VK_TAB, false},     {"shift+tab", VK_TAB, true}, {"enter", VK_RETURN, false}, {"escape", VK_ESCAPE, false},
    {"space", VK_SPACE, false}, {"left", VK_LEFT, false},    {"right", VK_RIGHT, false},  {"up", VK_UP, false},
    {"down", VK_DOWN, false},   {"home", VK_HOME, false},    {"end", VK_END, false},      {"pageup", VK_PRIOR, false},
    {"pagedown", VK_NEXT, false}, {"f1", VK_F1, false},
};

bool ToInt(const std::string& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole word has to be a number: "12" passes, "12px" stops at the p and fails, and so does
  // "+5", since from_chars takes no plus sign. `out` may have been changed even on failure.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

HWND Control(HWND dialog, const std::string& id_text, std::string* error) {
  int id = 0;
  HWND control = ToInt(id_text, id) ? GetDlgItem(dialog, id) : nullptr;
  if (!control && error) *error = "no control " + id_text;
  return control;
}

// A slider moves as the keyboard moves it: focus, Home, then one step at a time,
// so the dialog sees the same notifications as for a person.
bool MoveTrackbar(HWND dialog, HWND slider, int pos) {
  SetFocus(slider);
  SendKey(dialog, VK_HOME);
  const int min = static_cast<int>(SendMessage(slider, TBM_GETRANGEMIN, 0, 0));
  const int max = static_cast<int>(SendMessage(slider, TBM_GETRANGEMAX, 0, 0));
  if (pos < min || pos > max) return false;
  // For a range of 0 to 10 and `pos` 3, Home goes to 0 and three Rights follow. A handler may
  // destroy the slider on the way, which ends the loop.
  for (int p = min; p < pos && IsWindow(slider); ++p) SendKey(dialog, VK_RIGHT);
  return true;
}

bool RunLine(HWND dialog, const std::string& line, std::string* error, bool* show_on_x11) {
  std::istringstream in(line);
  std::string verb, a, b;
  in >> verb >> a >> b;
  int value = 0;
  if (verb.empty() || verb[0] == '#') return true;
  if (verb == "display") {
    *show_on_x11 = a == "x11";
    // Any other name fails without a message of its own, so RunUiScript reports the line itself.
    return a == "x11" || a == "headless";
  }
  if (verb == "trackbar") {
    HWND c = Control(dialog, a, error);
    if (!c || !ToInt(b, value)) return false;
    if (!MoveTrackbar(dialog, c, value)) {
      if (error) *error = "position " + b + " is outside the slider's range";
      return false;
    }
    return true;
  }
  if (verb == "check") {
    HWND c = Control(dialog, a, error);
    if (!c || !ToInt(b, value)) return false;
    // Clicks only when the state differs, so "check 5 1" leaves a checked box alone.
    if ((SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED) != (value != 0)) ClickControl(c);
    return true;
  }
  if (verb == "click") {
    HWND c = Control(dialog, a, error);
    if (c) ClickControl(c);
    return c != nullptr;
  }
  if (verb == "key") {
    for (const KeyName& k : kKeyNames) {
      if (k.name == a) {
        SendKey(dialog, k.vk, k.shift);
        return true;
      }
    }
    if (error) *error = "unknown key " + a;
    return false;
  }
  if (verb == "char" || verb == "alt") {
    const std::u16string ch = Utf8ToUtf16(a);
    // Counts UTF-16 units, so a missing word is refused, and so is a character that needs a
    // surrogate pair.
    if (ch.size() != 1) return false;
    SendChar(dialog, ch[0], verb == "alt");
    return true;
  }
  if (verb == "timers") {
    if (!ToInt(a, value) || value < 0) return false;
    FireDueTimers(static_cast<uint32_t>(value));
    PumpPostedMessages();
    return true;
  }
  if (verb == "screenshot") {
    const bool ok = RenderWindowToPng(dialog, a);
    if (!ok && error) *error = "cannot write " + a;
    return ok;
  }
  if (error) *error = "unknown command " + verb;
  return false;
}

}  // namespace

bool RunUiScript(HWND dialog, std::string_view script, std::string* error) {
  std::istringstream lines{std::string(script)};
  std::string line;
  bool show_on_x11 = false;
  while (std::getline(lines, line)) {
    // A line may have closed the dialog; the remaining lines are then skipped and the script still
    // counts as successful.
    if (!IsWindow(dialog) || IsDialogEnded(dialog)) break;
    std::string line_error;
    if (!RunLine(dialog, line, &line_error, &show_on_x11)) {
      if (error) *error = line_error.empty() ? "cannot run \"" + line + "\"" : line_error;
      return false;
    }
    PumpPostedMessages();
  }
  if (show_on_x11 && IsWindow(dialog) && !IsDialogEnded(dialog) && !RunOnX11(dialog)) {
    if (error) *error = "cannot open the X11 display";
    return false;
  }
  return true;
}

}  // namespace picodex::win
