// What the Windows forms of the window layer keep per real window: the procedure
// put in front of the window's own, the class behaviour's state, the bound program
// object and the font it was given. Private to platform/win.
#ifndef PICODEX_PLATFORM_WIN_WINDOWS_WINDOW_RECORDS_H_
#define PICODEX_PLATFORM_WIN_WINDOWS_WINDOW_RECORDS_H_

#include <cstdint>
#include <span>

#include "platform/win/ui/ui.h"
#include "platform/win/windows/win32.h"

namespace picodex::win::w32 {

// Makes `font` the window's own: it is deleted with the window, or when another
// font replaces it.
void AdoptWindowFont(::HWND hwnd, HFONT font);

// WM_HELP's description in our form, from the platform's, and back.
picodex::win::HELPINFO FromRealHelpInfo(const ::HELPINFO& info);
::HELPINFO ToRealHelpInfo(const picodex::win::HELPINFO& info);

// Dispatches what is queued for this thread the way a dialog's modal loop does
// (keyboard messages to a dialog go through its keyboard handling first); returns
// how many messages were dispatched.
int PumpThreadMessages();

// True when a modal loop would be run by a driver (a test's or the host's session
// script) rather than by a person.
bool HaveModalDriver();

// Runs a modal dialog from a template in the platform's binary form through the
// platform's dialog manager: resource `resource_id` of `resource_module` (the same
// bytes as `tmpl`) when a module is given, else `tmpl` itself. EndDialog's result,
// or -1 when the dialog could not be created.
intptr_t DialogBoxFromBytes(std::span<const uint8_t> tmpl, HWND parent, DialogProc proc, LPARAM init_param,
                            ::HINSTANCE resource_module = nullptr, uint32_t resource_id = 0);

}  // namespace picodex::win::w32

#endif  // PICODEX_PLATFORM_WIN_WINDOWS_WINDOW_RECORDS_H_
