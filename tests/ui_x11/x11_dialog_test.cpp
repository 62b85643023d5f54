// A settings dialog on a real X server (Xvfb) through the X11 back end: the window
// shows what the headless renderer draws, and key presses, clicks and the window
// manager's close request arriving as X events answer it.
//
// The dialog runs on the test's main thread, as in the plug-in; a second thread
// plays the person at the display over an X connection of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/win/ui/ui.h"
#include "writers/dialogs/config_dialogs.h"

// Xlib last: its macros (None, Bool, Status) would reach our headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace picodex::writers {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

std::optional<std::string> FindProgram(const std::string& name) {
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

// What the dialog looks like headless, and where its controls are (client
// coordinates), as the dialog's own thread sees them once it is shown.
struct Shown {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // the client area, 0xRRGGBB
  std::map<int, win::POINT> centres;
};

Shown Describe(win::HWND dialog) {
  Shown shown;
  const win::RenderedWindow rendered = win::RenderWindow(dialog);
  win::RECT client;
  win::GetClientRect(dialog, &client);
  shown.width = client.Width();
  shown.height = client.Height();
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const size_t at = static_cast<size_t>(y + rendered.client_top) * rendered.width + x + rendered.client_left;
      shown.rgb.push_back(rendered.argb[at] & 0xFFFFFF);
    }
  }
  for (int id : {win::IDOK, win::IDCANCEL, CJPEGConfigDlg::kProgressive}) {
    win::RECT r;
    win::GetWindowRect(win::GetDlgItem(dialog, id), &r);
    shown.centres[id] = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  return shown;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

// How a person answers the dialog.
struct PressKey {
  KeySym sym;
};
struct ClickOn {
  int control_id;
};
struct CloseWindow {};
using Action = std::variant<PressKey, ClickOn, CloseWindow>;

// What the person at the display saw and did.
struct Observed {
  bool found = false;
  int width = 0, height = 0;
  size_t differing = 0;  // pixels unlike the headless rendering, at best
  bool gone = false;     // the window left the display after the answer
  std::string failure;
};

// The person: an X connection of its own that finds the dialog's window by its
// title, looks at it and answers it with X events.
class Person {
 public:
  explicit Person(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Person() {
    if (display_) XCloseDisplay(display_);
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;

  Observed Answer(const std::string& title, const Shown& shown, const std::vector<Action>& actions,
                  const std::atomic<bool>& dialog_done) {
    Observed seen;
    if (!display_) {
      seen.failure = "cannot connect to the display";
      return seen;
    }
    const auto deadline = Clock::now() + kPatience;
    Window window = 0;
    while (!window && !dialog_done && Clock::now() < deadline) {
      window = FindViewable(title);
      if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!window) {
      seen.failure = "no window titled \"" + title + "\" appeared";
      return seen;
    }
    seen.found = true;
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    seen.width = attributes.width;
    seen.height = attributes.height;
    // The first frames may still be on their way; wait for the picture to settle
    // on the headless one, and keep the closest.
    seen.differing = shown.rgb.size();
    const auto settled = Clock::now() + std::chrono::seconds(5);
    while (seen.differing > shown.rgb.size() / 200 && Clock::now() < settled) {
      seen.differing = std::min(seen.differing, Differing(window, shown));
      if (seen.differing > shown.rgb.size() / 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Action& action : actions) Do(window, shown, action);
    XFlush(display_);
    while (!seen.gone && Clock::now() < deadline) {
      seen.gone = !HasTopLevel(window);
      if (!seen.gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
  }

 private:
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

  size_t Differing(Window window, const Shown& shown) {
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(shown.width),
                              static_cast<unsigned>(shown.height), AllPlanes, ZPixmap);
    if (!image) return shown.rgb.size();
    size_t differing = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (ChannelDistance(pixel, shown.rgb[static_cast<size_t>(y) * shown.width + x]) > 64) ++differing;
      }
    }
    XDestroyImage(image);
    return differing;
  }

  void Send(Window window, long mask, XEvent& event) {
    XSendEvent(display_, window, True, mask, &event);
    XFlush(display_);
  }

  void Do(Window window, const Shown& shown, const Action& action) {
    XEvent event{};
    if (const auto* key = std::get_if<PressKey>(&action)) {
      event.xkey = XKeyEvent{KeyPress, 0, True, display_, window, DefaultRootWindow(display_), 0, CurrentTime,
                             1, 1, 1, 1, 0, XKeysymToKeycode(display_, key->sym), True};
      // The press alone: the dialog acts on it and may be gone before a release.
      Send(window, KeyPressMask, event);
    } else if (const auto* click = std::get_if<ClickOn>(&action)) {
      const win::POINT at = shown.centres.at(click->control_id);
      event.xbutton = XButtonEvent{ButtonPress, 0, True, display_, window, DefaultRootWindow(display_), 0,
                                   CurrentTime, at.x, at.y, at.x, at.y, 0, Button1, True};
      Send(window, ButtonPressMask, event);
      event.xbutton.type = ButtonRelease;
      event.xbutton.state = Button1Mask;
      Send(window, ButtonReleaseMask, event);
    } else {
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      Send(window, NoEventMask, event);
    }
  }

  Display* display_;
};

class X11DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two threads talk to X, each over its own connection.
    XInitThreads();
    if (const std::optional<std::string> xvfb = FindProgram("Xvfb")) server_ = new XServer(*xvfb);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  struct Outcome {
    bool confirmed = false;
    bool shown_on_x11 = false;
    Shown shown;
    Observed seen;
  };

  // Runs the JPEG settings dialog on the X server while the person answers it.
  Outcome RunJpegDialog(JpegOptions& options, const std::vector<Action>& actions) {
    Outcome out;
    std::promise<Shown> shown_promise;
    std::future<Shown> shown_future = shown_promise.get_future();
    std::atomic<bool> dialog_done = false;
    const std::string display = server_->display();
    std::thread person([&] {
      Person p(display);
      if (shown_future.wait_for(kPatience) != std::future_status::ready) {
        out.seen.failure = "the dialog was never shown";
        return;
      }
      const Shown shown = shown_future.get();
      out.seen = p.Answer("JPEG Settings", shown, actions, dialog_done);
      if (!out.seen.gone && !dialog_done) {
        // The last resort for a dialog nobody can end: without its display the
        // back end stops the process, so the test fails instead of hanging.
        std::fprintf(stderr, "The dialog did not end (%s); stopping the X server.\n", out.seen.failure.c_str());
        server_->Stop();
      }
    });
    const win::ModalDriver previous = win::SetModalDriver([&](win::HWND dialog) {
      out.shown = Describe(dialog);
      shown_promise.set_value(out.shown);
      out.shown_on_x11 = win::RunOnX11(dialog, display);
      dialog_done = true;
    });
    out.confirmed = RunJpegConfigDialog(options);
    dialog_done = true;
    win::SetModalDriver(previous);
    person.join();
    return out;
  }

  static XServer* server_;
};
XServer* X11DialogTest::server_ = nullptr;

TEST_F(X11DialogTest, TheWindowShowsWhatTheHeadlessRendererDraws) {
  JpegOptions options{75, 1};
  const Outcome out = RunJpegDialog(options, {PressKey{XK_Escape}});
  ASSERT_TRUE(out.shown_on_x11);
  ASSERT_TRUE(out.seen.found) << out.seen.failure;
  EXPECT_EQ(out.seen.width, out.shown.width);
  EXPECT_EQ(out.seen.height, out.shown.height);
  // Text may be anti-aliased a little differently on the way to the server; a
  // missing control or a moved word changes far more pixels than this.
  EXPECT_LE(out.seen.differing, out.shown.rgb.size() / 200) << out.seen.differing << " pixels differ";
}

struct AnswerCase {
  const char* name;
  std::vector<Action> actions;
  bool confirmed;
  int progressive;  // starts at 1
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class X11AnswerTest : public X11DialogTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(X11AnswerTest, TheDialogEndsWithTheAnswer) {
  const AnswerCase& c = GetParam();
  JpegOptions options{75, 1};
  const Outcome out = RunJpegDialog(options, c.actions);
  ASSERT_TRUE(out.shown_on_x11);
  ASSERT_TRUE(out.seen.found) << out.seen.failure;
  EXPECT_TRUE(out.seen.gone) << "the window stayed on the display";
  EXPECT_EQ(out.confirmed, c.confirmed);
  EXPECT_EQ(options.quality, 75);
  EXPECT_EQ(options.progressive, c.progressive);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, X11AnswerTest,
    testing::Values(AnswerCase{"EscapeCancels", {PressKey{XK_Escape}}, false, 1},
                    AnswerCase{"EnterConfirms", {PressKey{XK_Return}}, true, 1},
                    AnswerCase{"ClickingOkConfirms", {ClickOn{win::IDOK}}, true, 1},
                    AnswerCase{"ClickingCancelCancels", {ClickOn{CJPEGConfigDlg::kProgressive}, ClickOn{win::IDCANCEL}}, false, 1},
                    AnswerCase{"AClickedCheckBoxIsConfirmedWithEnter",
                               {ClickOn{CJPEGConfigDlg::kProgressive}, PressKey{XK_Return}}, true, 0},
                    AnswerCase{"ClosingTheWindowCancels", {ClickOn{CJPEGConfigDlg::kProgressive}, CloseWindow{}}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::writers
