// What the X11 tests share: an Xvfb of their own, and a person at its display who
// finds windows by their title and answers them with X events over a connection
// of their own. Include it after our headers: Xlib's macros (None, Bool, Status)
// would reach them.
#ifndef PICODEX_TESTS_UI_X11_X_SERVER_H_
#define PICODEX_TESTS_UI_X11_X_SERVER_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/ui/ui.h"

namespace picodex::testing_x11 {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPatience = std::chrono::seconds(20);

inline std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// An Xvfb of our own. It picks a free display number itself (-displayfd) and
// writes it to a pipe, so parallel test runs never collide. -noreset: a server
// that resets when its last client leaves refuses connections meanwhile, and
// every test's clients leave.
class XServer {
 public:
  explicit XServer(const std::string& program) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test, even when the test dies.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      if (FILE* null = std::fopen("/dev/null", "w")) {
        dup2(fileno(null), STDOUT_FILENO);
        dup2(fileno(null), STDERR_FILENO);
      }
      execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ > 0) display_ = ReadDisplayNumber(fds[0]);
    close(fds[0]);
  }
  ~XServer() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  static std::string ReadDisplayNumber(int fd) {
    std::string number;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) return {};
      if (c == '\n') return number.empty() ? std::string() : ":" + number;
      number += c;
    }
    return {};
  }

  pid_t pid_ = -1;
  std::string display_;
};

// A server for a test suite, or null when Xvfb is not installed. Two threads
// talk to X, each over its own connection.
inline XServer* StartXvfb() {
  XInitThreads();
  const std::optional<std::string> xvfb = FindProgram("Xvfb");
  return xvfb ? new XServer(*xvfb) : nullptr;
}

class Person {
 public:
  explicit Person(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Person() {
    if (display_) XCloseDisplay(display_);
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;

  Display* display() const { return display_; }

  // The viewable top-level window with this title once it appears, or 0.
  Window WaitForWindow(const std::string& title) {
    if (!display_) return 0;
    const auto deadline = Clock::now() + kPatience;
    for (Window w = 0; Clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if ((w = FindViewable(title))) return w;
    }
    return 0;
  }

  // True once the window has left the display.
  bool WaitGone(Window window) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (!HasTopLevel(window)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<Window> TopLevels() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      out.assign(children, children + count);
      if (children) XFree(children);
    }
    return out;
  }

  bool HasTopLevel(Window w) {
    for (Window top : TopLevels()) {
      if (top == w) return true;
    }
    return false;
  }

  Window FindViewable(const std::string& title) {
    for (Window w : TopLevels()) {
      char* name = nullptr;
      const bool match = XFetchName(display_, w, &name) && name && title == name;
      if (name) XFree(name);
      XWindowAttributes a;
      if (match && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return w;
    }
    return 0;
  }

  // The press alone: the window acts on it and may be gone before a release.
  void Key(Window window, KeySym sym) {
    XEvent event{};
    event.xkey = XKeyEvent{KeyPress, 0, True, display_, window, DefaultRootWindow(display_), 0, CurrentTime,
                           1, 1, 1, 1, 0, XKeysymToKeycode(display_, sym), True};
    Send(window, KeyPressMask, event);
  }

  // Presses and releases the left button at a point in the window's client area.
  void Click(Window window, win::POINT at) {
    XEvent event{};
    event.xbutton = XButtonEvent{ButtonPress, 0, True, display_, window, DefaultRootWindow(display_), 0,
                                 CurrentTime, at.x, at.y, at.x, at.y, 0, Button1, True};
    Send(window, ButtonPressMask, event);
    event.xbutton.type = ButtonRelease;
    event.xbutton.state = Button1Mask;
    Send(window, ButtonReleaseMask, event);
  }

  // The window manager's close request.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Send(window, NoEventMask, event);
  }

 private:
  void Send(Window window, long mask, XEvent& event) {
    XSendEvent(display_, window, True, mask, &event);
    XFlush(display_);
  }

  Display* display_;
};

}  // namespace picodex::testing_x11

#endif  // PICODEX_TESTS_UI_X11_X_SERVER_H_
