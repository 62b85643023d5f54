// What the files of the window layer share among themselves.
#ifndef PICODEX_PLATFORM_WIN_UI_UI_PRIVATE_H_
#define PICODEX_PLATFORM_WIN_UI_UI_PRIVATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/win/ui/ui.h"

namespace picodex::win::ui_internal {

// Registers the built-in classes (buttons, statics, sliders, dialogs) once.
void EnsureClassesRegistered();

// The class behaviour's state object of a window, made on first use.
template <typename T>
T& StateOf(HWND hwnd) {
  std::shared_ptr<void> state = GetWindowState(hwnd);
  if (!state) {
    state = std::make_shared<T>();
    SetWindowState(hwnd, state);
  }
  return *static_cast<T*>(state.get());
}

bool HasClass(HWND hwnd, std::string_view class_name);
uint32_t StyleOf(HWND hwnd);
int ControlId(HWND hwnd);
// The button kind: the low four style bits of a "Button".
uint32_t ButtonKind(HWND hwnd);
bool IsRadio(HWND hwnd);
bool IsCheckBox(HWND hwnd);
bool IsPushButton(HWND hwnd);
bool IsGroupBox(HWND hwnd);
// The top-level window that contains `hwnd`.
HWND TopLevelOf(HWND hwnd);

// Unchecks the other automatic radio buttons of `radio`'s group.
void UncheckGroupSiblings(HWND radio);
// A button click: the automatic check or radio behaviour, then BN_CLICKED to the parent.
void ClickButton(HWND button);

// Where synthetic or real input last left the pointer (screen coordinates).
void SetCursorPos(POINT point);
// Moves the pointer to a point of `top` (client coordinates) and returns the window
// that takes the mouse there: the capture's holder, else the deepest visible child
// under the point, else `top`.
HWND PointerTarget(HWND top, POINT client_point);

// The timers on the layer's own clock (ui_core_common.cpp), which FireDueTimers
// advances: a timer added is due one interval from the clock's present time.
void AddTimer(HWND hwnd, uintptr_t id, uint32_t interval_ms);
bool RemoveTimer(HWND hwnd, uintptr_t id);
bool FindTimer(HWND hwnd, uintptr_t id);

// Dialog templates in the platform's binary form (the extended template a resource
// compiler writes for DIALOGEX): what the platform's dialog manager reads. The
// dialog is given DS_SETFONT with the template's font, and its controls WS_CHILD
// and WS_VISIBLE, as the window layer creates them from a template.
std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& tmpl);
// Reads an extended template; nullopt when the bytes are not a whole one.
std::optional<DialogTemplate> DecodeDialogTemplate(std::span<const uint8_t> bytes);
// True when the bytes start like an extended binary template.
bool IsBinaryDialogTemplate(std::span<const uint8_t> bytes);

// Runs the modal dialog of template `id` from the module's dialog resources;
// EndDialog's result, or -1 when the template is missing or the dialog cannot be
// created.
intptr_t DialogBoxFromResource(HMODULE module, uint32_t id, HWND parent, DialogProc proc, LPARAM init_param);

// The caption bar height and frame width the headless renderer draws.
inline constexpr int kCaptionHeight = 22;
inline constexpr int kFrameWidth = 1;

}  // namespace picodex::win::ui_internal

#endif  // PICODEX_PLATFORM_WIN_UI_UI_PRIVATE_H_
