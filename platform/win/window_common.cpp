// Message boxes as both forms of the window tree answer them: a handler the program
// set, else the host program's box, else each form's own answer; a box its caller
// extended runs as a dialog of ours.
#include <iterator>
#include <utility>

#include "platform/win/ui/ui.h"
#include "platform/win/window.h"
#include "platform/win/window_private.h"

namespace picodex::win {
namespace {

MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

thread_local MessageBoxWindowHook t_next_box_hook;

MessageBoxWindowBuilder& BoxWindowBuilder() {
  static MessageBoxWindowBuilder builder;
  return builder;
}

int AnswerMessageBox(const MessageBoxRequest& request) {
  if (const MessageBoxHandler handler = BoxHandler()) return handler(request);
  // The plug-in carries its own copy of this layer; the host's box is reached
  // through the function its program exports.
  if (auto host = window_internal::FindHostMessageBox()) {
    const int32_t answer = host(request.text.c_str(), request.caption.c_str(), request.style, request.help_context);
    return answer == kShowBoxOnDisplay ? window_internal::ShowBoxWindow(request) : answer;
  }
  return window_internal::AnswerUnhandledMessageBox(request);
}

}  // namespace

namespace window_internal {

int ShowBoxWindow(const MessageBoxRequest& request) {
  HWND window = request.window;
  const bool built_here = !window && BoxWindowBuilder();
  if (built_here) window = BoxWindowBuilder()(request);
  if (!window) return UnattendedAnswer(request.style);
  const intptr_t answer = RunModalWindow(window, UnattendedAnswer(request.style));
  if (built_here) DestroyWindow(window);
  return static_cast<int>(answer);
}

}  // namespace window_internal

// What a box answers when nobody can see it: the answer of closing it.
int UnattendedAnswer(UINT style) {
  static constexpr int kAnswers[] = {IDOK, IDCANCEL, IDABORT, IDCANCEL, IDNO, IDCANCEL};
  const UINT buttons = style & 0xF;
  return buttons < std::size(kAnswers) ? kAnswers[buttons] : IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(BoxHandler(), std::move(handler));
}

MessageBoxWindowBuilder SetMessageBoxWindowBuilder(MessageBoxWindowBuilder builder) {
  return std::exchange(BoxWindowBuilder(), std::move(builder));
}

void HookNextMessageBox(MessageBoxWindowHook hook) { t_next_box_hook = std::move(hook); }

int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT style, uint32_t help_context) {
  const MessageBoxWindowHook hook = std::exchange(t_next_box_hook, {});
  MessageBoxRequest request{owner, std::u16string(text), std::u16string(caption), style, help_context};
  if (hook.create) request.window = hook.create(request);
  const int answer = AnswerMessageBox(request);
  if (hook.destroy) hook.destroy(request.window, answer);
  return answer;
}

}  // namespace picodex::win
