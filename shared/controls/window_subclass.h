// A control object's hold on its window: its procedure goes in front of the
// window's, and what it leaves goes on to the previous procedure or the class
// behaviour. Undone when the object goes before its window.
#ifndef PICODEX_SHARED_CONTROLS_WINDOW_SUBCLASS_H_
#define PICODEX_SHARED_CONTROLS_WINDOW_SUBCLASS_H_

#include <functional>
#include <optional>

#include "platform/win/window.h"

namespace picodex::controls {

class WindowSubclass {
 public:
  // Returns a result when it handled the message, nullopt to pass it on.
  using Handler = std::function<std::optional<win::LRESULT>(win::UINT, win::WPARAM, win::LPARAM)>;

  WindowSubclass() = default;
  ~WindowSubclass() { Detach(); }
  WindowSubclass(const WindowSubclass&) = delete;
  WindowSubclass& operator=(const WindowSubclass&) = delete;

  bool Attach(win::HWND hwnd, Handler handler) {
    if (!win::IsWindow(hwnd) || (hwnd_ && win::IsWindow(hwnd_))) return false;
    Detach();
    hwnd_ = hwnd;
    handler_ = std::move(handler);
    previous_ = win::SetWindowProc(hwnd, [this](win::HWND, win::UINT msg, win::WPARAM w, win::LPARAM l) {
      if (auto handled = handler_(msg, w, l)) return *handled;
      return CallPrevious(msg, w, l);
    });
    return true;
  }

  void Detach() {
    if (hwnd_ && win::IsWindow(hwnd_)) win::SetWindowProc(hwnd_, previous_);
    hwnd_ = nullptr;
    previous_ = nullptr;
  }

  win::LRESULT CallPrevious(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) const {
    return previous_ ? previous_(hwnd_, msg, wparam, lparam) : win::DefWindowProc(hwnd_, msg, wparam, lparam);
  }

  win::HWND hwnd() const { return hwnd_; }

 private:
  win::HWND hwnd_ = nullptr;
  Handler handler_;
  win::WindowProc previous_;
};

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_WINDOW_SUBCLASS_H_
