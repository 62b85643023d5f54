// The X11 back end: the dialog in a real window on the user's display, drawn with
// cairo, driven by the mouse and keyboard until the dialog ends.
// Our headers first: Xlib defines macros (None, Bool, Status) that would reach them.
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

namespace picodex::win {
using namespace ui_internal;
namespace {

// The display and window of the dialog this thread runs on X11, if any: a beep
// sounds there and a nested dialog stays above it.
thread_local Display* t_display = nullptr;
thread_local Window t_top_window = 0;
// Shared by all threads, unlike the two above, and therefore atomic.
std::atomic<uint32_t> g_beeps = 0;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

struct KeyMap {
  KeySym sym;
  UINT vk;
};
// HandleKey takes the first match; keys not listed here can still arrive as characters. Shift+Tab
// usually comes as XK_ISO_Left_Tab, a keysym of its own, so it needs an entry beside XK_Tab.
constexpr KeyMap kKeys[] = {
    {XK_Tab, VK_TAB},       {XK_ISO_Left_Tab, VK_TAB}, {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE}, {XK_space, VK_SPACE},      {XK_Left, VK_LEFT},     {XK_Right, VK_RIGHT},
    {XK_Up, VK_UP},         {XK_Down, VK_DOWN},        {XK_Home, VK_HOME},     {XK_End, VK_END},
    {XK_Prior, VK_PRIOR},   {XK_Next, VK_NEXT},        {XK_F1, VK_F1},
};

// Ties one X window to one dialog for as long as the object lives. It borrows both the display and
// the dialog: the display must outlive it, since the destructor still talks to the server, while
// the dialog may go away during Run, which then returns.
class X11Window {
 public:
  X11Window(Display* display, HWND dialog) : display_(display), dialog_(dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    width_ = client.Width();
    height_ = client.Height();
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), 0, BlackPixel(display_, screen),
                                  WhitePixel(display_, screen));
    const std::string title = Utf16ToUtf8(GetWindowText(dialog));
    XStoreName(display_, window_, title.c_str());
    // WM_NAME has no agreed UTF-8 meaning, so window managers read the title from _NET_WM_NAME,
    // whose type states the encoding.
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // A dialog keeps the size its template gives.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width_;
    hints.min_height = hints.max_height = height_;
    XSetWMNormalHints(display_, window_, &hints);
    // Run has not yet replaced t_top_window, so here it still names the outer dialog's window, or
    // 0 when this dialog is the outermost.
    if (t_top_window) XSetTransientForHint(display_, window_, t_top_window);
    // With this protocol the window manager sends a message when the user closes the window;
    // without it, it would typically cut the whole connection.
    delete_atom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &delete_atom_, 1);
    XSelectInput(display_, window_,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     StructureNotifyMask);
    hand_ = XCreateFontCursor(display_, XC_hand2);
    surface_ = cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width_, height_);
    XMapWindow(display_, window_);
  }
  ~X11Window() {
    // The surface draws into the window, so it goes before the window does.
    cairo_surface_destroy(surface_);
    XFreeCursor(display_, hand_);
    XDestroyWindow(display_, window_);
    XFlush(display_);
  }
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Saves the outer dialog's display and window and puts them back afterwards, so that after a
  // nested dialog beeps and further nested dialogs refer to the outer one again.
  void Run() {
    Display* const outer_display = std::exchange(t_display, display_);
    const Window outer_window = std::exchange(t_top_window, window_);
    RunLoop();
    t_display = outer_display;
    t_top_window = outer_window;
  }

 private:
  // Each round handles the waiting X events, fires due timers, pumps posted messages, and then
  // draws if needed and sleeps. Handlers can end the dialog at several of these points, hence the
  // repeated Open checks.
  void RunLoop() {
    auto last = std::chrono::steady_clock::now();
    while (Open()) {
      while (XPending(display_) && Open()) {
        XEvent event;
        XNextEvent(display_, &event);
        Handle(event);
        PumpPostedMessages();
        // An event may have changed what the dialog shows, so each one asks for a redraw; Draw
        // runs once after the whole batch.
        dirty_ = true;
      }
      const auto now = std::chrono::steady_clock::now();
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      last = now;
      if (Open() && FireDueTimers(static_cast<uint32_t>(elapsed)) > 0) dirty_ = true;
      PumpPostedMessages();
      // A dialog that ended leaves at once, not after another wait for input.
      if (!Open()) break;
      if (dirty_) Draw();
      Wait();
    }
  }

  // The order matters: the dialog may have been destroyed, and then IsDialogEnded is not asked.
  bool Open() const { return IsWindow(dialog_) && !IsDialogEnded(dialog_); }

  void Wait() {
    // Drawing talks to the server and may read events into Xlib's queue on the
    // way; the socket says nothing more about those, so they must not wait for
    // the poll to time out.
    if (XQLength(display_) > 0) return;
    const std::optional<uint32_t> due = NextTimerDue();
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // Sleeps until input arrives or the next timer is due, at most a second: a timer due in 250 ms
    // gives 250, one due in 5000 ms or none at all gives 1000.
    poll(&fd, 1, due ? static_cast<int>(std::min<uint32_t>(*due, 1000)) : 1000);
  }

  void Draw() {
    dirty_ = false;
    cairo_t* cr = cairo_create(surface_);
    {
      // The inner scope ends the canvas before the cairo context it draws on is destroyed.
      Canvas canvas(cr);
      PaintWindowTree(dialog_, canvas);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    // None makes the window use its parent's cursor, so anything but the hand shows as the
    // ordinary pointer.
    XDefineCursor(display_, window_, GetCursor() == LoadCursor(IDC_HAND) ? hand_ : None);
    XFlush(display_);
  }

  void Handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        dirty_ = true;
        break;
      case ButtonPress:
        // X reports positions relative to this window, which has the size of the dialog's client
        // area, so they serve as client coordinates unchanged. Other buttons, the wheel's among
        // them, are ignored.
        if (event.xbutton.button == Button1) SendMouse(dialog_, WM_LBUTTONDOWN, {event.xbutton.x, event.xbutton.y});
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1) SendMouse(dialog_, WM_LBUTTONUP, {event.xbutton.x, event.xbutton.y});
        break;
      case MotionNotify:
        SendMouse(dialog_, WM_MOUSEMOVE, {event.xmotion.x, event.xmotion.y});
        break;
      case KeyPress:
        HandleKey(event.xkey);
        break;
      case ClientMessage:
        // The dialog gets WM_CLOSE and decides for itself; the window stays until Open turns
        // false.
        if (static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) SendMessage(dialog_, WM_CLOSE, 0, 0);
        break;
      default:
        break;
    }
  }

  void HandleKey(XKeyEvent& key) {
    char buffer[8] = {};
    KeySym sym = NoSymbol;
    const int n = XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
    const bool shift = (key.state & ShiftMask) != 0, alt = (key.state & Mod1Mask) != 0;
    for (const KeyMap& k : kKeys) {
      if (k.sym == sym) {
        SendKey(dialog_, k.vk, shift || sym == XK_ISO_Left_Tab, alt);
        return;
      }
    }
    // XLookupString yields Latin-1, whose bytes equal the UTF-16 units: 0xE9 becomes U+00E9. The
    // unsigned cast keeps such bytes from comparing as negative where char is signed. Control
    // characters, such as 0x01 from Ctrl+A, are dropped.
    if (n == 1 && static_cast<unsigned char>(buffer[0]) >= 0x20) {
      SendChar(dialog_, static_cast<char16_t>(static_cast<unsigned char>(buffer[0])), alt);
    }
  }

  Display* display_;
  HWND dialog_;
  Window window_ = 0;
  Atom delete_atom_ = 0;
  Cursor hand_ = 0;
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0, height_ = 0;
  bool dirty_ = true;
};

}  // namespace

void MessageBeep(UINT) {
  ++g_beeps;
  if (t_display) {
    XBell(t_display, 0);
    // Xlib buffers requests, so without the flush the bell could wait until the next drawing.
    XFlush(t_display);
  }
}

uint32_t MessageBeepCount() { return g_beeps; }

// An empty name lets Xlib use the DISPLAY variable. False means that nothing was shown; true comes
// only after the dialog has ended. The display is declared before the window so that it is closed
// after the window is destroyed.
bool RunOnX11(HWND dialog, const std::string& display_name) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display || !IsWindow(dialog)) return false;
  X11Window window(display.get(), dialog);
  window.Run();
  return true;
}

}  // namespace picodex::win
