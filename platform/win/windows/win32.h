// The platform's own API for the Windows forms of the window, drawing and dialog
// layer, and the conversions between our handle and string types and its.
//
// Include this after every header of ours: <windows.h> defines macros (SendMessage,
// DrawText, WM_SETTEXT ...) that would rename or break our own declarations. The
// macros that collide with names of ours are taken back here, so the real
// functions are called by their ...W names.
#ifndef PICODEX_PLATFORM_WIN_WINDOWS_WIN32_H_
#define PICODEX_PLATFORM_WIN_WINDOWS_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

#undef AppendMenu
#undef CreateDialogIndirect
#undef CreateWindowEx
#undef DefWindowProc
#undef DialogBoxIndirect
#undef DispatchMessage
#undef DrawText
#undef FindResource
#undef GetClassName
#undef GetDlgItemText
#undef GetMenuString
#undef GetModuleFileName
#undef GetObject
#undef GetTextMetrics
#undef GetWindowLong
#undef GetWindowText
#undef IsDialogMessage
#undef LoadCursor
#undef LoadString
#undef MessageBox
#undef ModifyMenu
#undef PeekMessage
#undef PostMessage
#undef SendMessage
#undef SetDlgItemText
#undef SetWindowLong
#undef SetWindowText
#undef TextOut
// Resource types: module.h names them as numbers.
#undef RT_ICON
#undef RT_DIALOG
#undef RT_STRING
#undef RT_RCDATA
#undef RT_GROUP_ICON
#undef RT_VERSION

namespace picodex::win::w32 {

// Our handles are the platform's handles, typed as opaque pointers.
inline ::HWND H(void* hwnd) { return static_cast<::HWND>(hwnd); }
inline void* Ours(::HWND hwnd) { return hwnd; }

// Inside our namespace HWND, HMODULE and the like name our types: write the
// platform's with "::" (and nullptr for HWND_DESKTOP).

// UTF-16 is wchar_t on the platform, with the same layout.
inline const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline const char16_t* U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline std::u16string U16(const wchar_t* text, size_t size) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), size);
}

// The module this code is linked into (the plug-in's DLL, or the host program).
inline ::HINSTANCE ThisInstance() {
  ::HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisInstance), &module);
  return module;
}

// A function the host program exports (the plug-in carries its own copy of this
// layer and finds the host's hooks this way); null when it exports none.
template <typename Fn>
Fn HostProgramFunction(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), name)));
}

}  // namespace picodex::win::w32

#endif  // PICODEX_PLATFORM_WIN_WINDOWS_WIN32_H_
