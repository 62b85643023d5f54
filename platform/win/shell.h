// Opening a file or an address with the desktop's opener (xdg-open, or the program
// named by $PICODEX_OPENER). The target travels as one element of the opener's
// argument list, never through a shell command line, so no character of it is
// ever interpreted by a shell.
#ifndef PICODEX_PLATFORM_WIN_SHELL_H_
#define PICODEX_PLATFORM_WIN_SHELL_H_

#include <cstdint>
#include <string_view>

#include "platform/win/window.h"

namespace picodex::win {

// Show modes.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

// Results of ShellExecute: values above 32 mean success, the others are these.
inline constexpr intptr_t SE_ERR_OOM = 0;  // out of memory or resources
inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_PNF = 3;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;
inline constexpr intptr_t kShellExecuteSuccess = 42;

// The environment variable naming the opener program (tests point it at a fake).
inline constexpr const char* kOpenerVariable = "PICODEX_OPENER";

// Applies `verb` ("open" or "explore"; an empty verb means "open") to `file` with
// the desktop's opener. Refuses an empty target and one that starts with "-" (the
// opener would take it for an option) with SE_ERR_FNF / SE_ERR_ACCESSDENIED; no
// opener program gives SE_ERR_NOASSOC; the opener's own failures map to the
// nearest code. An opener that keeps running (it may wait for the program it
// started) counts as success after a short wait and is reaped later.
intptr_t ShellExecute(HWND parent, std::u16string_view verb, std::u16string_view file, int show);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_SHELL_H_
