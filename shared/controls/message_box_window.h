// A message box made of windows (text, buttons) for callers that extend the box:
// the platform answers message boxes without one, so a box that needs a check box
// or rich text builds its own and hands it to the platform with the request.
#ifndef PICODEX_SHARED_CONTROLS_MESSAGE_BOX_WINDOW_H_
#define PICODEX_SHARED_CONTROLS_MESSAGE_BOX_WINDOW_H_

#include <functional>

#include "platform/win/ui/ui.h"

namespace picodex::controls {

// The identifiers of the box's text and icon controls.
inline constexpr int kMessageBoxTextId = 0xFFFF;
inline constexpr int kMessageBoxIconId = 0x14;

// Creates the box for `request` (the icon of its style, its text in a static
// control, the buttons of its style with the usual identifiers), runs `on_init`
// while the box initialises, shows it and sounds the beep of its icon. Pressing a
// button ends the box with that button's identifier; Escape ends it as Cancel, or
// as OK when OK is its only button.
win::HWND CreateMessageBoxWindow(const win::MessageBoxRequest& request, std::function<void(win::HWND box)> on_init);

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_MESSAGE_BOX_WINDOW_H_
