// What the forms of the window tree (window.cpp, windows/window.cpp) share with the
// file both build, window_common.cpp.
#ifndef PICODEX_PLATFORM_WIN_WINDOW_PRIVATE_H_
#define PICODEX_PLATFORM_WIN_WINDOW_PRIVATE_H_

#include "platform/win/window.h"

namespace picodex::win::window_internal {

// The message-box function the host program exports, or null (each form finds it
// its own way).
HostMessageBoxFn FindHostMessageBox();
// A box that no handler and no host program answers (each form's own answer).
int AnswerUnhandledMessageBox(const MessageBoxRequest& request);
// The box as a dialog of ours (the caller's own window, or one built for it), run
// modally until a button ends it.
int ShowBoxWindow(const MessageBoxRequest& request);

}  // namespace picodex::win::window_internal

#endif  // PICODEX_PLATFORM_WIN_WINDOW_PRIVATE_H_
